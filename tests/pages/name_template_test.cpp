/*
 * Expands file name templates against hand-built ID3v1 and ID3v2 tags and compares the resulting
 * text with the expected one. Small builder functions make the tags, so a row of the main table
 * spells out just the fields it depends on, and one loop runs the rows. The clock is passed in
 * through the options where the year matters, so those results do not change with the day of the
 * run. Separate tests cover the array of field values, the genre length limit, the value filter
 * and the fallback year on its own.
 */
#include "pages/common/name_template.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "text/path_guard.h"

namespace {

using namespace std::chrono;
using tags::Id3v1Tag;
using tags::Id3v2Tag;

// Midnight UTC at the start of the day; callers add hours, minutes and seconds to reach later
// moments of it.
system_clock::time_point At(year_month_day d)
{
    return sys_days{d};
}

// Fixed "now" for every case: the missing year becomes "200x".
const system_clock::time_point kIn2001 = At(2001y / June / 15);

// Rows are filled by position, so the order of the members is part of the table's format.
struct Case {
    const char* what;
    std::string templ;
    Id3v1Tag v1;
    Id3v2Tag v2;
    std::string expected;
};

// Sets the listed text fields through pointers to members and leaves the rest as NewId3v2Tag made
// them. A field listed with "" is present but empty, which differs from one not listed: an empty
// TPE1 gives "", a missing one falls back to ID3v1 or "Unknown Artist".
Id3v2Tag V2(std::vector<std::pair<tags::OptText Id3v2Tag::*, std::string>> texts)
{
    Id3v2Tag t = tags::NewId3v2Tag();
    t.version = 3;
    for (auto& [member, value] : texts)
        t.*member = value;
    return t;
}

// Presence and year are set separately, so a date frame can be present with year 0. That case must
// give "200x" even when the ID3v1 tag holds 1980.
Id3v2Tag WithYear(Id3v2Tag t, int year)
{
    t.TDRC.present = 1;
    t.TDRC.year = year;
    return t;
}

// The defaults stand for "not given": track 0 expands to "xx" and genre 255 to "Unknown". Genre 0
// could not serve for this, being Blues.
Id3v1Tag V1(tags::OptText artist, tags::OptText title, int track = 0, int genre = 255,
            tags::OptText year = std::nullopt)
{
    Id3v1Tag t = tags::NewId3v1Tag();
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.track = track;
    t.genre = genre;
    t.year = std::move(year);
    return t;
}

const Id3v1Tag kNoV1 = tags::NewId3v1Tag();
const Id3v2Tag kNoV2 = tags::NewId3v2Tag();

TEST(ExpandTemplate, FieldsFallbacksAndPlaceholders)
{
    using T = Id3v2Tag;
    // Placeholders are replaced one after another in number order, each through the whole text so
    // far. With the artist "Best %3", "%1 - %3.mp3" first becomes "Best %3 - %3.mp3", then "Best
    // Song - Song.mp3"; a title holding "%1" keeps it, since that pass is over. The joined-values
    // row gives its string a length of 3, because the text would otherwise end at the embedded
    // zero byte.
    const std::vector<Case> cases = {
        {"artist and title from ID3v2", "%1 - %3.mp3", kNoV1,
         V2({{&T::TPE1, "Artist"}, {&T::TIT2, "Song"}}), "Artist - Song.mp3"},
        {"ID3v1 artist, no title anywhere", "%1 - %3.mp3", V1("A", std::nullopt), kNoV2,
         "A - Unknown Title.mp3"},
        {"ID3v2 wins over ID3v1", "%1", V1("Old", "x"), V2({{&T::TPE1, "New"}}), "New"},
        {"nothing at all", "%1|%2|%3|%4|%6", kNoV1, kNoV2,
         "Unknown Artist||Unknown Title|xx|Unknown"},
        {"a present empty text is not replaced by a fallback", "[%1][%2]", V1("A", std::nullopt),
         V2({{&T::TPE1, ""}, {&T::TALB, ""}}), "[][]"},
        {"ID3v1 album when no TALB", "%2",
         [] {
             // V1 has no album parameter, so the album is set afterwards, inside a lambda that
             // keeps the row a single expression.
             auto t = V1(std::nullopt, std::nullopt);
             t.album = "Alb";
             return t;
         }(),
         kNoV2, "Alb"},
        {"several values are joined", "%1", kNoV1, V2({{&T::TPE1, std::string("A\0B", 3)}}),
         "A; B"},

        // Track runs.
        {"track with total", "%4. %3.mp3", kNoV1, V2({{&T::TRCK, "5/10"}, {&T::TIT2, "Title"}}),
         "5. Title.mp3"},
        {"track zeros kept", "%4. %3.mp3", kNoV1, V2({{&T::TRCK, "05"}, {&T::TIT2, "Title"}}),
         "05. Title.mp3"},
        {"no track anywhere", "%4. %3.mp3", V1(std::nullopt, "Title", 0), kNoV2, "xx. Title.mp3"},
        {"ID3v1 track", "%4", V1(std::nullopt, std::nullopt, 7), kNoV2, "7"},
        {"digits after a word", "%4", kNoV1, V2({{&T::TRCK, "Track 07"}}), "07"},
        {"colon belongs to the run", "%4", kNoV1, V2({{&T::TRCK, "1:2"}}), "1:2"},
        {"TRCK without digits hides the ID3v1 track", "%4", V1(std::nullopt, std::nullopt, 3),
         V2({{&T::TRCK, "abc"}}), "xx"},
        {"empty TRCK", "%4", kNoV1, V2({{&T::TRCK, ""}}), "xx"},

        // Years, with "now" in 2001.
        {"recording time", "%5", kNoV1, WithYear(V2({}), 1999), "1999"},
        {"ID3v1 year as stored", "%5", V1(std::nullopt, std::nullopt, 0, 255, "1999abc"), kNoV2,
         "1999abc"},
        {"ID3v1 year zero", "%5", V1(std::nullopt, std::nullopt, 0, 255, "0"), kNoV2, "200x"},
        {"ID3v1 year not a number", "%5", V1(std::nullopt, std::nullopt, 0, 255, "abcd"), kNoV2,
         "200x"},
        {"no year anywhere", "%5", kNoV1, kNoV2, "200x"},
        {"a date frame alone marks year 0", "%5", V1(std::nullopt, std::nullopt, 0, 255, "1980"),
         WithYear(V2({}), 0), "200x"},
        {"TDRC wins over the ID3v1 year", "%5", V1(std::nullopt, std::nullopt, 0, 255, "1980"),
         WithYear(V2({}), 1975), "1975"},

        // Genres.
        {"genre number in parentheses", "%6", kNoV1, V2({{&T::TCON, "(17)"}}), "Rock"},
        {"bare genre number", "%6", kNoV1, V2({{&T::TCON, "17"}}), "Rock"},
        {"genre text", "%6", kNoV1, V2({{&T::TCON, "Rock"}}), "Rock"},
        {"free genre text", "%6", kNoV1, V2({{&T::TCON, "Post-Whatever"}}), "Post-Whatever"},
        {"a number without a name keeps the text", "%6", kNoV1, V2({{&T::TCON, "(200)"}}), "(200)"},
        {"genre 0 is Blues", "%6", kNoV1, V2({{&T::TCON, "(0)"}}), "Blues"},
        {"empty genre text", "%6", kNoV1, V2({{&T::TCON, ""}}), "Unknown"},
        {"ID3v1 genre", "%6", V1(std::nullopt, std::nullopt, 0, 17), kNoV2, "Rock"},
        {"ID3v1 genre none", "%6", V1(std::nullopt, std::nullopt, 0, 255), kNoV2, "Unknown"},
        {"ID3v1 genre outside the table", "%6", V1(std::nullopt, std::nullopt, 0, 200), kNoV2,
         "Unknown"},
        {"TCON wins over the ID3v1 genre", "%6", V1(std::nullopt, std::nullopt, 0, 17),
         V2({{&T::TCON, "Jazz"}}), "Jazz"},

        // How replacement works.
        {"every occurrence", "%1%1", kNoV1, V2({{&T::TPE1, "A"}}), "AA"},
        {"a later placeholder inside a value is replaced", "%1 - %3.mp3", kNoV1,
         V2({{&T::TPE1, "Best %3"}, {&T::TIT2, "Song"}}), "Best Song - Song.mp3"},
        {"an earlier placeholder inside a value stays", "%1 - %3.mp3", kNoV1,
         V2({{&T::TPE1, "A"}, {&T::TIT2, "%1 again"}}), "A - %1 again.mp3"},
        {"template expanding to nothing", "%2", kNoV1, V2({{&T::TPE1, "A"}}), ""},
        {"no placeholders", "plain.mp3", kNoV1, V2({{&T::TPE1, "A"}}), "plain.mp3"},
        {"backslash stays until cleaning", "%1\\%3.mp3", kNoV1,
         V2({{&T::TPE1, "Artist"}, {&T::TIT2, "Song"}}), "Artist\\Song.mp3"},
        {"percent with other digits stays", "%0 %7 %%1", kNoV1, V2({{&T::TPE1, "A"}}), "%0 %7 %A"},
    };
    pages::TemplateOptions options;
    options.now = kIn2001;
    // A failed EXPECT does not stop the loop, so one run reports each wrong row by its
    // description.
    for (const auto& c : cases)
        EXPECT_EQ(pages::ExpandTemplate(c.templ, c.v1, c.v2, options).text, c.expected) << c.what;
}

TEST(ExpandTemplate, GivesTheSixValuesInPlaceholderOrder)
{
    using T = Id3v2Tag;
    // TALB is left out on purpose: a missing album gives an empty value, with no "Unknown" text in
    // its place.
    Id3v2Tag v2 = WithYear(
        V2({{&T::TPE1, "Art"}, {&T::TIT2, "Tit"}, {&T::TRCK, "3/9"}, {&T::TCON, "(17)"}}), 1990);
    pages::TemplateOptions options;
    options.now = kIn2001;
    auto e = pages::ExpandTemplate("%3", kNoV1, v2, options);
    EXPECT_EQ(e.text, "Tit");
    // The value of %n sits at index n - 1. The track is already reduced from "3/9" to "3" and the
    // genre resolved from "(17)" to "Rock".
    const std::array<std::string, 6> expected{"Art", "", "Tit", "3", "1990", "Rock"};
    EXPECT_EQ(e.values, expected);
    EXPECT_EQ(e.value(pages::TemplateField::Genre), "Rock");
    // Values do not depend on the template using them.
    EXPECT_EQ(pages::TemplateValues(kNoV1, v2, options), expected);
}

TEST(ExpandTemplate, GenreTextIsCutTo120Characters)
{
    // 130 two-byte letters: the cut counts characters and splits none.
    std::string genre;
    for (int i = 0; i < 130; ++i)
        genre += "\xC3\xA9"; // é
    Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TCON = genre;
    auto e = pages::ExpandTemplate("%6", kNoV1, v2);
    // 120 letters of two bytes make 240 bytes of the 260. A cut counted in bytes would leave just
    // 60 letters.
    EXPECT_EQ(e.text, genre.substr(0, 240));
}

TEST(ExpandTemplate, ValueFilterAppliesBeforeSubstitution)
{
    // A directory template passes the separator filter: a value can never
    // add a directory level, while the template's own separators stay.
    Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.TPE1 = "AC/DC";
    v2.TALB = "..\\..\\etc";
    pages::TemplateOptions options;
    // Were the filter run on the finished text, it would replace the template's own backslashes
    // too. Run on each value, it turns "..\..\etc" into ".. .. etc", and the two levels of the
    // template remain.
    options.valueFilter = [](std::string_view v) { return text::ReplaceSeparators(v); };
    auto e = pages::ExpandTemplate("\\%1\\%2", kNoV1, v2, options);
    EXPECT_EQ(e.text, "\\AC DC\\.. .. etc");
    // The returned values are the filtered ones, the same as those put into the text.
    EXPECT_EQ(e.value(pages::TemplateField::Artist), "AC DC");
}

TEST(YearFallback, LastDigitBecomesX)
{
    struct YearCase {
        system_clock::time_point now;
        const char* expected;
    };
    // The boundary rows pin the year to UTC: a zone ahead of it would read the 1999 row as 2000
    // and give "200x", and a zone behind it would read the 2010 row as 2009, also "200x".
    const YearCase cases[] = {
        {At(2001y / January / 1), "200x"},
        {At(2026y / December / 31) + hours(23) + minutes(59), "202x"},
        {At(1999y / December / 31) + hours(23) + minutes(59) + seconds(59), "199x"},
        {At(2010y / January / 1), "201x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::YearFallback(c.now), c.expected);
}

} // namespace
