/*
 * Translates between genre numbers and names through one constant table in which a name's position
 * is its number. One direction is a checked index, the other a linear search that ignores ASCII
 * case. Inserting or moving a name would change what numbers already stored in files mean. The
 * views handed out point at static data and stay valid for the whole run.
 */
#include "tags/genres.h"

#include <array>

namespace tags {

namespace {

// clang-format off
constexpr std::array<std::string_view, kGenreCount> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta Rap", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing", "Fast-Fusion",
    "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",
    "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};
// clang-format on

char FoldAscii(char c)
{
    // Folds A to Z only and does not depend on the locale; other bytes, including those of UTF-8
    // sequences, pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Equal lengths are required first, which also keeps b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::span<const std::string_view> GenreNames()
{
    return kGenreNames;
}

std::optional<std::string_view> GenreName(std::int32_t number)
{
    // The sign is tested before the cast, since -1 would become a huge index. 147 gives the last
    // name, while 148 and 255 give nullopt.
    if (number < 0 || number >= kGenreCount)
        return std::nullopt;
    return kGenreNames[static_cast<std::size_t>(number)];
}

std::optional<std::int32_t> GenreNumber(std::string_view name)
{
    // Whole names are compared: "ROCK" passes over "Classic Rock" at 1, whose length differs, and
    // returns 17.
    for (std::size_t i = 0; i < kGenreNames.size(); ++i) {
        if (EqualNoCase(kGenreNames[i], name))
            return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

} // namespace tags
