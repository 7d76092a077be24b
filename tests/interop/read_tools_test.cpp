// Files tagged by eyeD3, id3v2, mid3v2 and ffmpeg read by ProbeTrack: the
// texts those tools wrote come out as UTF-8, and TagLib, reading the same
// file, agrees on the main fields.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/mp3_tools.h"
#include "tests/support/tag_oracle.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ExpectedDate;
using testing_support::ExpectedId3v1;
using testing_support::ExpectedId3v2;
using testing_support::Iconv;
using text::CodePage;

struct ToolCase {
    std::string name;
    std::vector<std::string> args; // "{}" stands for the file
    CodePage page;
    std::optional<ExpectedId3v2> id3v2;
    std::optional<ExpectedId3v1> id3v1;
};

// eyeD3's options for one tag; --no-config keeps the user's settings out.
// clang-format off
std::vector<std::string> EyeD3Args(const char* version, const char* encoding,
                                   const std::string& album)
{
    return {"--no-config", "--no-color", "-Q", version,
            "--encoding", encoding,
            "-a", "Zoë Künstler",
            "-A", album,
            "-t", "Title",
            "-n", "3",
            "-N", "12",
            "--recording-date", "2001-05-06",
            "-G", "Rock",
            "-c", "Hello comment",
            "--user-text-frame", "MOOD:calm",
            "--user-url-frame", ":http://example.com/x",
            "{}"};
}
// clang-format on

ExpectedId3v2 EyeD3Expected(int version, const std::string& album)
{
    return {.version = version,
            .texts = {{"TPE1", "Zoë Künstler"},
                      {"TALB", album},
                      {"TIT2", "Title"},
                      {"TRCK", "03/12"},
                      {"TCON", "Rock"}},
            .comments = {{"eng", "", "Hello comment"}},
            .userTexts = {{"MOOD", "calm"}},
            .userLinks = {{"", "http://example.com/x"}},
            .recorded = ExpectedDate{2001, 5, 6}};
}

// clang-format off
std::vector<std::string> FfmpegArgs(const char* version)
{
    return {"-loglevel", "error", "-y",
            "-i", "{}.in",
            "-c", "copy",
            "-map_metadata", "-1",
            "-metadata", "artist=Zoë Artist",
            "-metadata", "album=Альбом",
            "-metadata", "title=Plain",
            "-metadata", "track=5/10",
            "-metadata", "date=2003",
            "-metadata", "genre=Jazz",
            "-metadata", "comment=ffmpeg comment",
            "-id3v2_version", version,
            "-write_id3v1", "1",
            "{}"};
}
// clang-format on

ExpectedId3v2 FfmpegExpected(int version)
{
    // ffmpeg keeps the comment in a TXXX frame named "comment". A year alone
    // is TYER in 2.3 and a TDRC timestamp of the year alone in 2.4.
    return {.version = version,
            .texts = {{"TPE1", "Zoë Artist"},
                      {"TALB", "Альбом"},
                      {"TIT2", "Plain"},
                      {"TRCK", "5/10"},
                      {"TCON", "Jazz"}},
            .userTexts = {{"comment", "ffmpeg comment"}},
            .recorded = ExpectedDate{2003, 0, 0}};
}

// ffmpeg puts its UTF-8 texts into the ID3v1 tag byte for byte, so only its
// ASCII fields read back as written.
const ExpectedId3v1 kFfmpegId3v1 = {
    .title = "Plain", .year = "2003", .comment = "ffmpeg comment", .track = 5, .genre = 8};

