/*
 * Lists the journal's jobs and undoes the selected one. Refresh reads the journal into m_jobs,
 * newest first, and fills the list in the same order, so a list row is also an index into m_jobs;
 * OnUndo depends on that to find its job. The list is read again whenever the page becomes active,
 * on request and after an undo. Results and errors all go through ShowStatus, which writes the
 * status line together with its tooltip.
 */
#include "app/history_page.h"

#include <QDateTime>
#include <QItemSelectionModel>
#include <QTreeView>

#include "app/framework/job.h"
#include "app/page_journal.h"
#include "app/resources.h"
#include "text/codepage.h"

namespace app {

namespace {

// The values are the list's column positions, used both to insert the columns and to fill them, so
// their order must match the order of insertion in OnInitDialog.
enum Column { kTime, kKind, kFolder, kFiles };

// Reasons shown in the status line's tooltip at most.
constexpr std::size_t kTipLines = 20;

} // namespace

CHistoryPage::CHistoryPage(QWidget* parent) : CPropertyPage(LayoutPath("history"), parent) {}

void CHistoryPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_JOBS, m_list);
    DDX_Text(dx, IDC_STATUS, m_status);
}

bool CHistoryPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The widths are shares of the list's width at this moment: for 800 pixels, 200 for the time,
    // 160 for the kind and 100 for the files.
    const int width = m_list.GetWindowRect().width();
    m_list.InsertColumn(kTime, tr("Time").toStdString(), ColumnFormat::Left, width / 4);
    m_list.InsertColumn(kKind, tr("Kind").toStdString(), ColumnFormat::Left, width / 5);
    m_list.InsertColumn(kFolder, tr("Folder").toStdString(), ColumnFormat::Left, -1);
    m_list.InsertColumn(kFiles, tr("Files").toStdString(), ColumnFormat::Left, width / 8);
    return true;
}

bool CHistoryPage::OnSetActive()
{
    // Another tab's job, or another program, may have added jobs since.
    Refresh();
    return CPropertyPage::OnSetActive();
}

void CHistoryPage::BindHandlers()
{
    OnCommand(IDC_UNDO, Notify::Clicked, [this] { OnUndo(); });
    OnCommand(IDC_REFRESH, Notify::Clicked, [this] { Refresh(); });
}

std::string CHistoryPage::KindText(const journal::JobSummary& job)
{
    QString kind;
    switch (job.info.kind) {
    case journal::JobKind::Rename:
        kind = tr("Rename Files");
        break;
    case journal::JobKind::Toss:
        kind = tr("Toss Files");
        break;
    case journal::JobKind::ChangeTags:
        kind = tr("Change Tags");
        break;
    case journal::JobKind::Undo:
        // The number is that of the job being undone, not of this one, so the user can follow the
        // chain of jobs.
        kind = tr("Undo of job %1").arg(job.info.undoes);
        break;
    }
    // The order of the tests matters: a job still running has not finished either, and would be
    // called interrupted if that were asked first. The result reads, for example, "Rename Files
    // (undone)".
    if (job.running)
        kind = tr("%1 (running)").arg(kind);
    else if (job.undone)
        kind = tr("%1 (undone)").arg(kind);
    else if (!job.finished)
        kind = tr("%1 (interrupted)").arg(kind);
    return kind.toStdString();
}

void CHistoryPage::Refresh()
{
    // The list and m_jobs are emptied together before the journal is read. If reading fails, both
    // stay empty and no row points to a job that is gone.
    m_list.DeleteAllItems();
    m_jobs.clear();
    auto jobs = journal::ListJobs(journal::DefaultJournalFolder());
    if (!jobs) {
        // Messages and folder paths can hold bytes that are not UTF-8, since Linux file names are
        // free bytes, so they are converted before they are shown.
        ShowStatus(text::ToValidUtf8(jobs.error().message));
        return;
    }
    // Newest first.
    m_jobs.assign(jobs->rbegin(), jobs->rend());
    int row = 0;
    for (const journal::JobSummary& job : m_jobs) {
        const QString time = QDateTime::fromSecsSinceEpoch(job.info.time)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const int at = m_list.InsertItem(row++, time.toStdString());
        m_list.SetItemText(at, kKind, KindText(job));
        m_list.SetItemText(at, kFolder, text::ToValidUtf8(job.info.folder));
        m_list.SetItemText(at, kFiles, std::to_string(job.files));
    }
    if (!m_jobs.empty()) {
        QTreeView* view = m_list.View();
        // Makes the newest job current, so that Undo has a likely choice at once.
        view->setCurrentIndex(view->model()->index(0, 0));
    }
    // With jobs present this clears the status line and its tooltip. Callers with a message of
    // their own must therefore show it after Refresh.
    ShowStatus(m_jobs.empty() ? tr("No jobs in the journal").toStdString() : std::string());
}

