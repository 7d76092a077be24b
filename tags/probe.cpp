#include "tags/probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "tags/code_page_decision.h"
#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/mpeg_header.h"

namespace tags {

namespace {

// The stream buffer: 65535 bytes allocated, 65520 handed to the stream, so
// that the byte-by-byte parts of the probe cost no system call per byte.
constexpr std::size_t kBufferAlloc = 65535;
constexpr std::size_t kBufferSize = 65520;
// The start of the file read at once: the ID3v2 tag (more when the tag is
// larger) and, in a small file, the ID3v1 tag too. As large as the stream
// buffer, so that the stream reads it straight into place in one call.
constexpr std::size_t kHeadSize = kBufferSize;

// The stream and the memory of one probe: the stream buffer and the head
// (below) in one block. Two blocks of 64 KB and the frames copied out of the
// tag would lift the top of the heap past the point where free() gives the
// memory back to the system, and every file would fault it in anew.
struct Stream {
    std::FILE* file = nullptr;
    std::unique_ptr<std::uint8_t[]> memory;
    ~Stream()
    {
        // Closed before the buffer goes: the stream uses it until then.
        if (file)
            std::fclose(file);
    }
};

std::optional<std::uint8_t> NextByte(std::FILE* file)
{
    int c = getc_unlocked(file);
    if (c == EOF)
        return std::nullopt;
    return static_cast<std::uint8_t>(c);
}

// The first frame sync from where the stream stands: 0xFF, then a byte with
// its top three bits set. `previous` is the byte before the stream's
// position (0 at the start of the file).
bool FindSyncInStream(std::FILE* file, int previous, MpegHeader& header)
{
    int current;
    while ((current = getc_unlocked(file)) != EOF) {
        if (previous == 0xFF && (current & 0xE0) == 0xE0) {
            auto c = NextByte(file);
            auto d = c ? NextByte(file) : std::nullopt;
            DecodeMpegHeader(static_cast<std::uint8_t>(current), c, d, header);
            return true;
        }
        previous = current;
    }
    return false;
}

// Where the audio begins behind an ID3v2 tag: the header, the declared size
// and, in version 2.4, the footer. A picture or a UTF-16 text inside the tag
// holds 0xFF followed by a byte with its top bits set often enough (a JPEG
// starts FF D8 FF E0, a little-endian BOM is FF FE), so the search for the
// first audio frame must not look inside the tag.
std::uint64_t TagRegionEnd(std::uint16_t version, std::uint8_t flags, std::uint32_t size)
{
    std::uint64_t end = kId3v2HeaderSize + std::uint64_t{size};
    if (version == 4 && (flags & kId3v2Footer))
        end += kId3v2HeaderSize;
    return end;
}

// The probe for a stream whose size is unknown (not a regular file): each
// reader on its own, then the sync search from the start.
int ProbeStream(std::FILE* file, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
                const text::TagCodePage& page, text::CodePageDecision* used)
{
    int result = ReadTagsWithCodePage(file, id3v1, id3v2, page, used);
    long audioStart = 0;
    if (result & kProbeId3v2)
        audioStart = static_cast<long>(TagRegionEnd(id3v2.version, id3v2.flags, id3v2.size));
    if (std::fseek(file, audioStart, SEEK_SET) == 0 && FindSyncInStream(file, 0, header))
        result |= kProbeMpeg;
    return result;
}

// The first bytes of a file, read into memory that is not zero-filled first
// (it is written over at once): the block given, then a heap block of its
// own when the tag is larger.
class Head {
public:
    Head(std::uint8_t* storage, std::size_t capacity) : m_data(storage), m_capacity(capacity) {}

