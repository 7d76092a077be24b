#include "pages/rename/rename_page.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <chrono>

#include "app/framework/job.h"
#include "app/main_dlg.h"
#include "app/page_journal.h"
#include "app/profile_store.h"
#include "app/resource_icons.h"
#include "app/resources.h"
#include "app/status_texts.h"
#include "app/tag_code_page.h"
#include "pages/common/home_folder.h"
#include "pages/common/job_options.h"
#include "text/codepage.h"

namespace pages {

namespace {

constexpr const char* kOptions = "Options";
constexpr const char* kPaths = "Paths";
constexpr const char* kPathKey = "Path";
constexpr const char* kNameStyles = "NameStyles";
constexpr const char* kNameStyleKey = "NameStyle";

// A list key is its prefix and one character, '0' plus the entry's index:
// "Path0" to "Path9", then "Path:", "Path;" and on. Past index 43 that
// character would be '\\', which the settings file takes as a group
// separator, so no more entries than that are read or written.
constexpr int kMaxListKeys = 44;

std::string ListKey(const char* prefix, int index)
{
    return std::string(prefix) + static_cast<char>(0x30 + index);
}

} // namespace

CRenameFilesDlg::CRenameFilesDlg(QWidget* parent)
    : app::CPropertyPage(app::LayoutPath("rename"), parent)
{
    m_pickFolder = [](QWidget* owner, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, tr("Select Folder:"), start);
    };
}

void CRenameFilesDlg::DoDataExchange(app::CDataExchange* dx)
{
    app::DDX_Control(dx, IDC_NAME_STYLE, m_nameStyleCombo);
    app::DDX_Control(dx, IDC_PATH, m_pathCombo);
    app::DDX_Control(dx, IDC_LIST, m_list);
    app::DDX_Text(dx, IDC_STATUS, m_status);
    app::DDX_Text(dx, IDC_NAME_STYLE, m_nameStyle); // the combo's edit text
    app::DDX_Check(dx, IDC_RECURSE, m_recurse);
    app::DDX_Text(dx, IDC_PATH, m_path); // the combo's edit text
    app::DDX_Check(dx, IDC_SAVE_PRESET, m_savePreset);
    app::DDX_Check(dx, IDC_USE_TRANSLIT, m_useTranslit);
}

