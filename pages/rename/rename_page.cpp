#include "pages/rename/rename_page.h"

#include "app/resource_icons.h"
#include "app/resources.h"

namespace pages {

CRenameFilesDlg::CRenameFilesDlg(QWidget* parent)
    : app::CPropertyPage(app::LayoutPath("rename"), parent)
{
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
    UpdateData(false);
    return true;
}

void CRenameFilesDlg::SetUpList()
{
    m_list.InsertColumn(0, "File", app::ColumnFormat::Left, 50);
    m_list.InsertColumn(1, "New name", app::ColumnFormat::Left, 50);
    // "Path" takes whatever room the first two leave.
    m_list.InsertColumn(2, "Path", app::ColumnFormat::Left, -10);
    const int half = m_list.GetWindowRect().width() / 2 - 10;
    m_list.SetColumnWidth(0, half);
    m_list.SetColumnWidth(1, half);

    m_imageList.Create(16, 16, 1, 1);
    m_imageList.Add(app::LoadIconResource(app::kIconMp3File));
    m_list.SetImageList(m_imageList);
}

} // namespace pages
