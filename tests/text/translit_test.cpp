#include "text/translit.h"

#include <gtest/gtest.h>

#include <string>

#include "text/codepage.h"

namespace {

struct Case {
    const char* input;
    const char* expected;
};

void CheckCases(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(text::TransliterateName(c->input), c->expected) << "input: " << c->input;
}

TEST(Transliterate, TextsWithoutCyrillicLettersAreUnchanged)
{
    const Case cases[] = {
        {"", ""},
        {"Queen - Bohemian Rhapsody.mp3", "Queen - Bohemian Rhapsody.mp3"},
        {"№5 ¤ § «» – €", "№5 ¤ § «» – €"}, // 1251's other upper-half characters
        {"Ѐ ѐ Ђ ђ Ѕ ѕ", "Ѐ ѐ Ђ ђ Ѕ ѕ"},     // Cyrillic letters of other languages
        {"日本語", "日本語"},
    };
    CheckCases(std::begin(cases), std::end(cases));
}

TEST(Transliterate, CapitalRuleLooksAtTheNextInputCharacter)
{
    const Case cases[] = {
        {"Жук", "Zhuk"},     {"ЖУК", "ZHUK"},    {"Ж", "Zh"},   {"Ж ", "Zh "},     {"Ж1", "Zh1"},
        {"Ж-Ж", "Zh-Zh"},    {"ЖЁ", "ZhE"}, // Ё is not a capital for the rule
        {"ЖA", "ZHA"},                      // Latin capital A
        {"Жa", "Zha"},                      // Latin small a
        {"ЖЪ", "ZHЪ"},                      // Ъ is a capital of the range and is itself kept
        {"ЩУКА", "TSHUKA"},  {"Щука", "Tshuka"}, {"ХZ", "KHZ"}, {"ЦЧШ", "TSCHSh"}, {"ЮЯ", "YUYa"},
        {"ЯЮ", "YAYu"},      {"ЯZ", "YAZ"},      {"Я[", "Ya["}, // '[' follows 'Z' but is no capital
        {"Я@", "Ya@"},                                          // '@' precedes 'A'
        {"Ж\xFF", "Zh\xFF"}, // a malformed byte after it is no capital
    };
    CheckCases(std::begin(cases), std::end(cases));
}

TEST(Transliterate, UkrainianAndBelarusianLetters)
{
    const Case cases[] = {
        {"Київ", "Kiyiv"},         {"Їжак", "Yizhak"},   {"ЇЖАК", "YIZHAK"},
        {"Євген", "Yevgen"},       {"ЄВГЕН", "YEVGEN"},  {"Ґанок", "Ganok"},
        {"Іван", "Ivan"},          {"Ўсход", "Uskhod"},  {"праўда", "prauda"},
        {"Її", "Yiyi"},            {"ЇЇ", "YIYi"},       {"ЇA", "YIA"}, // a Latin capital
        {"ЖІ", "ZHI"},             // І counts as a capital for the rule
        {"Жі", "Zhi"},
        {"Воплі Відоплясова - Україна", "Vopli Vidoplyasova - Ukrayina"},
        {"Ляпис Трубецкой - Капітал", "Lyapis Trubetskoy - Kapital"},
    };
    CheckCases(std::begin(cases), std::end(cases));
}

TEST(Transliterate, HardSignKeptSoftSignBecomesApostrophe)
{
    const Case cases[] = {
        {"Объект", "Obъekt"}, {"Съешь", "Sъesh'"}, {"ОБЪЕКТ", "OBЪEKT"}, {"ПОДЪЁМ", "PODЪEM"},
        {"Ь", "'"},           {"Ёлка", "Elka"},    {"ёж", "ezh"},
    };
    CheckCases(std::begin(cases), std::end(cases));
}

TEST(Transliterate, WholeAlphabet)
{
    const Case cases[] = {
        {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "ABVGDEEZHZIYKLMNOPRSTUFKHTSCHSHTSHЪI'EYUYa"},
        {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "abvgdeezhziyklmnoprstufkhtschshtshъi'eyuya"},
        {"Ы И Э Е Ё", "I I E E E"},
    };
    CheckCases(std::begin(cases), std::end(cases));
}

TEST(Transliterate, MalformedBytesPassUnchanged)
{
    // Windows-1251 bytes that were never decoded: not UTF-8, kept byte for byte.
    const std::string raw = "\xC6\xF3\xEA \xC0";
    EXPECT_EQ(text::TransliterateName(raw), raw);
    // A truncated two-byte letter at the end.
    EXPECT_EQ(text::TransliterateName("Ж\xD0"), "Zh\xD0");
}

TEST(Transliterate, RunOfShchaGrowsToThreeLettersEach)
{
    for (std::size_t n : {1u, 2u, 3u, 10u, 1000u, 20000u}) {
        std::string in;
        for (std::size_t i = 0; i < n; ++i)
            in += "Щ";
        const std::string out = text::TransliterateName(in);
        ASSERT_EQ(out.size(), 3 * n) << n;
        // Every Щ but the last is followed by a capital.
        std::string expected;
        for (std::size_t i = 0; i + 1 < n; ++i)
            expected += "TSH";
        expected += "Tsh";
        EXPECT_EQ(out, expected) << n;
    }
}

// Every character of Windows-1251 either becomes plain ASCII (the 66 Russian
// letters but Ъ and ъ, and the ten Ukrainian and Belarusian ones) or passes
// unchanged; a table mapped to the wrong code points fails here.
TEST(Transliterate, EveryWindows1251CharacterIsMappedOrKept)
{
    int mapped = 0;
    for (int b = 1; b < 256; ++b) {
        const std::string in =
            text::DecodeCodePage(std::string(1, static_cast<char>(b)), text::CodePage::Windows1251);
        const std::string out = text::TransliterateName(in);
        const bool ukrainian = b == 0xA1 || b == 0xA2 || b == 0xA5 || b == 0xAA || b == 0xAF ||
                               b == 0xB2 || b == 0xB3 || b == 0xB4 || b == 0xBA || b == 0xBF;
        const bool tableLetter =
            (b >= 0xC0 && b != 0xDA && b != 0xFA) || b == 0xA8 || b == 0xB8 || ukrainian;
        if (tableLetter) {
            EXPECT_TRUE(text::IsAscii(out) && !out.empty()) << "byte " << b;
            EXPECT_LE(out.size(), 3u) << "byte " << b;
            ++mapped;
        } else {
            EXPECT_EQ(out, in) << "byte " << b;
        }
    }
    EXPECT_EQ(mapped, 74);
}

} // namespace
