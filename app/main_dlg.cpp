#include "app/main_dlg.h"

#include "app/resource_icons.h"

namespace app {

CMainDlg::CMainDlg(QWidget* parent) : CPropertySheet(QString::fromUtf8(kMainCaption), parent, 0)
{
    AddPage(&m_renamePage);
    AddPage(&m_changeTagsPage);
    AddPage(&m_tossPage);
    AddPage(&m_aboutPage);
    m_icon = LoadIconResource(kIconProgram);
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog()
{
    CPropertySheet::OnInitDialog();
    // No OK, Cancel, Help or Apply: the sheet has its tabs only and closes
    // through the window's close box.
    setWindowIcon(m_icon);
    return true;
}

int CMainDlg::SetSharedFolder(const std::string& text, int recurse)
{
    m_sharedFolder = text;
    m_sharedRecurse = recurse;
    return recurse;
}

CMainDlg* MainSheetOf(const CPropertyPage& page)
{
    return qobject_cast<CMainDlg*>(page.GetSheet());
}

std::string SharedFolderOf(const CPropertyPage& page)
{
    const CMainDlg* sheet = MainSheetOf(page);
    return sheet ? sheet->SharedFolder() : std::string();
}

int SharedRecurseOf(const CPropertyPage& page)
{
    const CMainDlg* sheet = MainSheetOf(page);
    return sheet && sheet->HasSharedFolder() ? sheet->SharedRecurse() : 0;
}

} // namespace app
