/*
 * Pins down the exact bytes the ID3v2 writer puts out for versions 2.2, 2.3 and 2.4, without going
 * through a reader. The tests mostly build a record with Tag, set a few fields, and pass it to
 * Write for the whole tag or to FramesOf for the frames between header and padding. Expected
 * frames are built by hand or with the Frame22, Frame23 and Frame24 helpers, and Hex makes both
 * sides readable when they differ. TagSize is checked beside the output, because the writer's size
 * prediction and the bytes it writes have to agree. Later tests call the single-frame writers and
 * the stream overload directly.
 */
#include "tags/id3v2_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tags/id3v2_header.h"
#include "tags/tag_convert.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/record_fixture.h"

using tags::ByteBuffer;
using tags::FrameKind;
using testing_support::Be32;
using testing_support::Frame22;
using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::SyncSafe32;
using namespace std::string_literals;

namespace {

using testing_support::KeptFrame;
using testing_support::Stamp;

// The iterator range copies zero bytes as well, which a C-string constructor would stop at; tags
// are full of them.
std::string Str(const ByteBuffer& b)
{
    return std::string(b.begin(), b.end());
}

// Two different byte strings never give the same result: a backslash is itself escaped, so a
// backslash in the output starts a four-character escape. The bytes 00 41 5C become \x00A\x5c.
std::string Hex(std::string_view s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: with a signed char, a byte such as 0xE9 would be
    // negative and its high half would index before the digit table.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The whole tag as bytes, and the record's size afterwards.
std::string Write(tags::Id3v2Tag tag, std::uint32_t* sizeAfter = nullptr)
{
    // The record comes in by value because WriteId3v2 updates its size. The caller's record stays
    // as it was, and the new size is handed out only through sizeAfter.
    ByteBuffer out;
    platform::Status st = tags::WriteId3v2(out, tag);
    EXPECT_TRUE(st.ok()) << st.message;
    if (sizeAfter)
        *sizeAfter = tag.size;
    return Str(out);
}

// The frames of a written tag (header and padding stripped).
std::string FramesOf(const tags::Id3v2Tag& tag)
{
    // Write works on a copy, so TagSize below still sees the record as the caller set it up. The
    // cut skips the 10-byte tag header and takes as many bytes as TagSize predicts: too small a
    // prediction would truncate the frames, too large a one would let padding zeros in. Either way
    // the comparison in the test fails.
    std::string all = Write(tag);
    std::string frames = all.substr(10, tags::TagSize(tag));
    return frames;
}

// An empty record of the given version. Tests also pass 0 and 5 to see what happens outside the
// range 2 to 4.
tags::Id3v2Tag Tag(int version)
{
    tags::Id3v2Tag t = tags::NewId3v2Tag();
    t.version = static_cast<std::uint16_t>(version);
    return t;
}

TEST(WriteId3v2, NewTagOfOneTitleIs1034Bytes)
{
    tags::Id3v2Tag tag = Tag(4);
    tag.TIT2 = "Song";
    // 10 bytes of frame header and 6 of body: the encoding byte, four letters and the terminator.
    // Neither the tag header nor the padding counts.
    EXPECT_EQ(tags::TagSize(tag), 16u);
    std::uint32_t size = 0;
    std::string bytes = Write(tag, &size);
    // The size field leaves out the 10-byte tag header, so 1024 stands in a tag of 1034 bytes.
    // Sync-safe means 7 bits to a byte: 1024 is 8 * 128, hence 00 00 08 00. The 16 bytes of frame
    // leave 1008 of padding.
    std::string expected = "ID3\x04\x00\x00"s  // magic, version 2.4.0, flags
                           "\x00\x00\x08\x00"s // size 1024, sync-safe
                           "TIT2"              // frame id
                           "\x00\x00\x00\x06"s // frame size
                           "\x00\x00"s         // frame flags
                           "\x00Song\x00"s     // encoding 0, text, terminator
                           + std::string(1008, '\0');
    EXPECT_EQ(bytes.size(), 1034u);
    EXPECT_EQ(Hex(bytes), Hex(expected));
    EXPECT_EQ(size, 1024u);
}

// The same body length is encoded differently per version: 2.4 uses four sync-safe bytes, 2.3 four
// plain big-endian bytes, 2.2 three plain bytes. Below 128 the first two look alike, so the larger
// sizes are what tell them apart. A body of 200 is C8 in 2.3, but 1 * 128 + 72, so 01 48, in 2.4.
TEST(WriteId3v2, FrameSizeFieldPerVersion)
{
    struct Case {
        int version;
        std::size_t bodySize;
        std::string sizeField;
    };
    const Case cases[] = {
        {3, 6, "\x00\x00\x00\x06"s},     {4, 6, "\x00\x00\x00\x06"s},
        {3, 200, "\x00\x00\x00\xC8"s},   {4, 200, "\x00\x00\x01\x48"s},
        {3, 70000, "\x00\x01\x11\x70"s}, {4, 70000, "\x00\x04\x22\x70"s},
        {2, 200, "\x00\x00\xC8"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", body " +
                     std::to_string(c.bodySize));
        tags::Id3v2Tag tag = Tag(c.version);
        tag.TIT2 = std::string(c.bodySize - 2, 'x'); // encoding byte and terminator
        std::string frames = FramesOf(tag);
        // The size field follows the identifier directly, so its offset is 3 in version 2.2 and 4
        // later. A 2.2 frame header has no flag bytes and comes to 6 bytes; the later ones have
        // 10.
        std::size_t idLength = c.version == 2 ? 3 : 4;
        ASSERT_GE(frames.size(), idLength + c.sizeField.size());
        EXPECT_EQ(Hex(frames.substr(idLength, c.sizeField.size())), Hex(c.sizeField));
        EXPECT_EQ(frames.size(), (c.version == 2 ? 6 : 10) + c.bodySize);
    }
}

// The size already in the record is the room the tag has in its file. Frames that fit keep that
// size, so the audio behind the tag need not move. Otherwise the size becomes the next multiple of
// 1024 strictly above the frames, which is why 2048 bytes of frames give 3072 and no frames give
// 1024.
TEST(WriteId3v2, RoomAndPadding)
{
    struct Case {
        const char* what;
        std::uint32_t sizeBefore;
        std::size_t frameBytes; // what the frames need in all
        std::uint32_t sizeAfter;
    };
    const Case cases[] = {
        {"frames fit the room: it stays", 4096, 100, 4096},
        {"frames fill the room exactly", 1024, 1024, 1024},
        {"a new tag: the next multiple of 1024 above", 0, 16, 1024},
        {"exactly 2048 bytes of frames give 3072", 0, 2048, 3072},
        {"more than the room: grows past it", 512, 600, 1024},
        {"no frames at all: still a tag a reader takes", 0, 0, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = Tag(3);
        tag.size = c.sizeBefore;
        // With 0 the title stays unset and no frame is made. The test is also needed for the
        // subtraction, which is unsigned and would wrap to a huge length.
        if (c.frameBytes > 0)
            tag.TIT2 = std::string(c.frameBytes - 12, 'x'); // 10-byte header, encoding, terminator
        // Confirms that the title made exactly the frame bytes the case asks for; the padding
        // offsets below depend on it.
        ASSERT_EQ(tags::TagSize(tag), c.frameBytes);
        std::uint32_t size = 0;
        std::string bytes = Write(tag, &size);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(bytes.size(), 10u + c.sizeAfter);
        EXPECT_EQ(bytes.substr(6, 4), SyncSafe32(c.sizeAfter));
        // Everything behind the frames must be zero up to the end. When the frames fill the room
        // exactly, the offset equals the length, and substr gives an empty string instead of
        // throwing.
        EXPECT_EQ(bytes.substr(10 + c.frameBytes), std::string(c.sizeAfter - c.frameBytes, '\0'));
    }
}

// Shows how the encoding is chosen: pure ASCII goes out as encoding 0 in every version tried here,
// other text as UTF-8 (3) in 2.4 and as UTF-16 with a byte order mark (1) in 2.2 and 2.3. URLs
// carry no encoding byte.
TEST(WriteId3v2, FrameBodies)
{
    struct Case {
        const char* what;
        int version;
        tags::Id3v2Tag tag;
        std::string frames;
    };
    // Builds a record inside the case table: makes an empty one of the given version, lets the
    // lambda fill it, and returns it.
    auto with = [](int version, auto&& set) {
        tags::Id3v2Tag t = Tag(version);
        set(t);
        return t;
    };
    // Many literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\x00Abc" in one piece would be read as a single oversized character. The s suffix
    // keeps the embedded zeros.
    const Case cases[] = {
        {"empty text still makes a frame", 4, with(4, [](auto& t) { t.TALB = ""; }),
         Frame24("TALB", "\x00\x00"s)},
        {"ASCII is written byte for byte", 3, with(3, [](auto& t) { t.TPE1 = "Abc"; }),
         Frame23("TPE1", "\x00"
                         "Abc\x00"s)},
        {"Latin-1 text in 2.3 is UTF-16 with BOM", 3,
         with(3, [](auto& t) { t.TPE1 = "Caf\xC3\xA9"; }),
         Frame23("TPE1", "\x01\xFF\xFE"
                         "C\0a\0f\0\xE9\0"s
                         "\x00\x00"s)},
        {"Cyrillic text in 2.4 is UTF-8", 4, with(4, [](auto& t) { t.TPE1 = "\xD0\x96"; }),
         Frame24("TPE1", "\x03\xD0\x96\x00"s)},
        {"Cyrillic text in 2.2 is UTF-16 with BOM", 2,
         with(2, [](auto& t) { t.TIT2 = "\xD0\x96"; }),
         Frame22("TT2", "\x01\xFF\xFE\x16\x04\x00\x00"s)},
        {"several values stay apart in 2.4", 4, with(4, [](auto& t) { t.TPE1 = "A\0B"s; }),
         Frame24("TPE1", "\x00"
                         "A\x00"
                         "B\x00"s)},
        {"several values in UTF-8", 4, with(4, [](auto& t) { t.TPE1 = "\xD0\x96\0B"s; }),
         Frame24("TPE1", "\x03\xD0\x96\x00"
                         "B\x00"s)},
        {"several values stay apart in 2.3", 3, with(3, [](auto& t) { t.TPE1 = "A\0B"s; }),
         Frame23("TPE1", "\x00"
                         "A\x00"
                         "B\x00"s)},
        {"several values stay apart in 2.2, in UTF-16 each with its BOM", 2,
         with(2, [](auto& t) { t.TPE1 = "\xC3\xA9\0B"s; }),
         Frame22("TP1", "\x01\xFF\xFE\xE9\x00\x00\x00\xFF\xFE"
                        "B\x00\x00\x00"s)},
        {"URL without encoding byte", 4, with(4, [](auto& t) { t.WOAR = "http://a.b/"; }),
         Frame24("WOAR", "http://a.b/\x00"s)},
        {"URL: Latin-1 as its byte, others percent-encoded", 4,
         with(4, [](auto& t) { t.WOAR = "http://a/\xC3\xA9\xD0\x96"; }),
         Frame24("WOAR", "http://a/\xE9%D0%96\x00"s)},
        {"number", 3, with(3, [](auto& t) { t.TLEN = 215000; }),
         Frame23("TLEN", "\x00"
                         "215000\x00"s)},
        {"negative number", 3, with(3, [](auto& t) { t.TDLY = -5; }),
         Frame23("TDLY", "\x00-5\x00"s)},
        {"TKEY is a plain short text", 4, with(4, [](auto& t) { t.TKEY = "Am"; }),
         Frame24("TKEY", "\x00"
                         "Am\x00"s)},
        {"TSRC of 12 characters", 3, with(3, [](auto& t) { t.TSRC = "USRC17607839"; }),
         Frame23("TSRC", "\x00"
                         "USRC17607839\x00"s)},
        {"TKEY longer than 3 characters is cut", 4, with(4, [](auto& t) { t.TKEY = "Abmx"; }),
         Frame24("TKEY", "\x00"
                         "Abm\x00"s)},
        {"comment", 4,
         with(4,
              [](auto& t) {
                  // The language is held as four characters with a terminator, but exactly three
                  // go into the frame, with no zero between them and the description.
                  t.comments.push_back({{'e', 'n', 'g', '\0'}, "Comment", std::string("Hi")});
              }),
         Frame24("COMM", "\x00"
                         "eng"
                         "Comment\x00"
                         "Hi\x00"s)},
        {"comment without text: it ends after the description, as it was read", 3,
         with(3,
              [](auto& t) {
                  // No text and an empty text are different values. Here the body stops after the
                  // terminator of the description; the next case, with an empty string, has one
                  // more terminator. Merging the two would change a comment that was only read and
                  // written back.
                  t.comments.push_back({{'X', 'X', 'X', '\0'}, "", std::nullopt});
              }),
         Frame23("COMM", "\x00"
                         "XXX\x00"s)},
        {"comment with an empty text", 3,
         with(3,
              [](auto& t) {
                  t.comments.push_back({{'X', 'X', 'X', '\0'}, "", std::string()});
              }),
         Frame23("COMM", "\x00"
                         "XXX\x00\x00"s)},
        {"comment in UTF-16: each string has its BOM", 3,
         with(3,
              [](auto& t) {
                  // One non-ASCII string is enough to put the whole frame into UTF-16: the
                  // description "d" is plain ASCII, yet it is written with two bytes per character
                  // and its own byte order mark.
                  t.comments.push_back({{'r', 'u', 's', '\0'}, "d", std::string("\xD0\x96")});
              }),
         Frame23("COMM", "\x01rus\xFF\xFE"
                         "d\x00\x00\x00"s
                         "\xFF\xFE\x16\x04\x00\x00"s)},
        {"user text", 4,
         with(4,
              [](auto& t) {
                  t.userTexts.push_back({"KEY", std::string("value")});
              }),
         Frame24("TXXX", "\x00KEY\x00value\x00"s)},
        {"user link: the description decides the encoding, the URL is Latin-1", 3,
         with(3,
              [](auto& t) {
                  // The encoding byte covers the description alone. The URL after it stays at one
                  // byte per character with a one-byte terminator, even though the description is
                  // UTF-16.
                  t.userLinks.push_back({"\xD0\x96", std::string("http://x/")});
              }),
         Frame23("WXXX", "\x01\xFF\xFE\x16\x04\x00\x00"
                         "http://x/\x00"s)},
        {"version 2.2 identifiers", 2,
         with(2,
              [](auto& t) {
                  t.TCOM = "c";
                  t.comments.push_back({{'e', 'n', 'g', '\0'}, "", std::string("x")});
              }),
         Frame22("TCM", "\x00"
                        "c\x00"s) +
             Frame22("COM", "\x00"
                            "eng\x00x\x00"s)},
        {"version 2.4 fields that 2.2 lacks are not written", 2,
         with(2,
              [](auto& t) {
                  t.TMOO = "calm";
                  t.WPAY = "http://p/";
              }),
         ""},
        {"sort orders in 2.2 take the identifiers iTunes gives them", 2,
         with(2,
              [](auto& t) {
                  t.TSOA = "a";
                  t.TSOP = "p";
                  t.TSOT = "t";
              }),
         Frame22("TSA", "\x00"
                        "a\x00"s) +
             Frame22("TSP", "\x00p\x00"s) + Frame22("TST", "\x00t\x00"s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(FramesOf(c.tag)), Hex(c.frames));
        // FramesOf cuts by TagSize, so this second check compares the prediction with the length
        // of the expected bytes, independent of that cut.
        EXPECT_EQ(tags::TagSize(c.tag), c.frames.size());
    }
}

// A date is written down to the first part that is missing and no further. In 2.4 that gives one
// string, so 2001 with day 7 but no month is "2001". Versions 2.2 and 2.3 spread it over separate
// frames: the year, then day and month (7 May is 0705), then hour and minute (1030), with the
// seconds dropped.
TEST(WriteId3v2, Timestamps)
{
    struct Case {
        const char* what;
        int version;
        tags::Id3Timestamp recorded;
        tags::Id3Timestamp original;
        std::string frames;
    };
    // A default timestamp counts as absent and makes no frame, so a case can set one of the two
    // dates and expect nothing from the other.
    const tags::Id3Timestamp none;
    const Case cases[] = {
        // Version 2.4 writes the precision the timestamp holds.
        {"year alone", 4, Stamp(2001), none,
         Frame24("TDRC", "\x00"
                         "2001\x00"s)},
        {"year and month", 4, Stamp(2001, 5), none,
         Frame24("TDRC", "\x00"
                         "2001-05\x00"s)},
        {"a full date", 4, Stamp(2001, 5, 7), none,
         Frame24("TDRC", "\x00"
                         "2001-05-07\x00"s)},
        {"a day without a month is not written", 4, Stamp(2001, 0, 7), none,
         Frame24("TDRC", "\x00"
                         "2001\x00"s)},
        {"date and time", 4, Stamp(2001, 5, 7, 10, 30), none,
         Frame24("TDRC", "\x00"
                         "2001-05-07T10:30\x00"s)},
        {"date, time and seconds", 4, Stamp(2001, 5, 7, 10, 30, 15), none,
         Frame24("TDRC", "\x00"
                         "2001-05-07T10:30:15\x00"s)},
        {"a time without a full date is not written", 4, Stamp(2001, 5, 0, 10, 30), none,
         Frame24("TDRC", "\x00"
                         "2001-05\x00"s)},
        {"small years are zero-filled", 4, Stamp(7), none,
         Frame24("TDRC", "\x00"
                         "0007\x00"s)},
        {"original release time", 4, none, Stamp(1969, 8),
         Frame24("TDOR", "\x00"
                         "1969-08\x00"s)},
        // Versions 2.3 and 2.2 keep the date in TYER, TDAT and TIME.
        {"2.3 year alone", 3, Stamp(2001), none,
         Frame23("TYER", "\x00"
                         "2001\x00"s)},
        {"2.3 date", 3, Stamp(2001, 5, 7), none,
         Frame23("TYER", "\x00"
                         "2001\x00"s) +
             Frame23("TDAT", "\x00"
                             "0705\x00"s)},
        {"2.3 date and time", 3, Stamp(2001, 5, 7, 10, 30, 15), none,
         Frame23("TYER", "\x00"
                         "2001\x00"s) +
             Frame23("TDAT", "\x00"
                             "0705\x00"s) +
             Frame23("TIME", "\x00"
                             "1030\x00"s)},
        {"2.3 month without day: year only", 3, Stamp(2001, 5), none,
         Frame23("TYER", "\x00"
                         "2001\x00"s)},
        {"2.3 year 0 is not written", 3, Stamp(0, 5, 7), none, ""},
        {"2.3 original year", 3, none, Stamp(1969, 8, 1),
         Frame23("TORY", "\x00"
                         "1969\x00"s)},
        {"2.2 date and time", 2, Stamp(1999, 12, 24, 23, 59), Stamp(1980),
         Frame22("TYE", "\x00"
                        "1999\x00"s) +
             Frame22("TDA", "\x00"
                            "2412\x00"s) +
             Frame22("TIM", "\x00"
                            "2359\x00"s) +
             Frame22("TOR", "\x00"
                            "1980\x00"s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = Tag(c.version);
        tag.TDRC = c.recorded;
        tag.TDOR = c.original;
        EXPECT_EQ(Hex(FramesOf(tag)), Hex(c.frames));
    }
}

// Date fields without a frame in 2.3 are skipped without an error: Write still expects a good
// status, and the output is empty.
TEST(WriteId3v2, TimestampsBeyondTheVersionAreLeftOut)
{
    tags::Id3v2Tag tag = Tag(3);
    tag.TDEN = Stamp(2001);
    tag.TDRL = Stamp(2002);
    tag.TDTG = Stamp(2003);
    EXPECT_EQ(FramesOf(tag), "");
}

TEST(WriteId3v2, Version23HoldsNoFrameOfVersion24ButTheSortOrders)
{
    // A version 2.4 record written as 2.3: what 2.3 has no frame for is
    // left out and named; the sort orders, which 2.3 readers know, stay.
    tags::Id3v2Tag tag = Tag(3);
    tag.TMOO = "calm";
    tag.TPRO = "(P) 2001";
    tag.TSST = "Side A";
    tag.TDRL = Stamp(2002);
    tag.TSOA = "Album, The";
    tag.TSOP = "Artist, The";
    tag.TSOT = "Title, The";
    EXPECT_EQ(Hex(FramesOf(tag)), Hex(Frame23("TSOA", "\x00"
                                                      "Album, The\x00"s) +
                                      Frame23("TSOP", "\x00"
                                                      "Artist, The\x00"s) +
                                      Frame23("TSOT", "\x00"
                                                      "Title, The\x00"s)));
    // The comparison is sensitive to order: the losses come in the order of the fields, texts
    // before the date, and the sort orders must not appear among them.
    std::vector<std::string> lost;
    for (const auto& loss : tags::WriteLosses(tag))
        lost.push_back(loss.item);
    EXPECT_EQ(lost, (std::vector<std::string>{"TMOO", "TPRO", "TSST", "TDRL"}));
    // The same record loses nothing as 2.4, so the losses depend on the version set in the record
    // and not on the fields alone.
    tag.version = 4;
    EXPECT_TRUE(tags::WriteLosses(tag).empty());
}

// TIT2 is set before the kept frames are added and still comes out last. Kept frames keep their
// order among themselves, and the flags 0x4000 reach the frame header unchanged.
TEST(WriteId3v2, KeptFramesComeFirstWithTheirFlags)
{
    tags::Id3v2Tag tag = Tag(4);
    tag.TIT2 = "t";
    tag.frames.push_back(KeptFrame("APIC", "\x00image/png\x00\x03\x00PNGDATA"s, 0x4000));
    tag.frames.push_back(KeptFrame("TCMP", "\x00"
                                           "1\x00"s));
    std::string expected = Frame24("APIC", "\x00image/png\x00\x03\x00PNGDATA"s, 0x4000) +
                           Frame24("TCMP", "\x00"
                                           "1\x00"s) +
                           Frame24("TIT2", "\x00t\x00"s);
    EXPECT_EQ(Hex(FramesOf(tag)), Hex(expected));
}

// A kept frame gives way only if a field really writes a frame with its identifier in this
// version. Otherwise it is written, as dropping it would lose data that nothing replaces.
TEST(WriteId3v2, FieldsWin_OverKeptFramesOfTheSameIdentifier)
{
    struct Case {
        const char* what;
        int version;
        std::string keptId;
        bool kept; // whether the kept frame is written
    };
    const Case cases[] = {
        {"a stray TYER in a tag written as 2.3", 3, "TYER", false},
        {"a stray TDAT when the date makes one", 3, "TDAT", false},
        {"a stray TIME when there is no time", 3, "TIME", true},
        {"a kept TYER in 2.4: no field makes one", 4, "TYER", true},
        {"a compressed TIT2 kept whole while TIT2 is set", 4, "TIT2", false},
        {"a second APIC next to the first", 4, "APIC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = Tag(c.version);
        tag.TIT2 = "t";
        // A full date without a time: version 2.3 makes TYER and TDAT from it but no TIME, and
        // version 2.4 makes TDRC. That is why a stray TIME survives in 2.3 and a stray TYER
        // survives in 2.4.
        tag.TDRC = Stamp(2001, 5, 7);
        tag.frames.push_back(KeptFrame("APIC", "\x00x\x00\x03\x00"s));
        tag.frames.push_back(KeptFrame(c.keptId, "\x00"
                                                 "old\x00"s));
        std::string frames = FramesOf(tag);
        std::size_t count = 0;
        for (std::size_t at = frames.find(c.keptId); at != std::string::npos;
             at = frames.find(c.keptId, at + 1))
            ++count;
        // Lists the identifiers for which this record's own fields produce a frame, so that the
        // count below can include it.
        bool madeByFields =
            c.keptId == "TIT2" || (c.version == 3 && (c.keptId == "TYER" || c.keptId == "TDAT"));
        // The last term is the APIC added to every record. The APIC case gives 1 + 0 + 1 = 2, the
        // stray TYER in 2.3 gives 0 + 1 + 0 = 1, and the stray TIME gives 1 + 0 + 0 = 1.
        std::size_t expected =
            (c.kept ? 1 : 0) + (madeByFields ? 1 : 0) + (c.keptId == "APIC" ? 1 : 0);
        EXPECT_EQ(count, expected) << Hex(frames);
        // The count alone can't tell which frame was written: a single TYER could be the stray one
        // or the one from the date. The body "old" occurs only in the stray frame.
        EXPECT_EQ(frames.find("old") != std::string::npos, c.kept);
        EXPECT_EQ(tags::TagSize(tag), frames.size());
    }
}

// The fields are set in the exact reverse of the expected order, so the result can't come from the
// order of assignment. The values are too short to contain an identifier, so a search for one
// finds the frame header.
TEST(WriteId3v2, WriteOrderFollowsTheFields)
{
    tags::Id3v2Tag tag = Tag(4);
    tag.TDRC = Stamp(2001);
    tag.userLinks.push_back({"", std::string("http://l/")});
    tag.userTexts.push_back({"d", std::string("v")});
    tag.comments.push_back({{'e', 'n', 'g', '\0'}, "", std::string("c")});
    tag.TKEY = "C";
    tag.TSRC = "X";
    tag.TLEN = 1;
    tag.WCOM = "http://c/";
    tag.TSST = "s";
    tag.TPE1 = "a";
    tag.TIT2 = "t";
    tag.TCOM = "m";
    std::string frames = FramesOf(tag);
    const char* order[] = {"TCOM", "TIT2", "TPE1", "TSST", "WCOM", "TLEN",
                           "TSRC", "TKEY", "COMM", "TXXX", "WXXX", "TDRC"};
    std::size_t last = 0;
    for (const char* id : order) {
        std::size_t at = frames.find(id);
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_GE(at, last) << id << " out of order";
        last = at;
    }
}

// Version and revision come from the record, but the flag byte is written as 0 even when the
// record still holds flags from reading. The output has no footer and is not unsynchronised, so
// keeping those flags would make a reader misparse it.
TEST(WriteId3v2, HeaderBytes)
{
    struct Case {
        const char* what;
        int version;
        int revision;
        std::string header;
    };
    const Case cases[] = {
        {"2.4", 4, 0, "ID3\x04\x00\x00"s},
        {"2.3 keeps its revision", 3, 1, "ID3\x03\x01\x00"s},
        {"a record that never got a version is written as 2.2", 0, 0, "ID3\x02\x00\x00"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = Tag(c.version);
        tag.revision = static_cast<std::uint16_t>(c.revision);
        tag.flags = tags::kId3v2Footer | tags::kId3v2Unsynchronisation; // as read: not written
        EXPECT_EQ(Hex(Write(tag).substr(0, 6)), Hex(c.header));
    }
}

// An unsupported version is not an error. Neither the field nor the kept frame is written, the
// predicted size is 0, and the result is a header that still says 5 followed by 1024 zero bytes.
TEST(WriteId3v2, VersionFiveGetsHeaderAndPaddingOnly)
{
    tags::Id3v2Tag tag = Tag(5);
    tag.TIT2 = "t";
    tag.frames.push_back(KeptFrame("APIC", "x"));
    EXPECT_EQ(tags::TagSize(tag), 0u);
    std::string bytes = Write(tag);
    EXPECT_EQ(Hex(bytes), Hex("ID3\x05\x00\x00\x00\x00\x08\x00"s + std::string(1024, '\0')));
}

// The frame header is 6 bytes: three characters of identifier and three of size, with no room for
// flags. The body is passed on unchanged.
TEST(WriteId3v2, KeptFrameInVersion22UsesThreeCharacters)
{
    tags::Id3v2Tag tag = Tag(2);
    tag.frames.push_back(KeptFrame("PIC", "\x00JPG\x03\x00"
                                          "data"s));
    EXPECT_EQ(Hex(FramesOf(tag)), Hex(Frame22("PIC", "\x00JPG\x03\x00"
                                                     "data"s)));
}

TEST(WriteId3v2, SizesThatDoNotFitTheirFieldsFail)
{
    // A version 2.2 frame size has 24 bits.
    tags::Id3v2Tag tag = Tag(2);
    // 0x1000000 is one more than 24 bits can hold; the largest size that fits is 0xFFFFFF.
    tag.frames.push_back(KeptFrame("PIC", std::string(0x1000000, 'x')));
    // The buffer starts with one byte so that the check on failure shows two things: nothing was
    // added, and what the caller already had was not cleared.
    ByteBuffer out{0xAA};
    platform::Status st = tags::WriteId3v2(out, tag);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(out.size(), 1u) << "nothing appended on failure";

    // The writer for a single frame must refuse the size too, not just the one for the whole tag.
    ByteBuffer one;
    EXPECT_FALSE(tags::WriteFrame(one, 2, tag.frames[0]).ok());
}

// Calls the writers for single frames without a record around them. Having nothing to write counts
// as success: an absent value, a number of 0, an empty fixed field, or a kind the version lacks
// leaves the buffer empty and returns a good status.
TEST(WriteId3v2, FrameKindWriters)
{
    struct Case {
        const char* what;
        std::function<platform::Status(ByteBuffer&)> write;
        std::string expected;
    };
    tags::Id3Timestamp absent;
    const Case cases[] = {
        {"text",
         [](ByteBuffer& b) {
             return tags::WriteTextFrame(b, 3, FrameKind::TIT2, std::string("x"));
         },
         Frame23("TIT2", "\x00x\x00"s)},
        {"missing text writes nothing",
         [](ByteBuffer& b) { return tags::WriteTextFrame(b, 3, FrameKind::TIT2, std::nullopt); },
         ""},
        {"kind the version lacks writes nothing",
         [](ByteBuffer& b) {
             return tags::WriteTextFrame(b, 2, FrameKind::TMOO, std::string("x"));
         },
         ""},
        {"version above 4 writes nothing",
         [](ByteBuffer& b) {
             return tags::WriteTextFrame(b, 5, FrameKind::TIT2, std::string("x"));
         },
         ""},
        {"number 0 writes nothing",
         [](ByteBuffer& b) { return tags::WriteNumberFrame(b, 4, FrameKind::TBPM, 0); }, ""},
        {"number", [](ByteBuffer& b) { return tags::WriteNumberFrame(b, 2, FrameKind::TBPM, 120); },
         Frame22("TBP", "\x00"
                        "120\x00"s)},
        {"url",
         [](ByteBuffer& b) { return tags::WriteUrlFrame(b, 4, FrameKind::WPUB, std::string("u")); },
         Frame24("WPUB", "u\x00"s)},
        {"fixed",
         [](ByteBuffer& b) { return tags::WriteFixedFrame(b, 3, FrameKind::TKEY, "F#m", 3); },
         Frame23("TKEY", "\x00"
                         "F#m\x00"s)},
        {"empty fixed field writes nothing",
         [](ByteBuffer& b) { return tags::WriteFixedFrame(b, 3, FrameKind::TKEY, "", 3); }, ""},
        {"timestamp",
         [](ByteBuffer& b) {
             return tags::WriteTimestampFrame(b, 4, FrameKind::TDRL, Stamp(2020, 1, 2));
         },
         Frame24("TDRL", "\x00"
                         "2020-01-02\x00"s)},
        {"absent timestamp writes nothing",
         [absent](ByteBuffer& b) {
             return tags::WriteTimestampFrame(b, 4, FrameKind::TDRL, absent);
         },
         ""},
        {"comment",
         [](ByteBuffer& b) {
             return tags::WriteCommentFrame(b, 4, {{'x', 'x', 'x', '\0'}, "", std::string("c")});
         },
         Frame24("COMM", "\x00xxx\x00"
                         "c\x00"s)},
        {"user text",
         [](ByteBuffer& b) {
             return tags::WriteUserTextFrame(b, 2, FrameKind::TXXX, {"a", std::string("b")});
         },
         Frame22("TXX", "\x00"
                        "a\x00"
                        "b\x00"s)},
        {"kept frame",
         [](ByteBuffer& b) {
             return tags::WriteFrame(b, 3, KeptFrame("PRIV", "owner\x00"s, 0x0020));
         },
         Frame23("PRIV", "owner\x00"s, 0x0020)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer out;
        platform::Status st = c.write(out);
        EXPECT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(Hex(Str(out)), Hex(c.expected));
    }
}

TEST(WriteId3v2, ToStream)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Leaves the stream position behind some old text. The header is expected at offset 0
    // afterwards, so the writer has to go to the start of the stream and overwrite, not continue
    // from where the position was.
    std::fputs("previous contents that are longer than nothing", f);
    tags::Id3v2Tag tag = Tag(3);
    tag.TIT2 = "Song";
    platform::Status st = tags::WriteId3v2(f, tag);
    ASSERT_TRUE(st.ok()) << st.message;
    // The stream overload updates the record's size as well, so the caller knows how much room the
    // tag now takes in the file.
    EXPECT_EQ(tag.size, 1024u);
    // Besides going back to the start, this makes the switch from writing to reading valid: on an
    // update stream C requires a flush or a positioning call between the two.
    std::rewind(f);
    char head[10];
    ASSERT_EQ(std::fread(head, 1, 10, f), 10u);
    // The length is given because the header contains zero bytes and the array has no terminator.
    EXPECT_EQ(std::string(head, 10), "ID3\x03\x00\x00\x00\x00\x08\x00"s);
    std::fclose(f);
}

} // namespace
