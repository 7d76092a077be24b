#include "tags/id3v2_header.h"

#include <algorithm>
#include <sys/stat.h>

#include "tags/id3v2_frames.h"

namespace tags {

namespace {

std::uint32_t SyncSafe(ByteSpan b)
{
    return (std::uint32_t{b[0]} << 21) | (std::uint32_t{b[1]} << 14) | (std::uint32_t{b[2]} << 7) |
           b[3];
}

// Bytes that a stream of unknown length (a pipe) is read in.
constexpr std::size_t kReadChunk = 64 * 1024;

} // namespace

std::optional<Id3v2Header> ParseId3v2Header(ByteSpan bytes)
{
    if (bytes.size() < kId3v2HeaderSize)
        return std::nullopt;
    if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return std::nullopt;
    if (bytes[3] == 0xFF || bytes[4] == 0xFF)
        return std::nullopt;
    for (std::size_t i = 6; i < 10; ++i) {
        if (bytes[i] >= 0x80)
            return std::nullopt;
    }
    Id3v2Header h;
    h.version = bytes[3];
    h.revision = bytes[4];
    h.flags = bytes[5];
    h.size = SyncSafe(bytes.subspan(6, 4));
    if (h.size == 0)
        return std::nullopt;
    return h;
}

std::vector<std::uint8_t> UndoUnsynchronisation(ByteSpan data)
{
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The last byte stays even when it is a 0x00 after 0xFF.
        if (data[i] == 0 && i > 0 && data[i - 1] == 0xFF && i + 1 < data.size())
            continue;
        out.push_back(data[i]);
    }
    return out;
}

namespace {

// The frame area of a tag: the data after the header and extended header,
// with the whole-tag unsynchronisation of versions 2.2 and 2.3 undone.
struct FrameArea {
    Id3v2Header header;
    ByteSpan data;                   // the stored bytes after the header
    std::vector<std::uint8_t> plain; // data with unsynchronisation undone
    bool undone = false;             // `plain` holds the area's bytes
    std::size_t skip = 0;            // extended header, in the area's bytes
    ByteSpan area;
};

std::optional<FrameArea> LocateFrames(ByteSpan fileStart)
{
    auto header = ParseId3v2Header(fileStart);
    if (!header)
        return std::nullopt;
    FrameArea fa;
    fa.header = *header;
    // A tag cut off by the end of the file: parse the bytes that exist.
    ByteSpan data = fileStart.subspan(kId3v2HeaderSize);
    data = data.first(std::min<std::size_t>(data.size(), header->size));
    fa.data = data;

    const bool unsynchronised = header->flags & kId3v2Unsynchronisation;
    // Versions 2.2 and 2.3 unsynchronise the tag as a whole; in 2.4 the flag
    // means that every frame is unsynchronised, undone frame by frame since
    // the frame sizes count the stored bytes.
    ByteSpan area = data;
    if (unsynchronised && header->version != 4) {
        fa.plain = UndoUnsynchronisation(data);
        fa.undone = true;
        area = fa.plain;
    }

    if ((header->flags & kId3v2ExtendedHeader) && (header->version == 3 || header->version == 4)) {
        std::uint64_t skip = 0;
        if (area.size() >= 4) {
            if (header->version == 3)
                skip = 4 + std::uint64_t{(std::uint32_t{area[0]} << 24) |
                                         (std::uint32_t{area[1]} << 16) |
                                         (std::uint32_t{area[2]} << 8) | area[3]};
            else
                skip = SyncSafe(area.first(4));
        } else {
            skip = area.size() + 1;
        }
        if (skip <= area.size()) {
            fa.skip = static_cast<std::size_t>(skip);
            area = area.subspan(fa.skip);
        } else if (area.size() < 4 || !IsWellFormedFrameId(std::string_view(
                                          reinterpret_cast<const char*>(area.data()), 4))) {
            // An extended header claiming more than the data holds leaves
            // no frames to read.
            fa.skip = area.size();
            area = ByteSpan();
        }
        // Otherwise the flag was set by mistake and a frame starts right
        // here (some taggers do this): reading no frames would lose them
        // all at the next rewrite.
    }
    fa.area = area;
    return fa;
}

// The offset in the stored bytes of the byte at `plainOffset` of the bytes
// with unsynchronisation undone (data.size() for the end).
std::size_t StoredOffset(ByteSpan data, std::size_t plainOffset)
{
    std::size_t plain = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0 && i > 0 && data[i - 1] == 0xFF && i + 1 < data.size())
            continue;
        if (plain == plainOffset)
            return i;
        ++plain;
    }
    return data.size();
}

} // namespace

bool ReadId3v2(ByteSpan fileStart, Id3v2Tag& tag, text::CodePage page)
{
    auto fa = LocateFrames(fileStart);
    if (!fa)
        return false;
    const Id3v2Header& header = fa->header;
    tag.version = header.version;
    tag.revision = header.revision;
    tag.size = header.size;
    tag.flags = header.flags;

    const bool unsynchronised = header.flags & kId3v2Unsynchronisation;
    if (header.version <= 2)
        ParseFrames22(fa->area, tag, page);
    else if (header.version == 3)
        ParseFrames23(fa->area, tag, page);
    else if (header.version == 4)
        ParseFrames24(fa->area, tag, page,
                      unsynchronised ? TagUnsynchronised::Yes : TagUnsynchronised::No);
    return true;
}

std::optional<std::uint64_t> UnderstoodTagEnd(ByteSpan fileStart)
{
    auto fa = LocateFrames(fileStart);
    if (!fa)
        return std::nullopt;
    const int version = fa->header.version;
    if (version > 4)
        return kId3v2HeaderSize; // frames of a version nobody defined
    std::size_t end = fa->skip + MeasureFrames(fa->area, version);
    if (fa->undone)
        end = StoredOffset(fa->data, end);
    else
        end = std::min(end, fa->data.size());
    return kId3v2HeaderSize + std::uint64_t{end};
}

bool ReadId3v2(std::FILE* file, Id3v2Tag& tag, text::CodePage page)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    std::vector<std::uint8_t> bytes(kId3v2HeaderSize);
    if (std::fread(bytes.data(), 1, kId3v2HeaderSize, file) != kId3v2HeaderSize)
        return false;
    auto header = ParseId3v2Header(bytes);
    if (!header)
        return false;

    // Never allocate more than the file holds: a header may claim 256 MB in
    // a file of 1 KB.
    struct stat st {};
    const bool regular = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        std::uint64_t available =
            st.st_size > static_cast<off_t>(kId3v2HeaderSize) ? st.st_size - kId3v2HeaderSize : 0;
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(header->size, available));
        bytes.resize(kId3v2HeaderSize + want);
        std::size_t got = std::fread(bytes.data() + kId3v2HeaderSize, 1, want, file);
        bytes.resize(kId3v2HeaderSize + got);
    } else {
        // No size to trust: read in chunks until the tag or the stream ends.
        std::size_t want = header->size;
        while (want > 0) {
            std::size_t chunk = std::min(want, kReadChunk);
            std::size_t old = bytes.size();
            bytes.resize(old + chunk);
            std::size_t got = std::fread(bytes.data() + old, 1, chunk, file);
            bytes.resize(old + got);
            if (got < chunk)
                break;
            want -= got;
        }
    }
    return ReadId3v2(ByteSpan(bytes), tag, page);
}

} // namespace tags