bool CRenameFilesDlg::OnInitDialog()
{
    app::CPropertyPage::OnInitDialog();
    SetUpList();

    // A fourth column, narrow, says in a word how a row went; the failed
    // row's image changes and its tooltip gives the whole reason. "Path"
    // keeps taking the room the other three leave, so the four fit the
    // list without a horizontal scroll bar.
    m_list.InsertColumn(kResultColumn, tr("Result").toStdString(), app::ColumnFormat::Left,
                        ResultColumnWidth());
    const int rest = m_list.GetWindowRect().width() - ResultColumnWidth();
    m_fileWidth = rest / 3;
    m_newNameWidth = rest / 3;
    m_list.SetColumnWidth(0, m_fileWidth);
    m_list.SetColumnWidth(1, m_newNameWidth);
    m_list.View()->viewport()->installEventFilter(this);
    m_imageList.Add(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_list.SetImageList(m_imageList);

    ReadList(m_pathCombo, kPaths, kPathKey);
    // The template combo sorts itself, so the stored order is not kept.
    ReadList(m_nameStyleCombo, kNameStyles, kNameStyleKey);
    m_recurse = app::GetProfileInt(kOptions, "RecurseDir", 0) != 0 ? 1 : 0;
    m_useTranslit = app::GetProfileInt(kOptions, "UseTranslit", 0) != 0 ? 1 : 0;
    // Not SetSharedFolder: the other pages see no folder until the user
    // sets one here.
    UpdateData(false);
    return true;
}

void CRenameFilesDlg::BindHandlers()
{
    OnCommand(IDC_PREVIEW, app::Notify::Clicked, [this] { OnPreview(); });
    OnCommand(IDC_BROWSE, app::Notify::Clicked, [this] { OnBrowse(); });
    OnCommand(IDC_RENAME, app::Notify::Clicked, [this] { OnRename(); });
    OnCommand(IDC_PATH, app::Notify::EditChange, [this] { OnPathChange(); });
    OnCommand(IDC_PATH, app::Notify::SelEndOk, [this] { OnPathSelEndOk(); });
    OnCommand(IDC_RECURSE, app::Notify::Clicked, [this] { OnPathChange(); });
}

void CRenameFilesDlg::OnPreview()
{
    RunJob(Job::Preview);
}

void CRenameFilesDlg::OnRename()
{
    RunJob(Job::Rename);
}

void CRenameFilesDlg::RunJob(Job job)
{
    UpdateData(true);
    m_list.DeleteAllItems();
    m_rows.clear();
    // The summary of the last run counted rows that are gone now.
    ShowStatus(std::string());
    ShowStatusTip(std::string());
    if (m_path.empty() || m_nameStyle.empty())
        return;

    // Linux file names are case-sensitive: /m/Music and /m/music are two
    // folders. Templates are texts and compare without regard to case.
    if (m_savePreset)
        Remember(m_pathCombo, m_path, Compare::Exact);
    Remember(m_nameStyleCombo, m_nameStyle, Compare::IgnoreCase);
    SaveSettings();

    // The options are taken once, at the click.
    const RenameOptions options = TakeOptions();
    app::JobRun run(*this);
    ScanProgress progress;
    progress.status = [this](const std::string& status) { ShowStatus(status); };
    progress.keepGoing = run.KeepGoing();
    progress.onRow = [this](const RenameRow& row) { AddRow(row, nullptr); };
    RenamePreview preview = BuildRenameRows(options, progress);
    if (job == Job::Preview && !preview.scan.stopped) {
        // What "Rename" would meet, said before anything is renamed.
        ForeseeRenameFailures(preview, run.KeepGoing());
        app::StatusTipLines tip;
        std::size_t cursor = 0;
        for (std::size_t i = 0; i < preview.rows.size(); ++i) {
            const RenameRow& row = preview.rows[i];
            ResultLook look;
            if (const TargetWarning* w = preview.foreseen.Find(i, cursor)) {
                look = LookOf(*w);
                if (static_cast<int>(i) < m_list.GetItemCount()) {
                    m_list.SetItemImage(static_cast<int>(i), look.image);
                    m_list.SetItemText(static_cast<int>(i), kResultColumn, look.word);
                    m_list.SetItemToolTip(static_cast<int>(i), look.reason);
                }
            } else if (!row.readError.empty()) {
                look = LookOf(row, nullptr);
            } else {
                continue;
            }
            tip.Add(text::ToValidUtf8(row.path + row.file) + ": " + look.reason);
        }
        ShowStatusTip(tip.Text());
    }
    const std::string previewSummary = PreviewSummaryText(preview);
    m_rows = std::move(preview.rows);
    FitColumns();

    if (job == Job::Preview) {
        ShowStatus(app::TrStatus(previewSummary));
        return;
    }
    // A stop during the planning half of "Rename" renames nothing, and the
    // summary says so as a stopped rename does: "Renamed 0 of 1572 files;
    // stopped".
    if (preview.scan.stopped) {
        RenameRun none;
        none.stopped = true;
        ShowStatus(app::TrStatus(RenameSummaryText(none, m_rows.size())));
        return;
    }

    std::string why;
    auto journalWriter =
        app::BeginPageJournal(journal::JobKind::Rename, options.folder, RenameJobOptions(options), why);
    if (!journalWriter) {
        ShowStatus(why);
        return;
    }
    const RenameRun renamed = RenameFiles(m_rows, run.KeepGoing(), journalWriter.get());
    std::string journalNote;
    app::FinishPageJournal(*journalWriter, renamed.stopped, journalNote);
    // The rows keep the names they were built with; the result column, the
    // image and the tooltip of each row now say how its rename went.
    const std::size_t shown = std::min(m_rows.size(), renamed.outcomes.size());
    app::StatusTipLines tip;
    for (std::size_t i = 0; i < shown && static_cast<int>(i) < m_list.GetItemCount(); ++i) {
        ShowResult(static_cast<int>(i), m_rows[i], &renamed.outcomes[i]);
        const RenameResult result = renamed.outcomes[i].result;
        if (result == RenameResult::Failed || result == RenameResult::Unreadable)
            tip.Add(text::ToValidUtf8(m_rows[i].path + m_rows[i].file) + ": " +
                    LookOf(m_rows[i], &renamed.outcomes[i]).reason);
    }
    ShowStatusTip(tip.Text());
    ShowStatus(app::TrStatus(RenameSummaryText(renamed, m_rows.size())) + journalNote);
}

RenameOptions CRenameFilesDlg::TakeOptions() const
{
    RenameOptions options;
    // "~/Music" typed into the folder field is the home folder's Music, as
    // the shell would read it.
    options.folder = ExpandHomeFolder(m_path);
    options.nameStyle = m_nameStyle;
    options.recurse = m_recurse ? Recurse::Yes : Recurse::No;
    options.useTranslit = m_useTranslit ? UseTranslit::Yes : UseTranslit::No;
    options.tagCodePage = app::GetTagCodePage();
    options.now = std::chrono::system_clock::now();
    return options;
}

CRenameFilesDlg::ResultLook CRenameFilesDlg::LookOf(const RenameRow& row,
                                                    const RenameOutcome* outcome)
{
    ResultLook look;
    if (outcome) {
        look.word = app::TrWord(RenameResultName(outcome->result));
        if (outcome->result == RenameResult::Failed) {
            look.image = kImageFailed;
            look.reason =
                tr("failed: %1")
                    .arg(QString::fromStdString(app::TrWord(text::ToValidUtf8(outcome->reason))))
                    .toStdString();
        } else if (outcome->result == RenameResult::Unreadable) {
            look.image = kImageFailed;
            look.reason = tr("could not be read: %1")
                              .arg(QString::fromStdString(text::ToValidUtf8(outcome->reason)))
                              .toStdString();
        }
    } else if (!row.readError.empty()) {
        look.image = kImageFailed;
        look.word = app::TrWord("unreadable");
        look.reason = tr("could not be read: %1")
                          .arg(QString::fromStdString(text::ToValidUtf8(row.readError)))
                          .toStdString();
    }
    return look;
}

CRenameFilesDlg::ResultLook CRenameFilesDlg::LookOf(const TargetWarning& warning)
{
    ResultLook look;
    look.image = kImageFailed;
    look.word = app::TrWord(TargetProblemName(warning.problem));
    if (warning.problem == TargetProblem::NameTaken)
        look.reason = tr("name taken by %1")
                          .arg(QString::fromStdString(text::ToValidUtf8(warning.takenBy)))
                          .toStdString();
    else
        look.reason =
            tr("would fail: %1")
                .arg(QString::fromStdString(app::TrWord(text::ToValidUtf8(warning.reason))))
                .toStdString();
    return look;
}

void CRenameFilesDlg::ShowStatusTip(const std::string& tip)
{
    if (QWidget* line = GetDlgItem(IDC_STATUS))
        line->setToolTip(QString::fromStdString(tip));
}

bool CRenameFilesDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_list.View() && watched == m_list.View()->viewport())
        FitColumns();
    return app::CPropertyPage::eventFilter(watched, event);
}

