/*
 * Brackets a page's job with its journal: recovery of interrupted work runs first, then the
 * journal opens, and finishing the job closes it. The text of the recovery waits in g_recoveryNote
 * from the begin until a failed begin or the finish takes it and empties it. A successful begin
 * therefore needs its finish before the next job begins, or the note turns up in a later job's
 * status line.
 */
#include "app/page_journal.h"

#include <QCoreApplication>

#include "platform/recovery.h"
#include "text/codepage.h"

namespace app {

namespace {

// What the recovery did, for the status line of the job it ran before.
std::string g_recoveryNote;

} // namespace

std::string RecoverBeforeJob()
{
    const platform::RecoveryReport report = platform::RecoverUnfinished();
    // English has no translation file, so it gets its singular here; each
    // text has its plural forms in the translations.
    const int done = static_cast<int>(report.notes.size());
    const int failed = static_cast<int>(report.failures.size());
    QString note;
    // Both parts start with "; " so that they can follow any status text. Two notes and one
    // failure give "; first recovered 2 files ..." and then "; could not recover 1 file ...: "
    // with the reason.
    if (done > 0)
        note += done == 1 ? QCoreApplication::translate(
                                "app::Journal",
                                "; first recovered %n file an interrupted run left half done",
                                nullptr, done)
                          : QCoreApplication::translate(
                                "app::Journal",
                                "; first recovered %n files an interrupted run left half done",
                                nullptr, done);
    // The count covers all the failures, but only the first one's text is shown; the check also
    // keeps front() off an empty list.
    if (failed > 0)
        note += (failed == 1
                     ? QCoreApplication::translate(
                           "app::Journal",
                           "; could not recover %n file an interrupted run left half done: %1",
                           nullptr, failed)
                     : QCoreApplication::translate(
                           "app::Journal",
                           "; could not recover %n files an interrupted run left half done: %1",
                           nullptr, failed))
                    .arg(QString::fromStdString(text::ToValidUtf8(report.failures.front())));
    return note.toStdString();
}

std::unique_ptr<journal::JobWriter> BeginPageJournal(journal::JobKind kind,
                                                     const std::string& folder,
                                                     journal::Options options, std::string& why)
{
    // Appended, not assigned, so a note still waiting is kept.
    g_recoveryNote += RecoverBeforeJob();
    journal::JobInfo info;
    info.kind = kind;
    info.folder = folder;
    info.options = std::move(options);
    auto writer = journal::JobWriter::Begin(journal::DefaultJournalFolder(), std::move(info));
    // No finish follows a failed begin, so the note goes out with `why` and is cleared here.
    if (!writer) {
        why = QCoreApplication::translate("app::Journal", "Nothing was changed: %1")
                  .arg(QString::fromStdString(text::ToValidUtf8(writer.error().message)))
                  .toStdString() +
              g_recoveryNote;
        g_recoveryNote.clear();
        return nullptr;
    }
    // Moves the writer out of the result: the caller owns it and keeps it for FinishPageJournal.
    return std::move(*writer);
}

void FinishPageJournal(journal::JobWriter& writer, bool stopped, std::string& status)
{
    // A failed finish adds to the job's summary, ahead of the recovery note, and does not replace
    // it.
    if (platform::Status st = writer.Finish(stopped ? journal::JobWriter::Ending::Stopped
                                                    : journal::JobWriter::Ending::Complete);
        !st)
        status += "; " + text::ToValidUtf8(st.message);
    status += g_recoveryNote;
    g_recoveryNote.clear();
}

} // namespace app
