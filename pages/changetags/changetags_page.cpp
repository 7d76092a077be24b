/*
 * Moves the page's choices between three places: the stored "Options" section, the member
 * variables and the controls. ReadSettings and SaveSettings link store and variables, UpdateData
 * links variables and controls, and kRows lets one loop serve the ten field rows. ApplyEnabling
 * and TakeOptions look at the variables, so a pull must come first once the user may have touched
 * a control. Process stores the settings, turns them into ChangeTagsOptions and runs
 * ChangeFolderTags under a journal, then shows the summary and the failures. The genre stands
 * apart: it is read straight from its combo and is not stored.
 */
#include "pages/changetags/changetags_page.h"

#include <QWidget>

#include <algorithm>

#include "app/framework/job.h"
#include "app/main_dlg.h"
#include "app/page_journal.h"
#include "app/profile_store.h"
#include "app/resources.h"
#include "app/status_texts.h"
#include "app/tag_code_page.h"
#include "pages/common/home_folder.h"
#include "pages/common/job_options.h"
#include "tags/genres.h"
#include "text/codepage.h"

namespace pages {

namespace {

constexpr const char* kOptions = "Options";

// The versions the combo offers: index 0 is 2.3, index 1 is 2.4.
constexpr int kFirstVersion = 3;
// Combo index and version differ by kFirstVersion, so 2.4 is index 4 - 3 = 1. The clamps to 0 and
// 1 further down rest on there being just these two versions.
constexpr int kLastVersion = 4;

// One field row: its settings keys and where its variables live.
struct Row {
    // Selects the rule in ChangeTagsOptions through Field(), so the order of kRows need not match
    // the order of the enum.
    ChangeField field;
    // Only the Change box needs its id here, because BindHandlers gives it a click handler; the
    // Clear box has none.
    int changeId;
    // The keys are the names in the stored settings; renaming one loses the value a user has saved
    // under it. The year's keys say YearGenre but hold the year's boxes only.
    const char* changeKey;
    const char* clearKey;
    const char* textKey;
    // Pointers to members, not addresses: the table is constexpr and belongs to no page object, so
    // each use applies them to `this`.
    int CChangeTags::*change;
    int CChangeTags::*clear;
    std::string CChangeTags::*text;
};

// In the order the settings are read and written: album first.
constexpr Row kRows[] = {
    {ChangeField::Album, CChangeTags::IDC_CHANGE_ALBUM, "ChangeAlbum", "ClearAlbum", "Album",
     &CChangeTags::m_changeAlbum, &CChangeTags::m_clearAlbum, &CChangeTags::m_album},
    {ChangeField::Artist, CChangeTags::IDC_CHANGE_ARTIST, "ChangeArtist", "ClearArtist", "Artist",
     &CChangeTags::m_changeArtist, &CChangeTags::m_clearArtist, &CChangeTags::m_artist},
    {ChangeField::Title, CChangeTags::IDC_CHANGE_TITLE, "ChangeTitle", "ClearTitle", "Title",
     &CChangeTags::m_changeTitle, &CChangeTags::m_clearTitle, &CChangeTags::m_title},
    {ChangeField::Year, CChangeTags::IDC_CHANGE_YEAR, "ChangeYearGenre", "ClearYearGenre", "Year",
     &CChangeTags::m_changeYear, &CChangeTags::m_clearYear, &CChangeTags::m_year},
    {ChangeField::Comment, CChangeTags::IDC_CHANGE_COMMENT, "ChangeComment", "ClearComment",
     "Comment", &CChangeTags::m_changeComment, &CChangeTags::m_clearComment,
     &CChangeTags::m_comment},
    {ChangeField::Composer, CChangeTags::IDC_CHANGE_COMPOSER, "ChangeComposer", "ClearComposer",
     "Composer", &CChangeTags::m_changeComposer, &CChangeTags::m_clearComposer,
     &CChangeTags::m_composer},
    {ChangeField::OrigArtist, CChangeTags::IDC_CHANGE_ORIG_ARTIST, "ChangeOrigArtist",
     "ClearOrigArtist", "OrigArtist", &CChangeTags::m_changeOrigArtist,
     &CChangeTags::m_clearOrigArtist, &CChangeTags::m_origArtist},
    {ChangeField::Copyright, CChangeTags::IDC_CHANGE_COPYRIGHT, "ChangeCopyright", "ClearCopyright",
     "Copyright", &CChangeTags::m_changeCopyright, &CChangeTags::m_clearCopyright,
     &CChangeTags::m_copyright},
    {ChangeField::Url, CChangeTags::IDC_CHANGE_URL, "ChangeURL", "ClearURL", "URL",
     &CChangeTags::m_changeUrl, &CChangeTags::m_clearUrl, &CChangeTags::m_url},
    {ChangeField::Encoder, CChangeTags::IDC_CHANGE_ENCODER, "ChangeEncoder", "ClearEncoder",
     "Encoder", &CChangeTags::m_changeEncoder, &CChangeTags::m_clearEncoder,
     &CChangeTags::m_encoder},
};

// A missing key counts as off. Each nonzero value becomes 1, which matters because ApplyEnabling
// compares with 1: a stored 5 would otherwise leave the edit disabled.
int Flag(const char* key)
{
    return app::GetProfileInt(kOptions, key, 0) != 0 ? 1 : 0;
}

} // namespace

CChangeTags::CChangeTags(QWidget* parent)
    : app::CPropertyPage(app::LayoutPath("changetags"), parent)
{
}

// Runs for both directions of UpdateData. The genre combo is bound as a control only and has no
// exchanged variable, so a pull or push leaves its selection to the code that uses the combo
// directly.
void CChangeTags::DoDataExchange(app::CDataExchange* dx)
{
    app::DDX_Control(dx, IDC_VERSION, m_versionCombo);
    app::DDX_Control(dx, IDC_YEAR, m_yearEdit);
    app::DDX_Control(dx, IDC_URL, m_urlEdit);
    app::DDX_Control(dx, IDC_TITLE, m_titleEdit);
    app::DDX_Control(dx, IDC_ORIG_ARTIST, m_origArtistEdit);
    app::DDX_Control(dx, IDC_GENRE, m_genreCombo);
    app::DDX_Control(dx, IDC_ENCODER, m_encoderEdit);
    app::DDX_Control(dx, IDC_COPYRIGHT, m_copyrightEdit);
    app::DDX_Control(dx, IDC_COMPOSER, m_composerEdit);
    app::DDX_Control(dx, IDC_COMMENT, m_commentEdit);
    app::DDX_Control(dx, IDC_ARTIST, m_artistEdit);
    app::DDX_Control(dx, IDC_ALBUM, m_albumEdit);

    app::DDX_Text(dx, IDC_FOLDER, m_folder);
    app::DDX_Check(dx, IDC_CHANGE_ARTIST, m_changeArtist);
    app::DDX_Check(dx, IDC_CLEAR_ARTIST, m_clearArtist);
    app::DDX_Check(dx, IDC_ADD_ID3V1, m_addId3v1);
    app::DDX_Check(dx, IDC_ADD_ID3V2, m_addId3v2);
    app::DDX_Check(dx, IDC_CLEAR_ALBUM, m_clearAlbum);
    app::DDX_Text(dx, IDC_ALBUM, m_album);
    app::DDX_Check(dx, IDC_CHANGE_ALBUM, m_changeAlbum);
    app::DDX_Check(dx, IDC_CLEAR_COMMENT, m_clearComment);
    app::DDX_Text(dx, IDC_COMMENT, m_comment);
    app::DDX_Check(dx, IDC_CHANGE_COMMENT, m_changeComment);
    app::DDX_Check(dx, IDC_CLEAR_COMPOSER, m_clearComposer);
    app::DDX_Text(dx, IDC_COMPOSER, m_composer);
    app::DDX_Check(dx, IDC_CHANGE_COMPOSER, m_changeComposer);
    app::DDX_Check(dx, IDC_CLEAR_COPYRIGHT, m_clearCopyright);
    app::DDX_Text(dx, IDC_COPYRIGHT, m_copyright);
    app::DDX_Check(dx, IDC_CHANGE_COPYRIGHT, m_changeCopyright);
    app::DDX_Check(dx, IDC_CLEAR_ENCODER, m_clearEncoder);
    app::DDX_Text(dx, IDC_ENCODER, m_encoder);
    app::DDX_Check(dx, IDC_CHANGE_ENCODER, m_changeEncoder);
    app::DDX_Check(dx, IDC_CLEAR_ORIG_ARTIST, m_clearOrigArtist);
    app::DDX_Text(dx, IDC_ORIG_ARTIST, m_origArtist);
    app::DDX_Check(dx, IDC_CHANGE_ORIG_ARTIST, m_changeOrigArtist);
    app::DDX_Check(dx, IDC_CLEAR_TITLE, m_clearTitle);
    app::DDX_Text(dx, IDC_TITLE, m_title);
    app::DDX_Check(dx, IDC_CHANGE_TITLE, m_changeTitle);
    app::DDX_Check(dx, IDC_CLEAR_URL, m_clearUrl);
    app::DDX_Text(dx, IDC_URL, m_url);
    app::DDX_Check(dx, IDC_CHANGE_URL, m_changeUrl);
    app::DDX_Text(dx, IDC_YEAR, m_year);
    app::DDX_Check(dx, IDC_CLEAR_YEAR, m_clearYear);
    app::DDX_Check(dx, IDC_CHANGE_YEAR, m_changeYear);
    app::DDX_Text(dx, IDC_ARTIST, m_artist);
    app::DDX_Text(dx, IDC_STATUS, m_status);
    app::DDX_Check(dx, IDC_SET_VERSION, m_setVersion);
    app::DDX_CBIndex(dx, IDC_VERSION, m_versionIndex);
}

// The Clear and Add boxes have no handler, since they enable nothing; their state reaches the
// variables at the next pull.
void CChangeTags::BindHandlers()
{
    for (const Row& row : kRows)
        OnCommand(row.changeId, app::Notify::Clicked, [this] { OnChangeRow(); });
    OnCommand(IDC_SET_VERSION, app::Notify::Clicked, [this] { OnSetVersion(); });
    OnCommand(IDC_PROCESS, app::Notify::Clicked, [this] { OnProcess(); });
}

// The order counts: the version combo needs its entries before the final push selects one by
// index, and ReadSettings must fill the variables before ApplyEnabling looks at them and the push
// shows them.
bool CChangeTags::OnInitDialog()
{
    app::CPropertyPage::OnInitDialog();
    FillVersionCombo();
    // With nothing stored the version is 3, that is "ID3v2.3.0".
    m_versionIndex = 0;
    ReadSettings();
    ApplyEnabling();
    FillGenreCombo();
    UpdateData(false);
    return true;
}

bool CChangeTags::OnSetActive()
{
    // The folder is fetched again at each activation, so a change made on the page that owns it
    // shows up here.
    m_folder = app::SharedFolderOf(*this);
    // The setting lives on the About page; this page says what it means
    // for the ID3v1 tags it writes, as it stands when the page is shown.
    SetDlgItemText(IDC_CODE_PAGE_NOTE, app::Id3v1CodePageNote(app::GetTagCodePage()));
    UpdateData(false);
    // The recursion box is on another tab and is remembered across starts:
    // what "Process" will walk is said here, beside the folder.
    const QString reach = m_folder.empty()                        ? QString()
                          : app::SharedRecurseOf(*this) != 0 ? tr("with its subfolders")
                                                                  : tr("without subfolders");
    SetDlgItemText(IDC_RECURSION_NOTE, reach.toStdString());
    return app::CPropertyPage::OnSetActive();
}

void CChangeTags::FillVersionCombo()
{
    m_versionCombo.InsertString(0, "ID3v2.3.0");
    m_versionCombo.InsertString(1, "ID3v2.4.0");
}

// Each entry carries its genre number as item data, because the sorted combo places names by
// spelling and the index therefore says nothing about the number.
void CChangeTags::FillGenreCombo()
{
    const auto names = tags::GenreNames();
    for (std::size_t number = 0; number < names.size(); ++number) {
        const int index = m_genreCombo.AddString(std::string(names[number]));
        m_genreCombo.SetItemData(index, static_cast<std::intptr_t>(number));
    }
    // Inserted after the loop and by position, so the two entries stand at 0 and 1 above the
    // sorted names. TakeOptions tells them apart by these indexes, as they get no item data.
    m_genreCombo.InsertString(kGenreLeaveIndex, tr("Not specified (Leave)").toStdString());
    m_genreCombo.InsertString(kGenreClearIndex, tr("Not specified (Clear)").toStdString());
    m_genreCombo.SetCurSel(kGenreLeaveIndex);
}

// Works from the variables, not from the boxes on screen, so they must be current. Only enabling
// changes; the text of a disabled edit stays and is still saved.
void CChangeTags::ApplyEnabling()
{
    const std::pair<app::CEdit*, int> rows[] = {
        {&m_artistEdit, m_changeArtist},
        {&m_albumEdit, m_changeAlbum},
        {&m_titleEdit, m_changeTitle},
        {&m_yearEdit, m_changeYear},
        {&m_commentEdit, m_changeComment},
        {&m_composerEdit, m_changeComposer},
        {&m_origArtistEdit, m_changeOrigArtist},
        {&m_copyrightEdit, m_changeCopyright},
        {&m_urlEdit, m_changeUrl},
        {&m_encoderEdit, m_changeEncoder},
    };
    for (const auto& [edit, change] : rows)
        edit->EnableWindow(change == 1);
    m_versionCombo.EnableWindow(m_setVersion == 1);
}

// Fills the variables only; the controls show nothing of it until UpdateData(false).
void CChangeTags::ReadSettings()
{
    m_addId3v1 = Flag("AddID3");
    m_addId3v2 = Flag("AddID3v2");
    m_setVersion = Flag("ID3v2VersionSet");
    // Only the versions the combo offers; anything else stored (by hand, or
    // damaged) gives 2.3 rather than a version no option stands for.
    const int version = app::GetProfileInt(kOptions, "ID3v2Version", kFirstVersion);
    // A stored 4 gives index 1; a stored 7 is out of range, is replaced by 3 and gives index 0.
    m_versionIndex =
        (version >= kFirstVersion && version <= kLastVersion ? version : kFirstVersion) -
        kFirstVersion;
    for (const Row& row : kRows)
        this->*row.change = Flag(row.changeKey);
    for (const Row& row : kRows)
        this->*row.clear = Flag(row.clearKey);
    for (const Row& row : kRows)
        this->*row.text = app::GetProfileString(kOptions, row.textKey);
}

// Pulls the controls itself, so a caller need not do so first, and the variables are current when
// it returns.
void CChangeTags::SaveSettings()
{
    UpdateData(true);
    // Some thirty keys: one write of the file for all of them.
    app::ProfileBatch batch;
    batch.WriteProfileInt(kOptions, "AddID3", m_addId3v1);
    batch.WriteProfileInt(kOptions, "AddID3v2", m_addId3v2);
    // The version is stored, not the index: index 1 is saved as 4. An index of -1, the member's
    // initial value, is clamped to 0 and saved as 3.
    batch.WriteProfileInt(kOptions, "ID3v2Version",
                          std::clamp(m_versionIndex, 0, 1) + kFirstVersion);
    // Stored apart from the version, so the chosen version survives while the box is off.
    batch.WriteProfileInt(kOptions, "ID3v2VersionSet", m_setVersion);
    for (const Row& row : kRows)
        batch.WriteProfileInt(kOptions, row.changeKey, this->*row.change);
    for (const Row& row : kRows)
        batch.WriteProfileInt(kOptions, row.clearKey, this->*row.clear);
    // Every text, the empty ones too: an emptied edit that kept its old
    // stored text would bring that text back at the next start, and
    // "Process" would then write it into the files.
    for (const Row& row : kRows)
        batch.WriteProfileString(kOptions, row.textKey, this->*row.text);
}

// One handler serves all ten boxes: it pulls first, as ApplyEnabling would otherwise see the state
// from before the click.
void CChangeTags::OnChangeRow()
{
    UpdateData(true);
    ApplyEnabling();
}

void CChangeTags::OnSetVersion()
{
    UpdateData(true);
    ApplyEnabling();
}

// Does not pull, being const; the caller runs UpdateData(true) first. Mode, files and threads keep
// their defaults, so the result means a real write over the folder with the default number of
// threads.
ChangeTagsOptions CChangeTags::TakeOptions() const
{
    ChangeTagsOptions options;
    options.addId3v1 = m_addId3v1 != 0;
    options.addId3v2 = m_addId3v2 != 0;
    // With the box off setVersion stays empty, which is different from asking for 2.3. With it on,
    // index 1 gives 3 + 1 = 4.
    if (m_setVersion != 0)
        options.setVersion = kFirstVersion + std::clamp(m_versionIndex, 0, 1);
    for (const Row& row : kRows) {
        FieldRule& rule = options.Field(row.field);
        rule.change = this->*row.change != 0;
        rule.clear = this->*row.clear != 0;
        rule.text = this->*row.text;
    }
    // The genre has no variable: the combo's selection, and the number the
    // chosen entry carries. No selection counts as "Leave".
    const int sel = m_genreCombo.GetCurSel();
    // Index 0 and a missing selection (-1) match neither branch and keep the default, Leave.
    if (sel == kGenreClearIndex) {
        options.genre = {GenreAction::Clear, tags::kNoGenre};
    } else if (sel > kGenreClearIndex) {
        const auto number = static_cast<std::int32_t>(m_genreCombo.GetItemData(sel));
        // A number without a name in the genre table is not passed on; the choice then stays
        // Leave.
        if (tags::GenreName(number))
            options.genre = {GenreAction::Set, number};
    }
    options.tagCodePage = app::GetTagCodePage();
    return options;
}

void CChangeTags::OnProcess()
{
    UpdateData(true);
    SaveSettings();
    // An empty report gives an empty tooltip, so failures of the previous run do not linger during
    // this one.
    ShowFailures({});
    // The settings are already saved at this point; an empty folder only blanks the status line
    // and starts no journal.
    if (m_folder.empty()) {
        ShowStatus(std::string());
        return;
    }

    // The options are taken once, at the click.
    ChangeTagsOptions options = TakeOptions();
    // "~/Music" is the home folder's Music, as the shell would read it.
    const std::string folder = ExpandHomeFolder(m_folder);
    std::string why;
    // The journal is opened before any file is touched. If that fails, `why` holds the reason,
    // which goes to the status line, and no tag is changed.
    auto journalWriter = app::BeginPageJournal(
        journal::JobKind::ChangeTags, folder,
        ChangeTagsJobOptions(options, app::SharedRecurseOf(*this) != 0), why);
    if (!journalWriter) {
        ShowStatus(why);
        return;
    }
    // A plain pointer: journalWriter keeps ownership and must live until ChangeFolderTags has
    // returned.
    options.recorder = journalWriter.get();
    app::JobRun run(*this);
    ChangeTagsHooks hooks;
    // The shared flag is read when a folder's subfolders are reached.
    hooks.recurse = [this] { return app::SharedRecurseOf(*this) != 0; };
    // Touching the control from here is possible because ChangeFolderTags calls its hooks on the
    // calling thread, not on its workers.
    hooks.status = [this](const std::string& status) { ShowStatus(status); };
    hooks.keepGoing = run.KeepGoing();
    const ChangeTagsReport report = ChangeFolderTags(folder, options, hooks);
    std::string journalNote;
    // Comes before the last ShowStatus because it fills journalNote, which is appended to the
    // summary.
    app::FinishPageJournal(*journalWriter, report.stopped, journalNote);
    ShowStatus(app::TrStatus(ChangeSummaryText(report)) + journalNote);
    ShowFailures(report);
}

// Paths and reasons may hold bytes that are not UTF-8, hence the conversion. m_status is set along
// with the control so that a later UpdateData(false) does not bring back an older text.
void CChangeTags::ShowStatus(const std::string& status)
{
    m_status = text::ToValidUtf8(status);
    SetDlgItemText(IDC_STATUS, m_status);
}

// Builds the tooltip in three parts: folders that could not be listed, failed files, then files
// with losses. The last two are each capped at kMaxFailuresShown; the folder errors are not.
void CChangeTags::ShowFailures(const ChangeTagsReport& report)
{
    QWidget* line = GetDlgItem(IDC_STATUS);
    if (!line)
        return;
    std::string tip;
    std::size_t shown = 0;
    std::size_t failed = 0;
    auto add = [&tip](const std::string& s) {
        if (!tip.empty())
            tip += '\n';
        tip += text::ToValidUtf8(s);
    };
    for (const auto& e : report.scan.folderErrors)
        add(e.message);
    for (const ChangedFile& f : report.files) {
        if (f.result != ChangeResult::Failed)
            continue;
        // Counted beyond the cap too, for the closing line: 35 failures name 30 files and add "and
        // 5 more".
        ++failed;
        if (shown < kMaxFailuresShown) {
            // The reason names the file.
            add(f.reason.empty()
                    ? tr("%1: failed").arg(QString::fromStdString(f.path)).toStdString()
                    : app::TrWord(f.reason));
            ++shown;
        }
    }
    if (failed > shown)
        add(tr("and %n more", nullptr, static_cast<int>(failed - shown)).toStdString());
    // What the writes lost, file by file, under the failures.
    std::size_t lossy = 0;
    // Losses have a cap of their own, so many failures do not push them out.
    std::size_t lossesShown = 0;
    for (const ChangedFile& f : report.files) {
        if (f.losses.empty())
            continue;
        ++lossy;
        if (lossesShown >= kMaxFailuresShown)
            continue;
        ++lossesShown;
        std::string losses;
        for (std::size_t i = 0; i < f.losses.size(); ++i)
            losses += (i == 0 ? "" : "; ") + f.losses[i].Text();
        // Both texts go into one arg() call, which replaces the markers in a single pass; with
        // chained calls a path containing "%2" would be filled with the losses.
        add(tr("%1 lost: %2")
                .arg(QString::fromStdString(f.path), QString::fromStdString(losses))
                .toStdString());
    }
    if (lossy > lossesShown)
        add(tr("and %n more files with losses", nullptr, static_cast<int>(lossy - lossesShown))
                .toStdString());
    line->setToolTip(QString::fromStdString(tip));
}

} // namespace pages
