#include "tags/genres.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Genres, TableHoldsTheNamesAtTheirNumbers)
{
    ASSERT_EQ(tags::GenreNames().size(), 148u);
    struct Case {
        int number;
        const char* name;
    };
    // The names most easily mistyped, and both ends of the table.
    const Case cases[] = {
        {0, "Blues"},
        {7, "Hip-Hop"},
        {14, "R&B"},
        {29, "Jazz+Funk"},
        {40, "Alt. Rock"},
        {60, "Top 40"},
        {62, "Pop/Funk"},
        {78, "Rock & Roll"},
        {81, "Folk/Rock"},
        {85, "Bebob"},
        {90, "Avantgarde"},
        {123, "A Cappella"},
        {127, "Drum & Bass"},
        {132, "BritPop"},
        {133, "Negerpunk"},
        {134, "Polsk Punk"},
        {136, "Christian Gangsta Rap"},
        {140, "Contemporary Christian"},
        {146, "JPop"},
        {147, "Synthpop"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::GenreName(c.number), std::optional<std::string_view>(c.name)) << c.number;
    std::set<std::string_view> unique(tags::GenreNames().begin(), tags::GenreNames().end());
    EXPECT_EQ(unique.size(), 148u) << "a name appears twice";
}

TEST(Genres, NumbersWithoutANameAndLookupByName)
{
    for (int n : {-1, 148, 200, 254, 255})
        EXPECT_EQ(tags::GenreName(n), std::nullopt) << n;
    struct Case {
        const char* name;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"Blues", 0},
        {"blues", 0},
        {"ROCK & ROLL", 78},
        {"synthpop", 147},
        {"Rock ", std::nullopt},
        {"", std::nullopt},
        {"Unknown", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags::GenreNumber(c.name), c.expected) << c.name;
    for (std::int32_t n = 0; n < tags::kGenreCount; ++n)
        EXPECT_EQ(tags::GenreNumber(*tags::GenreName(n)), n);
}

} // namespace
