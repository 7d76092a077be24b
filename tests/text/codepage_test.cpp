#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using text::ByteOrder;
using text::CodePage;

std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(CodePage, NamesAreAcceptedInTheirCommonSpellings)
{
    struct Case {
        const char* name;
        std::optional<CodePage> expected;
    };
    const Case cases[] = {
        {"iso-8859-1", CodePage::Iso8859_1}, {"ISO8859-1", CodePage::Iso8859_1},
        {"latin1", CodePage::Iso8859_1},     {"windows-1250", CodePage::Windows1250},
        {"Windows-1251", CodePage::Windows1251}, {"cp1251", CodePage::Windows1251},
        {"CP-1258", CodePage::Windows1258},  {"win1253", CodePage::Windows1253},
        {"windows-1259", std::nullopt},      {"cp125", std::nullopt},
        {"utf-8", std::nullopt},             {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::CodePageFromName(c.name), c.expected) << c.name;
    EXPECT_EQ(text::CodePageName(CodePage::Windows1257), "windows-1257");
}

TEST(CodePage, LocaleGivesTheWindowsCodePageOfItsLanguage)
{
    struct Case {
        const char* locale;
        CodePage expected;
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", CodePage::Windows1251}, {"uk_UA", CodePage::Windows1251},
        {"pl_PL.UTF-8", CodePage::Windows1250}, {"el_GR.UTF-8", CodePage::Windows1253},
        {"tr_TR", CodePage::Windows1254},       {"he_IL", CodePage::Windows1255},
        {"ar_EG", CodePage::Windows1256},       {"lt_LT", CodePage::Windows1257},
        {"vi_VN", CodePage::Windows1258},       {"de_DE.UTF-8", CodePage::Windows1252},
        {"C", CodePage::Windows1252},           {"POSIX", CodePage::Windows1252},
        {"C.UTF-8", CodePage::Windows1252},     {"", CodePage::Windows1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::CodePageForLocale(c.locale), c.expected) << c.locale;
}

TEST(CodePage, DefaultTakesTheFirstSetLocaleVariable)
{
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
    ::setenv("LANG", "pl_PL.UTF-8", 1);
    EXPECT_EQ(text::DefaultTagCodePage(), CodePage::Windows1251);
    ::setenv("LC_ALL", "el_GR.UTF-8", 1);
    EXPECT_EQ(text::DefaultTagCodePage(), CodePage::Windows1253);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    EXPECT_EQ(text::DefaultTagCodePage(), CodePage::Windows1252);
}

TEST(CodePage, DecodeAndEncodeRoundTrip)
{
    struct Case {
        CodePage page;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {CodePage::Windows1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {CodePage::Windows1251, "\xA8\xB8\xB9", "Ёё№"},
        {CodePage::Windows1252, "caf\xE9 \x80", "café €"},
        {CodePage::Iso8859_1, "caf\xE9 \x80", "café \xC2\x80"},
        {CodePage::Windows1250, "\x8A\x9A\xB3", "Ššł"},
        {CodePage::Windows1253, "\xC1\xE1", "Αα"},
        // An undefined byte survives as the C1 control of the same value.
        {CodePage::Windows1252, "\x81", "\xC2\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::DecodeCodePage(c.bytes, c.page), c.utf8);
        EXPECT_EQ(text::EncodeCodePage(c.utf8, c.page), c.bytes);
    }
}

TEST(CodePage, EncodeMarksMissingCharactersAndNeverSplits)
{
    EXPECT_EQ(text::EncodeCodePage("Привет 日本", CodePage::Windows1252), "?????? ??");
    EXPECT_EQ(text::EncodeCodePage("a\xFF" "b", CodePage::Windows1252), "a?b");
    EXPECT_EQ(text::EncodeCodePageBounded("Ёжик", CodePage::Windows1251, 2), "\xA8\xE6");
}

TEST(CodePage, Utf16DecodesWithAndWithoutBom)
{
    struct Case {
        std::string bytes;
        ByteOrder order;
        std::string utf8;
        ByteOrder used;
    };
    const Case cases[] = {
        {std::string("\xFF\xFE" "A\0\x16\x04", 6), ByteOrder::BigEndian, "AЖ", ByteOrder::LittleEndian},
        {std::string("\xFE\xFF\0A\x04\x16", 6), ByteOrder::LittleEndian, "AЖ", ByteOrder::BigEndian},
        {std::string("\0A\x04\x16", 4), ByteOrder::BigEndian, "AЖ", ByteOrder::BigEndian},
        {std::string("A\0\x16\x04", 4), ByteOrder::LittleEndian, "AЖ", ByteOrder::LittleEndian},
        // A surrogate pair, then a lone high surrogate and an odd last byte.
        {std::string("\x3D\xD8\x00\xDE\x3D\xD8X", 7), ByteOrder::LittleEndian, "😀\xEF\xBF\xBD", ByteOrder::LittleEndian},
    };
    for (const auto& c : cases) {
        ByteOrder used;
        auto bytes = B(c.bytes);
        EXPECT_EQ(text::DecodeUtf16(bytes, c.order, used), c.utf8);
        EXPECT_EQ(used, c.used);
    }
    EXPECT_EQ(text::EncodeUtf16("AЖ😀", ByteOrder::LittleEndian, text::Bom::Yes),
              std::string("\xFF\xFE" "A\0\x16\x04\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(text::EncodeUtf16("A", ByteOrder::BigEndian, text::Bom::No), std::string("\0A", 2));
}

TEST(CodePage, Utf8HelpersCountCharactersAndKeepThemWhole)
{
    EXPECT_EQ(text::Utf8Length("Жук"), 3u);
    EXPECT_EQ(text::Utf8Prefix("Жук", 2), "Жу");
    EXPECT_EQ(text::Utf8PrefixBytes("Жук", 3), "Ж");
    EXPECT_EQ(text::Utf8PrefixBytes("Жук", 4), "Жу");
    EXPECT_TRUE(text::IsValidUtf8("Жук \xEF\xBF\xBD"));
    EXPECT_FALSE(text::IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(text::IsValidUtf8("\xD0"));
    EXPECT_EQ(text::ToValidUtf8("a\xD0" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::JoinValues(std::string("Rock\0Pop", 8)), "Rock; Pop");
}

} // namespace
