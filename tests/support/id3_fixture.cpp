/*
 * Builds tagged MP3 data as strings in memory. The Put helpers append to the caller's string, so
 * the order of calls is the order of bytes. Id3v2Tag assembles the frames first, because the
 * header in front of them holds their total size.
 */
#include "tests/support/id3_fixture.h"

#include <algorithm>

#include "tests/support/test_support.h"

namespace testing_support {

namespace {

void PutBigEndian32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Each byte carries 7 bits, so 200 becomes 00 00 01 48; bits from 28 up are dropped.
void PutSyncsafe32(std::string& out, std::uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out += static_cast<char>((v >> shift) & 0x7F);
}

// Latin-1 bytes (one per character) as UTF-16LE with a BOM.
std::string Utf16LeWithBom(std::string_view latin)
{
    std::string out = "\xFF\xFE";
    for (char c : latin) {
        out += c;
        out += '\0';
    }
    return out;
}

void PutField(std::string& out, std::string_view value, std::size_t width)
{
    // Zero fill keeps the field exactly `width` bytes, so later fields stay at their offsets; a
    // longer value is cut and gets no terminator.
    std::string field(width, '\0');
    std::copy_n(value.begin(), std::min(width, value.size()), field.begin());
    out += field;
}

} // namespace

std::string Id3v2Tag(int version, const std::vector<TextFrame>& frames, Id3Encoding encoding)
{
    std::string body;
    for (const auto& [id, value] : frames) {
        // The encoding byte counts in the frame size: Latin "Old" gives 4.
        std::string frame(1, static_cast<char>(encoding)); // encoding byte
        frame += encoding == Id3Encoding::Utf16 ? Utf16LeWithBom(value) : value;
        // An id shorter than four characters is not padded and would shift the rest of the frame.
        body += id.substr(0, 4);
        // Frame size: plain 32 bits in 2.3, syncsafe in 2.4.
        if (version == 4)
            PutSyncsafe32(body, static_cast<std::uint32_t>(frame.size()));
        else
            PutBigEndian32(body, static_cast<std::uint32_t>(frame.size()));
        body += std::string(2, '\0'); // frame flags
        body += frame;
    }
    std::string tag = "ID3";
    tag += static_cast<char>(version); // major version
    tag += '\0';                       // revision
    tag += '\0';                       // flags
    PutSyncsafe32(tag, static_cast<std::uint32_t>(body.size()));
    return tag + body;
}

std::string Id3v1Block(const Id3v1Fields& f)
{
    std::string out = "TAG";
    PutField(out, f.title, 30);
    PutField(out, f.artist, 30);
    PutField(out, f.album, 30);
    PutField(out, f.year, 4);
    // Both branches write 30 bytes (28 + 1 + 1 with a track), which keeps the block at 128.
    if (f.track != 0) {
        PutField(out, f.comment, 28);
        out += '\0';                              // ID3v1.1 marker
        out += static_cast<char>(f.track & 0xFF); // track
    } else {
        PutField(out, f.comment, 30);
    }
    out += static_cast<char>(f.genre & 0xFF);
    return out;
}

std::string TaggedMp3(std::string_view id3v2, std::string_view id3v1, int frames)
{
    std::string out(id3v2);
    out += SilentMp3(frames);
    out += id3v1;
    return out;
}

} // namespace testing_support
