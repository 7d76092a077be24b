#pragma once
// How a long job hands control back between two files: the window pumps its
// event loop there and tells whether the user asked to stop (Escape, or the
// window closing). The command-line tool passes nothing and never stops.

#include <functional>

namespace pages {

// Called between two files; returns false to stop the job there.
using KeepGoing = std::function<bool()>;

inline bool ShouldContinue(const KeepGoing& keepGoing) { return !keepGoing || keepGoing(); }

} // namespace pages
