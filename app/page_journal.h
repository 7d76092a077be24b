#pragma once
// The journal of a job that a page is about to run.

#include <memory>
#include <string>

#include "journal/journal.h"

namespace app {

// Begins the job's journal. When it cannot be written, returns null and
// sets `why` to the status line to show: the job must not start.
std::unique_ptr<journal::JobWriter> BeginPageJournal(journal::JobKind kind,
                                                     const std::string& folder,
                                                     journal::Options options, std::string& why);

// Ends it; a failure to write the last records is added to `status`.
void FinishPageJournal(journal::JobWriter& writer, bool stopped, std::string& status);

} // namespace app
