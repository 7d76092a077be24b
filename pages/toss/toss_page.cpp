#include "pages/toss/toss_page.h"

#include <QApplication>
#include <QStyle>

#include <chrono>
#include <iterator>
#include <unordered_map>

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
constexpr const char* kDirectoryStyles = "DirectoryStyles";
constexpr const char* kDirStyleKey = "DirStyle";

// A list key is its prefix and one character, '0' plus the entry's index:
// "DirStyle0" to "DirStyle9", then "DirStyle:" and on. Past index 43 that
// character would be '\', which the settings file takes as a group
// separator, so no more entries than that are read or written.
constexpr int kMaxListKeys = 44;

std::string ListKey(const char* prefix, int index)
{
    return std::string(prefix) + static_cast<char>(0x30 + index);
}

} // namespace

CTossPage::CTossPage(QWidget* parent)
    : app::CPropertyPage(app::LayoutPath("toss"), parent)
{
}

void CTossPage::DoDataExchange(app::CDataExchange* dx)
{
    app::DDX_Control(dx, IDC_LONELY_ORDER, m_lonelyCombo);
    app::DDX_Control(dx, IDC_TREE, m_tree);
    app::DDX_Control(dx, IDC_DIR_STYLE, m_dirStyleCombo);
    app::DDX_Text(dx, IDC_STATUS, m_status);
    app::DDX_CBString(dx, IDC_DIR_STYLE, m_dirStyle);
    app::DDX_Text(dx, IDC_FOLDER, m_folder);
    app::DDX_Check(dx, IDC_TOSS_LONELY, m_tossLonely);
    app::DDX_CBIndex(dx, IDC_LONELY_ORDER, m_lonelyOrder);
    app::DDX_Check(dx, IDC_USE_TRANSLIT, m_useTranslit);
}

void CTossPage::BindHandlers()
{
    OnCommand(IDC_PREVIEW, app::Notify::Clicked, [this] { OnPreview(); });
    OnCommand(IDC_RENAME, app::Notify::Clicked, [this] { OnRename(); });
    OnCommand(IDC_TOSS_LONELY, app::Notify::Clicked, [this] { OnTossLonely(); });
}

bool CTossPage::OnInitDialog()
{
    // The base pushes the initial variables: the template, an empty folder,
    // no lonely field chosen, both boxes off. What the page reads below is
    // pushed by OnSetActive, which follows at once.
    app::CPropertyPage::OnInitDialog();
    SetUpTreeImages();
    ReadTemplates();
    m_folderNodes.clear();
    m_fileNodes.clear();
    m_tossLonely = app::GetProfileInt(kOptions, "TossLonely", 0) != 0 ? 1 : 0;
    m_lonelyOrder = app::GetProfileInt(kOptions, "LonelyOrder", 0);
    m_useTranslit = app::GetProfileInt(kOptions, "TossUseTranslit", 0) != 0 ? 1 : 0;
    ApplyEnabling();
    return true;
}

bool CTossPage::OnSetActive()
{
    m_folder = app::SharedFolderOf(*this);
    UpdateData(false);
    return app::CPropertyPage::OnSetActive();
}

