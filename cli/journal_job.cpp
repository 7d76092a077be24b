/*
 * Opens and closes the journal of a job, sending the errors of both steps through PrintError.
 */
#include "cli/journal_job.h"

#include "cli/common.h"

namespace cli {

std::unique_ptr<journal::JobWriter> BeginJournal(journal::JobKind kind, const std::string& folder,
                                                 journal::Options options)
{
    journal::JobInfo info;
    info.kind = kind;
    info.folder = folder;
    info.options = std::move(options);
    auto writer = journal::JobWriter::Begin(journal::DefaultJournalFolder(), std::move(info));
    if (!writer) {
        PrintError(Printable(writer.error().message) + "; nothing was changed");
        return nullptr;
    }
    // Moves the writer out of the result that carried it, so the caller owns it.
    return std::move(*writer);
}

void FinishJournal(journal::JobWriter& writer, bool stopped)
{
    // A failure is printed and not returned, so it cannot change the exit status.
    if (platform::Status st = writer.Finish(stopped ? journal::JobWriter::Ending::Stopped
                                                    : journal::JobWriter::Ending::Complete);
        !st)
        PrintError(Printable(st.message));
}

} // namespace cli
