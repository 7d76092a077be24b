#pragma once
// The Toss Files page: the planned tree of directories and files, the
// folder from the Rename Files page (read-only), the lonely-files options
// and the directory template.

#include <string>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"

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

protected:
    void DoDataExchange(app::CDataExchange* dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;

    void SetUpTreeImages();
    // The lonely-field combo is enabled exactly while "Toss lonely files
    // by" is on.
    void ApplyEnabling();
};

} // namespace pages
