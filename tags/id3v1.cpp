/*
 * Converts between an Id3v1Tag and the fixed 128-byte block at the end of a file. The stream
 * reader only fetches that block and leaves the parsing to the span reader; WriteId3v1 writes what
 * EncodeId3v1 built at the stream's current position, so the caller must seek first. Id3v1Losses
 * writes nothing and predicts which texts will not survive. Field widths appear in kFields,
 * EncodeId3v1 and Id3v1Losses and must agree.
 */
#include "tags/id3v1.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>

namespace tags {

namespace {

struct Field {
    std::size_t offset;
    std::size_t width;
    OptText Id3v1Tag::*member;
};

// The comment is read 30 bytes wide: in an ID3v1.1 tag byte 125 is 0, so
// the copy stops before the track number.
constexpr Field kFields[] = {
    {3, 30, &Id3v1Tag::title}, {33, 30, &Id3v1Tag::artist},  {63, 30, &Id3v1Tag::album},
    {93, 4, &Id3v1Tag::year},  {97, 30, &Id3v1Tag::comment},
};

// Relies on a zeroed block: an absent text leaves zeros and a short one is padded by them. A text
// that fills the width has no terminating zero.
void PutField(Id3v1Block& block, std::size_t offset, const OptText& text, std::size_t width,
              text::CodePage page)
{
    if (!text)
        return;
    // Field widths count code-page bytes; one byte is one character there,
    // so the cut never splits a character.
    std::string bytes = text::EncodeCodePageBounded(*text, page, width);
    std::memcpy(block.data() + offset, bytes.data(), bytes.size());
}

} // namespace

bool ReadId3v1(ByteSpan block, Id3v1Tag& tag, text::CodePage page)
{
    if (block.size() < kId3v1Size)
        return false;
    // A longer span is accepted, even a whole file; only its end is examined.
    block = block.last(kId3v1Size);
    // Nothing has been stored yet, so a block without the mark leaves the record as it was.
    if (block[0] != 'T' || block[1] != 'A' || block[2] != 'G')
        return false;
    for (const Field& f : kFields) {
        auto bytes = block.subspan(f.offset, f.width);
        if (bytes[0] == 0)
            continue; // an empty field keeps what the record held
        tag.*f.member = ReadFixedText(bytes, page);
    }
    // A number without a name, 255 included, leaves the record's genre unchanged.
    if (block[127] < 148)
        tag.genre = block[127];
    // Bytes 125 and 126 are also the comment's last two. Only a zero followed by a nonzero byte is
    // a track: 0 and 7 give track 7, while 'a' and 7 belong to the comment.
    if (block[125] == 0 && block[126] != 0)
        tag.track = block[126];
    return true;
}

bool ReadId3v1(std::FILE* file, Id3v1Tag& tag, text::CodePage page)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    // A failed ftello returns -1, which the size test below rejects along with short files.
    off_t size = ::ftello(file);
    if (size < static_cast<off_t>(kId3v1Size))
        return false;
    if (::fseeko(file, size - static_cast<off_t>(kId3v1Size), SEEK_SET) != 0)
        return false;
    Id3v1Block block;
    if (std::fread(block.data(), 1, block.size(), file) != block.size())
        return false;
    return ReadId3v1(ByteSpan(block), tag, page);
}

Id3v1Block EncodeId3v1(const Id3v1Tag& tag, text::CodePage page)
{
    Id3v1Block block{};
    block[0] = 'T';
    block[1] = 'A';
    block[2] = 'G';
    PutField(block, 3, tag.title, 30, page);
    PutField(block, 33, tag.artist, 30, page);
    PutField(block, 63, tag.album, 30, page);
    PutField(block, 93, tag.year, 4, page);
    // With a track the comment gets bytes 97 to 124, leaving 125 for the zero that marks a track
    // number and 126 for the number.
    if (tag.track != 0) {
        PutField(block, 97, tag.comment, 28, page);
        block[125] = 0;
        block[126] = static_cast<std::uint8_t>(tag.track & 0xFF);
    } else {
        PutField(block, 97, tag.comment, 30, page);
    }
    // Keeps the low eight bits, so -1 is stored as 255, no genre.
    block[127] = static_cast<std::uint8_t>(tag.genre & 0xFF);
    return block;
}

TagLosses Id3v1Losses(const Id3v1Tag& tag, text::CodePage page)
{
    struct Named {
        const char* name;
        const OptText* text;
        std::size_t width;
    };
    const Named fields[] = {
        {"title", &tag.title, 30},
        {"artist", &tag.artist, 30},
        {"album", &tag.album, 30},
        {"year", &tag.year, 4},
        {"comment", &tag.comment, tag.track != 0 ? std::size_t{28} : std::size_t{30}},
    };
    TagLosses losses;
    for (const Named& f : fields) {
        if (!*f.text || (*f.text)->empty())
            continue;
        const std::string& t = **f.text;
        // Encoded without a limit, so that the length test below sees the full size and the cut is
        // made only for `stored`.
        const std::string bytes = text::EncodeCodePage(t, page);
        const std::string stored = text::DecodeCodePage(bytes.substr(0, f.width), page);
        const std::string item = std::string("ID3v1 ") + f.name;
        // A round trip that changes the text reveals characters the page lacks. This is tested
        // first, so a text that is also too long gets one entry, whose `stored` shows both
        // effects.
        if (text::DecodeCodePage(bytes, page) != t)
            losses.push_back({item, "\"" + t + "\" has characters the code page " +
                                        std::string(text::CodePageName(page)) +
                                        " lacks; stored as \"" + stored + "\""});
        else if (bytes.size() > f.width)
            losses.push_back({item, "\"" + t + "\" is longer than the field's " +
                                        std::to_string(f.width) + " characters; stored as \"" +
                                        stored + "\""});
    }
    return losses;
}

platform::Status WriteId3v1(std::FILE* file, const Id3v1Tag& tag, text::CodePage page)
{
    Id3v1Block block = EncodeId3v1(tag, page);
    // fwrite need not set errno; clearing it keeps an older error from being reported, and EIO
    // stands in when none was set.
    errno = 0;
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) {
        int err = errno ? errno : EIO;
        return platform::Status::FromErrno(err, "cannot write the ID3v1 tag", "");
    }
    // The stream has accepted the bytes, but buffered data may still fail to reach the file at a
    // later fflush or fclose.
    return platform::Status::Ok();
}

} // namespace tags
