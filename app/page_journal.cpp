#include "app/page_journal.h"

#include <QCoreApplication>

#include "text/codepage.h"

namespace app {

std::unique_ptr<journal::JobWriter> BeginPageJournal(journal::JobKind kind,
                                                     const std::string& folder,
                                                     journal::Options options, std::string& why)
{
    journal::JobInfo info;
    info.kind = kind;
    info.folder = folder;
    info.options = std::move(options);
    auto writer = journal::JobWriter::Begin(journal::DefaultJournalFolder(), std::move(info));
    if (!writer) {
        why = QCoreApplication::translate("app::Journal", "Nothing was changed: %1")
                  .arg(QString::fromStdString(text::ToValidUtf8(writer.error().message)))
                  .toStdString();
        return nullptr;
    }
    return std::move(*writer);
}

void FinishPageJournal(journal::JobWriter& writer, bool stopped, std::string& status)
{
    if (platform::Status st = writer.Finish(stopped ? journal::JobWriter::Ending::Stopped
                                                    : journal::JobWriter::Ending::Complete);
        !st)
        status += "; " + text::ToValidUtf8(st.message);
}

} // namespace app
