#include "pages/toss/toss_page.h"

#include "app/main_dlg.h"
#include "app/resource_icons.h"
#include "app/resources.h"

namespace pages {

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

bool CTossPage::OnInitDialog()
{
    // The base pushes the initial variables: the template, an empty folder,
    // no lonely field chosen, both boxes off. What the page reads later is
    // pushed by OnSetActive, which follows at once.
    app::CPropertyPage::OnInitDialog();
    SetUpTreeImages();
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
    m_tree.SetImageList(m_imageList, app::TreeImageList::Normal);

    m_stateImageList.Create(16, 16, 1, 1);
    m_stateImageList.Add(app::LoadIconResource(app::kIconFolderOpen));
    m_stateImageList.Add(app::LoadIconResource(app::kIconMp3File));
    m_tree.SetImageList(m_stateImageList, app::TreeImageList::State);
}

void CTossPage::ApplyEnabling() { m_lonelyCombo.EnableWindow(m_tossLonely != 0); }

} // namespace pages
