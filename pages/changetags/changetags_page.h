#pragma once
// The Change Tags page: which tags to add, which ID3v2 version to set, and
// for ten fields whether to set them to a text or clear them, plus the
// genre; the folder from the Rename Files page, and the status line.

#include <string>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"
#include "pages/changetags/changetags_logic.h"

namespace pages {

class CChangeTags : public app::CPropertyPage {
    Q_OBJECT

public:
    // Control ids of the page.
    enum : int {
        IDC_FOLDER = 1003,
        IDC_STATUS = 1011,
        IDC_CODE_PAGE_NOTE = 1092, // "ID3v1 texts: automatic"
        IDC_RECURSION_NOTE = 1093, // "with its subfolders" beside the folder
        IDC_CONVERSION_GROUP = 1012,
        IDC_ADD_ID3V1 = 1013,
        IDC_ADD_ID3V2 = 1014,
        IDC_SET_VERSION = 1015,
        IDC_PROCESS = 1023,
        IDC_CHANGES_GROUP = 1025,
        IDC_CLEAR_ARTIST = 1026,
        IDC_CHANGE_ARTIST = 1027,
        IDC_ARTIST = 1028,
        IDC_CLEAR_ALBUM = 1029,
        IDC_CHANGE_ALBUM = 1030,
        IDC_ALBUM = 1031,
        IDC_GENRE = 1035,
        IDC_CLEAR_GROUP = 1037,
        IDC_CLEAR_TITLE = 1038,
        IDC_CHANGE_TITLE = 1039,
        IDC_TITLE = 1040,
        IDC_CLEAR_COMMENT = 1042,
        IDC_CHANGE_COMMENT = 1043,
        IDC_COMMENT = 1044,
        IDC_CLEAR_COMPOSER = 1046,
        IDC_CHANGE_COMPOSER = 1047,
        IDC_COMPOSER = 1048,
        IDC_CLEAR_ORIG_ARTIST = 1050,
        IDC_CHANGE_ORIG_ARTIST = 1051,
        IDC_ORIG_ARTIST = 1052,
        IDC_CLEAR_COPYRIGHT = 1054,
        IDC_CHANGE_COPYRIGHT = 1055,
        IDC_COPYRIGHT = 1056,
        IDC_CLEAR_URL = 1058,
        IDC_CHANGE_URL = 1059,
        IDC_URL = 1060,
        IDC_CLEAR_ENCODER = 1062,
        IDC_CHANGE_ENCODER = 1063,
        IDC_ENCODER = 1064,
        IDC_CHANGE_GROUP = 1066,
        IDC_CHANGE_YEAR = 1067,
        IDC_YEAR = 1068,
        IDC_CLEAR_YEAR = 1075,
        IDC_VERSION = 1081,
        IDC_VERSION_NOTE = 1082,
    };

    // Entries of the genre combo before the genre names.
    static constexpr int kGenreLeaveIndex = 0; // "Not specified (Leave)"
    static constexpr int kGenreClearIndex = 1; // "Not specified (Clear)"

    explicit CChangeTags(QWidget* parent = nullptr);

    // Control objects, bound in DoDataExchange in this order.
    app::CComboBox m_versionCombo; // 1081
    app::CEdit m_yearEdit;         // 1068
    app::CEdit m_urlEdit;          // 1060
    app::CEdit m_titleEdit;        // 1040
    app::CEdit m_origArtistEdit;   // 1052
    app::CComboBox m_genreCombo;   // 1035
    app::CEdit m_encoderEdit;      // 1064
    app::CEdit m_copyrightEdit;    // 1056
    app::CEdit m_composerEdit;     // 1048
    app::CEdit m_commentEdit;      // 1044
    app::CEdit m_artistEdit;       // 1028
    app::CEdit m_albumEdit;        // 1031

    // Exchanged variables, in the order of the exchange.
    std::string m_folder;
    int m_changeArtist = 0;
    int m_clearArtist = 0;
    int m_addId3v1 = 0;
    int m_addId3v2 = 0;
    int m_clearAlbum = 0;
    std::string m_album;
    int m_changeAlbum = 0;
    int m_clearComment = 0;
    std::string m_comment;
    int m_changeComment = 0;
    int m_clearComposer = 0;
    std::string m_composer;
    int m_changeComposer = 0;
    int m_clearCopyright = 0;
    std::string m_copyright;
    int m_changeCopyright = 0;
    int m_clearEncoder = 0;
    std::string m_encoder;
    int m_changeEncoder = 0;
    int m_clearOrigArtist = 0;
    std::string m_origArtist;
    int m_changeOrigArtist = 0;
    int m_clearTitle = 0;
    std::string m_title;
    int m_changeTitle = 0;
    int m_clearUrl = 0;
    std::string m_url;
    int m_changeUrl = 0;
    std::string m_year;
    int m_clearYear = 0;
    int m_changeYear = 0;
    std::string m_artist;
    std::string m_status;
    int m_setVersion = 0;
    int m_versionIndex = -1;

    // The ten Change boxes and "Set ID3v2 version to": each enables or
    // disables its edit (the version combo), which keeps its text.
    void OnChangeRow();
    void OnSetVersion();
    // "Process": writes the settings, then changes the tags of every MP3
    // file of the folder; the status line ends with a summary and its
    // tooltip lists the files that failed, with their reasons.
    void OnProcess();
    // Every option and every field text, the empty ones too, to "Options".
    void SaveSettings();
    // What the controls hold as the processing's options (the variables as
    // last pulled, and the genre combo's selection).
    ChangeTagsOptions TakeOptions() const;

    // How many failures the status line's tooltip names before "and N more".
    static constexpr std::size_t kMaxFailuresShown = 30;

protected:
    void DoDataExchange(app::CDataExchange* dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void BindHandlers() override;

    // "ID3v2.3.0" and "ID3v2.4.0" at indexes 0 and 1.
    void FillVersionCombo();
    // The genre names sorted, each with its number as item data, under
    // "Not specified (Leave)" and "Not specified (Clear)"; the first
    // selected.
    void FillGenreCombo();
    // Each field's edit enabled when its Change box is on; the version
    // combo when "Set ID3v2 version to" is on.
    void ApplyEnabling();

private:
    void ReadSettings();
    void ShowStatus(const std::string& status);
    void ShowFailures(const ChangeTagsReport& report);
};

} // namespace pages
