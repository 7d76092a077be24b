#include "pages/common/name_template.h"

#include <cstdint>

#include "tags/genres.h"
#include "tags/tag_convert.h"
#include "tags/tag_text.h"
#include "text/codepage.h"
#include "text/name_clean.h"

namespace pages {

namespace {

// A genre text taken from a tag is cut to this many characters.
constexpr std::size_t kGenreTextChars = 120;

std::string Artist(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2)
{
    if (v2.TPE1)
        return text::JoinValues(*v2.TPE1);
    if (v1.artist)
        return *v1.artist;
    return std::string(kUnknownArtist);
}

std::string Album(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2)
{
    if (v2.TALB)
        return text::JoinValues(*v2.TALB);
    if (v1.album)
        return *v1.album;
    return {};
}

std::string Title(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2)
{
    if (v2.TIT2)
        return text::JoinValues(*v2.TIT2);
    if (v1.title)
        return *v1.title;
    return std::string(kUnknownTitle);
}

bool IsTrackChar(char c)
{
    return c >= '0' && c <= ':';
}

// The first run of digits (and ':') in TRCK: "3/12" gives "3", "Track 07"
// gives "07". The ID3v1 track counts only when there is no TRCK at all.
std::string Track(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2)
{
    std::string value;
    if (v2.TRCK) {
        const std::string trck = text::JoinValues(*v2.TRCK);
        std::size_t i = 0;
        while (i < trck.size() && !IsTrackChar(trck[i]))
            ++i;
        std::size_t end = i;
        while (end < trck.size() && IsTrackChar(trck[end]))
            ++end;
        value = trck.substr(i, end - i);
    } else if (v1.track != 0) {
        value = std::to_string(v1.track);
    }
    if (value.empty())
        value = kNoTrack;
    return value;
}

// The text as stored, not the number ("1999abc" stays); a value whose
// leading number is 0 (empty, "0", "abcd") gives the current year's decade.
std::string Year(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2,
                 std::chrono::system_clock::time_point now)
{
    std::string value;
    if (v2.TDRC.present)
        value = std::to_string(v2.TDRC.year);
    else if (v1.year)
        value = *v1.year;
    if (tags::ParseNumber(value) == 0)
        value = YearFallback(now);
    return value;
}

// A number with a name gives the name; a text without one, or with a
// number that has no name ("(200)"), is shown as it is.
std::string Genre(const tags::Id3v1Tag& v1, const tags::Id3v2Tag& v2)
{
    std::string value;
    if (v2.TCON) {
        const std::string tcon = text::JoinValues(*v2.TCON);
        if (auto name = tags::GenreName(tags::ParseGenreText(tcon)))
            value = *name;
        else
            value = text::Utf8Prefix(tcon, kGenreTextChars);
    } else if (auto name = tags::GenreName(v1.genre)) {
        value = *name;
    }
    if (value.empty())
        value = kUnknownGenre;
    return value;
}

} // namespace

std::string YearFallback(std::chrono::system_clock::time_point now)
{
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
    std::string year = std::to_string(static_cast<int>(date.year()));
    year.back() = 'x';
    return year;
}

std::array<std::string, kTemplateFieldCount> TemplateValues(const tags::Id3v1Tag& id3v1,
                                                            const tags::Id3v2Tag& id3v2,
                                                            const TemplateOptions& options)
{
    std::array<std::string, kTemplateFieldCount> values{
        Artist(id3v1, id3v2),
        Album(id3v1, id3v2),
        Title(id3v1, id3v2),
        Track(id3v1, id3v2),
        Year(id3v1, id3v2, options.now),
        Genre(id3v1, id3v2),
    };
    if (options.valueFilter) {
        for (std::string& v : values)
            v = options.valueFilter(v);
    }
    return values;
}

ExpandedTemplate ExpandTemplate(std::string_view templ, const tags::Id3v1Tag& id3v1,
                                const tags::Id3v2Tag& id3v2, const TemplateOptions& options)
{
    static constexpr std::array<std::string_view, kTemplateFieldCount> kPlaceholders{
        "%1", "%2", "%3", "%4", "%5", "%6"};
    ExpandedTemplate out;
    out.values = TemplateValues(id3v1, id3v2, options);
    out.text = std::string(templ);
    // Each pass works on the result of the one before, so a "%3" brought in
    // by the artist is replaced by the title.
    for (std::size_t i = 0; i < kTemplateFieldCount; ++i) {
        if (out.text.find(kPlaceholders[i]) != std::string::npos)
            out.text = text::ReplaceAllNoCase(kPlaceholders[i], out.values[i], out.text);
    }
    return out;
}

} // namespace pages
