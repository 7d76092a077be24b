/*
 * Fills the About page with texts fixed at compile time and lets the user choose the tag code
 * page. OnInitDialog sets the text members first, sends them to the controls with UpdateData, then
 * loads the combo box. Each entry carries a number as its item data, and OnCodePageChosen turns
 * that number back into a choice and writes it.
 */
#include "app/about_page.h"

#include <QString>

#include "app/resources.h"
#include "app/tag_code_page.h"

namespace app {

CAboutPage::CAboutPage(QWidget* parent) : CPropertyPage(LayoutPath("about"), parent) {}

std::string CAboutPage::BuildText()
{
    // __DATE__ and __TIME__ of this file: the time of the build, in the
    // forms "Oct 30 2001" and "18:18:41", in every language.
    return tr("Compiled on %1 at %2")
        .arg(QString::fromLatin1(__DATE__), QString::fromLatin1(__TIME__))
        .toStdString();
}

std::string CAboutPage::LibraryBanner()
{
    return "Tagwerk version 0.9beta - Copyright \u00a9 2001-2026 Harnwell";
}

std::string CAboutPage::ToolsText()
{
    // Clang defines __GNUC__ as well, so its own macro has to be tested first; the other way round
    // a Clang build would name GCC.
    QString compiler;
#if defined(__clang__)
    compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    compiler = QStringLiteral("GCC " __VERSION__);
#else
    compiler = tr("a C++20 compiler");
#endif
    return tr("Qt %1 Widgets and %2").arg(QStringLiteral(QT_VERSION_STR), compiler).toStdString();
}

void CAboutPage::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_BUILD, m_buildText);
    DDX_Text(dx, IDC_LIBRARY, m_libraryText);
    DDX_Control(dx, IDC_CODE_PAGE, m_codePageCombo);
}

bool CAboutPage::OnInitDialog()
{
    m_buildText = BuildText();
    m_libraryText = LibraryBanner();
    SetDlgItemText(IDC_TOOLS, ToolsText());
    // UpdateData runs DoDataExchange, which hands m_codePageCombo to DDX_Control. FillCodePages
    // works through that member and so has to come after it.
    UpdateData(false);
    FillCodePages();
    return true;
}

void CAboutPage::BindHandlers()
{
    OnCommand(IDC_CODE_PAGE, Notify::SelEndOk, [this] { OnCodePageChosen(); });
}

namespace {

// The item data of the combo's entries: -1 for Automatic, else the page.
constexpr std::intptr_t kAutomatic = -1;

std::intptr_t ItemData(const text::TagCodePage& choice)
{
    return choice.automatic() ? kAutomatic : static_cast<std::intptr_t>(choice.page());
}

} // namespace

void CAboutPage::FillCodePages()
{
    const std::intptr_t stored = ItemData(GetTagCodePage());
    for (const text::TagCodePage& choice : TagCodePages()) {
        const int index = m_codePageCombo.InsertString(-1, TagCodePageLabel(choice));
        m_codePageCombo.SetItemData(index, ItemData(choice));
        // Compares item data, so that an automatic choice matches the Automatic entry whatever
        // page either of them holds.
        if (ItemData(choice) == stored)
            m_codePageCombo.SetCurSel(index);
    }
}

void CAboutPage::OnCodePageChosen()
{
    const int index = m_codePageCombo.GetCurSel();
    // GetItemData answers -1 for a missing entry, the same value as kAutomatic; without this
    // check, no selection would be written as Automatic.
    if (index < 0)
        return;
    const std::intptr_t data = m_codePageCombo.GetItemData(index);
    WriteTagCodePage(data == kAutomatic
                         ? text::TagCodePage::Automatic(text::DefaultTagCodePage())
                         : text::TagCodePage(static_cast<text::CodePage>(data)));
}

} // namespace app
