#pragma once
// The Rename Files page: the preview list, the folder with its remembered
// entries, the options and the name template.

#include <QString>

#include <functional>
#include <string>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"
#include "app/profile_store.h"
#include "pages/rename/rename_logic.h"

namespace pages {

class CRenameFilesDlg : public app::CPropertyPage {
    Q_OBJECT

public:
    // Control ids of the page.
    enum : int {
        IDC_LIST = 1000,
        IDC_PREVIEW = 1001,
        IDC_RENAME = 1002,
        IDC_PATH = 1003,
        IDC_NAME_STYLE = 1004,
        IDC_BROWSE = 1005,
        IDC_NAME_STYLE_GROUP = 1007,
        IDC_RECURSE = 1008,
        IDC_LEGEND_LEFT = 1009,
        IDC_LEGEND_RIGHT = 1010,
        IDC_STATUS = 1011,
        IDC_SAVE_PRESET = 1031,
        IDC_USE_TRANSLIT = 1089,
    };

    explicit CRenameFilesDlg(QWidget* parent = nullptr);

    // Control objects, bound in DoDataExchange.
    app::CComboBox m_nameStyleCombo; // 1004
    app::CComboBox m_pathCombo;      // 1003
    app::CListCtrl m_list;           // 1000

    // Exchanged variables.
    std::string m_status;
    std::string m_nameStyle = "%1 - %3.mp3";
    int m_recurse = 0;
    std::string m_path;
    int m_savePreset = 0;
    int m_useTranslit = 0;

    app::CImageList m_imageList; // icon 130, the list's small images

    // Image indexes in m_imageList.
    enum : int { kImageMp3 = 0, kImageFailed = 1 };
    // The column after "Path" that says how a row's rename went.
    static constexpr int kResultColumn = 3;
    // How many remembered folders and templates a list keeps.
    static constexpr int kMaxRemembered = 5;

    // The folder picker: "Browse..." calls it with the page and the folder
    // to start from, and takes an empty result as a cancel. Tests replace it.
    std::function<QString(QWidget* parent, const QString& start)> m_pickFolder;

    // The rows of the last "Preview" or "Rename", with the files' real name
    // bytes; the list shows them as text.
    const text::StringList<RenameRow>& Rows() const { return m_rows; }

    void OnPreview();
    void OnRename();
    void OnBrowse();
    void OnPathChange();
    void OnPathSelEndOk();
    void SaveSettings();
    // Shows `folder` in "Path:" and hands it to the main sheet, as a folder
    // chosen with "Browse..." (the window's command line, a dropped folder).
    void SetFolder(const std::string& folder);

protected:
    void DoDataExchange(app::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void BindHandlers() override;
    // Sets up the list: its three columns and its image list.
    void SetUpList();

private:
    enum class Job { Preview, Rename };

    // "Preview" and, with Job::Rename, the renames after it.
    void RunJob(Job job);
    // Adds `text` at the top of a remembered list unless the list holds it
    // already, dropping the fifth entry to make room.
    enum class Compare { Exact, IgnoreCase };
    static void Remember(app::CComboBox& combo, const std::string& text, Compare compare);
    void ReadList(app::CComboBox& combo, const char* section, const char* prefix);
    void WriteList(app::ProfileBatch& batch, app::CComboBox& combo, const char* section,
                   const char* prefix);
    void ShowStatus(const std::string& status);
    void AddRow(const RenameRow& row, const RenameOutcome* outcome);
    // How a row shows its result: its image, a word in the result column
    // and the whole reason in its tooltip when it failed.
    struct ResultLook {
        int image = kImageMp3;
        std::string word;
        std::string reason;
    };
    static ResultLook LookOf(const RenameRow& row, const RenameOutcome* outcome);
    // A preview row whose rename would fail: its word and why.
    static ResultLook LookOf(const TargetWarning& warning);
    // The status line's tooltip: each row that failed, could not be read
    // or (after a preview) would fail, with its reason.
    void ShowStatusTip(const std::string& tip);
    // "New name" takes the room it needs first, "Path" what is left.
    void FitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Changes a listed row to show its result.
    void ShowResult(int at, const RenameRow& row, const RenameOutcome* outcome);
    // Room for the longest result word.
    int ResultColumnWidth() const;
    void SetSharedFolder(const std::string& folder);
    RenameOptions TakeOptions() const;

    text::StringList<RenameRow> m_rows;
    // The widths the columns start with; "New name" never gets less.
    int m_fileWidth = 0;
    int m_newNameWidth = 0;
};

} // namespace pages
