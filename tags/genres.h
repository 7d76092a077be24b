#pragma once
// The ID3v1 genre names: numbers 0 to 147 (the original list and the Winamp
// extensions). 255 means no genre; 148 to 254 have no name.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tags {

inline constexpr std::int32_t kGenreCount = 148;

// All 148 names, indexed by genre number.
std::span<const std::string_view> GenreNames();
// The name of a genre number, nullopt outside 0 to 147.
std::optional<std::string_view> GenreName(std::int32_t number);
// The number of a genre name, case of a to z ignored; nullopt when no
// genre has that name.
std::optional<std::int32_t> GenreNumber(std::string_view name);

} // namespace tags
