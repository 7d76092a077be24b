#include "text/codepage_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/codepage.h"

namespace {

using text::CodePage;

struct Case {
    std::vector<const char*> texts; // UTF-8, encoded in `page` for the test
    CodePage page;
    CodePage locale;
    CodePage expected;
    bool detected;
};

std::string Encoded(const char* utf8, CodePage page)
{
    EXPECT_TRUE(text::CodePageHolds(utf8, page)) << utf8;
    return text::EncodeCodePage(utf8, page);
}

// Each case's texts are one file's, decided together; the decision must
// read them back as they were written.
void Check(const Case& c)
{
    std::vector<std::string> bytes;
    for (const char* t : c.texts)
        bytes.push_back(Encoded(t, c.page));
    std::vector<std::string_view> views(bytes.begin(), bytes.end());
    const text::CodePageDecision d = text::DetectCodePage(views, c.locale);
    EXPECT_EQ(d.page, c.expected) << c.texts[0] << " under the locale's page "
                                  << text::CodePageName(c.locale) << ": got "
                                  << text::CodePageName(d.page);
    EXPECT_EQ(d.detected, c.detected) << c.texts[0];
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(text::DecodeCodePage(bytes[i], d.page), c.texts[i]) << c.texts[0];
}

constexpr CodePage k1250 = CodePage::Windows1250;
constexpr CodePage k1251 = CodePage::Windows1251;
constexpr CodePage k1252 = CodePage::Windows1252;
constexpr CodePage k1253 = CodePage::Windows1253;
constexpr CodePage k1254 = CodePage::Windows1254;

TEST(DetectCodePage, CyrillicTextsOnAWesternDesktop)
{
    const Case cases[] = {
        {{"Кино"}, k1251, k1252, k1251, true}, // a single word
        {{"ДДТ"}, k1251, k1252, k1251, true},  // three capitals
        {{"Ёлка"}, k1251, k1252, k1251, true},
        {{"Ты"}, k1251, k1252, k1251, true},
        {{"Земфира", "Хочешь?", "Прости меня моя любовь"}, k1251, k1252, k1251, true},
        {{"Гражданская оборона"}, k1251, k1252, k1251, true},
        {{"Би-2", "Полковнику никто не пишет"}, k1251, k1252, k1251, true},
        {{"Океан Ельзи", "Без бою"}, k1251, k1252, k1251, true},        // Ukrainian
        {{"Воплі Відоплясова", "Їхали козаки"}, k1251, k1252, k1251, true},
        {{"Лили Иванова", "Щурче"}, k1251, k1252, k1251, true},         // Bulgarian
        {{"DJ Смэш", "Moscow Never Sleeps"}, k1251, k1252, k1251, true}, // Latin words alongside
        // The same under a Russian locale: its own page, found on the evidence.
        {{"Кино"}, k1251, k1251, k1251, true},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(DetectCodePage, WesternNamesWithOneAccentedLetterStayWestern)
{
    const Case cases[] = {
        {{"Beyoncé"}, k1252, k1252, k1252, true},
        {{"Björk"}, k1252, k1252, k1252, true},
        {{"Motörhead", "Ace of Spades"}, k1252, k1252, k1252, true},
        {{"Sinéad O'Connor"}, k1252, k1252, k1252, true},
        {{"Café del Mar"}, k1252, k1252, k1252, true},
        {{"Die Ärzte"}, k1252, k1252, k1252, true},
        {{"Françoise Hardy"}, k1252, k1252, k1252, true},
        {{"Sigur Rós"}, k1252, k1252, k1252, true},
        // On a Russian desktop too: the evidence beats the locale.
        {{"Beyoncé"}, k1252, k1251, k1252, true},
        {{"Björk"}, k1252, k1251, k1252, true},
        {{"Mötley Crüe"}, k1252, k1251, k1252, true},
        {{"Édith Piaf", "Non, je ne regrette rien"}, k1252, k1251, k1252, true},
        // Typographic marks only windows-1252 has, not ISO-8859-1.
        {{"Don’t Stop – Live"}, k1252, k1252, k1252, true},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(DetectCodePage, OtherPages)
{
    const Case cases[] = {
        {{"Czesław Niemen", "Dziwny jest ten świat"}, k1250, k1252, k1250, true},
        {{"Łódź"}, k1250, k1252, k1250, true},
        {{"Dvořák", "Symfonie č. 9"}, k1250, k1252, k1250, true},
        {{"Μίκης Θεοδωράκης"}, k1253, k1252, k1253, true},
        {{"Barış Manço", "Dağlar dağlar"}, k1254, k1252, k1254, true},
        {{"Şımarık"}, k1254, k1252, k1254, true},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(DetectCodePage, NothingToDecideOrTooLittleKeepsTheLocalesPage)
{
    const Case cases[] = {
        // Pure ASCII reads alike everywhere.
        {{"Queen", "Bohemian Rhapsody"}, k1252, k1251, k1251, false},
        {{}, k1252, k1253, k1253, false},
        // A letter that windows-1250 and windows-1252 both hold at that
        // byte: the locale's page reads it right.
        {{"Café"}, k1252, k1250, k1250, true},
    };
    for (const Case& c : cases)
        Check(c);
    // One byte alone (é in windows-1252, й in windows-1251...) is no
    // evidence either way.
    const std::string_view lone[] = {"\xE9"};
    EXPECT_EQ(text::DetectCodePage(lone, k1251), (text::CodePageDecision{k1251, false}));
    EXPECT_EQ(text::DetectCodePage(lone, k1252), (text::CodePageDecision{k1252, false}));
}

// An ID3v1 field is often a cut copy of the file's Unicode title: whichever
// page reads it as the start of that title is its page, however short.
TEST(DetectCodePage, UnicodeTextsOfTheSameFileSettleItsPage)
{
    const std::string_view lone[] = {"\xE9"};
    const std::string_view titles[] = {"йогурт"};
    EXPECT_EQ(text::DetectCodePage(lone, k1252, titles), (text::CodePageDecision{k1251, true}));
    const std::string_view westernTitles[] = {"été"};
    EXPECT_EQ(text::DetectCodePage(lone, k1251, westernTitles),
              (text::CodePageDecision{k1252, true}));
    // A reference that no page matches changes nothing.
    const std::string cut = text::EncodeCodePage("Прости меня моя любо", k1251);
    const std::string_view field[] = {cut};
    const std::string_view unrelated[] = {"日本語"};
    EXPECT_EQ(text::DetectCodePage(field, k1252, unrelated).page, k1251);
    const std::string_view full[] = {"Прости меня моя любовь"};
    EXPECT_EQ(text::DetectCodePage(field, k1252, full), (text::CodePageDecision{k1251, true}));
}

} // namespace
