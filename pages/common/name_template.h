#pragma once
// Placeholder expansion: "%1" artist, "%2" album, "%3" title, "%4" track
// number, "%5" year, "%6" genre, taken from a file's ID3v2 tag, else its
// ID3v1 tag, else a fixed fallback. Shared by file names (Rename Files) and
// directory templates (Toss Files).

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tags/tag_records.h"

namespace pages {

// Index of each value in ExpandedTemplate::values: placeholder "%<n+1>".
enum class TemplateField : std::size_t { Artist = 0, Album, Title, Track, Year, Genre };
inline constexpr std::size_t kTemplateFieldCount = 6;

inline constexpr std::string_view kUnknownArtist = "Unknown Artist";
inline constexpr std::string_view kUnknownTitle = "Unknown Title";
inline constexpr std::string_view kNoTrack = "xx";
inline constexpr std::string_view kUnknownGenre = "Unknown";

struct ExpandedTemplate {
    std::string text;
    // The values substituted for "%1" to "%6", in that order, with their
    // fallbacks applied (and after TemplateOptions::valueFilter).
    std::array<std::string, kTemplateFieldCount> values;

    const std::string& value(TemplateField f) const { return values[static_cast<std::size_t>(f)]; }
};

struct TemplateOptions {
    // The moment whose UTC year stands in for a missing year ("202x").
    // Tests pass a fixed time.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Applied to every value before it is substituted (a directory template
    // passes text::ReplaceSeparators); empty: values go in as they are.
    std::function<std::string(std::string_view)> valueFilter;
};

// The year fallback: the UTC year of `now` with its last digit replaced by
// 'x' (2001 gives "200x").
std::string YearFallback(std::chrono::system_clock::time_point now);

// The six values of a file's tags, fallbacks applied, without a template.
std::array<std::string, kTemplateFieldCount> TemplateValues(const tags::Id3v1Tag& id3v1,
                                                            const tags::Id3v2Tag& id3v2,
                                                            const TemplateOptions& options = {});

// Replaces every "%1", then every "%2", ... "%6" in the text built so far,
// so a placeholder inside an earlier value is replaced by a later one
// ("Best %3" as artist gives "Best Song"). Multi-valued ID3v2 texts are
// joined with "; ".
ExpandedTemplate ExpandTemplate(std::string_view templ, const tags::Id3v1Tag& id3v1,
                                const tags::Id3v2Tag& id3v2, const TemplateOptions& options = {});

} // namespace pages
