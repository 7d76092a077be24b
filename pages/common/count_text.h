#pragma once
// Counts in the pages' summary lines.

#include <cstddef>
#include <string>
#include <string_view>

#include "pages/common/scan_folder.h"
#include "pages/common/target_check.h"

namespace pages {

// "1 file", "2 files", "0 files".
std::string CountText(std::size_t n, std::string_view one, std::string_view many);

// "; 2 folders could not be listed" for the folders a scan could not list,
// "" when it listed them all.
std::string FolderErrorsText(const ScanSummary& scan);

// "; 3 names taken; 1 would fail" for a preview's foreseen failures, ""
// when there are none.
std::string ForeseenText(const ForeseenFailures& foreseen);

} // namespace pages