std::vector<ToolCase> EyeD3Cases()
{
    std::vector<ToolCase> cases;
    cases.push_back({"2.4 UTF-8", EyeD3Args("--to-v2.4", "utf8", "Альбом"), CodePage::Iso8859_1,
                     EyeD3Expected(4, "Альбом"), std::nullopt});
    // UTF-16BE texts; the link's description is UTF-16BE too, its URL
    // Latin-1.
    cases.push_back({"2.4 UTF-16BE", EyeD3Args("--to-v2.4", "utf16-be", "Альбом"),
                     CodePage::Iso8859_1, EyeD3Expected(4, "Альбом"), std::nullopt});
    // Version 2.3 keeps the date in TYER and TDAT; the empty comment
    // description is a lone UTF-16 BOM and terminator.
    cases.push_back({"2.3 UTF-16", EyeD3Args("--to-v2.3", "utf16", "Альбом"), CodePage::Iso8859_1,
                     EyeD3Expected(3, "Альбом"), std::nullopt});
    cases.push_back({"2.3 Latin-1", EyeD3Args("--to-v2.3", "latin1", "Àlbum"), CodePage::Iso8859_1,
                     EyeD3Expected(3, "Àlbum"), std::nullopt});
    cases.push_back({"ID3v1.1",
                     {"--no-config", "-Q", "-1", "-a", "Zoë", "-t", "Title", "-A", "Alb", "-n", "7",
                      "-G", "Rock", "-Y", "1990", "-c", "Kommentar", "{}"},
                     CodePage::Iso8859_1,
                     std::nullopt,
                     ExpectedId3v1{.title = "Title",
                                   .artist = "Zoë",
                                   .album = "Alb",
                                   .year = "1990",
                                   .comment = "Kommentar",
                                   .track = 7,
                                   .genre = 17}});
    return cases;
}

std::vector<ToolCase> Id3v2ToolCases()
{
    // id3v2 passes its arguments' bytes through as 8-bit texts, into a
    // version 2.3 tag (encoding byte 0) and an ID3v1 tag, with a comment
    // whose language is three zero bytes and whose text ends in a zero.
    return {{"Latin-1",
             {"-a", Iconv("Björk", "ISO-8859-1"), "-A", "Album X", "-t", "Song", "-T", "4/9", "-y",
              "1999", "-g", "17", "-c", Iconv("café note", "ISO-8859-1"), "{}"},
             CodePage::Iso8859_1,
             ExpectedId3v2{.version = 3,
                           .texts = {{"TPE1", "Björk"},
                                     {"TALB", "Album X"},
                                     {"TIT2", "Song"},
                                     {"TRCK", "4/9"},
                                     {"TCON", "(17)"}},
                           .comments = {{"", "", "café note"}},
                           .recorded = ExpectedDate{1999, 0, 0}},
             ExpectedId3v1{.title = "Song",
                           .artist = "Björk",
                           .album = "Album X",
                           .year = "1999",
                           .comment = "café note",
                           .track = 4,
                           .genre = 17}}};
}

std::vector<ToolCase> Mid3v2Cases()
{
    // mid3v2 writes version 2.4 in UTF-8.
    return {
        {"2.4 UTF-8",
         {"-a",     "Ørjan Ålesund",
          "-A",     "Сборник",
          "-t",     "Τίτλος",
          "-T",     "2/8",
          "-y",     "2010-07-04",
          "-g",     "Jazz",
          "-c",     "Desc:Kommentti ä:fin",
          "-c",     ":Bare comment:eng",
          "--TXXX", "Källa:Radio",
          "--WXXX", "Sivu:http://example.fi/",
          "--TCOM", "Säveltäjä",
          "--TPE2", "Yhtye",
          "{}"},
         CodePage::Iso8859_1,
         ExpectedId3v2{.version = 4,
                       .texts = {{"TPE1", "Ørjan Ålesund"},
                                 {"TALB", "Сборник"},
                                 {"TIT2", "Τίτλος"},
                                 {"TRCK", "2/8"},
                                 {"TCON", "Jazz"},
                                 {"TCOM", "Säveltäjä"},
                                 {"TPE2", "Yhtye"}},
                       .comments = {{"fin", "Desc", "Kommentti ä"}, {"eng", "", "Bare comment"}},
                       .userTexts = {{"Källa", "Radio"}},
                       .userLinks = {{"Sivu", "http://example.fi/"}},
                       .recorded = ExpectedDate{2010, 7, 4}},
         std::nullopt}};
}

std::vector<ToolCase> FfmpegCases()
{
    // UTF-16 with BOM (2.3) or UTF-8 (2.4) for non-ASCII texts, Latin-1 for
    // ASCII ones, every text with a terminator.
    return {{"2.3", FfmpegArgs("3"), CodePage::Iso8859_1, FfmpegExpected(3), kFfmpegId3v1},
            {"2.4", FfmpegArgs("4"), CodePage::Iso8859_1, FfmpegExpected(4), kFfmpegId3v1}};
}

class ToolRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_mp3 = testing_support::ShortMp3(s_dir->path()); }

    static inline std::unique_ptr<testing_support::TempDir> s_dir =
        std::make_unique<testing_support::TempDir>();
    static inline std::filesystem::path s_mp3;
};

// Tags a copy of the clean file with `tool` for each case, then probes it.
void CheckTool(const std::string& tool, const std::filesystem::path& mp3,
               const std::vector<ToolCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::string file = dir.file("tagged.mp3");
        testing_support::CopyFile(mp3, file);
        // ffmpeg writes a new file from an input beside it.
        testing_support::CopyFile(mp3, file + ".in");
        std::vector<std::string> argv = {tool};
        for (const auto& a : testing_support::WithFile(c.args, file))
            argv.push_back(a);
        auto ran = testing_support::RunCommand(argv);
        ASSERT_EQ(ran.exitCode, 0) << tool << ": " << ran.errors;

        auto probed = testing_support::Probe(file, c.page);
        if (c.id3v2)
            testing_support::ExpectId3v2(probed, *c.id3v2);
        else
            EXPECT_FALSE(probed.flags & tags::kProbeId3v2);
        if (c.id3v1)
            testing_support::ExpectId3v1(probed, *c.id3v1);
        else
            EXPECT_FALSE(probed.flags & tags::kProbeId3v1);
        EXPECT_TRUE(probed.flags & tags::kProbeMpeg);

        testing_support::ExpectAgreesWithTagLib(file,
                                                testing_support::Probe(file, CodePage::Iso8859_1));
    }
}

TEST_F(ToolRead, EyeD3)
{
    SORVANE_REQUIRE_TOOL(tool, "eyeD3");
    CheckTool(*tool, s_mp3, EyeD3Cases());
}

TEST_F(ToolRead, EyeD3PictureBeforeTheTexts)
{
    SORVANE_REQUIRE_TOOL(tool, "eyeD3");
    // eyeD3 writes its frames in the order of their names, so a 300 KB
    // picture comes first and every text lies beyond the probe's stream
    // buffer.
    const std::string picture = testing_support::PseudoRandomBytes(
        300 * 1024, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
    const std::pair<const char*, int> versions[] = {{"--to-v2.3", 3}, {"--to-v2.4", 4}};
    for (const auto& [option, version] : versions) {
        SCOPED_TRACE(option);
        testing_support::TempDir dir;
        const std::string file = dir.file("picture.mp3");
        testing_support::CopyFile(s_mp3, file);
        testing_support::WriteFile(dir.path() / "cover.jpg", picture);
        auto ran = testing_support::RunCommand(
            {*tool, "--no-config", "-Q", option, "--encoding", "utf16", "-a", "Zoë", "-t",
             "After the picture", "-c", "Comment after", "--add-image",
             (dir.path() / "cover.jpg").string() + ":FRONT_COVER:Cover", file});
        ASSERT_EQ(ran.exitCode, 0) << ran.errors;

        auto probed = testing_support::Probe(file, CodePage::Iso8859_1);
        testing_support::ExpectId3v2(probed,
                                     {.version = version,
                                      .texts = {{"TPE1", "Zoë"}, {"TIT2", "After the picture"}},
                                      .comments = {{"eng", "", "Comment after"}}});
        testing_support::ExpectPictureKept(probed.id3v2, picture);
        testing_support::ExpectAgreesWithTagLib(file, probed);
    }
}

TEST_F(ToolRead, Id3v2)
{
    SORVANE_REQUIRE_TOOL(tool, "id3v2");
    CheckTool(*tool, s_mp3, Id3v2ToolCases());
}

TEST_F(ToolRead, Mid3v2)
{
    SORVANE_REQUIRE_TOOL(tool, "mid3v2");
    CheckTool(*tool, s_mp3, Mid3v2Cases());
}

TEST_F(ToolRead, Ffmpeg)
{
    SORVANE_REQUIRE_TOOL(tool, "ffmpeg");
    CheckTool(*tool, s_mp3, FfmpegCases());
}

} // namespace
