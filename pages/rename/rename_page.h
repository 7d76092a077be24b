#pragma once
// The Rename Files page: the preview list, the folder with its remembered
// entries, the options and the name template.

#include <string>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"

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

protected:
    void DoDataExchange(app::CDataExchange* dx) override;
    bool OnInitDialog() override;
    // Sets up the list: its three columns and its image list.
    void SetUpList();
};

} // namespace pages
