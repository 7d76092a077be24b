// 8-bit tags in Windows-1251, as Russian-language Windows taggers wrote
// them: id3v2 passes its arguments' bytes through, so it writes the ID3v1
// tag and the version 2.3 frames (encoding byte 0) in whatever code page
// the bytes are in. Read with the tag code page windows-1251 they come out
// as Cyrillic UTF-8; read as ISO-8859-1 they agree with TagLib, which reads
// 8-bit texts as Latin-1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mp3_tools.h"
#include "tests/support/tag_oracle.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ExpectedId3v1;
using testing_support::Iconv;
using text::CodePage;

// A title of exactly 30 bytes in Windows-1251 fills its field with no
// terminator; its UTF-8 form is twice as long.
constexpr const char* kTitle = "Песня о любви и о беде длинная";
constexpr const char* kArtist = "Алиса Иванова";
constexpr const char* kAlbum = "Альбом";
// Ё, ё and № lie outside the block of А to я.
constexpr const char* kComment = "Ёжик №5 ё";

// clang-format off
std::vector<std::string> Id3v2Args(const char* which)
{
    return {which,
            "-a", Iconv(kArtist, "CP1251"),
            "-t", Iconv(kTitle, "CP1251"),
            "-A", Iconv(kAlbum, "CP1251"),
            "-y", "1985",
            "-T", "12",
            "-g", "17",
            "-c", Iconv(kComment, "CP1251")};
}
// clang-format on

TEST(CodePageRead, Id3v1InWindows1251)
{
    SORVANE_REQUIRE_TOOL(id3v2, "id3v2");
    testing_support::TempDir dir;
    const auto clean = testing_support::ShortMp3(dir.path());
    ASSERT_EQ(std::string(Iconv(kTitle, "CP1251")).size(), 30u);

    const std::string file = dir.file("v1.mp3");
    testing_support::CopyFile(clean, file);
    auto argv = Id3v2Args("-1");
    argv.insert(argv.begin(), *id3v2);
    argv.push_back(file);
    auto ran = testing_support::RunCommand(argv);
    ASSERT_EQ(ran.exitCode, 0) << ran.errors;

    auto probed = testing_support::Probe(file, CodePage::Windows1251);
    EXPECT_EQ(probed.flags, tags::kProbeId3v1 | tags::kProbeMpeg);
    testing_support::ExpectId3v1(probed, ExpectedId3v1{.title = kTitle,
                                                       .artist = kArtist,
                                                       .album = kAlbum,
                                                       .year = "1985",
                                                       .comment = kComment,
                                                       .track = 12,
                                                       .genre = 17});
    testing_support::ExpectShortMp3Audio(probed);

    // The code page decides the texts only.
    auto latin1 = testing_support::Probe(file, CodePage::Iso8859_1);
    EXPECT_EQ(latin1.id3v1.title, std::optional<std::string>("Ïåñíÿ î ëþáâè è î áåäå äëèííàÿ"));
    EXPECT_EQ(latin1.id3v1.track, 12);
    EXPECT_EQ(latin1.id3v1.genre, 17);
    testing_support::ExpectAgreesWithTagLib(file, latin1);
}

TEST(CodePageRead, Id3v2EightBitFramesInWindows1251)
{
    SORVANE_REQUIRE_TOOL(id3v2, "id3v2");
    testing_support::TempDir dir;
    const auto clean = testing_support::ShortMp3(dir.path());
    const std::string file = dir.file("both.mp3");
    testing_support::CopyFile(clean, file);
    auto argv = Id3v2Args("-2");
    argv.insert(argv.begin(), *id3v2);
    argv.push_back(file);
    auto ran = testing_support::RunCommand(argv);
    ASSERT_EQ(ran.exitCode, 0) << ran.errors;

    auto probed = testing_support::Probe(file, CodePage::Windows1251);
    EXPECT_EQ(probed.flags, tags::kProbeId3v2 | tags::kProbeMpeg);
    testing_support::ExpectId3v2(probed, {.version = 3,
                                          .texts = {{"TPE1", kArtist},
                                                    {"TIT2", kTitle},
                                                    {"TALB", kAlbum},
                                                    {"TRCK", "12"},
                                                    {"TCON", "(17)"}},
                                          .comments = {{"", "", kComment}},
                                          .recorded = testing_support::ExpectedDate{1985, 0, 0}});
    testing_support::ExpectAgreesWithTagLib(file,
                                            testing_support::Probe(file, CodePage::Iso8859_1));
}

} // namespace
