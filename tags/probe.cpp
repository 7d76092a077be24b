#include "tags/probe.h"

#include <cstdio>
#include <memory>

#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/mpeg_header.h"

namespace tags {

namespace {

// The stream buffer: 65535 bytes allocated, 65520 handed to the stream, so
// that the byte-by-byte sync search costs no system call per byte.
constexpr std::size_t kBufferAlloc = 65535;
constexpr std::size_t kBufferSize = 65520;

struct Stream {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;
    ~Stream()
    {
        // Closed before the buffer goes: the stream writes into it until then.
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

} // namespace

int ProbeTrack(const std::string& path, MpegHeader& header, Id3v1Tag& id3v1, Id3v2Tag& id3v2,
               text::CodePage tagCodePage)
{
    Stream s;
    s.file = std::fopen(path.c_str(), "rb");
    if (!s.file)
        return 0;
    s.buffer.reset(new char[kBufferAlloc]);
    std::setvbuf(s.file, s.buffer.get(), _IOFBF, kBufferSize);

    int result = 0;
    if (ReadId3v1(s.file, id3v1, tagCodePage))
        result |= kProbeId3v1;
    if (ReadId3v2(s.file, id3v2, tagCodePage))
        result |= kProbeId3v2;

    // The first frame sync from the very start of the file, the ID3v2 tag
    // not skipped: 0xFF, then a byte with its top three bits set.
    if (std::fseek(s.file, 0, SEEK_SET) != 0)
        return result;
    int previous = 0;
    int current;
    while ((current = getc_unlocked(s.file)) != EOF) {
        if (previous == 0xFF && (current & 0xE0) == 0xE0) {
            auto c = NextByte(s.file);
            auto d = c ? NextByte(s.file) : std::nullopt;
            DecodeMpegHeader(static_cast<std::uint8_t>(current), c, d, header);
            return result | kProbeMpeg;
        }
        previous = current;
    }
    return result;
}

} // namespace tags
