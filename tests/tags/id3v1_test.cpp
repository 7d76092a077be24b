#include "tags/id3v1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/id3_bytes.h"
#include "tests/support/test_support.h"

using tags::Id3v1Tag;
using tags::OptText;
using testing_support::Id3v1Block;
using text::CodePage;
using namespace std::string_literals;

namespace {

bool Read(const std::string& block, Id3v1Tag& tag, CodePage page = CodePage::Windows1252)
{
    return tags::ReadId3v1(tags::AsBytes(block), tag, page);
}

std::string Bytes(const tags::Id3v1Block& b)
{
    return std::string(b.begin(), b.end());
}

TEST(ReadId3v1, Fields)
{
    struct Case {
        const char* what;
        std::string block;
        Id3v1Tag expected;
    };
    auto make = [](OptText title, OptText artist, OptText album, OptText year, OptText comment,
                   int genre, int track) {
        Id3v1Tag t;
        t.title = title;
        t.artist = artist;
        t.album = album;
        t.year = year;
        t.comment = comment;
        t.genre = genre;
        t.track = track;
        return t;
    };
    const Case cases[] = {
        {"all zeros after TAG: texts none, genre Blues", "TAG" + std::string(125, '\0'),
         make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0)},
        {"plain ID3v1", Id3v1Block("Title", "Artist", "Album", "2001", "Comment", 17),
         make("Title", "Artist", "Album", "2001", "Comment", 17, 0)},
        {"genre 147", Id3v1Block("t", "", "", "", "", 147),
         make("t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 147, 0)},
        {"genre 148 has no name", Id3v1Block("t", "", "", "", "", 148),
         make("t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 255, 0)},
        {"genre 255", Id3v1Block("t", "", "", "", "", 255),
         make("t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 255, 0)},
        {"ID3v1.1 track 200", Id3v1Block("t", "", "", "", "short", 1, 200),
         make("t", std::nullopt, std::nullopt, std::nullopt, "short", 1, 200)},
        {"byte 125 and 126 zero: no track", Id3v1Block("t", "", "", "", "c", 1, 0),
         make("t", std::nullopt, std::nullopt, std::nullopt, "c", 1, 0)},
        {"30-character comment reads whole", Id3v1Block("t", "", "", "", std::string(30, 'c'), 1),
         make("t", std::nullopt, std::nullopt, std::nullopt, std::string(30, 'c'), 1, 0)},
        {"title of 30 spaces is empty, not none",
         Id3v1Block(std::string(30, ' '), "a", "", "", "", 1),
         make("", "a", std::nullopt, std::nullopt, std::nullopt, 1, 0)},
        {"full 30-byte fields with no terminator",
         Id3v1Block(std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'L'), "1999", "",
                    2),
         make(std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'L'), "1999",
              std::nullopt, 2, 0)},
    };
    for (const auto& c : cases) {
        Id3v1Tag tag = tags::NewId3v1Tag();
        EXPECT_TRUE(Read(c.block, tag)) << c.what;
        EXPECT_EQ(tag, c.expected) << c.what;
    }
}

TEST(ReadId3v1, NoTagLeavesTheRecordAlone)
{
    Id3v1Tag before =
        tags::NewId3v1Tag("keep", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 9);
    const std::string cases[] = {
        "",
        "TAG",                         // shorter than a tag
        "TAX" + std::string(125, 'x'), // wrong magic
        "tag" + std::string(125, 'x'), // magic is case-sensitive
    };
    for (const auto& block : cases) {
        Id3v1Tag tag = before;
        EXPECT_FALSE(Read(block, tag)) << block.size();
        EXPECT_EQ(tag, before);
    }
}

TEST(ReadId3v1, EmptyFieldsKeepWhatTheRecordHeld)
{
    Id3v1Tag tag =
        tags::NewId3v1Tag("old artist", "old album", "old title", "1990", "old comment", 5, 9);
    ASSERT_TRUE(Read(Id3v1Block("New", "", "", "", "", 200), tag));
    EXPECT_EQ(tag.title, OptText("New"));
    EXPECT_EQ(tag.artist, OptText("old artist"));
    EXPECT_EQ(tag.comment, OptText("old comment"));
    EXPECT_EQ(tag.genre, 5); // 200 has no name: kept
    EXPECT_EQ(tag.track, 9); // byte 126 is 0: kept
}

TEST(ReadId3v1, TextsInTheTagCodePage)
{
    // "Кино" / "Группа крови" in Windows-1251.
    const std::string block = Id3v1Block("\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8",
                                         "\xCA\xE8\xED\xEE", "", "", "", 17);
    struct Case {
        CodePage page;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {CodePage::Windows1251, "Кино", "Группа крови"},
        {CodePage::Windows1252, "Êèíî", "Ãðóïïà êðîâè"},
    };
    for (const auto& c : cases) {
        Id3v1Tag tag = tags::NewId3v1Tag();
        ASSERT_TRUE(Read(block, tag, c.page));
        EXPECT_EQ(tag.artist, OptText(c.artist));
        EXPECT_EQ(tag.title, OptText(c.title));
    }
}

TEST(ReadId3v1, FromTheEndOfAStream)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("a.mp3");
    testing_support::WriteFile(path, std::string(1000, 'x') + Id3v1Block("T", "A", "", "", "", 3));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Id3v1Tag tag = tags::NewId3v1Tag();
    EXPECT_TRUE(tags::ReadId3v1(f, tag, CodePage::Windows1252));
    std::fclose(f);
    EXPECT_EQ(tag.title, OptText("T"));
    EXPECT_EQ(tag.genre, 3);

    // Exactly 127 bytes: too short to hold a tag.
    testing_support::WriteFile(path, Id3v1Block("T", "A", "", "", "", 3).substr(0, 127));
    f = std::fopen(path.c_str(), "rb");
    Id3v1Tag none = tags::NewId3v1Tag();
    EXPECT_FALSE(tags::ReadId3v1(f, none, CodePage::Windows1252));
    std::fclose(f);
}

TEST(EncodeId3v1, Layout)
{
    struct Case {
        const char* what;
        Id3v1Tag tag;
        std::string expected;
    };
    const Case cases[] = {
        {"every text none", tags::NewId3v1Tag(), "TAG" + std::string(124, '\0') + "\xFF"},
        {"track 7 cuts a 30-character comment to 28",
         tags::NewId3v1Tag(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::string(30, 'c'), 12, 7),
         "TAG" + std::string(94, '\0') + std::string(28, 'c') + "\x00\x07\x0C"s},
        {"two-character year",
         tags::NewId3v1Tag(std::nullopt, std::nullopt, std::nullopt, "99", std::nullopt, 1, 0),
         "TAG" + std::string(90, '\0') + "99" + std::string(32, '\0') + "\x01"},
        {"field order title, artist, album",
         tags::NewId3v1Tag("Ar", "Al", "Ti", "2001", "Co", 0, 0),
         "TAGTi" + std::string(28, '\0') + "Ar" + std::string(28, '\0') + "Al" +
             std::string(28, '\0') + "2001Co" + std::string(28, '\0') + "\x00"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(tags::EncodeId3v1(c.tag, CodePage::Windows1252)), c.expected) << c.what;
}

TEST(EncodeId3v1, CodePageBytesAndMissingCharacters)
{
    Id3v1Tag tag;
    tag.artist = "Кино";
    tag.title = "日本 Жук"; // Japanese is not in Windows-1251
    std::string cp1251 = Bytes(tags::EncodeId3v1(tag, CodePage::Windows1251));
    EXPECT_EQ(cp1251.substr(33, 5), "\xCA\xE8\xED\xEE\0"s);
    EXPECT_EQ(cp1251.substr(3, 7), "?? \xC6\xF3\xEA\0"s);
    std::string cp1252 = Bytes(tags::EncodeId3v1(tag, CodePage::Windows1252));
    EXPECT_EQ(cp1252.substr(33, 5), "????\0"s);

    // 35 Cyrillic letters: 30 bytes in the code page, no more.
    std::string longName;
    for (int i = 0; i < 35; ++i)
        longName += "Ж";
    tag.album = longName;
    std::string block = Bytes(tags::EncodeId3v1(tag, CodePage::Windows1251));
    EXPECT_EQ(block.substr(63, 30), std::string(30, '\xC6'));
    EXPECT_EQ(block.substr(93, 4), std::string(4, '\0'));
}

TEST(EncodeId3v1, ReadsBackAsWritten)
{
    struct Case {
        Id3v1Tag tag;
        Id3v1Tag expected;
    };
    const Case cases[] = {
        {tags::NewId3v1Tag("Кино", "Альбом", "Звезда", "1988", "коммент", 17, 4),
         tags::NewId3v1Tag("Кино", "Альбом", "Звезда", "1988", "коммент", 17, 4)},
        // Trailing spaces go, empty texts come back as none, long texts are cut.
        {tags::NewId3v1Tag("A  ", "", std::string(30, 'x'), "", std::string(30, 'c'), 255, 1),
         tags::NewId3v1Tag("A", std::nullopt, std::string(30, 'x'), std::nullopt,
                           std::string(28, 'c'), 255, 1)},
    };
    for (const auto& c : cases) {
        auto block = tags::EncodeId3v1(c.tag, CodePage::Windows1251);
        Id3v1Tag back = tags::NewId3v1Tag();
        ASSERT_TRUE(tags::ReadId3v1(tags::ByteSpan(block), back, CodePage::Windows1251));
        EXPECT_EQ(back, c.expected);
    }
}

TEST(WriteId3v1, WritesTheBlockAtThePositionAndReportsFailure)
{
    testing_support::TempDir dir;
    const std::string path = dir.file("w.mp3");
    testing_support::WriteFile(path, std::string("audio"));
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    Id3v1Tag tag = tags::NewId3v1Tag("A", "B", "C", "2000", std::nullopt, 1, 2);
    EXPECT_TRUE(tags::WriteId3v1(f, tag, CodePage::Windows1252).ok());
    std::fclose(f);
    std::string bytes = testing_support::ReadFile(path);
    ASSERT_EQ(bytes.size(), 5u + 128u);
    EXPECT_EQ(bytes.substr(5), Bytes(tags::EncodeId3v1(tag, CodePage::Windows1252)));

    // A stream open for reading only cannot take the block: a failure, not
    // success.
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    auto status = tags::WriteId3v1(f, tag, CodePage::Windows1252);
    std::fclose(f);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find("ID3v1"), std::string::npos) << status.message;
}

} // namespace