void CRenameFilesDlg::FitColumns()
{
    QTreeView* view = m_list.View();
    if (!view || m_newNameWidth <= 0)
        return;
    // The room beside "File" and the result column is shared: "New name"
    // first takes what its longest name needs (of the rows measured), and
    // "Path" keeps at least a third of what the two had at the start.
    const int available = view->viewport()->width() - m_list.GetColumnWidth(0) -
                          m_list.GetColumnWidth(kResultColumn);
    const int pathAtLeast = m_newNameWidth / 3;
    const int needed = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(1);
    const int width = std::max(m_newNameWidth, std::min(needed, available - pathAtLeast));
    if (width != m_list.GetColumnWidth(1))
        m_list.SetColumnWidth(1, width);
}

void CRenameFilesDlg::AddRow(const RenameRow& row, const RenameOutcome* outcome)
{
    // Names that are not UTF-8 are shown with replacement characters; the
    // renames use the bytes kept in m_rows. A preview row of a file that was
    // read has nothing in its result column: no more calls than it needs.
    const ResultLook look = LookOf(row, outcome);
    const int at = m_list.InsertItem(m_list.GetItemCount(), text::ToValidUtf8(row.file), look.image);
    m_list.SetItemText(at, 1, text::ToValidUtf8(row.newName));
    m_list.SetItemText(at, 2, text::ToValidUtf8(row.path));
    if (!look.word.empty())
        m_list.SetItemText(at, kResultColumn, look.word);
    if (!look.reason.empty())
        m_list.SetItemToolTip(at, look.reason);
}

void CRenameFilesDlg::ShowResult(int at, const RenameRow& row, const RenameOutcome* outcome)
{
    const ResultLook look = LookOf(row, outcome);
    m_list.SetItemImage(at, look.image);
    m_list.SetItemText(at, kResultColumn, look.word);
    m_list.SetItemToolTip(at, look.reason);
}

int CRenameFilesDlg::ResultColumnWidth() const
{
    // The longest word the column shows, an image's width of margin around
    // it, as the header's own padding would give.
    const QFontMetrics metrics = m_list.View()->fontMetrics();
    int text = metrics.horizontalAdvance(tr("Result"));
    for (const char* word :
         {"renamed", "unchanged", "failed", "unreadable", "name taken", "would fail"})
        text = std::max(text, metrics.horizontalAdvance(QString::fromStdString(app::TrWord(word))));
    return text + m_list.View()->iconSize().width();
}

