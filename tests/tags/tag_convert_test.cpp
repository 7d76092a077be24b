#include "tags/tag_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "tags/id3v2_frames.h"
#include "tests/support/record_fixture.h"
#include "tests/support/tag_describe.h"

using namespace std::string_literals;
using tags::OptText;

namespace {

using testing_support::KeptFrame;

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

TEST(ParseGenreText, Numbers)
{
    struct Case {
        std::string text;
        std::int32_t genre;
    };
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
    tags::Id3Timestamp minus;
    minus.present = 1;
    minus.year = -5;
    const Case cases[] = {
        {"nothing set gives an empty tag", std::nullopt, 255, 0, absent, std::nullopt,
         std::nullopt},
        {"a year that is not a number is present with year 0", "abcd", 255, 0, year0, std::nullopt,
         std::nullopt},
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
        tags::Id3v2Tag expected = tags::NewId3v2Tag();
        expected.version = 4;
        expected.TDRC = c.recorded;
        expected.TCON = c.content;
        expected.TRCK = c.trackText;
        EXPECT_EQ(testing_support::Describe(v2), testing_support::Describe(expected));
        EXPECT_EQ(v2, expected);
    }
}

TEST(Id3v1FromId3v2, Fields)
{
    struct Case {
        const char* what;
        OptText track;
        OptText content;
        std::int32_t wantTrack;
        std::int32_t wantGenre;
    };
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

TEST(UpgradeId3v2Frames, Version22Frames)
{
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 2;
    tag.frames.push_back(KeptFrame("PIC", "\x00JPG\x03\x00jpegdata"s));
    tag.frames.push_back(KeptFrame("PIC", "\x01PNG\x04\xFF\xFE\x00\x00pngdata"s));
    tag.frames.push_back(KeptFrame("ULT", "\x00"
                                          "engdesc\x00lyrics"s));
    tag.frames.push_back(KeptFrame("RVA", "\x03\x10"s));
    tag.frames.push_back(KeptFrame("POP", "a@b\x00\x80"s));
    tag.frames.push_back(KeptFrame("TCP", "\x00"
                                          "1"s)); // not a 2.2 frame; kept by the reader
    tag.frames.push_back(KeptFrame("IPL", "\x00producer\x00"
                                          "Bob\x00"s));
    tag.frames.push_back(KeptFrame("CRM", "x"s));

    struct Case {
        int version;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {3, {"APIC", "APIC", "USLT", "POPM", "IPLS"}},
        {4, {"APIC", "APIC", "USLT", "POPM", "TIPL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        tags::Id3v2Tag t = tag;
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(t, c.version);
        EXPECT_EQ(t.version, c.version);
        EXPECT_EQ(Ids(t), c.ids);
        EXPECT_EQ(r.losses.size(), 3u); // RVA, TCP, CRM, each with its reason
        for (const auto& f : t.frames)
            EXPECT_EQ(f.flags, 0);
        // PIC's image format becomes a MIME type; the rest stays.
        EXPECT_EQ(std::string(t.frames[0].data.begin(), t.frames[0].data.end()),
                  "\x00image/jpeg\x00\x03\x00jpegdata"s);
        EXPECT_EQ(t.frames[0].size, t.frames[0].data.size());
        EXPECT_EQ(std::string(t.frames[1].data.begin(), t.frames[1].data.end()),
                  "\x01image/png\x00\x04\xFF\xFE\x00\x00pngdata"s);
        EXPECT_EQ(t.frames[2].data, tag.frames[2].data);
        EXPECT_EQ(t.frames[4].data, tag.frames[6].data);
    }
}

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
        tag.frames.push_back(KeptFrame("PIC", "\x00"s + c.format + "\x00\x00x"s));
        tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 3);
        ASSERT_EQ(tag.frames.size(), 1u) << c.format;
        EXPECT_EQ(std::string(tag.frames[0].data.begin(), tag.frames[0].data.end()),
                  "\x00"s + c.mime + "\x00\x00\x00x"s);
    }
    tags::Id3v2Tag tag = tags::NewId3v2Tag();
    tag.version = 2;
    tag.frames.push_back(KeptFrame("PIC", "\x00JP"s));
    tags::UpgradeResult r = tags::UpgradeId3v2Frames(tag, 4);
    EXPECT_TRUE(tag.frames.empty()) << "a PIC too short for its header";
    EXPECT_EQ(r.losses.size(), 1u);
}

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
        {"back: unsynchronised after the indicator", 4, 3, 0x0003,
         "\x00\x00\x00\x02\xFF\x00\xE0"s, true, 0, "\xFF\xE0"s},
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

} // namespace