    // Reads up to `count` more bytes from the stream; returns how many came.
    std::size_t Read(std::FILE* file, std::size_t count)
    {
        if (m_size + count > m_capacity) {
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(m_size + count);
            if (m_size)
                std::memcpy(bigger.get(), m_data, m_size);
            m_owned = std::move(bigger);
            m_data = m_owned.get();
            m_capacity = m_size + count;
        }
        std::size_t got = std::fread(m_data + m_size, 1, count, file);
        m_size += got;
        return got;
    }
    ByteSpan bytes() const { return {m_data, m_size}; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t* m_data;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    std::unique_ptr<std::uint8_t[]> m_owned;
};

// ---- Text frames only ------------------------------------------------------

// The bytes of the file: from the head when it holds them, else read
// through a window of their own.
class TagBytes {
public:
    TagBytes(int fd, ByteSpan head, std::uint64_t fileSize)
        : m_fd(fd), m_head(head), m_fileSize(fileSize)
    {
    }
    // `count` bytes at `offset` into `out`; false when the file is shorter.
    bool Get(std::uint64_t offset, std::size_t count, std::uint8_t* out)
    {
        if (offset + count > m_fileSize)
            return false;
        if (offset + count <= m_head.size()) {
            std::memcpy(out, m_head.data() + offset, count);
            return true;
        }
        if (offset < m_head.size()) {
            const std::size_t inHead = static_cast<std::size_t>(m_head.size() - offset);
            std::memcpy(out, m_head.data() + offset, inHead);
            return Get(m_head.size(), count - inHead, out + inHead);
        }
        if (count > kWindow) // a large body, read straight where it goes
            return PreadAll(offset, count, out);
        if (offset < m_windowStart || offset + count > m_windowStart + m_windowSize) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_fileSize - offset));
            if (!PreadAll(offset, want, m_window))
                return false;
            m_windowStart = offset;
            m_windowSize = want;
        }
        std::memcpy(out, m_window + (offset - m_windowStart), count);
        return true;
    }

private:
    bool PreadAll(std::uint64_t offset, std::size_t count, std::uint8_t* out) const
    {
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
            if (got <= 0)
                return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static constexpr std::size_t kWindow = 4096;
    int m_fd;
    ByteSpan m_head;
    std::uint64_t m_fileSize;
    std::uint8_t m_window[kWindow];
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
};

// Frames that fill fields: the text and link frames and the comment. All
// others (pictures, private data, lyrics, ...) are only ever kept whole.
bool FillsFields(const std::uint8_t* id, int version)
{
    if (id[0] == 'T' || id[0] == 'W')
        return true;
    return version <= 2 ? std::memcmp(id, "COM", 3) == 0 : std::memcmp(id, "COMM", 4) == 0;
}

bool WellFormedId(const std::uint8_t* id, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const bool ok = (id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9');
        if (!ok)
            return false;
    }
    return true;
}

// The tag as the frame parser would see it with every frame that does not
// fill a field taken out: the same header (its size made the new one's),
// the frames that fill fields as they stand, and from the first byte the
// walk cannot be sure of (padding, garbage, a doubtful size) everything to
// the end of the tag as it is, so that the parser decides there exactly as
// it would over the whole tag. nullopt: the tag must be read whole
// (unsynchronised as a whole, or with an extended header).
std::optional<std::vector<std::uint8_t>> TextFramesOnly(TagBytes& bytes, const Id3v2Header& h,
                                                       ByteSpan headerBytes, std::uint64_t fileSize)
{
    if ((h.flags & kId3v2Unsynchronisation) || (h.flags & kId3v2ExtendedHeader) || h.version > 4)
        return std::nullopt;
    const std::size_t headerSize = h.version <= 2 ? 6 : 10;
    const std::uint64_t areaStart = kId3v2HeaderSize;
    // A tag cut off by the end of the file: the bytes that exist.
    const std::uint64_t areaEnd = std::min<std::uint64_t>(areaStart + h.size, fileSize);

    std::vector<std::uint8_t> out(headerBytes.begin(), headerBytes.begin() + kId3v2HeaderSize);
    auto copy = [&](std::uint64_t from, std::uint64_t count) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(count));
        return bytes.Get(from, static_cast<std::size_t>(count), out.data() + at);
    };
    // Whether a frame header, padding or the end follows at `next`, as the
    // parser asks it of a version 2.4 size.
    auto leadsSomewhere = [&](std::uint64_t next) {
        if (next == areaEnd)
            return true;
        if (next > areaEnd)
            return false;
        std::uint8_t id[4] = {};
        if (!bytes.Get(next, 1, id))
            return false;
        if (id[0] == 0)
            return true;
        return next + headerSize <= areaEnd && bytes.Get(next, 4, id) && WellFormedId(id, 4);
    };

    std::uint64_t pos = areaStart;
    bool ok = true;
    while (ok && pos < areaEnd && areaEnd - pos >= headerSize) {
        std::uint8_t hd[10] = {};
        if (!bytes.Get(pos, headerSize, hd))
            return std::nullopt;
        if (hd[0] == 0 || !WellFormedId(hd, headerSize == 6 ? 3 : 4))
            break; // padding or garbage: the rest as it stands
        std::uint64_t size;
        if (h.version <= 2) {
            size = (std::uint32_t{hd[3]} << 16) | (std::uint32_t{hd[4]} << 8) | hd[5];
        } else {
            const std::uint32_t plain = (std::uint32_t{hd[4]} << 24) | (std::uint32_t{hd[5]} << 16) |
                                        (std::uint32_t{hd[6]} << 8) | hd[7];
            size = plain;
            if (h.version == 4) {
                const std::uint32_t syncSafe =
                    ((((std::uint32_t{hd[4]} << 7) | hd[5]) << 7 | hd[6]) << 7) | hd[7];
                size = syncSafe;
                if (plain != syncSafe && !leadsSomewhere(pos + headerSize + syncSafe) &&
                    leadsSomewhere(pos + headerSize + plain))
                    size = plain;
            }
        }
        const std::uint64_t next = pos + headerSize + size;
        if (next > areaEnd)
            break; // a body cut off: the parser drops it, from the same bytes
        if (FillsFields(hd, h.version))
            ok = copy(pos, headerSize + size);
        pos = next;
    }
    if (!ok || (pos < areaEnd && !copy(pos, areaEnd - pos)))
        return std::nullopt;
    // The new size, sync-safe as in every version's header.
    const std::uint64_t size = out.size() - kId3v2HeaderSize;
    out[6] = static_cast<std::uint8_t>((size >> 21) & 0x7F);
    out[7] = static_cast<std::uint8_t>((size >> 14) & 0x7F);
    out[8] = static_cast<std::uint8_t>((size >> 7) & 0x7F);
    out[9] = static_cast<std::uint8_t>(size & 0x7F);
    return out;
}

} // namespace

