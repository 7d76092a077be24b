#pragma once
// The journal of a job that a page is about to run.

#include <memory>
#include <string>

#include "journal/journal.h"

namespace app {

// Before each of the window's jobs (the first finds what a killed run left;
// a later one what another program killed meanwhile left): completes or
// undoes what an interrupted run left half done (a copy-back cut short, a
// leftover temporary copy, a move to another file system stopped midway),
// as every sorvane-cli job does first. Records a live run holds are left
// alone. Returns what to add to the job's status line ("; ...",
// translated), empty when there was nothing to do.
std::string RecoverBeforeJob();

// Begins the job's journal, after RecoverBeforeJob; what that did is
// added to the status line by FinishPageJournal, or to `why`. When the
// journal cannot be written, returns null and sets `why` to the status line
// to show: the job must not start.
std::unique_ptr<journal::JobWriter> BeginPageJournal(journal::JobKind kind,
                                                     const std::string& folder,
                                                     journal::Options options, std::string& why);

// Ends it; a failure to write the last records is added to `status`.
void FinishPageJournal(journal::JobWriter& writer, bool stopped, std::string& status);

} // namespace app
