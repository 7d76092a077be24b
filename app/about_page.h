#pragma once
// The About page: who the program is, the tag library it carries, what it
// was built with and when, and the tag code page setting.

#include <string>

#include "app/framework/controls.h"
#include "app/framework/property_page.h"

namespace app {

class CAboutPage : public CPropertyPage {
    Q_OBJECT

public:
    enum : int {
        IDC_LOGO = 1079,
        IDC_VERSION = 1069,
        IDC_COPYRIGHT = 1057,
        IDC_LIBRARY = 1071,
        IDC_BUILD = 1073,
        IDC_TOOLS = 1078,
        IDC_CODE_PAGE = 1091,
    };

    explicit CAboutPage(QWidget* parent = nullptr);

    std::string m_buildText;
    std::string m_libraryText;

    CComboBox m_codePageCombo;

    // "Compiled on Oct 30 2001 at 18:18:41": the build's date and time.
    static std::string BuildText();
    // The tag library's banner.
    static std::string LibraryBanner();
    // The toolkit and compiler of this build.
    static std::string ToolsText();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void BindHandlers() override;

private:
    void FillCodePages();
    void OnCodePageChosen();
};

} // namespace app