int ProbeTrack(const std::string& path, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
               const text::TagCodePage& tagCodePage, FrameBodies bodies,
               text::CodePageDecision* used)
{
    Stream s;
    s.file = std::fopen(path.c_str(), "rb");
    if (!s.file)
        return 0;
    s.memory = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferAlloc + kHeadSize);
    std::setvbuf(s.file, reinterpret_cast<char*>(s.memory.get()), _IOFBF, kBufferSize);

    struct stat st {};
    if (::fstat(::fileno(s.file), &st) != 0 || !S_ISREG(st.st_mode))
        return ProbeStream(s.file, header, id3v1, id3v2, tagCodePage, used);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    // The start of the file, read once: the ID3v2 tag is parsed from it and
    // the sync search begins in it, so nothing is read twice.
    Head head(s.memory.get() + kBufferAlloc, kHeadSize);
    head.Read(s.file, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadSize)));
    std::uint64_t audioStart = 0;
    // With text frames only: the tag without its other frames, read as far
    // as the fields need it.
    std::optional<std::vector<std::uint8_t>> textTag;
    std::uint32_t declaredSize = 0;
    if (auto h = ParseId3v2Header(head.bytes())) {
        declaredSize = h->size;
        const std::uint64_t tagEnd =
            std::min<std::uint64_t>(kId3v2HeaderSize + std::uint64_t{h->size}, fileSize);
        if (bodies == FrameBodies::TextOnly) {
            TagBytes tagBytes(::fileno(s.file), head.bytes(), fileSize);
            textTag = TextFramesOnly(tagBytes, *h, head.bytes(), fileSize);
        }
        // A tag larger than the first read: the rest of it, as far as the
        // file goes.
        if (!textTag && tagEnd > head.size())
            head.Read(s.file, static_cast<std::size_t>(tagEnd - head.size()));
        audioStart = std::min<std::uint64_t>(TagRegionEnd(h->version, h->flags, h->size), fileSize);
    }

    Id3v1Block block{};
    bool have = false;
    if (fileSize >= kId3v1Size) {
        if (head.size() == fileSize) {
            std::memcpy(block.data(), head.bytes().data() + fileSize - kId3v1Size, kId3v1Size);
            have = true;
        } else {
            // Read past the stream: a seek in the stream would go back to a
            // buffer boundary and read its way up to the last 128 bytes.
            // pread leaves the stream's position where the head ended.
            have = ::pread(::fileno(s.file), block.data(), kId3v1Size,
                           static_cast<off_t>(fileSize - kId3v1Size)) ==
                   static_cast<ssize_t>(kId3v1Size);
        }
    }
    int result =
        ReadTagsWithCodePage(have ? ByteSpan(block) : ByteSpan(),
                             textTag ? ByteSpan(*textTag) : head.bytes(), id3v1, id3v2,
                             tagCodePage, used);
    if (result & kProbeId3v2) {
        if (textTag) {
            id3v2.size = declaredSize;
        } else if (bodies == FrameBodies::TextOnly) {
            // A tag read whole all the same (an extended header, or
            // unsynchronised as a whole) keeps no more frames than the others.
            std::erase_if(id3v2.frames, [&id3v2](const FrameRecord& f) {
                return !FillsFields(reinterpret_cast<const std::uint8_t*>(f.id.data()),
                                    id3v2.version);
            });
        }
    }

    // The first frame sync behind the ID3v2 tag (from the start of the file
    // when it has none). The stream stands where the head ended.
    ByteSpan bytes = head.bytes();
    if (audioStart > bytes.size()) {
        // A footer beyond what the head holds: step over it in the stream.
        if (std::fseek(s.file, static_cast<long>(audioStart), SEEK_SET) != 0)
            return result;
        bytes = {};
    } else {
        bytes = bytes.subspan(static_cast<std::size_t>(audioStart));
    }
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i - 1] == 0xFF && (bytes[i] & 0xE0) == 0xE0) {
            std::optional<std::uint8_t> c;
            std::optional<std::uint8_t> d;
            if (i + 1 < bytes.size())
                c = bytes[i + 1];
            if (i + 2 < bytes.size())
                d = bytes[i + 2];
            if (!c)
                c = NextByte(s.file);
            if (c && !d)
                d = NextByte(s.file);
            DecodeMpegHeader(bytes[i], c, d, header);
            return result | kProbeMpeg;
        }
    }
    if (FindSyncInStream(s.file, bytes.empty() ? 0 : bytes.back(), header))
        result |= kProbeMpeg;
    return result;
}

} // namespace tags
