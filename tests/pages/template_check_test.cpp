/*
 * Runs tables of sample texts through two helpers and compares each result with the expected one.
 * The first helper lists the pieces of a template that look like placeholders but are not among %1
 * to %6; the second tells whether a name ends in .mp3, in any letter case.
 */
#include "pages/common/template_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UnknownPlaceholders, FindsWhatLooksLikeAPlaceholderButIsNone)
{
    struct Case {
        const char* templ;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"%1 - %3.mp3", {}},
        {"%4. %3 (%5) [%6] %2.mp3", {}},
        {"100% Hits - %3.mp3", {}},          // '%' before a space is text
        {"%%1.mp3", {}},                     // a '%' before a placeholder
        {"%1 - %7.mp3", {"%7"}},
        {"%0%8%9.mp3", {"%0", "%8", "%9"}},
        {"%7 %7.mp3", {"%7"}},               // each once
        {"%{artist} - %{title}.mp3", {"%{artist}", "%{title}"}},
        {"$artist - $title.mp3", {"$artist", "$title"}},
        {"${artist}.mp3", {"${artist}"}},
        {"%artist% - %title%.mp3", {"%artist%", "%title%"}},
        {"%a%3.mp3", {"%a"}},                // the '%' of "%3" is not part of it
        {"\\%1\\%album", {"%album"}},
        {"$5 - %3.mp3", {}},                 // "$5" is a price, not a word
        {"%{open", {}},                      // no closing brace: text
    };
    // Comparing as vectors checks order and count too: "%0%8%9.mp3" must give %0, %8, %9 in that
    // order, and a second %7 from "%7 %7.mp3" would fail.
    for (const auto& c : cases) {
        const auto found = pages::UnknownPlaceholders(c.templ);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.expected) << c.templ;
    }
}

TEST(HasMp3Ending, AsTheScanMatchesFiles)
{
    struct Case {
        const char* name;
        bool expected;
    };
    // The last four characters decide: "a.mp3 " ends in "mp3 " and "amp3" lacks the dot, so both
    // are refused, while ".mp3" passes with nothing before its dot.
    const Case cases[] = {
        {"a.mp3", true}, {"a.MP3", true}, {"a.Mp3", true}, {".mp3", true},
        {"a.mp", false}, {"a mp3", false}, {"a.mp3 ", false}, {"", false}, {"amp3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::HasMp3Ending(c.name), c.expected) << c.name;
}

} // namespace
