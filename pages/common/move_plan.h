#pragma once
// How many renames or moves a job writes ahead to its journal at once.

#include <cstddef>

namespace pages {

// The jobs plan their moves in runs of this many, each run written and
// flushed just before its first move: one flush per run instead of one per
// move, and the paths of one run held a second time, never those of the
// whole job (100,000 files would hold every path twice more).
inline constexpr std::size_t kMovePlanRun = 4096;

} // namespace pages