void CTossPage::SetUpTreeImages()
{
    m_imageList.Create(16, 16, 1, 1);
    m_imageList.Add(app::LoadIconResource(app::kIconFolderClosed));
    m_imageList.Add(app::LoadIconResource(app::kIconMp3File));
    m_imageList.Add(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_tree.SetImageList(m_imageList, app::TreeImageList::Normal);

    m_stateImageList.Create(16, 16, 1, 1);
    m_stateImageList.Add(app::LoadIconResource(app::kIconFolderOpen));
    m_stateImageList.Add(app::LoadIconResource(app::kIconMp3File));
    m_tree.SetImageList(m_stateImageList, app::TreeImageList::State);
}

void CTossPage::ApplyEnabling() { m_lonelyCombo.EnableWindow(m_tossLonely != 0); }

void CTossPage::OnTossLonely()
{
    UpdateData(true);
    ApplyEnabling();
}

void CTossPage::OnPreview() { RunJob(Job::Preview); }

void CTossPage::OnRename() { RunJob(Job::Rename); }

void CTossPage::RunJob(Job job)
{
    UpdateData(true);
    // Nothing at all happens without a template and a folder: the tree
    // keeps what it showed and no setting is written.
    if (m_dirStyle.empty() || m_folder.empty())
        return;
    RememberTemplate();
    SaveSettings();

    // The options are taken once, at the click.
    const TossOptions options = TakeOptions();
    // "~/Music" is the home folder's Music, as the shell would read it.
    const std::string folder = ExpandHomeFolder(m_folder);
    ShowStatusTip(std::string());
    app::JobRun run(*this);
    TossScanHooks hooks;
    // The shared flag is read when a folder's subfolders are reached.
    hooks.recurse = [this] { return app::SharedRecurseOf(*this) != 0; };
    hooks.status = [this](const std::string& status) { ShowStatus(status); };
    hooks.keepGoing = run.KeepGoing();
    TossPreview preview = PlanToss(folder, options, hooks);
    // What "Rename" would meet, said before anything moves.
    if (job == Job::Preview && !preview.scan.stopped)
        ForeseeTossFailures(preview, folder, run.KeepGoing());
    FillTossTree(preview.plan);

    if (job == Job::Preview) {
        ShowStatusTip(ShowForeseen(preview));
        ShowStatus(app::TrStatus(PreviewSummaryText(preview)));
        return;
    }
    // A stop during the planning half of "Rename" moves nothing, and the
    // summary says so as a stopped move does: "Moved 0 of 310 files; stopped".
    if (preview.scan.stopped) {
        TossMoveReport none;
        none.planned = preview.plan.fileCount() + preview.readErrors.size();
        none.stopped = true;
        ShowStatus(app::TrStatus(MoveSummaryText(none)));
        return;
    }
    std::string why;
    auto journalWriter = app::BeginPageJournal(
        journal::JobKind::Toss, folder,
        TossJobOptions(options, app::SharedRecurseOf(*this) != 0), why);
    if (!journalWriter) {
        ShowStatus(why);
        return;
    }
    TossMoveOptions moveOptions;
    moveOptions.recorder = journalWriter.get();
    const TossMoveReport report = TossFiles(folder, preview, run.KeepGoing(), moveOptions);
    std::string journalNote;
    app::FinishPageJournal(*journalWriter, report.stopped, journalNote);
    ShowMoveResults(report);
    ShowStatus(app::TrStatus(MoveSummaryText(report)) + journalNote);
}

TossOptions CTossPage::TakeOptions() const
{
    TossOptions options;
    options.dirStyle = m_dirStyle;
    options.lonelyOrder = m_lonelyOrder;
    options.tossLonely = m_tossLonely != 0;
    options.useTranslit = m_useTranslit != 0;
    options.tagCodePage = app::GetTagCodePage();
    options.now = std::chrono::system_clock::now();
    return options;
}

void CTossPage::ShowStatus(const std::string& status)
{
    m_status = text::ToValidUtf8(status);
    SetDlgItemText(IDC_STATUS, m_status);
}

void CTossPage::RememberTemplate()
{
    // Templates compare without regard to case, as the list sorts them.
    if (m_dirStyleCombo.FindStringExact(-1, m_dirStyle) >= 0)
        return;
    // The fifth entry makes room; inserting at 0 puts the newest on top,
    // in the sorted list too.
    m_dirStyleCombo.DeleteString(kMaxRemembered - 1);
    m_dirStyleCombo.InsertString(0, m_dirStyle);
}

void CTossPage::ReadTemplates()
{
    for (int i = 0; i < kMaxListKeys; ++i) {
        const std::string value = app::GetProfileString(kDirectoryStyles, ListKey(kDirStyleKey, i));
        if (value.empty())
            break;
        m_dirStyleCombo.AddString(value);
    }
}

void CTossPage::SaveSettings()
{
    // One write of the settings file for all of them: each write on its own
    // rewrites and syncs the whole file, which cost "Preview" 4 to 15 ms.
    app::ProfileBatch batch;
    const int count = m_dirStyleCombo.GetCount();
    for (int i = 0; i < count && i < kMaxListKeys; ++i)
        batch.WriteProfileString(kDirectoryStyles, ListKey(kDirStyleKey, i),
                                 m_dirStyleCombo.GetLBText(i));
    batch.WriteProfileInt(kOptions, "TossLonely", m_tossLonely);
    batch.WriteProfileInt(kOptions, "TossUseTranslit", m_useTranslit);
    batch.WriteProfileInt(kOptions, "LonelyOrder", m_lonelyOrder);
}

app::HTREEITEM CTossPage::FindChildItem(const std::string& text, app::HTREEITEM parent) const
{
    const auto siblings = m_folderNodes.find(parent);
    if (siblings == m_folderNodes.end())
        return nullptr;
    const auto it = siblings->second.find(text);
    return it == siblings->second.end() ? nullptr : it->second;
}

app::HTREEITEM CTossPage::InsertFolderNode(const std::string& text, app::HTREEITEM parent)
{
    auto& siblings = m_folderNodes[parent];
    const auto it = siblings.emplace(text, nullptr).first;
    // Folder nodes stand first under their parent, in sorted order, right
    // after the folder node that sorts before them; the files of entries
    // drawn earlier follow them.
    const app::HTREEITEM after = it == siblings.begin() ? nullptr : std::prev(it)->second;
    app::HTREEITEM item = m_tree.InsertItemAfter(text::ToValidUtf8(text), kImageFolder,
                                                 kImageFolder, parent, after);
    it->second = item;
    return item;
}

void CTossPage::FillTossTree(const TossPlan& plan)
{
    m_tree.DeleteAllItems();
    m_folderNodes.clear();
    m_fileNodes.clear();
    m_fileNodes.reserve(plan.fileCount());
    // A file's node shows its name as it stands in the plan's path; only a
    // name that is not valid UTF-8 needs a text of its own.
    std::string fixed;
    const auto insertFile = [this, &fixed](const TossFile& file, app::HTREEITEM parent) {
        std::string_view name = file.name;
        if (!text::IsAscii(name)) {
            fixed = text::ToValidUtf8(name);
            name = fixed;
        }
        return m_tree.InsertItem(name, kImageMp3, kImageMp3, parent);
    };
    // The view learns of the nodes once, when the tree is complete, rather
    // than of each node as it comes.
    m_tree.SetRedraw(false);
    app::HTREEITEM root =
        m_tree.InsertItem(text::ToValidUtf8(m_folder), kImageFolder, kImageFolder, app::TVI_ROOT);
    std::vector<std::pair<const TossFile*, std::size_t>> besideRoot; // file, plan index
    for (const TossDir& entry : plan.dirs()) {
        const auto pieces = DirectoryPieces(entry.dir);
        app::HTREEITEM parent = root;
        for (const std::string& piece : pieces) {
            app::HTREEITEM child = FindChildItem(piece, parent);
            parent = child ? child : InsertFolderNode(piece, parent);
        }
        // Backslashes only: the files have no directory node and stand at
        // the top level, after the root.
        const bool topLevel = pieces.empty() && !entry.dir.empty();
        for (const TossFile& file : entry.files) {
            if (topLevel) {
                besideRoot.emplace_back(&file, m_fileNodes.size());
                m_fileNodes.push_back(nullptr);
            } else {
                m_fileNodes.push_back(insertFile(file, parent));
            }
        }
    }
    for (const auto& [file, index] : besideRoot)
        m_fileNodes[index] = insertFile(*file, app::TVI_ROOT);
    m_tree.SetRedraw(true);
    m_tree.Expand(root);
}

std::string CTossPage::ShowForeseen(const TossPreview& preview)
{
    app::StatusTipLines tip;
    for (const TossReadError& e : preview.readErrors)
        tip.Add(tr("%1: could not be read: %2")
                    .arg(QString::fromStdString(text::ToValidUtf8(e.path)),
                         QString::fromStdString(text::ToValidUtf8(e.reason)))
                    .toStdString());
    std::size_t at = 0;
    std::size_t cursor = 0;
    for (const TossDir& entry : preview.plan.dirs()) {
        for (const TossFile& file : entry.files) {
            const TargetWarning* w = preview.foreseen.Find(at, cursor);
            const std::size_t index = at++;
            if (!w)
                continue;
            const QString why =
                w->problem == TargetProblem::NameTaken
                    ? tr("name taken by %1")
                          .arg(QString::fromStdString(text::ToValidUtf8(w->takenBy)))
                    : tr("would fail: %1")
                          .arg(QString::fromStdString(app::TrWord(text::ToValidUtf8(w->reason))));
            tip.Add(text::ToValidUtf8(file.path()) + ": " + why.toStdString());
            if (index >= m_fileNodes.size() || !m_fileNodes[index])
                continue;
            app::HTREEITEM node = m_fileNodes[index];
            m_tree.SetItemImage(node, kImageFailed, kImageFailed);
            m_tree.SetItemText(node, text::ToValidUtf8(file.name) + " — " +
                                         app::TrWord(TargetProblemName(w->problem)));
            m_tree.SetItemToolTip(node, why.toStdString());
        }
    }
    return tip.Text();
}

void CTossPage::ShowStatusTip(const std::string& tip)
{
    if (QWidget* line = GetDlgItem(IDC_STATUS))
        line->setToolTip(QString::fromStdString(tip));
}

void CTossPage::ShowMoveResults(const TossMoveReport& report)
{
    app::StatusTipLines tip;
    for (std::size_t i = 0; i < report.moves.size(); ++i) {
        const TossMove& move = report.moves[i];
        const QString reason = QString::fromStdString(app::TrWord(text::ToValidUtf8(move.reason)));
        if (move.result == TossMoveResult::Failed)
            tip.Add(text::ToValidUtf8(move.path) + ": " +
                    tr("failed: %1").arg(reason).toStdString());
        else if (move.result == TossMoveResult::Unreadable)
            tip.Add(tr("%1: could not be read: %2")
                        .arg(QString::fromStdString(text::ToValidUtf8(move.path)), reason)
                        .toStdString());
        app::HTREEITEM node = i < m_fileNodes.size() ? m_fileNodes[i] : nullptr;
        if (!node)
            continue;
        if (move.result == TossMoveResult::Failed) {
            m_tree.SetItemImage(node, kImageFailed, kImageFailed);
            m_tree.SetItemToolTip(node, tr("failed: %1").arg(reason).toStdString());
        } else {
            m_tree.SetItemToolTip(node, app::TrWord(TossMoveResultName(move.result)) + ": " +
                                            text::ToValidUtf8(move.target));
        }
    }
    ShowStatusTip(tip.Text());
}

} // namespace pages
