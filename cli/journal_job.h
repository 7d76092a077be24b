#pragma once
// The journal of a sorvane-cli job that changes the disk.

#include <memory>
#include <string>

#include "journal/journal.h"

namespace cli {

// Begins the job's journal. When it cannot be written, prints why and
// returns null: the job must not start (exit status 1).
std::unique_ptr<journal::JobWriter> BeginJournal(journal::JobKind kind, const std::string& folder,
                                                 journal::Options options);

// Ends the journal; says on standard error when its last records could not
// be written.
void FinishJournal(journal::JobWriter& writer, bool stopped);

} // namespace cli
