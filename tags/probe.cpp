#include "tags/probe.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
bool FindSyncInStream(std::FILE* file, int previous, std::uint64_t limit, MpegHeader& header)
{
    int current;
    while (limit-- > 0 && (current = getc_unlocked(file)) != EOF) {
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

// How far the search for the first audio frame goes behind the tag before
// it gives up: a file whose first megabyte holds no frame sync is not an MP3
// file a player would play, and the search must end on any file.
constexpr std::uint64_t kSyncSearchLimit = 1024 * 1024;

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
// `tail` is set to where the bytes kept as they are begin: in the file, and
// in the bytes returned.
struct TextTagTail {
    std::uint64_t inFile = 0;
    std::size_t inCopy = 0;
};

std::optional<std::vector<std::uint8_t>> TextFramesOnly(TagBytes& bytes, const Id3v2Header& h,
                                                       ByteSpan headerBytes, std::uint64_t fileSize,
                                                       TextTagTail& tail)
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
    tail.inFile = pos;
    tail.inCopy = out.size();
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
               const text::TagCodePage& tagCodePage, ProbeDetails* details, FrameBodies bodies,
               text::CodePageDecision* used)
{
    ProbeDetails scratch;
    ProbeDetails& d = details ? *details : scratch;
    d = ProbeDetails{};
    // O_NONBLOCK: a named pipe put where a file was listed must not hang the
    // open, and nothing but a regular file is read at all (a link to
    // /dev/zero would never end).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        d.error = std::strerror(errno);
        return 0;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        d.error = !statted ? std::strerror(errno) : "not a regular file";
        ::close(fd);
        return 0;
    }
    Stream s;
    s.file = ::fdopen(fd, "rb");
    if (!s.file) {
        d.error = std::strerror(errno);
        ::close(fd);
        return 0;
    }
    s.memory = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferAlloc + kHeadSize);
    std::setvbuf(s.file, reinterpret_cast<char*>(s.memory.get()), _IOFBF, kBufferSize);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    d.fileSize = fileSize;

    // The ID3v1 tag first: the ID3v2 tag ends where it starts, whatever the
    // ID3v2 header claims.
    Id3v1Block block{};
    bool haveBlock = false;
    Head head(s.memory.get() + kBufferAlloc, kHeadSize);
    head.Read(s.file, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadSize)));
    if (fileSize >= kId3v1Size) {
        if (head.size() == fileSize) {
            std::memcpy(block.data(), head.bytes().data() + fileSize - kId3v1Size, kId3v1Size);
            haveBlock = true;
        } else {
            // Read past the stream: a seek in the stream would go back to a
            // buffer boundary and read its way up to the last 128 bytes.
            // pread leaves the stream's position where the head ended.
            haveBlock = ::pread(::fileno(s.file), block.data(), kId3v1Size,
                                static_cast<off_t>(fileSize - kId3v1Size)) ==
                        static_cast<ssize_t>(kId3v1Size);
        }
    }
    const bool hasId3v1 = haveBlock && std::memcmp(block.data(), "TAG", 3) == 0;
    const std::uint64_t audioEnd = hasId3v1 ? fileSize - kId3v1Size : fileSize;

    // The start of the file, read once: the ID3v2 tag is parsed from it and
    // the sync search begins in it, so nothing is read twice.
    std::uint64_t audioStart = 0;
    ByteSpan tagBytes;
    // With text frames only: the tag without its other frames, read as far
    // as the fields need it.
    std::optional<std::vector<std::uint8_t>> textTag;
    std::uint32_t declaredSize = 0;
    if (auto h = ParseId3v2Header(head.bytes())) {
        declaredSize = h->size;
        // The tag as far as it goes before the ID3v1 tag (or the end): a
        // size that claims more does not make the ID3v1 tag or the audio
        // part of it.
        const std::uint64_t declaredEnd = kId3v2HeaderSize + std::uint64_t{h->size};
        const std::uint64_t tagEnd = std::max<std::uint64_t>(
            std::min(declaredEnd, audioEnd), std::min<std::uint64_t>(kId3v2HeaderSize, fileSize));
        if (bodies == FrameBodies::TextOnly) {
            TagBytes textBytes(::fileno(s.file), head.bytes(), fileSize);
            TextTagTail tail;
            textTag = TextFramesOnly(textBytes, *h, head.bytes(), fileSize, tail);
            if (textTag) {
                // The frames left out were understood; the first byte that
                // is not lies in the part kept as it stands.
                d.tagRegionEnd = tagEnd;
                const std::uint64_t inCopy = std::max<std::uint64_t>(
                    UnderstoodTagEnd(ByteSpan(*textTag)).value_or(textTag->size()), tail.inCopy);
                d.tagUnderstoodEnd = std::min(tagEnd, tail.inFile + (inCopy - tail.inCopy));
            }
        }
        if (!textTag) {
            if (tagEnd > head.size())
                head.Read(s.file, static_cast<std::size_t>(tagEnd - head.size()));
            tagBytes = head.bytes().first(
                static_cast<std::size_t>(std::min<std::uint64_t>(tagEnd, head.size())));
            d.tagRegionEnd = tagBytes.size();
            d.tagUnderstoodEnd = UnderstoodTagEnd(tagBytes).value_or(tagBytes.size());
        }
        // Behind the frames and padding the tag really holds: bytes the
        // declared size covers beyond them are most likely the audio.
        audioStart = d.tagUnderstoodEnd;
        // A version 2.4 footer is believed only when it is there: the ten
        // bytes behind the tag start with "3DI"; otherwise they are audio.
        if (h->version == 4 && (h->flags & kId3v2Footer) &&
            declaredEnd + kId3v2HeaderSize <= audioEnd) {
            std::array<std::uint8_t, 3> magic{};
            bool read = false;
            if (declaredEnd + 3 <= head.size()) {
                std::memcpy(magic.data(), head.bytes().data() + declaredEnd, 3);
                read = true;
            } else {
                read = ::pread(::fileno(s.file), magic.data(), 3,
                               static_cast<off_t>(declaredEnd)) == 3;
            }
            if (read && std::memcmp(magic.data(), "3DI", 3) == 0) {
                d.footer = true;
                if (d.tagUnderstoodEnd == d.tagRegionEnd)
                    audioStart = declaredEnd + kId3v2HeaderSize;
            }
        }
    }
    const ByteSpan id3v2Bytes =
        textTag ? ByteSpan(*textTag) : (tagBytes.empty() ? head.bytes() : tagBytes);
    int result = ReadTagsWithCodePage(haveBlock ? ByteSpan(block) : ByteSpan(), id3v2Bytes, id3v1,
                                      id3v2, tagCodePage, used);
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
    // when it has none), searched no further than kSyncSearchLimit. The
    // stream stands where the head ended.
    ByteSpan bytes = head.bytes();
    const std::uint64_t searchEnd = std::min(fileSize, audioStart + kSyncSearchLimit);
    if (audioStart > bytes.size()) {
        // A footer beyond what the head holds: step over it in the stream.
        if (::fseeko(s.file, static_cast<off_t>(audioStart), SEEK_SET) != 0)
            return result;
        bytes = {};
    } else {
        bytes = bytes.subspan(static_cast<std::size_t>(audioStart));
        if (bytes.size() > searchEnd - audioStart)
            bytes = bytes.first(static_cast<std::size_t>(searchEnd - audioStart));
    }
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i - 1] == 0xFF && (bytes[i] & 0xE0) == 0xE0) {
            std::optional<std::uint8_t> c;
            std::optional<std::uint8_t> e;
            if (i + 1 < bytes.size())
                c = bytes[i + 1];
            if (i + 2 < bytes.size())
                e = bytes[i + 2];
            if (!c)
                c = NextByte(s.file);
            if (c && !e)
                e = NextByte(s.file);
            DecodeMpegHeader(bytes[i], c, e, header);
            return result | kProbeMpeg;
        }
    }
    const std::uint64_t searched = audioStart + bytes.size();
    if (searched < searchEnd && FindSyncInStream(s.file, bytes.empty() ? 0 : bytes.back(),
                                                 searchEnd - searched, header))
        result |= kProbeMpeg;
    return result;
}

int ProbeTrack(const std::string& path, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
               const text::TagCodePage& tagCodePage, FrameBodies bodies,
               text::CodePageDecision* used)
{
    return ProbeTrack(path, header, id3v1, id3v2, tagCodePage, nullptr, bodies, used);
}

} // namespace tags
