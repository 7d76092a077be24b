#include "pages/changetags/changetags_page.h"

#include "app/main_dlg.h"
#include "app/resources.h"
#include "tags/genres.h"

namespace pages {

CChangeTags::CChangeTags(QWidget* parent)
    : app::CPropertyPage(app::LayoutPath("changetags"), parent)
{
}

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

bool CChangeTags::OnInitDialog()
{
    app::CPropertyPage::OnInitDialog();
    FillVersionCombo();
    // With nothing stored the version is 3, that is "ID3v2.3.0".
    m_versionIndex = 0;
    ApplyEnabling();
    FillGenreCombo();
    UpdateData(false);
    return true;
}

bool CChangeTags::OnSetActive()
{
    m_folder = app::SharedFolderOf(*this);
    UpdateData(false);
    return app::CPropertyPage::OnSetActive();
}

void CChangeTags::FillVersionCombo()
{
    m_versionCombo.InsertString(0, "ID3v2.3.0");
    m_versionCombo.InsertString(1, "ID3v2.4.0");
}

void CChangeTags::FillGenreCombo()
{
    const auto names = tags::GenreNames();
    for (std::size_t number = 0; number < names.size(); ++number) {
        const int index = m_genreCombo.AddString(std::string(names[number]));
        m_genreCombo.SetItemData(index, static_cast<std::intptr_t>(number));
    }
    m_genreCombo.InsertString(kGenreLeaveIndex, "Not specified (Leave)");
    m_genreCombo.InsertString(kGenreClearIndex, "Not specified (Clear)");
    m_genreCombo.SetCurSel(kGenreLeaveIndex);
}

void CChangeTags::ApplyEnabling()
{
    const std::pair<app::CEdit*, int> rows[] = {
        {&m_artistEdit, m_changeArtist},       {&m_albumEdit, m_changeAlbum},
        {&m_titleEdit, m_changeTitle},         {&m_yearEdit, m_changeYear},
        {&m_commentEdit, m_changeComment},     {&m_composerEdit, m_changeComposer},
        {&m_origArtistEdit, m_changeOrigArtist}, {&m_copyrightEdit, m_changeCopyright},
        {&m_urlEdit, m_changeUrl},             {&m_encoderEdit, m_changeEncoder},
    };
    for (const auto& [edit, change] : rows)
        edit->EnableWindow(change == 1);
    m_versionCombo.EnableWindow(m_setVersion == 1);
}

} // namespace pages