void CRenameFilesDlg::ShowStatus(const std::string& status)
{
    m_status = text::ToValidUtf8(status);
    SetDlgItemText(IDC_STATUS, m_status);
}

void CRenameFilesDlg::Remember(app::CComboBox& combo, const std::string& text, Compare compare)
{
    bool found = false;
    if (compare == Compare::IgnoreCase) {
        found = combo.FindStringExact(-1, text) >= 0;
    } else {
        for (int i = 0, n = combo.GetCount(); i < n && !found; ++i)
            found = combo.GetLBText(i) == text;
    }
    if (found)
        return;
    // The fifth entry makes room; inserting at 0 puts the newest on top,
    // in the sorted template list too.
    combo.DeleteString(kMaxRemembered - 1);
    combo.InsertString(0, text);
}

void CRenameFilesDlg::ReadList(app::CComboBox& combo, const char* section, const char* prefix)
{
    for (int i = 0; i < kMaxListKeys; ++i) {
        const std::string value = app::GetProfileString(section, ListKey(prefix, i));
        if (value.empty())
            break;
        combo.AddString(value);
    }
}

void CRenameFilesDlg::WriteList(app::ProfileBatch& batch, app::CComboBox& combo,
                                const char* section, const char* prefix)
{
    const int count = combo.GetCount();
    for (int i = 0; i < count && i < kMaxListKeys; ++i)
        batch.WriteProfileString(section, ListKey(prefix, i), combo.GetLBText(i));
}

void CRenameFilesDlg::SaveSettings()
{
    // Up to a dozen keys at every "Preview": one write of the file, not one
    // rewrite and sync per key.
    app::ProfileBatch batch;
    WriteList(batch, m_pathCombo, kPaths, kPathKey);
    WriteList(batch, m_nameStyleCombo, kNameStyles, kNameStyleKey);
    batch.WriteProfileInt(kOptions, "RecurseDir", m_recurse);
    batch.WriteProfileInt(kOptions, "UseTranslit", m_useTranslit);
}

void CRenameFilesDlg::OnBrowse()
{
    UpdateData(true);
    const std::string typed = ExpandHomeFolder(m_path);
    const QString start = !typed.empty() && QDir(QFile::decodeName(typed.c_str())).exists()
                              ? QFile::decodeName(typed.c_str())
                              : QDir::homePath();
    const QString chosen = m_pickFolder ? m_pickFolder(this, start) : QString();
    if (chosen.isEmpty())
        return;
    m_path = QFile::encodeName(chosen).toStdString();
    SetSharedFolder(m_path);
    // Shown in the folder combo, not added to the remembered list.
    UpdateData(false);
}

void CRenameFilesDlg::SetFolder(const std::string& folder)
{
    // Before the page is first shown there are no controls: the variable
    // reaches the combo with the push of OnInitDialog.
    UpdateData(true);
    m_path = folder;
    SetSharedFolder(m_path);
    UpdateData(false);
}

void CRenameFilesDlg::OnPathSelEndOk()
{
    UpdateData(true);
    const int index = m_pathCombo.GetCurSel();
    if (index < 0)
        return;
    // The combo's edit text does not hold the choice yet at this moment.
    SetSharedFolder(m_pathCombo.GetLBText(index));
}

void CRenameFilesDlg::OnPathChange()
{
    UpdateData(true);
    SetSharedFolder(m_path);
}

void CRenameFilesDlg::SetSharedFolder(const std::string& folder)
{
    if (auto* sheet = app::MainSheetOf(*this))
        sheet->SetSharedFolder(folder, m_recurse);
}

void CRenameFilesDlg::SetUpList()
{
    m_list.InsertColumn(0, tr("File").toStdString(), app::ColumnFormat::Left, 50);
    m_list.InsertColumn(1, tr("New name").toStdString(), app::ColumnFormat::Left, 50);
    // "Path" takes whatever room the first two leave.
    m_list.InsertColumn(2, tr("Path").toStdString(), app::ColumnFormat::Left, -10);
    const int half = m_list.GetWindowRect().width() / 2 - 10;
    m_list.SetColumnWidth(0, half);
    m_list.SetColumnWidth(1, half);

    m_imageList.Create(16, 16, 1, 1);
    m_imageList.Add(app::LoadIconResource(app::kIconMp3File));
    m_list.SetImageList(m_imageList);
}

} // namespace pages
