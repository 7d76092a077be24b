#pragma once
// The Toss Files page: the planned tree of directories and files, the
// folder from the Rename Files page (read-only), the lonely-files options
// and the directory template.

#include <map>
#include <string>
#include <vector>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"
#include "pages/toss/toss_move.h"
#include "pages/toss/toss_plan.h"
#include "pages/toss/toss_tree.h"

namespace pages {

class CTossPage : public app::CPropertyPage {
    Q_OBJECT

public:
    // Control ids of the page.
    enum : int {
        IDC_PREVIEW = 1001,
        IDC_RENAME = 1002,
        IDC_FOLDER = 1003,
        IDC_DIR_STYLE_GROUP = 1007,
        IDC_LEGEND_LEFT = 1009,
        IDC_LEGEND_RIGHT = 1010,
        IDC_STATUS = 1011,
        IDC_DIR_STYLE = 1084,
        IDC_TREE = 1086,
        IDC_TOSS_LONELY = 1087,
        IDC_LONELY_ORDER = 1088,
        IDC_USE_TRANSLIT = 1089,
    };

    explicit CTossPage(QWidget* parent = nullptr);

    // The tree's images: closed folder and MP3 file; the second list (open
    // folder and MP3 file) is attached as the state list.
    app::CImageList m_imageList;
    app::CImageList m_stateImageList;

    // Control objects, bound in DoDataExchange in this order.
    app::CComboBox m_lonelyCombo;   // 1088
    app::CTreeCtrl m_tree;          // 1086
    app::CComboBox m_dirStyleCombo; // 1084

    // Exchanged variables.
    std::string m_status;
    std::string m_dirStyle = "\\%1\\%2";
    std::string m_folder;
    int m_tossLonely = 0;
    int m_lonelyOrder = -1;
    int m_useTranslit = 0;

    // Image indexes in m_imageList: a closed folder, the MP3 file, and a
    // file whose move failed or that could not be read.
    enum : int { kImageFolder = 0, kImageMp3 = 1, kImageFailed = 2 };
    // How many remembered templates the list keeps.
    static constexpr int kMaxRemembered = 5;

    void OnPreview();
    void OnRename();
    void OnTossLonely();
    void SaveSettings();

    // Redraws the tree from a plan: the chosen folder as the root, shared
    // folder nodes sorted among their folder siblings, each entry's files
    // after them in plan order, files of backslash-only entries beside the
    // root; the root expanded one level.
    void FillTossTree(const TossPlan& plan);
    // The folder node under `parent` whose text is `text`, byte for byte,
    // as FillTossTree made it; nullptr when there is none.
    app::HTREEITEM FindChildItem(const std::string& text, app::HTREEITEM parent) const;

protected:
    void DoDataExchange(app::CDataExchange* dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void BindHandlers() override;

    void SetUpTreeImages();
    // The lonely-field combo is enabled exactly while "Toss lonely files
    // by" is on.
    void ApplyEnabling();

private:
    enum class Job { Preview, Rename };
    struct NodeOrder {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return TossNodeBefore(a, b);
        }
    };

    // "Preview" and, with Job::Rename, the moves after it.
    void RunJob(Job job);
    TossOptions TakeOptions() const;
    void RememberTemplate();
    void ReadTemplates();
    void ShowStatus(const std::string& status);
    app::HTREEITEM InsertFolderNode(const std::string& text, app::HTREEITEM parent);
    // Marks the file nodes of failed moves with an icon and the reason.
    void ShowMoveResults(const TossMoveReport& report);
    // Marks the file nodes whose move would fail; returns the status line's
    // tooltip, which lists them and the files that could not be read.
    std::string ShowForeseen(const TossPreview& preview);
    void ShowStatusTip(const std::string& tip);

    // Folder nodes by parent and text, in their order among their
    // siblings, so that lookups and sorted places cost no walk of the tree.
    std::map<app::HTREEITEM, std::map<std::string, app::HTREEITEM, NodeOrder>> m_folderNodes;
    // The file nodes in plan order, which is the order of the moves.
    std::vector<app::HTREEITEM> m_fileNodes;
};

} // namespace pages
