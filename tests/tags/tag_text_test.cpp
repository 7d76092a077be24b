/*
 * Checks the functions that turn raw tag bytes into UTF-8 text and numbers, and the one that cuts
 * text to ID3v1 field widths. The tests for decoding and parsing run tables that pair input bytes
 * with the exact result. OptText keeps two outcomes apart: nullopt for a field too short to hold
 * text, and an empty string for one that is there but blank. Inputs holding zero bytes carry the s
 * suffix, because a plain literal turned into a string would end at the first zero.
 */
#include "tags/tag_text.h"

#include <gtest/gtest.h>

#include <string>

using tags::AsBytes;
using tags::OptText;
using text::CodePage;
using namespace std::string_literals;

namespace {

TEST(CopyText, StopsAtNulOrCountAndNeverPastTheSource)
{
    struct Case {
        std::string src;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"abc\0def"s, 10, "abc"}, {"abcdef", 3, "abc"},
        {"abcdef", 0, ""},        {"ab", 30, "ab"}, // n beyond the source: the source ends first
        {"\0abc"s, 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::CopyText(AsBytes(c.src), c.n), c.expected) << c.src << " n=" << c.n;
}

TEST(ReadFixedText, TrimsSpacesDecodesAndGivesNoneForTinyFields)
{
    struct Case {
        std::string field;
        CodePage page;
        OptText expected;
    };
    // Only blanks at the end are dropped: "a  b  " keeps the two inside and becomes "a  b". A zero
    // byte ends the field first, so the text behind it never shows. One byte is too few even when
    // it is a letter, hence nullopt for "x".
    const Case cases[] = {
        {"abc" + std::string(27, ' '), CodePage::Windows1252, "abc"},
        {std::string(30, ' '), CodePage::Windows1252, ""},
        {"\0abc"s + std::string(26, ' '), CodePage::Windows1252, ""},
        {"a  b  ", CodePage::Windows1252, "a  b"},
        {"x", CodePage::Windows1252, std::nullopt},
        {"", CodePage::Windows1252, std::nullopt},
        // Windows-1251 "Привет", the same bytes in Windows-1252.
        {"\xCF\xF0\xE8\xE2\xE5\xF2", CodePage::Windows1251, "Привет"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", CodePage::Windows1252, "Ïðèâåò"},
        {"caf\xE9\0junk"s, CodePage::Iso8859_1, "café"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ReadFixedText(AsBytes(c.field), c.page), c.expected) << c.field;
}

TEST(ReadTextFrame, HonoursEveryEncoding)
{
    struct Case {
        const char* what;
        std::string body;
        CodePage page;
        OptText expected;
    };
    // The first byte of a body is the encoding, the rest is text. Literals are split where a hex
    // digit follows an escape, since \x takes all the hex digits it can: "\xFF" joined to "b"
    // would read as \xFFb. For the surrogate pair, D83D and DE00 give 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    const Case cases[] = {
        {"latin, trailing spaces", "\x00word  "s, CodePage::Windows1252, "word"},
        {"body of one byte", "\x00"s, CodePage::Windows1252, std::nullopt},
        {"empty body", ""s, CodePage::Windows1252, std::nullopt},
        {"two bytes, one letter", "\x00X"s, CodePage::Windows1252, "X"},
        {"terminator only", "\x00\x00"s, CodePage::Windows1252, ""},
        {"8-bit in the tag code page", "\x00\xC0\xE1\xE2"s, CodePage::Windows1251, "Абв"},
        {"UTF-16 LE with BOM",
         "\x01\xFF\xFE"
         "T\0i\0t\0\x1F\x04"s,
         CodePage::Windows1252, "Tit\u041F"},
        {"UTF-16 BE with BOM",
         "\x01\xFE\xFF"
         "\0T\0i\x04\x1F"s,
         CodePage::Windows1252, "Ti\u041F"},
        {"UTF-16 with BOM and terminator",
         "\x01\xFF\xFE"
         "A\0B\0\0\0"s,
         CodePage::Windows1252, "AB"},
        {"UTF-16 LE, no BOM",
         "\x01"
         "A\0b\0c\0"s,
         CodePage::Windows1252, "Abc"},
        {"UTF-16 BE, no BOM, encoding 1",
         "\x01"
         "\0A\0b\0c"s,
         CodePage::Windows1252, "Abc"},
        {"UTF-16BE (encoding 2)",
         "\x02"
         "\0A\x04\x10"s,
         CodePage::Windows1252, "A\u0410"},
        {"UTF-16 odd last byte dropped",
         "\x01\xFF\xFE"
         "A\0B"s,
         CodePage::Windows1252, "A"},
        {"UTF-16 surrogate pair",
         "\x01\xFF\xFE"
         "\x3D\xD8\x00\xDE"s,
         CodePage::Windows1252, "\U0001F600"},
        {"UTF-8",
         "\x03"
         "Дом "s,
         CodePage::Windows1252, "Дом"},
        {"UTF-8, malformed byte",
         "\x03"
         "a\xFF"
         "b"s,
         CodePage::Windows1252, "a\uFFFDb"},
        {"unknown encoding read as 8-bit",
         "\x07"
         "abc"s,
         CodePage::Windows1252, "abc"},
        {"only the first value",
         "\x00"
         "one\0two"s,
         CodePage::Windows1252, "one"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ReadTextFrame(AsBytes(c.body), c.page), c.expected) << c.what;
}

TEST(ReadTextFrame, KeepsEveryValueWhenAsked)
{
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    // Values come back joined by single zero bytes, so "a\0\0b" holds three, the middle one empty.
    // In UTF-16 a value may carry its own BOM: FF FE makes "a" little-endian, then FE FF makes "b"
    // big-endian. A later value without one keeps the order of the first.
    const Case cases[] = {
        {"latin",
         "\x00"
         "Rock\0Pop"s,
         "Rock\0Pop"s},
        {"terminator at the end is not a value",
         "\x00"
         "Rock\0Pop\0"s,
         "Rock\0Pop"s},
        {"empty values at the end dropped",
         "\x03"
         "a\0\0\0"s,
         "a"},
        {"an empty value in the middle stays",
         "\x03"
         "a\0\0b"s,
         "a\0\0b"s},
        {"values trimmed each",
         "\x00"
         "a \0b "s,
         "a\0b"s},
        {"UTF-16, a BOM per value",
         "\x01\xFF\xFE"
         "a\0\0\0\xFE\xFF\0b"s,
         "a\0b"s},
        {"UTF-16, second value takes the first order", "\x01\xFE\xFF\0a\0\0\0b"s, "a\0b"s},
        {"UTF-8",
         "\x03"
         "Дом\0Сад"s,
         "Дом\0Сад"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            tags::ReadTextFrame(AsBytes(c.body), CodePage::Windows1251, tags::TextValues::All),
            OptText(c.expected))
            << c.what;
}

TEST(FindTerminator, UtfSixteenNeedsAnAlignedPair)
{
    struct Case {
        std::string bytes;
        std::uint8_t encoding;
        std::size_t expected;
    };
    // The result is a byte offset, or the full length when nothing ends the text. For 01 00 00 41
    // 00 00 the pairs start at 0, 2 and 4, so the answer is 4 and not 1.
    const Case cases[] = {
        {"ab\0c"s, 0, 2},
        {"abc", 3, 3},
        // 0x0100 then 0x0041: the 00 00 straddling two units is not a terminator.
        {"\x01\x00\x00\x41\x00\x00"s, 1, 4},
        {"\x00\x00"s, 2, 0},
        {"\x41"s, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::FindTerminator(AsBytes(c.bytes), c.encoding), c.expected);
}

TEST(ParseNumber, ReadsLikeTheCLibraryAndClamps)
{
    struct Case {
        std::string src;
        std::size_t n;
        std::int32_t expected;
    };
    // A sign counts only with a digit right behind it, so "- 5" is 0. "12\0" and "34" are separate
    // literals because \034 would be one octal escape. The lowest value is written as a
    // subtraction, since 2147483648 does not fit in an int to be negated.
    const Case cases[] = {
        {"12a", 10, 12},
        {"  42", 10, 42},
        {"\t-7x", 10, -7},
        {"+5", 10, 5},
        {"abc", 10, 0},
        {"", 10, 0},
        {"123456", 3, 123},
        {"12\0"
         "34"s,
         10, 12},
        {"- 5", 10, 0},
        {"99999999999", 20, 2147483647},
        {"-99999999999", 20, -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ParseNumber(c.src, c.n), c.expected) << c.src;
}

TEST(ParseNumberFrame, SkipsTheEncodingByteAndDecodes)
{
    struct Case {
        std::string body;
        std::int32_t expected;
    };
    // Digits are parsed after decoding: 31 00 32 00 30 00 becomes "120", where a bytewise read
    // would stop at the zero behind the 1.
    const Case cases[] = {
        {"\x00"
         "12a"s,
         12},
        {"\x00"s, 0},
        {""s, 0},
        {"\x00"
         "216000"s,
         216000},
        {"\x01\xFF\xFE"
         "1\0"
         "2\0"
         "0\0"s,
         120}, // UTF-16 digits
        {"\x03"
         "7/12"s,
         7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::ParseNumberFrame(AsBytes(c.body)), c.expected);
}

TEST(BoundedLength, CountsCharacters)
{
    EXPECT_EQ(tags::BoundedLength(std::nullopt, 30), 0u);
    EXPECT_EQ(tags::BoundedLength(OptText("abc"), 30), 3u);
    EXPECT_EQ(tags::BoundedLength(OptText(std::string(40, 'x')), 30), 30u);
    // Six Cyrillic letters take twelve bytes in UTF-8; the answer counts the letters.
    EXPECT_EQ(tags::BoundedLength(OptText("Привет"), 30), 6u);
}

TEST(NewId3v1Tag, CutsToFieldWidthsWithoutSplittingCharacters)
{
    // Each letter takes two bytes, 80 in all. The comment must keep 30 letters, which is 60 bytes;
    // a cut at 30 bytes would leave 15.
    const std::string cyrillic40 = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "Ж";
        return s;
    }();
    auto tag =
        tags::NewId3v1Tag("artist", std::nullopt, std::string(40, 't'), "20011", cyrillic40, 17, 3);
    EXPECT_EQ(tag.artist, OptText("artist"));
    EXPECT_EQ(tag.album, std::nullopt);
    EXPECT_EQ(tag.title, OptText(std::string(30, 't')));
    EXPECT_EQ(tag.year, OptText("2001"));
    ASSERT_TRUE(tag.comment);
    EXPECT_EQ(text::Utf8Length(*tag.comment), 30u);
    EXPECT_TRUE(text::IsValidUtf8(*tag.comment));
    EXPECT_EQ(tag.genre, 17);
    EXPECT_EQ(tag.track, 3);

    auto empty = tags::NewId3v1Tag(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, tags::kNoGenre, 0);
    EXPECT_EQ(empty, tags::NewId3v1Tag());
}

} // namespace
