/*
 * Checks how tags are converted between ID3v1 and ID3v2 and between ID3v2 versions 2.2, 2.3 and
 * 2.4, together with genre parsing and comment lookup. The version tests put raw frames into a
 * tag's frames list, call UpgradeId3v2Frames, which changes the tag in place and returns its
 * losses, and then compare identifiers, flags, bodies, typed fields and losses. Some helpers build
 * UTF-16, zlib, chapter and contents-table bytes for the input; others turn the resulting records
 * into strings and lists that compare and print easily. No state is shared, as each test builds
 * its own tags.
 */
#include "tags/tag_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "tags/id3v2_frames.h"
#include "tags/tag_text.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/record_fixture.h"
#include "tests/support/tag_describe.h"

using namespace std::string_literals;
using tags::OptText;

namespace {

using testing_support::Frame23;
using testing_support::Frame24;
using testing_support::KeptFrame;

// Gives the four-byte size that version 2.4 uses, with seven bits in each byte: 200 becomes 00 00
// 01 48.
std::string SyncSafe(std::size_t n)
{
    return testing_support::SyncSafe32(static_cast<std::uint32_t>(n));
}

// Identifiers of version 2.2 have three characters and a NUL in the fourth byte. Testing that byte
// keeps the NUL out of the string, which would otherwise compare unequal to "PIC".
std::string Id(const tags::FrameRecord& f)
{
    return std::string(f.id.data(), f.id[3] ? 4 : 3);
}

std::vector<std::string> Ids(const tags::Id3v2Tag& t)
{
    std::vector<std::string> ids;
    for (const auto& f : t.frames)
        ids.push_back(Id(f));
    return ids;
}

// 255 stands for no genre. The value is not limited to known genres here: 200 and -3 come back as
// read, and the limit at 147 shows only in the Id3v1FromId3v2 cases below.
TEST(ParseGenreText, Numbers)
{
    struct Case {
        std::string text;
        std::int32_t genre;
    };
    // An opening parenthesis must be closed to count: "(17)" gives 17 but "(17" gives 255. A
    // number too long for 32 bits stops at 2147483647 and does not wrap round.
    const Case cases[] = {
        {"17", 17},
        {"(17)", 17},
        {"(17)Rock", 17},
        {"Rock (17)", 17},
        {"((5))", 5},
        {"Rock", 255},
        {"(abc)", 255},
        {"", 255},
        {")5", 255},
        {"a12)", 12}, // no opening parenthesis: read from the second character
        {"(200)", 200},
        {"-3", -3},
        {" 42", 42},
        {"()", 255},
        {"(17", 255},
        // A written 0 is Blues, not "no genre".
        {"0", 0},
        {"(0)", 0},
        {"(0)Blues", 0},
        {"Blues (0)", 0},
        {"00", 0},
        {"99999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ParseGenreText(c.text), c.genre) << '"' << c.text << '"';
}

// The search has two ranks. A comment with an empty description wins wherever it stands; only
// without one does the first description equal to "comment" in any ASCII case count. In
// {"Comment", "iTunNORM", ""} the answer is therefore index 2, not 0.
TEST(FindCommentRecord, WithoutDescriptionElseDescribedCommentAnyCase)
{
    struct Case {
        const char* what;
        std::vector<std::string> descriptions;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {"none at all", {}, std::nullopt},
        {"other descriptions only", {"iTunNORM", "Comments"}, std::nullopt},
        // Without a description wins: it is the one other programs show.
        {"without description first", {"Comment", "iTunNORM", ""}, 2},
        {"exact", {"x", "Comment"}, 1},
        {"lower case", {"comment"}, 0},
        {"mixed case, the first of two", {"x", "cOMMENT", "Comment"}, 1},
        {"case folding is a to z only", {"COMMENT\xC3\xA9"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        for (const auto& d : c.descriptions)
            tag.comments.push_back({{'e', 'n', 'g', '\0'}, d, std::string("text of ") + d});
        EXPECT_EQ(tags::FindCommentIndex(tag), c.found);
        tags::CommentRecord* rec = tags::FindCommentRecord(tag);
        if (c.found) {
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec, &tag.comments[*c.found]); // the record in the list, not a copy
        } else {
            EXPECT_EQ(rec, nullptr);
        }
    }
}

// Numbers turn into text, the genre in parentheses, and the year becomes a timestamp marked
// present. The comment gets an empty description, the kind FindCommentRecord prefers.
TEST(Id3v2FromId3v1, Fields)
{
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    v1.title = "Song";
    v1.artist = "Artist";
    v1.album = "Album";
    v1.year = "1999";
    v1.genre = 17;
    v1.track = 3;
    v1.comment = "Nice";
    tags::Id3v2Tag v2 = tags::Id3v2FromId3v1(v1);
    EXPECT_EQ(v2.version, 4);
    EXPECT_EQ(v2.revision, 0);
    EXPECT_EQ(v2.size, 0u);
    EXPECT_EQ(v2.TIT2, OptText("Song"));
    EXPECT_EQ(v2.TPE1, OptText("Artist"));
    EXPECT_EQ(v2.TALB, OptText("Album"));
    EXPECT_EQ(v2.TDRC.present, 1);
    EXPECT_EQ(v2.TDRC.year, 1999);
    EXPECT_EQ(v2.TRCK, OptText("3"));
    EXPECT_EQ(v2.TCON, OptText("(17)"));
    ASSERT_EQ(v2.comments.size(), 1u);
    EXPECT_EQ(std::string(v2.comments[0].language.data()), "XXX");
    EXPECT_EQ(v2.comments[0].description, "");
    EXPECT_EQ(v2.comments[0].text, OptText("Nice"));
}

// Genre 255, track 0 and a missing or empty year mean that nothing is set, so their fields stay
// absent. Genre 0 is a real genre and has to give "(0)", and 255 is a real track although it means
// none for a genre.
TEST(Id3v2FromId3v1, EdgeCases)
{
    struct Case {
        const char* what;
        OptText year;
        std::int32_t genre;
        std::int32_t track;
        tags::Id3Timestamp recorded;
        OptText content;
        OptText trackText;
    };
    tags::Id3Timestamp absent;
    tags::Id3Timestamp year0;
    year0.present = 1;
    year0.text = "abcd";
    tags::Id3Timestamp minus;
    minus.present = 1;
    minus.year = -5;
    minus.text = "-5";
    const Case cases[] = {
        {"nothing set gives an empty tag", std::nullopt, 255, 0, absent, std::nullopt,
         std::nullopt},
        {"a year that is not a number is present as it stands", "abcd", 255, 0, year0, std::nullopt,
         std::nullopt},
        {"an empty year is no date", "", 255, 0, absent, std::nullopt, std::nullopt},
        {"a signed year", "-5", 255, 0, minus, std::nullopt, std::nullopt},
        {"Blues keeps its number", std::nullopt, 0, 0, absent, "(0)", std::nullopt},
        {"track 255", std::nullopt, 255, 255, absent, std::nullopt, "255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v1Tag v1 = tags::NewId3v1Tag();
        v1.year = c.year;
        v1.genre = c.genre;
        v1.track = c.track;
        tags::Id3v2Tag v2 = tags::Id3v2FromId3v1(v1);
        // Starts from an empty tag and sets only the four members that may differ, so comparing
        // whole tags also catches a value that turns up in an unrelated field.
        tags::Id3v2Tag expected = tags::NewId3v2Tag();
        expected.version = 4;
        expected.TDRC = c.recorded;
        expected.TCON = c.content;
        expected.TRCK = c.trackText;
        EXPECT_EQ(testing_support::Describe(v2), testing_support::Describe(expected));
        EXPECT_EQ(v2, expected);
    }
}

// ID3v1 keeps track and genre in one byte each. A number that does not fit has to become the unset
// value, 0 or 255, and must not be cut to its low byte: 300 would turn into 300 - 256 = 44, wrong
// but plausible.
TEST(Id3v1FromId3v2, Fields)
{
    struct Case {
        const char* what;
        OptText track;
        OptText content;
        std::int32_t wantTrack;
        std::int32_t wantGenre;
    };
    // The track is read from the first character up to the first non-digit, so "05/12" gives 5 and
    // " 5" gives 0, unlike ParseGenreText, which accepts " 42". The s suffix on the last content
    // keeps the part after the NUL, which a plain literal would lose on conversion to a string.
    const Case cases[] = {
        {"track of a set", "05/12", std::nullopt, 5, 255},
        {"leading zero", "07", std::nullopt, 7, 255},
        {"white space first gives no track", " 5", std::nullopt, 0, 255},
        {"no digits", "x", std::nullopt, 0, 255},
        {"track 255 fits", "255", std::nullopt, 255, 255},
        {"track 256 does not fit one byte", "256", std::nullopt, 0, 255},
        {"track 300 is not 44", "300", std::nullopt, 0, 255},
        {"track 0", "0", std::nullopt, 0, 255},
        {"a very long number", "99999999999999999999", std::nullopt, 0, 255},
        {"genre name alone", std::nullopt, "Rock", 0, 255},
        {"genre number", std::nullopt, "(13)", 0, 13},
        {"Blues", std::nullopt, "(0)", 0, 0},
        {"genre 147", std::nullopt, "147", 0, 147},
        {"genre 148 has no name", std::nullopt, "(148)", 0, 255},
        {"genre 300 is not 44", std::nullopt, "(300)", 0, 255},
        {"negative genre", std::nullopt, "-3", 0, 255},
        {"several values: the first number counts", std::nullopt, "17\0Rock"s, 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag v2 = tags::NewId3v2Tag();
        v2.TRCK = c.track;
        v2.TCON = c.content;
        tags::Id3v1Tag v1 = tags::Id3v1FromId3v2(v2);
        EXPECT_EQ(v1.track, c.wantTrack);
        EXPECT_EQ(v1.genre, c.wantGenre);
    }
}

// Texts are UTF-8, so the cut to 30 has to count characters, not bytes: 30 bytes of the artist
// would leave only 15 letters. The five-digit year is cut to four in the same way, from 20011 to
// "2001".
TEST(Id3v1FromId3v2, TextsAreCutByCharacters)
{
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TIT2 = std::string(40, 't');
    // 31 Cyrillic letters: 62 bytes; 30 characters must stay whole.
    std::string cyr;
    for (int i = 0; i < 31; ++i)
        cyr += "\xD0\x96";
    v2.TPE1 = cyr;
    v2.TALB = "A\0B"s; // several values are joined for the ID3v1 field
    v2.TDRC.present = 1;
    v2.TDRC.year = 20011;
    v2.comments.push_back({{'e', 'n', 'g', '\0'}, "other", "not this"s});
    v2.comments.push_back({{'e', 'n', 'g', '\0'}, "COMMENT", std::string(35, 'c')});
    tags::Id3v1Tag v1 = tags::Id3v1FromId3v2(v2);
    EXPECT_EQ(v1.title, OptText(std::string(30, 't')));
    EXPECT_EQ(v1.artist, OptText(cyr.substr(0, 60)));
    EXPECT_EQ(v1.album, OptText("A; B"));
    EXPECT_EQ(v1.year, OptText("2001"));
    EXPECT_EQ(v1.comment, OptText(std::string(30, 'c')));
    EXPECT_EQ(v1.genre, 255);
}

// One tag grows step by step, so each expectation depends on the records added before it. The
// undescribed comment has to come last, since the others are no longer chosen once it is there.
TEST(Id3v1FromId3v2, CommentIsTheOneOtherProgramsShow)
{
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.comments.push_back({{'e', 'n', 'g', '\0'}, "iTunNORM", " 0000"s});
    EXPECT_EQ(tags::Id3v1FromId3v2(v2).comment, std::nullopt);
    v2.comments.push_back({{'e', 'n', 'g', '\0'}, "comment", std::nullopt});
    EXPECT_EQ(tags::Id3v1FromId3v2(v2).comment, std::nullopt) << "a comment without text";
    v2.comments.back().text = "yes";
    EXPECT_EQ(tags::Id3v1FromId3v2(v2).comment, OptText("yes"));
    v2.comments.push_back({{'d', 'e', 'u', '\0'}, "", "plain"s});
    EXPECT_EQ(tags::Id3v1FromId3v2(v2).comment, OptText("plain")) << "no description wins";
}

// Version 2.2 names frames with three letters, so each needs a four-letter counterpart or is
// dropped and reported. The people list depends on the target: IPL becomes IPLS in 2.3 and TIPL in
// 2.4, while the other names are the same in both.
TEST(UpgradeId3v2Frames, Version22Frames)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 2;
    // The s suffix is needed on each literal with a NUL in it: without it the string would end at
    // the first NUL, here at length 0.
    tag.frames.push_back(KeptFrame("PIC", "\x00JPG\x03\x00jpegdata"s));
    tag.frames.push_back(KeptFrame("PIC", "\x01PNG\x04\xFF\xFE\x00\x00pngdata"s));
    // The literal is split after the escape because \x takes in every hexadecimal digit that
    // follows: "\x00engdesc" would begin with the single byte 0x0E. Later literals are split for
    // the same reason.
    tag.frames.push_back(KeptFrame("ULT", "\x00"
                                          "engdesc\x00lyrics"s));
    tag.frames.push_back(KeptFrame("RVA", "\x03\x10"s));
    tag.frames.push_back(KeptFrame("POP", "a@b\x00\x80"s));
    tag.frames.push_back(KeptFrame("TCP", "\x00"
                                          "1"s)); // iTunes' compilation flag; kept by the reader
    tag.frames.push_back(KeptFrame("TSP", "\x00"
                                          "Artist, The"s)); // and its sort orders
    tag.frames.push_back(KeptFrame("TZZ", "\x00"
                                          "z"s)); // neither standard nor iTunes
    tag.frames.push_back(KeptFrame("IPL", "\x00producer\x00"
                                          "Bob\x00"s));
    tag.frames.push_back(KeptFrame("CRM", "x"s));

    struct Case {
        int version;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {3, {"APIC", "APIC", "USLT", "POPM", "TCMP", "TSOP", "IPLS"}},
        {4, {"APIC", "APIC", "USLT", "POPM", "TCMP", "TSOP", "TIPL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        tags::Id3v2Tag t = tag;
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(t, c.version);
        EXPECT_EQ(t.version, c.version);
        EXPECT_EQ(Ids(t), c.ids);
        EXPECT_EQ(r.losses.size(), 3u); // RVA, TZZ, CRM, each with its reason
        for (const auto& f : t.frames)
            EXPECT_EQ(f.flags, 0);
        // PIC's image format becomes a MIME type; the rest stays.
        EXPECT_EQ(std::string(t.frames[0].data.begin(), t.frames[0].data.end()),
                  "\x00image/jpeg\x00\x03\x00jpegdata"s);
        // The longer MIME type makes the body grow, here from 14 to 22 bytes, so the stored size
        // has to be set again along with the data.
        EXPECT_EQ(t.frames[0].size, t.frames[0].data.size());
        EXPECT_EQ(std::string(t.frames[1].data.begin(), t.frames[1].data.end()),
                  "\x01image/png\x00\x04\xFF\xFE\x00\x00pngdata"s);
        EXPECT_EQ(t.frames[2].data, tag.frames[2].data);
        // Dropped frames leave no gap: with RVA gone, old index 5 is now 4, and with TZZ gone as
        // well, old index 8 is now 6.
        EXPECT_EQ(t.frames[4].data, tag.frames[5].data);
        EXPECT_EQ(t.frames[5].data, tag.frames[6].data);
        EXPECT_EQ(t.frames[6].data, tag.frames[8].data);
    }
}

// The format letters are matched in either case, and "-->", which marks a link in place of picture
// data, is passed on as it is.
TEST(UpgradeId3v2Frames, PictureFormats)
{
    struct Case {
        std::string format;
        std::string mime;
    };
    const Case cases[] = {
        {"JPG", "image/jpeg"}, {"jpg", "image/jpeg"}, {"PNG", "image/png"},
        {"GIF", "image/gif"},  {"BMP", "image/bmp"},  {"-->", "-->"},
    };
    for (const auto& c : cases) {
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 2;
        // After the format come picture type 0, the NUL of an empty description and one data byte.
        // The MIME type has a variable length and brings its own NUL, hence three NULs before the
        // x in the expected body and two here.
        tag.frames.push_back(KeptFrame("PIC", "\x00"s + c.format + "\x00\x00x"s));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        ASSERT_EQ(tag.frames.size(), 1u) << c.format;
        EXPECT_EQ(std::string(tag.frames[0].data.begin(), tag.frames[0].data.end()),
                  "\x00"s + c.mime + "\x00\x00\x00x"s);
    }
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 2;
    // Three bytes cannot hold the encoding and a three-letter format, so the frame is removed and
    // reported.
    tag.frames.push_back(KeptFrame("PIC", "\x00JP"s));
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 4);
    EXPECT_TRUE(tag.frames.empty()) << "a PIC too short for its header";
    EXPECT_EQ(r.losses.size(), 1u);
}

// The flag bits sit at other places in the two versions, so copying them would change their
// meaning: 0x0040 marks encryption in 2.3 but grouping in 2.4. The bytes that go with the flags,
// in front of the data, have to be rearranged too.
TEST(UpgradeId3v2Frames, FlagsBetweenVersions3And4)
{
    struct Case {
        const char* what;
        int from, to;
        std::uint16_t flags;
        std::string body;
        bool carried;
        std::uint16_t wantFlags;
        std::string wantBody;
    };
    // In the compressed and grouped case, 2.3 puts the plain size 00 00 01 00 (256) before the
    // group byte 07. In 2.4 the group byte comes first and the size is sync-safe, 00 00 02 00,
    // while 0x00A0 becomes 0x0049: grouping, compression and length indicator. Unsynchronisation
    // has no frame flag in 2.3, so FF 00 E0 is written out as FF E0. Encrypted frames are dropped
    // both ways.
    const Case cases[] = {
        {"plain frame", 3, 4, 0x0000, "x", true, 0x0000, "x"},
        {"tag alter, file alter, read only", 3, 4, 0xE000, "x", true, 0x7000, "x"},
        {"grouping keeps its byte", 3, 4, 0x0020, "\x07x", true, 0x0040, "\x07x"},
        // zlib data is the same in both versions: the decompressed size
        // becomes the data length indicator, after the group byte.
        {"compressed 2.3 frame", 3, 4, 0x0080, "\x00\x00\x00\x05zz"s, true, 0x0009,
         "\x00\x00\x00\x05zz"s},
        {"compressed and grouped", 3, 4, 0x00A0, "\x00\x00\x01\x00\x07zz"s, true, 0x0049,
         "\x07\x00\x00\x02\x00zz"s},
        {"encrypted 2.3 frame", 3, 4, 0x0040, "\x80zz"s, false, 0, ""},
        {"back: tag alter, file alter, read only", 4, 3, 0x7000, "x", true, 0xE000, "x"},
        {"back: grouping", 4, 3, 0x0040, "\x07x", true, 0x0020, "\x07x"},
        {"back: compressed", 4, 3, 0x0009, "\x00\x00\x02\x00zz"s, true, 0x0080,
         "\x00\x00\x01\x00zz"s},
        {"back: compressed and grouped", 4, 3, 0x0049, "\x07\x00\x00\x00\x05zz"s, true, 0x00A0,
         "\x00\x00\x00\x05\x07zz"s},
        // Without a data length indicator the size is unknown: decompressed
        // when the data is whole zlib data, else dropped.
        {"back: compressed, no indicator, not zlib", 4, 3, 0x0008, "zz", false, 0, ""},
        {"back: encrypted", 4, 3, 0x0004, "\x80zz"s, false, 0, ""},
        {"back: unsynchronised", 4, 3, 0x0002, "\xFF\x00\xE0"s, true, 0, "\xFF\xE0"s},
        {"back: unsynchronised after the indicator", 4, 3, 0x0003, "\x00\x00\x00\x02\xFF\x00\xE0"s,
         true, 0, "\xFF\xE0"s},
        {"back: a data length indicator is taken out", 4, 3, 0x0001, "\x00\x00\x00\x01x"s, true, 0,
         "x"},
        {"back: after the group byte", 4, 3, 0x0041, "\x07\x00\x00\x00\x01x"s, true, 0x0020,
         "\x07x"},
        {"back: a data length indicator cut short", 4, 3, 0x0001, "\x00\x00"s, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = static_cast<std::uint16_t>(c.from);
        tag.frames.push_back(KeptFrame("APIC", c.body, c.flags));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, c.to);
        EXPECT_EQ(tag.version, c.to);
        if (c.carried) {
            ASSERT_EQ(tag.frames.size(), 1u);
            EXPECT_EQ(tag.frames[0].flags, c.wantFlags);
            EXPECT_EQ(std::string(tag.frames[0].data.begin(), tag.frames[0].data.end()),
                      c.wantBody);
            EXPECT_EQ(tag.frames[0].size, tag.frames[0].data.size());
            EXPECT_TRUE(r.losses.empty());
        } else {
            EXPECT_TRUE(tag.frames.empty());
            ASSERT_EQ(r.losses.size(), 1u);
            EXPECT_EQ(r.losses[0].item, "APIC") << r.losses[0].Text();
        }
    }
}

// The body "zz" lacks the size bytes its flags call for, so it could not be decoded. That it comes
// back equal shows that the frame is passed over when the version does not change.
TEST(UpgradeId3v2Frames, SameVersionKeepsEverything)
{
    for (int version : {3, 4}) {
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = static_cast<std::uint16_t>(version);
        tag.frames.push_back(KeptFrame("APIC", "zz", version == 3 ? 0x0080 : 0x000B));
        tags::Id3v2Tag before = tag;
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, version);
        EXPECT_EQ(tag, before) << "a compressed frame stays when the version stays";
        EXPECT_TRUE(r.losses.empty());
    }
}

// Only the frames list is affected. The raw APIC is dropped, although PIC turns into APIC in the
// other direction, while the title is held in its own field and stays.
TEST(UpgradeId3v2Frames, DowngradeTo22DropsFramesItCannotName)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 4;
    tag.frames.push_back(KeptFrame("APIC", "x"));
    tag.TIT2 = "kept";
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 2);
    EXPECT_EQ(tag.version, 2);
    EXPECT_TRUE(tag.frames.empty());
    EXPECT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(tag.TIT2, OptText("kept"));
}

// ---- Contents carried between versions 2.3 and 2.4 ------------------------

std::string Str(const std::vector<std::uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// UTF-16 little endian with a BOM, as version 2.3 texts are written.
std::string U16(std::string_view utf8)
{
    // Callers append the two-byte terminator themselves, and leave it out where the source body
    // had none.
    return text::EncodeUtf16(utf8, text::ByteOrder::LittleEndian, text::Bom::Yes);
}

std::string Zlib(std::string_view plain)
{
    // Goes in as the room available and comes back as the number of bytes written, so the buffer
    // starts at zlib's upper bound and is cut to size afterwards.
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    out.resize(size);
    return out;
}

std::vector<std::string> LostItems(const tags::UpgradeResult& r)
{
    std::vector<std::string> items;
    for (const auto& l : r.losses)
        items.push_back(l.item);
    return items;
}

// Version 2.3 knows encodings 0 and 1 only, so text in UTF-16BE (2) or UTF-8 (3) is written anew:
// as encoding 0 with the same bytes if a UTF-8 text is all ASCII, else as UTF-16 with a byte order
// mark on each text. Only the text parts may change, so the frame's layout has to be known; where
// it is not, as with XSOP, the body stays untouched.
TEST(UpgradeId3v2Frames, Version23TextsAreInEncodingsItKnows)
{
    struct Case {
        const char* what;
        std::string id;
        std::string body;
        std::string wantBody; // the same body when it stays
    };
    // These bytes would show a conversion that runs on past the description: a search for a
    // terminator would stop inside them, and FF 00 would shrink to FF if it were taken for
    // unsynchronisation.
    const std::string png = "\x89PNG\r\n\x1a\n\x00\x00\xFF\x00"s; // NUL bytes in the data
    // Terminators widen with the encoding: the one NUL after the empty COMM description becomes
    // two. A text without a terminator gets none, as with the TXXX value. In SYLT a four-byte time
    // follows each text, 00 00 03 E8 for 1000, and must not be taken for text or an end mark. The
    // WXXX URL keeps its byte E9 although the description in front of it is converted.
    const Case cases[] = {
        {"UTF-8 ASCII text frame: encoding 0, same bytes", "TCMP",
         "\x03"
         "1"s,
         "\x00"
         "1"s},
        {"UTF-8 text frame", "TSO2",
         "\x03"
         "Bj\xC3\xB6rk"s,
         "\x01"s + U16("Bj\xC3\xB6rk")},
        {"UTF-8, every value kept apart", "TSO2",
         "\x03"
         "A\x00\xD0\x91\x00"s,
         "\x01"s + U16("A") + "\x00\x00"s + U16("\xD0\x91") + "\x00\x00"s},
        {"UTF-16BE becomes UTF-16 with a BOM", "TSO2", "\x02\x04\x16\x00\x00"s,
         "\x01"s + U16("\xD0\x96") + "\x00\x00"s},
        {"COMM", "COMM",
         "\x03"
         "eng\x00\xD0\x9F\xD1\x80\xD0\xB8"s,
         "\x01"
         "eng"s +
             U16("") + "\x00\x00"s + U16("\xD0\x9F\xD1\x80\xD0\xB8")},
        {"USLT with a description", "USLT", "\x03rus\xD0\x9B\x00line 1\nline 2\x00"s,
         "\x01rus"s + U16("\xD0\x9B") + "\x00\x00"s + U16("line 1\nline 2") + "\x00\x00"s},
        {"SYLT: the time stamps stay", "SYLT",
         "\x03"
         "eng\x02\x01\x00\xD0\x9B\xD0\xB0\x00\x00\x00\x03\xE8"
         "b\x00\x00\x00\x07\xD0"s,
         "\x01"
         "eng\x02\x01"s +
             U16("") + "\x00\x00"s + U16("\xD0\x9B\xD0\xB0") + "\x00\x00\x00\x00\x03\xE8"s +
             U16("b") + "\x00\x00\x00\x00\x07\xD0"s},
        {"APIC: MIME type and picture stay", "APIC", "\x03image/png\x00\x03\xD0\x9E\x00"s + png,
         "\x01image/png\x00\x03"s + U16("\xD0\x9E") + "\x00\x00"s + png},
        {"GEOB", "GEOB",
         "\x03text/plain\x00\xD1\x84.txt\x00\xD0\xBE\x00"
         "data\x00"s,
         "\x01text/plain\x00"s + U16("\xD1\x84.txt") + "\x00\x00"s + U16("\xD0\xBE") +
             "\x00\x00"
             "data\x00"s},
        {"TXXX", "TXXX", "\x03\xD0\x9A\x00value"s,
         "\x01"s + U16("\xD0\x9A") + "\x00\x00"s + U16("value")},
        {"WXXX: the URL stays ISO-8859-1", "WXXX", "\x03\xD0\xA1\x00http://x/\xE9"s,
         "\x01"s + U16("\xD0\xA1") + "\x00\x00http://x/\xE9"s},
        {"USER", "USER",
         "\x03"
         "eng\xD0\xA3"s,
         "\x01"
         "eng"s +
             U16("\xD0\xA3")},
        {"OWNE: price and date stay", "OWNE",
         "\x03RUB100\x00"
         "20240101\xD0\x9F"s,
         "\x01RUB100\x00"
         "20240101"s +
             U16("\xD0\x9F")},
        {"UTF-16 stays", "TSO2", "\x01\xFF\xFE\x16\x04"s, "\x01\xFF\xFE\x16\x04"s},
        {"ISO-8859-1 stays", "TSO2", "\x00\xE9"s, "\x00\xE9"s},
        {"an encoding byte that names none stays", "TSO2", "\x09\xC3\xB6"s, "\x09\xC3\xB6"s},
        {"a layout not known here stays", "XSOP", "\x03\xC3\xB6"s, "\x03\xC3\xB6"s},
        {"frames without texts stay", "PRIV", "\x03owner\x00\xC3\xB6"s, "\x03owner\x00\xC3\xB6"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 4;
        tag.frames.push_back(KeptFrame(c.id, c.body));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        ASSERT_EQ(tag.frames.size(), 1u);
        EXPECT_EQ(Id(tag.frames[0]), c.id);
        EXPECT_EQ(testing::PrintToString(Str(tag.frames[0].data)),
                  testing::PrintToString(c.wantBody));
        EXPECT_EQ(tag.frames[0].size, tag.frames[0].data.size());
        EXPECT_TRUE(r.losses.empty());
    }
}

// A compressed frame loses its compression when it is opened, as the result is written plain. That
// happens when the text needs another encoding, or when no length indicator gives the size that a
// compressed 2.3 frame must state; otherwise the packed bytes are carried over.
TEST(UpgradeId3v2Frames, CompressedTextsAreDecompressedOnlyWhenTheyMustChange)
{
    const std::string utf8 = "\x03"
                             "eng\x00\xD0\x9F"s;
    const std::string utf16 = "\x01"
                              "eng"s +
                              U16("") + "\x00\x00"s + U16("\xD0\x9F");
    struct Case {
        const char* what;
        std::uint16_t flags;
        std::string body;
        std::uint16_t wantFlags;
        std::string wantBody;
    };
    // In the first case 0x0049 becomes 0x0020 because only grouping is left, and the group byte 07
    // stays in front of the plain text. The second keeps its packed bytes, and its sync-safe
    // indicator turns into the plain size that 2.3 expects in the same place.
    const Case cases[] = {
        // Compressed with a data length indicator (and a group byte).
        {"UTF-8 inside: decompressed, written plain", 0x0049,
         "\x07"s + SyncSafe(utf8.size()) + Zlib(utf8), 0x0020, "\x07"s + utf16},
        {"UTF-16 inside: stays compressed", 0x0009, SyncSafe(utf16.size()) + Zlib(utf16), 0x0080,
         testing_support::Be32(static_cast<std::uint32_t>(utf16.size())) + Zlib(utf16)},
        // No indicator: the size is not known, so the frame is decompressed.
        {"no indicator", 0x0008, Zlib(utf8), 0x0000, utf16},
        {"unsynchronised and compressed", 0x000B, SyncSafe(utf8.size()) + Zlib(utf8), 0x0000,
         utf16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 4;
        tag.frames.push_back(KeptFrame("COMM", c.body, c.flags));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        ASSERT_EQ(tag.frames.size(), 1u);
        EXPECT_EQ(tag.frames[0].flags, c.wantFlags);
        EXPECT_EQ(testing::PrintToString(Str(tag.frames[0].data)),
                  testing::PrintToString(c.wantBody));
        EXPECT_TRUE(r.losses.empty());
    }
    // zlib data that inflates past what its indicator says is damaged: the
    // frame stays as it is, compressed.
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 4;
    // The indicator claims 3 bytes where the text has 7. Flag 0x0080 in the result shows that the
    // frame was carried over still compressed, neither dropped nor opened.
    tag.frames.push_back(KeptFrame("COMM", SyncSafe(3) + Zlib(utf8), 0x0009));
    tags::UpgradeId3v2Frames(tag, 3);
    ASSERT_EQ(tag.frames.size(), 1u);
    EXPECT_EQ(tag.frames[0].flags, 0x0080);
}

// The frames here have the same plain body, so only the identifier can decide which ones go. The
// losses have to come in the order of the frames, and each reason has to name version 2.3.
TEST(UpgradeId3v2Frames, FramesVersion23HasNoPlaceForAreRemovedWithAReason)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 4;
    for (const char* id :
         {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN", "TDRL", "TDTG", "TMOO", "TPRO", "TSST"})
        tag.frames.push_back(KeptFrame(id, "\x00x"s));
    // Later frames that 2.3 readers know stay.
    for (const char* id : {"TSOA", "TSOP", "TSOT", "TSO2", "TCMP"})
        tag.frames.push_back(KeptFrame(id, "\x00x"s));
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
    EXPECT_EQ(Ids(tag), (std::vector<std::string>{"TSOA", "TSOP", "TSOT", "TSO2", "TCMP"}));
    EXPECT_EQ(LostItems(r),
              (std::vector<std::string>{"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN", "TDRL",
                                        "TDTG", "TMOO", "TPRO", "TSST"}));
    for (const auto& l : r.losses)
        EXPECT_NE(l.reason.find("2.3"), std::string::npos) << l.Text();
}

// The values of an IPLS or TIPL body.
std::string People(const tags::FrameRecord& f)
{
    // The first byte is the encoding, so the body must not be empty. The values stay apart, joined
    // by NULs, and the final terminator does not count: 00 "producer" 00 "Bob" 00 gives
    // "producer\0Bob".
    return tags::DecodeFrameText(tags::ByteSpan(f.data).subspan(1), f.data[0],
                                 text::CodePage::Iso8859_1, tags::TextValues::All);
}

// Version 2.4 splits credits into TIPL and TMCL, while 2.3 has the single list IPLS. The lists are
// joined in the order of their frames, so a TMCL standing first leads the result. TMCL is reported
// even though its people are kept, as IPLS no longer tells which list they came from.
TEST(UpgradeId3v2Frames, CreditsBecomeOneInvolvedPeopleList)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> frames;
        std::string people;
        std::vector<std::string> lost;
    };
    // In the last case the frames have encodings 3 and 0, so their bytes cannot simply be put end
    // to end: the lists have to be brought into one encoding first.
    const Case cases[] = {
        {"TIPL alone",
         {{"TIPL", "\x00producer\x00"
                   "Bob\x00"s}},
         "producer\0Bob"s,
         {}},
        {"TIPL in UTF-8",
         {{"TIPL", "\x03mix\x00\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"s}},
         "mix\0\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0"s,
         {}},
        {"TMCL alone, named",
         {{"TMCL", "\x00guitar\x00"
                   "Al"s}},
         "guitar\0Al"s,
         {"TMCL"}},
        {"both, one encoding",
         {{"TIPL", "\x00producer\x00"
                   "Bob"s},
          {"APIC", "\x00x"s},
          {"TMCL", "\x00guitar\x00"
                   "Al\x00"s}},
         "producer\0Bob\0guitar\0Al"s,
         {"TMCL"}},
        {"both, encodings differ",
         {{"TMCL", "\x03"
                   "bass\x00\xD0\x93"s},
          {"TIPL", "\x00"
                   "engineer\x00"
                   "Eve"s}},
         "bass\0\xD0\x93\0engineer\0Eve"s,
         {"TMCL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 4;
        for (const auto& [id, body] : c.frames)
            tag.frames.push_back(KeptFrame(id, body));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        std::size_t lists = 0;
        for (const auto& f : tag.frames) {
            if (Id(f) != "IPLS")
                continue;
            ++lists;
            // Either 2.3 encoding will do, as the people are compared after decoding.
            EXPECT_TRUE(f.data[0] == 0 || f.data[0] == 1) << int(f.data[0]);
            EXPECT_EQ(testing::PrintToString(People(f)), testing::PrintToString(c.people));
        }
        EXPECT_EQ(lists, 1u);
        EXPECT_EQ(Id(tag.frames[0]), "IPLS") << "where the first list stood";
        EXPECT_EQ(LostItems(r), c.lost);
    }
}

TEST(UpgradeId3v2Frames, ACreditsListThatCannotBeReadIsNotMerged)
{
    // A 2.4 tag holding an IPLS already, compressed but damaged, beside a
    // TIPL: 2.3 allows one list, and the damaged one cannot join it.
    const std::string damaged = SyncSafe(40) + "not zlib data"s;
    // Both runs leave one IPLS and report one as lost, but not the same frame. Beside TIPL the
    // damaged list goes and the readable one takes its name; with two damaged lists the first
    // stays and the second goes.
    for (bool withTipl : {true, false}) {
        SCOPED_TRACE(withTipl ? "beside TIPL" : "two damaged lists");
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 4;
        tag.frames.push_back(KeptFrame("IPLS", damaged, 0x0009));
        if (withTipl)
            tag.frames.push_back(KeptFrame("TIPL", "\x00producer\x00"
                                                   "Bob"s));
        else
            tag.frames.push_back(KeptFrame("IPLS", damaged, 0x0009));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        ASSERT_EQ(Ids(tag), (std::vector<std::string>{"IPLS"}));
        // The identifiers are alike in both runs, so the contents or the flags have to tell which
        // list survived. 0x0009 turned into 0x0080 shows the damaged one carried over still
        // compressed.
        if (withTipl)
            EXPECT_EQ(People(tag.frames[0]), "producer\0Bob"s);
        else
            EXPECT_EQ(tag.frames[0].flags, 0x0080) << "the first stays as it was";
        EXPECT_EQ(LostItems(r), (std::vector<std::string>{"IPLS"}));
    }
}

TEST(UpgradeId3v2Frames, Version23FramesBecomeTheir24Counterparts)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 3;
    tag.frames.push_back(KeptFrame("IPLS", "\x01"s + U16("producer") + "\x00\x00"s + U16("Bob")));
    // A date frame kept whole (compressed, empty, a second copy) keeps its
    // identifier: as TDOR it would become the record's date on reading.
    const std::string tory = "\x00"
                             "1969"s;
    // The size in front is the uncompressed length, 5: the encoding byte and four digits. In 2.4
    // it becomes a length indicator, which has a flag of its own, so 0x0080 turns into 0x0009.
    tag.frames.push_back(
        KeptFrame("TORY", testing_support::Be32(tory.size()) + Zlib(tory), 0x0080));
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 4);
    EXPECT_EQ(Ids(tag), (std::vector<std::string>{"TIPL", "TORY"}));
    EXPECT_EQ(People(tag.frames[0]), "producer\0Bob"s);
    EXPECT_EQ(tag.frames[1].flags, 0x0009);
    EXPECT_TRUE(r.losses.empty());
}

// A 2.3 tag can hold TSST, TMOO, TDTG, TDOR ... only as frames kept whole; in
// 2.4 the reader puts them into their fields, so going to 2.4 they become
// the fields, unless the field holds a value or the text's code page is not
// known.
TEST(UpgradeId3v2Frames, FramesThatAre24FieldsFillThemGoingTo24)
{
    struct Case {
        const char* name;
        std::string id;
        std::string body;
        bool fieldHoldsAValue;
        // When false, the frame must stay in the list under its own identifier and the fields must
        // be as before. In neither outcome is a loss reported.
        bool becomesTheField;
    };
    // The last two cases stay frames although their fields are free: E9 in encoding 0 could be a
    // letter of several code pages, and an empty text gives the field nothing to hold.
    const Case cases[] = {
        {"subtitle of a set", "TSST", "\x00"
                                      "Anime"s,
         false, true},
        {"mood in UTF-16", "TMOO", "\x01"s + U16("calm"), false, true},
        {"tagging time", "TDTG", "\x00"
                                 "2004-05-06T07:08:09"s,
         false, true},
        {"original release date", "TDOR", "\x00"
                                          "1969-07"s,
         false, true},
        {"producer beside a producer", "TPRO", "\x00"
                                               "Other"s,
         true, false},
        {"original date beside TORY's date", "TDOR", "\x00"
                                                     "1969"s,
         true, false},
        {"8-bit text in encoding 0", "TSST", "\x00"s + "Caf\xE9"s, false, false},
        {"empty", "TMOO", "\x00"s, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = 3;
        // Only TDOR and TPRO are prepared here. A new case with another identifier and a value
        // already set needs a branch of its own, as it would otherwise fill TPRO.
        if (c.fieldHoldsAValue) {
            if (c.id == "TDOR")
                tag.TDOR = testing_support::Stamp(1970);
            else
                tag.TPRO = OptText("Mine");
        }
        tag.frames.push_back(KeptFrame(c.id, c.body));
        const tags::Id3v2Tag before = tag;
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 4);
        EXPECT_TRUE(r.losses.empty());
        if (!c.becomesTheField) {
            EXPECT_EQ(Ids(tag), std::vector<std::string>{c.id});
            EXPECT_EQ(tag.TDOR, before.TDOR);
            EXPECT_EQ(tag.TPRO, before.TPRO);
            EXPECT_EQ(tag.TSST, before.TSST);
            EXPECT_EQ(tag.TMOO, before.TMOO);
            continue;
        }
        EXPECT_TRUE(tag.frames.empty());
        // A new case whose frame becomes a field needs a check of its own here, or only the
        // emptied frames list is tested.
        if (c.id == "TSST") {
            EXPECT_EQ(tag.TSST, OptText("Anime"));
        }
        if (c.id == "TMOO") {
            EXPECT_EQ(tag.TMOO, OptText("calm"));
        }
        if (c.id == "TDTG") {
            EXPECT_EQ(tag.TDTG.present, 1);
            // The seconds are the last part of 07:08:09, so a 9 shows that the text was read to
            // its end.
            EXPECT_EQ(tag.TDTG.second, 9);
        }
        if (c.id == "TDOR") {
            EXPECT_EQ(tag.TDOR.year, 1969);
            EXPECT_EQ(tag.TDOR.month, 7);
        }
    }
}

TEST(UpgradeId3v2Frames, KeptTimestampsAndStrayYearsFollowTheRecordsDate)
{
    // A compressed TDRC is kept whole; in 2.3 it is a year.
    const std::string tdrc = "\x00"
                             "2001-05-07"s;
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 4;
    // The indicator gives 11, the encoding byte and ten characters. Going to 2.3 the frame is
    // opened and fills the empty TDRC field, and what a year cannot hold is reported.
    tag.frames.push_back(KeptFrame("TDRC", SyncSafe(tdrc.size()) + Zlib(tdrc), 0x0009));
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
    EXPECT_TRUE(tag.frames.empty());
    EXPECT_EQ(tag.TDRC.present, 1);
    EXPECT_EQ(tag.TDRC.year, 2001);
    EXPECT_EQ(LostItems(r), (std::vector<std::string>{"TDRC"})) << "the month and day";

    // A 2.4 tag holding the 2.3 year frames: a TYER where the record has no
    // date is its date; beside a TDRC it is a stale copy, removed.
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "beside TDRC" : "alone");
        tags::Id3v2Tag t = tags::NewId3v2Tag();
        t.version = 4;
        if (recorded)
            t.TDRC = testing_support::Stamp(2010);
        t.frames.push_back(KeptFrame("TYER", "\x00"
                                             "1999"s));
        t.frames.push_back(KeptFrame("TORY", "\x00"
                                             "1970"s));
        tags::UpgradeResult up = tags::UpgradeId3v2Frames(t, 3);
        EXPECT_TRUE(t.frames.empty());
        EXPECT_EQ(t.TDRC.year, recorded ? 2010 : 1999);
        EXPECT_EQ(t.TDOR.year, 1970);
        EXPECT_EQ(LostItems(up),
                  recorded ? std::vector<std::string>{"TYER"} : std::vector<std::string>{});
    }
}

// A chapter: its element identifier, times and offsets, then `frames`.
std::string Chapter(std::string_view frames)
{
    // The embedded frames start after 21 bytes: five for the identifier with its NUL, then four
    // 32-bit numbers, a start of 0, an end of 0x2710 (10000) and two offsets with all bits set.
    // These contain NULs, so they have to be stepped over by length.
    return "chp0\x00"s + "\x00\x00\x00\x00\x00\x00\x27\x10\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s +
           std::string(frames);
}

// The byte 02 counts the entries and must match the two NUL-ended identifiers after it, since the
// embedded frames begin where the counted entries end.
std::string Toc(std::string_view frames)
{
    return "toc\x00\x03\x02"
           "chp0\x00"
           "chp1\x00"s +
           std::string(frames);
}

// Chapters and contents tables carry whole frames inside their bodies, and each of those needs its
// size, flags and text encoding converted too. A loss inside is reported under the outer frame's
// identifier, so a dropped RVA2 shows as CHAP.
TEST(UpgradeId3v2Frames, ChapterFramesAreSizedTheNewVersionsWay)
{
    // 200 bytes: sizes from 128 on differ between the two ways.
    const std::string title(199, 'T');
    // With the encoding byte the size is 200: 00 00 00 C8 as a plain number, 00 00 01 48 as a
    // sync-safe one. Smaller sizes than 128 look alike and would hide a mistake.
    const std::string longTitle = "\x00"s + title;
    struct Case {
        const char* what;
        int from, to;
        std::string id;
        std::string body;
        std::string wantBody;
        std::vector<std::string> lost;
    };
    // The plain size in a 2.4 chapter can be told by its last byte, C8, whose top bit is never set
    // in a sync-safe number; the second frame is found only if the first was measured as 200. The
    // cut-off frame has its 10-byte header and 2 of its 3 body bytes. Damaged bodies come back
    // byte for byte, with no loss reported.
    const Case cases[] = {
        {"CHAP to 2.3",
         4,
         3,
         "CHAP",
         Chapter(Frame24("TIT2", longTitle) + Frame24("TIT3", "\x03\xD0\x96"s)),
         Chapter(Frame23("TIT2", longTitle) + Frame23("TIT3", "\x01"s + U16("\xD0\x96"))),
         {}},
        {"CHAP to 2.4",
         3,
         4,
         "CHAP",
         Chapter(Frame23("TIT2", longTitle)),
         Chapter(Frame24("TIT2", longTitle)),
         {}},
        {"CTOC to 2.3",
         4,
         3,
         "CTOC",
         Toc(Frame24("TIT2", longTitle)),
         Toc(Frame23("TIT2", longTitle)),
         {}},
        {"CTOC to 2.4",
         3,
         4,
         "CTOC",
         Toc(Frame23("TIT2", longTitle)),
         Toc(Frame24("TIT2", longTitle)),
         {}},
        {"embedded frames 2.3 cannot hold are named",
         4,
         3,
         "CHAP",
         Chapter(Frame24("TIT2", "\x00t"s) + Frame24("RVA2", "x"s)),
         Chapter(Frame23("TIT2", "\x00t"s)),
         {"CHAP"}},
        {"embedded flags follow the version",
         4,
         3,
         "CHAP",
         Chapter(Frame24("TIT2", "\x00\x00\x00\x02\x00t"s, 0x0001)),
         Chapter(Frame23("TIT2", "\x00t"s)),
         {}},
        {"padding after the embedded frames is dropped",
         4,
         3,
         "CHAP",
         Chapter(Frame24("TIT2", "\x00t"s) + std::string(6, '\0')),
         Chapter(Frame23("TIT2", "\x00t"s)),
         {}},
        {"a plain 32-bit size in a 2.4 chapter",
         4,
         3,
         "CHAP",
         Chapter(Frame23("TIT2", longTitle) + Frame23("TIT3", "\x03\xD0\x96"s)),
         Chapter(Frame23("TIT2", longTitle) + Frame23("TIT3", "\x01"s + U16("\xD0\x96"))),
         {}},
        // Damaged: nothing is taken apart, the frame stays as it is.
        {"an embedded frame cut off",
         4,
         3,
         "CHAP",
         Chapter(Frame24("TIT2", "\x03\xD0\x96"s).substr(0, 12)),
         Chapter(Frame24("TIT2", "\x03\xD0\x96"s).substr(0, 12)),
         {}},
        {"no element identifier's end", 4, 3, "CHAP", "chp0"s, "chp0"s, {}},
        {"CTOC with fewer entries than it counts",
         4,
         3,
         "CTOC",
         "toc\x00\x03\x05"
         "a\x00"s,
         "toc\x00\x03\x05"
         "a\x00"s,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tags::Id3v2Tag tag = tags::NewId3v2Tag();
        tag.version = static_cast<std::uint16_t>(c.from);
        tag.frames.push_back(KeptFrame(c.id, c.body));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, c.to);
        ASSERT_EQ(tag.frames.size(), 1u);
        EXPECT_EQ(testing::PrintToString(Str(tag.frames[0].data)),
                  testing::PrintToString(c.wantBody));
        EXPECT_EQ(tag.frames[0].size, tag.frames[0].data.size());
        EXPECT_EQ(LostItems(r), c.lost);
    }
}

// Version23Body takes one frame and returns the body to use in its place, or nothing when the body
// can stay, so a caller has to read nothing as unchanged and not as empty.
TEST(Version23Body, KeptFramesOfAVersion23TagLoseEncodingsItLacks)
{
    struct Case {
        const char* what;
        std::string id;
        std::uint16_t flags;
        std::string body;
        std::optional<std::string> want;
    };
    // A group byte is stepped over before the encoding is looked for: in 07 03 "eng" 00 "x" the 03
    // is the encoding, and as the text is ASCII it becomes 00 with the other bytes unchanged. A
    // compressed body gives no replacement, whereas the upgrade from 2.4 opens one if its text
    // must change.
    const Case cases[] = {
        {"UTF-8 lyrics", "USLT", 0,
         "\x03"
         "eng\x00\xD0\x96"s,
         "\x01"
         "eng"s +
             U16("") + "\x00\x00"s + U16("\xD0\x96")},
        {"a group byte stays in front", "USLT", 0x0020,
         "\x07\x03"
         "eng\x00x"s,
         "\x07\x00"
         "eng\x00x"s},
        {"UTF-16 stays", "USLT", 0,
         "\x01"
         "eng\xFF\xFE\x00\x00"s,
         std::nullopt},
        {"compressed: left as it is", "USLT", 0x0080, "\x00\x00\x00\x05zz"s, std::nullopt},
        {"a chapter's title", "CHAP", 0, Chapter(Frame23("TIT2", "\x03\xD0\x96"s)),
         Chapter(Frame23("TIT2", "\x01"s + U16("\xD0\x96")))},
        {"a table of contents' title", "CTOC", 0, Toc(Frame23("TIT2", "\x03\xD0\x96"s)),
         Toc(Frame23("TIT2", "\x01"s + U16("\xD0\x96")))},
        {"a chapter without such texts", "CHAP", 0, Chapter(Frame23("TIT2", "\x00t"s)),
         std::nullopt},
        {"a damaged chapter", "CHAP", 0, Chapter(Frame23("TIT2", "\x03\xD0\x96"s).substr(0, 12)),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto body = tags::Version23Body(KeptFrame(c.id, c.body, c.flags));
        std::optional<std::string> got;
        if (body)
            got = Str(*body);
        EXPECT_EQ(testing::PrintToString(got), testing::PrintToString(c.want));
    }
}

} // namespace
