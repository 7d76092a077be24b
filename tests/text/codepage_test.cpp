/*
 * Feeds the text library fixed strings and compares its results byte for byte, covering code page
 * names and locale defaults, single-byte and UTF-16 conversion, UTF-8 helpers, and the choice of a
 * page under Automatic. Most tests run a local table of cases through one loop, and the failure
 * message often names the row. The tests share no fixture, but one of them changes the process's
 * locale variables. Expected bytes are written as escapes, and literals holding zero bytes carry
 * an explicit length.
 */
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using text::ByteOrder;
using text::CodePage;

// Copies by the view's length, so zero bytes inside UTF-16 data survive the trip to the unsigned
// bytes that DecodeUtf16 is given.
std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(CodePage, NamesAreAcceptedInTheirCommonSpellings)
{
    struct Case {
        const char* name;
        std::optional<CodePage> expected;
    };
    // Case, hyphens and the prefix may vary, but the number must be one of the known pages: 1259
    // lies just past the last, and "cp125" is a digit short.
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
    // The language decides, with or without a country's ".UTF-8" suffix. Locales that name no
    // language, the empty one included, fall back to windows-1252.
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
    // An empty LC_ALL counts as unset, so LC_CTYPE decides and LANG is not reached.
    EXPECT_EQ(text::DefaultTagCodePage(), CodePage::Windows1251);
    ::setenv("LC_ALL", "el_GR.UTF-8", 1);
    // The answer changes within one process, so the environment has to be read on each call and
    // not cached.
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
    // Each row must hold in both directions. Byte 0x80 tells the two Western pages apart: it is
    // the euro sign in windows-1252 but the control U+0080 in ISO-8859-1.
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
    // One question mark stands for each character, not each byte: six for the two-byte Cyrillic
    // letters, two for the three-byte Japanese ones.
    EXPECT_EQ(text::EncodeCodePage("Привет 日本", CodePage::Windows1252), "?????? ??");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(text::EncodeCodePage("a\xFF" "b", CodePage::Windows1252), "a?b");
    // The limit counts encoded bytes: two hold "Ёж", although those letters take four bytes in
    // UTF-8.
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
    // In the first two rows the byte order mark contradicts the order passed in and wins; without
    // a mark the passed order stands. In the last row D83D DE00 joins into one character, while
    // the lone D83D and the stray byte after it yield a single U+FFFD.
    const Case cases[] = {
        {std::string("\xFF\xFE" "A\0\x16\x04", 6), ByteOrder::BigEndian, "AЖ", ByteOrder::LittleEndian},
        {std::string("\xFE\xFF\0A\x04\x16", 6), ByteOrder::LittleEndian, "AЖ", ByteOrder::BigEndian},
        {std::string("\0A\x04\x16", 4), ByteOrder::BigEndian, "AЖ", ByteOrder::BigEndian},
        {std::string("A\0\x16\x04", 4), ByteOrder::LittleEndian, "AЖ", ByteOrder::LittleEndian},
        // A surrogate pair, then a lone high surrogate and an odd last byte.
        {std::string("\x3D\xD8\x00\xDE\x3D\xD8X", 7), ByteOrder::LittleEndian, "😀\xEF\xBF\xBD", ByteOrder::LittleEndian},
    };
    for (const auto& c : cases) {
        // Filled in by the call, so it is compared only after decoding.
        ByteOrder used;
        auto bytes = B(c.bytes);
        EXPECT_EQ(text::DecodeUtf16(bytes, c.order, used), c.utf8);
        EXPECT_EQ(used, c.used);
    }
    // Ten bytes: two for the mark, two each for the letters and four for the surrogate pair.
    EXPECT_EQ(text::EncodeUtf16("AЖ😀", ByteOrder::LittleEndian, text::Bom::Yes),
              std::string("\xFF\xFE" "A\0\x16\x04\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(text::EncodeUtf16("A", ByteOrder::BigEndian, text::Bom::No), std::string("\0A", 2));
}

TEST(CodePage, Utf8HelpersCountCharactersAndKeepThemWhole)
{
    EXPECT_EQ(text::Utf8Length("Жук"), 3u);
    EXPECT_EQ(text::Utf8Prefix("Жук", 2), "Жу");
    // Three bytes would cut "у" in half, so the prefix stops after "Ж"; the fourth byte completes
    // it.
    EXPECT_EQ(text::Utf8PrefixBytes("Жук", 3), "Ж");
    EXPECT_EQ(text::Utf8PrefixBytes("Жук", 4), "Жу");
    EXPECT_TRUE(text::IsValidUtf8("Жук \xEF\xBF\xBD"));
    // An overlong form of "/", which UTF-8 forbids even though its bit layout looks well formed.
    EXPECT_FALSE(text::IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(text::IsValidUtf8("\xD0"));
    // Only the lead byte is replaced; "b" is no continuation byte and is kept.
    EXPECT_EQ(text::ToValidUtf8("a\xD0" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::JoinValues(std::string("Rock\0Pop", 8)), "Rock; Pop");
}

TEST(CodePage, TagCodePageNames)
{
    using text::TagCodePage;
    EXPECT_EQ(text::TagCodePageFromName("auto", CodePage::Windows1251),
              TagCodePage::Automatic(CodePage::Windows1251));
    // The second argument is the locale's page, which Automatic carries along and which takes part
    // in comparison.
    EXPECT_EQ(text::TagCodePageFromName("Auto", CodePage::Windows1252),
              TagCodePage::Automatic(CodePage::Windows1252));
    EXPECT_EQ(text::TagCodePageFromName("cp1251", CodePage::Windows1252),
              TagCodePage(CodePage::Windows1251));
    EXPECT_EQ(text::TagCodePageFromName("automatic", CodePage::Windows1252), std::nullopt);
    EXPECT_EQ(text::TagCodePageFromName("", CodePage::Windows1252), std::nullopt);
    // The carried page is not part of the name, so reading "auto" back needs the locale's page
    // again.
    EXPECT_EQ(text::TagCodePageName(TagCodePage::Automatic(CodePage::Windows1251)), "auto");
    EXPECT_EQ(text::TagCodePageName(CodePage::Windows1253), "windows-1253");
    // A named page is not Automatic, even when it is the locale's.
    EXPECT_NE(TagCodePage(CodePage::Windows1251), TagCodePage::Automatic(CodePage::Windows1251));
}

// The first reading under Automatic keeps each 8-bit byte recoverable, and
// apart from anything a Unicode frame can hold.
TEST(CodePage, UndecidedReadingKeepsEveryByte)
{
    std::string all;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
    // loop.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string read = text::DecodeCodePage(all, CodePage::Undecided);
    EXPECT_TRUE(text::HasUndecidedBytes(read));
    // ASCII bytes come back too, in their places among the marked ones.
    EXPECT_EQ(text::UndecidedBytes(read), all);
    EXPECT_FALSE(text::HasUndecidedBytes("plain ASCII"));
    // Text from UTF-16 and UTF-8 frames is made valid UTF-8, in which no
    // lone surrogate (the marks) can stand.
    EXPECT_FALSE(text::HasUndecidedBytes(text::ToValidUtf8("\xED\xB2\x80")));
    EXPECT_FALSE(text::HasUndecidedBytes("Кино \xEF\xBF\xBD"));
    // Nothing is ever written in it.
    EXPECT_EQ(text::EncodeCodePage("Кино", CodePage::Undecided), "????");
}

TEST(CodePage, WritingUnderAutomaticPicksOnePageThatHoldsEveryText)
{
    using text::TagCodePage;
    struct Case {
        std::vector<std::string_view> texts;
        TagCodePage choice;
        CodePage expected;
    };
    const TagCodePage western = TagCodePage::Automatic(CodePage::Windows1252);
    const TagCodePage russian = TagCodePage::Automatic(CodePage::Windows1251);
    // Plain ASCII fits every page, so the locale's is kept. Windows-1250 also holds "ö" and "ó",
    // yet "Björk" gives windows-1252, so the order of preference matters. For "Кино" with "Björk",
    // windows-1251 lacks one character and windows-1252 four.
    const Case cases[] = {
        {{"Queen", "Innuendo"}, western, CodePage::Windows1252},
        {{"Queen", "Innuendo"}, russian, CodePage::Windows1251},
        {{"Кино", "Группа крови"}, western, CodePage::Windows1251},
        {{"Björk", "Jóga"}, russian, CodePage::Windows1252},
        {{"Czesław Niemen"}, western, CodePage::Windows1250},
        {{"Μίκης Θεοδωράκης"}, russian, CodePage::Windows1253},
        {{"Barış Manço"}, western, CodePage::Windows1254},
        // The locale's page first when it holds it all.
        {{"Café"}, TagCodePage::Automatic(CodePage::Windows1250), CodePage::Windows1250},
        // Texts that no page holds together: the one that lacks the fewest.
        {{"Кино", "Björk"}, western, CodePage::Windows1251}, // lacks ö only
        {{"日本"}, russian, CodePage::Windows1251},        // none holds any: the locale's
        // A named page is that page, whatever it lacks.
        {{"Кино"}, TagCodePage(CodePage::Windows1252), CodePage::Windows1252},
    };
    // The message reads the first text, so each row needs at least one.
    for (const auto& c : cases)
        EXPECT_EQ(text::ChooseCodePageFor(c.texts, c.choice), c.expected) << c.texts[0];
    EXPECT_EQ(text::CountLacking("Кино Björk", CodePage::Windows1251), 1u);
    EXPECT_EQ(text::CountLacking("a\xFF" "b", CodePage::Windows1252), 1u); // a malformed byte
    // U+FFFD is valid UTF-8 but has no place in windows-1252, so repaired text does not count as
    // held.
    EXPECT_TRUE(text::CodePageHolds("\xEF\xBF\xBD", CodePage::Windows1252) == false);
}

} // namespace
