#pragma once
// Why a file of the folder cannot be read, for the pages that probe files.

#include <string>

namespace pages {

// ProbeTrack answers 0 both for a file it cannot open and for one that
// holds nothing it knows; only the first is a failure to read. This gives
// its reason (the system's text for the error), or "" when the file opens.
std::string ReadErrorFor(const std::string& path);

} // namespace pages
