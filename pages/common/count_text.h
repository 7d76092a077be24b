#pragma once
// Counts in the pages' summary lines.

#include <cstddef>
#include <string>
#include <string_view>

namespace pages {

// "1 file", "2 files", "0 files".
std::string CountText(std::size_t n, std::string_view one, std::string_view many);

} // namespace pages