int CHistoryPage::SelectedRow() const
{
    QTreeView* view = m_list.View();
    // Without a view or a selection model there is nothing to ask, which counts as no selection.
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    return rows.first().row();
}

std::string CHistoryPage::SummaryText(const journal::UndoReport& report)
{
    // Counts that are zero are left out: 5 files with 3 restored, 1 skipped and 1 failed give
    // "Restored 3 of 5 files; 1 skipped; 1 failed".
    const std::size_t total = report.files.size();
    QString s = total == 0 ? tr("Nothing to undo")
                           : tr("Restored %1 of %2 files").arg(report.restored).arg(total);
    if (report.skipped > 0)
        s += tr("; %1 skipped").arg(report.skipped);
    if (report.failed > 0)
        s += tr("; %1 failed").arg(report.failed);
    if (report.stopped)
        s += tr("; stopped");
    return s.toStdString();
}

void CHistoryPage::OnUndo()
{
    const int row = SelectedRow();
    // Covers both no selection (-1) and a row beyond the jobs held.
    if (row < 0 || row >= static_cast<int>(m_jobs.size())) {
        ShowStatus(tr("Choose a job to undo").toStdString());
        return;
    }
    // A copy, because Refresh empties m_jobs and a reference into it would then dangle.
    const journal::JobSummary chosen = m_jobs[static_cast<std::size_t>(row)];
    const std::string folder = journal::DefaultJournalFolder();
    // Asked before anything is recovered or run, so a job that can't be undone ends here with just
    // the reason. The result serves only as this check; the undo itself goes by the job's id.
    auto picked = journal::PickJobToUndo(folder, chosen.info.id);
    if (!picked) {
        ShowStatus(text::ToValidUtf8(picked.error().message));
        return;
    }

    // The returned text is added to the final status, whether the undo succeeds or fails.
    const std::string recovered = RecoverBeforeJob();
    std::string tip;
    // Declared outside the block, since the callback writes to both by reference while UndoJob
    // runs.
    std::size_t tipLines = 0;
    {
        JobRun run(*this);
        journal::UndoOptions options;
        options.keepGoing = run.KeepGoing();
        options.onFile = [&tip, &tipLines](const journal::UndoFile& f) {
            // Only files that were not restored are listed, one entry each as "path: reason". If
            // 25 files fail, the first 20 appear in the tooltip, while the counts in the summary
            // still come from the full report.
            if (f.result == journal::UndoResult::Restored || tipLines >= kTipLines)
                return;
            if (!tip.empty())
                tip += '\n';
            tip += text::ToValidUtf8(f.path) + ": " + text::ToValidUtf8(f.reason);
            ++tipLines;
        };
        ShowStatus(tr("Undoing job %1...").arg(chosen.info.id).toStdString());
        auto report = journal::UndoJob(folder, chosen.info.id, options);
        if (!report) {
            ShowStatus(tr("Nothing was changed: %1")
                           .arg(QString::fromStdString(text::ToValidUtf8(report.error().message)))
                           .toStdString() +
                       recovered);
            return;
        }
        // The list is filled again first, so that it shows the job's new state; the summary
        // follows because Refresh overwrites the status.
        Refresh();
        ShowStatus(SummaryText(*report) + recovered, tip);
    }
}

void CHistoryPage::ShowStatus(const std::string& status, const std::string& tip)
{
    // The member and the control are set together, as DoDataExchange ties them and a later
    // exchange would otherwise bring back an old text.
    m_status = status;
    SetDlgItemText(IDC_STATUS, m_status);
    if (QWidget* line = GetDlgItem(IDC_STATUS))
        line->setToolTip(QString::fromStdString(tip));
}

} // namespace app
