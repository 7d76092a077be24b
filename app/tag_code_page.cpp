#include "app/tag_code_page.h"

#include <QCoreApplication>

#include <string>

#include "app/profile_store.h"

namespace app {

namespace {

constexpr const char* kSection = "Options";
constexpr const char* kKey = "TagCodePage";

} // namespace

text::CodePage GetTagCodePage()
{
    const std::string name = GetProfileString(kSection, kKey, "");
    if (const auto page = text::CodePageFromName(name))
        return *page;
    return text::DefaultTagCodePage();
}

bool WriteTagCodePage(text::CodePage page)
{
    return WriteProfileString(kSection, kKey, text::CodePageName(page));
}

const std::vector<text::CodePage>& TagCodePages()
{
    using text::CodePage;
    static const std::vector<CodePage> pages = {
        CodePage::Windows1252, CodePage::Iso8859_1,   CodePage::Windows1250, CodePage::Windows1251,
        CodePage::Windows1253, CodePage::Windows1254, CodePage::Windows1255, CodePage::Windows1256,
        CodePage::Windows1257, CodePage::Windows1258,
    };
    return pages;
}

std::string TagCodePageLabel(text::CodePage page)
{
    using text::CodePage;
    const char* scripts = "";
    switch (page) {
    case CodePage::Iso8859_1:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Latin-1");
        break;
    case CodePage::Windows1250:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Central European");
        break;
    case CodePage::Windows1251:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Cyrillic");
        break;
    case CodePage::Windows1252:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Western European");
        break;
    case CodePage::Windows1253:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Greek");
        break;
    case CodePage::Windows1254:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Turkish");
        break;
    case CodePage::Windows1255:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Hebrew");
        break;
    case CodePage::Windows1256:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Arabic");
        break;
    case CodePage::Windows1257:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Baltic");
        break;
    case CodePage::Windows1258:
        scripts = QT_TRANSLATE_NOOP("TagCodePage", "Vietnamese");
        break;
    }
    return std::string(text::CodePageName(page)) + " (" +
           QCoreApplication::translate("TagCodePage", scripts).toStdString() + ")";
}

} // namespace app
