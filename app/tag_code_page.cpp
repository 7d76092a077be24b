/*
 * Keeps the user's choice of code page for tags in the profile store and words the choices for
 * display. The choice is stored by name: writing uses TagCodePageName, and reading turns the text
 * back with TagCodePageFromName. The labels and the note are translated and serve display only, so
 * they must not be written to the store.
 */
#include "app/tag_code_page.h"

#include <QCoreApplication>
#include <QString>
#include <string>

#include "app/profile_store.h"

namespace app {

namespace {

// Reading and writing share this section and key; changing either one loses sight of the choices
// already stored.
constexpr const char* kSection = "Options";
constexpr const char* kKey = "TagCodePage";

} // namespace

text::TagCodePage GetTagCodePage()
{
    const std::string name = GetProfileString(kSection, kKey, "");
    if (const auto choice = text::TagCodePageFromName(name, text::DefaultTagCodePage()))
        return *choice;
    // Reached when the stored name gives no choice, so callers get a usable value in every case.
    return text::TagCodePage::Automatic(text::DefaultTagCodePage());
}

bool WriteTagCodePage(const text::TagCodePage& choice)
{
    return WriteProfileString(kSection, kKey, text::TagCodePageName(choice));
}

std::vector<text::TagCodePage> TagCodePages()
{
    // Automatic takes index 0 and the known pages follow in their own order, so the list is one
    // longer than KnownCodePages.
    std::vector<text::TagCodePage> choices = {
        text::TagCodePage::Automatic(text::DefaultTagCodePage())};
    for (text::CodePage page : text::KnownCodePages())
        choices.emplace_back(page);
    return choices;
}

std::string Id3v1CodePageNote(const text::TagCodePage& choice)
{
    const QString page = choice.automatic()
                             ? QCoreApplication::translate("TagCodePage", "automatic")
                             : QString::fromStdString(std::string(text::CodePageName(choice.page())));
    return QCoreApplication::translate("TagCodePage", "ID3v1 texts: %1")
        .arg(page)
        .toStdString();
}

std::string TagCodePageLabel(const text::TagCodePage& choice)
{
    using text::CodePage;
    // Leaves before the switch, so an automatic choice is labelled without naming its underlying
    // page.
    if (choice.automatic())
        return QCoreApplication::translate("TagCodePage", "Automatic").toStdString();
    const CodePage page = choice.page();
    // QT_TRANSLATE_NOOP only marks a text for the translation files; the lookup happens in the
    // return statement, and its context must stay the same "TagCodePage".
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
    case CodePage::Undecided:
        break;
    }
    // The page's name stays as it is and only the part in brackets is translated: Windows1251
    // gives its name followed by " (Cyrillic)" when no translation is loaded.
    return std::string(text::CodePageName(page)) + " (" +
           QCoreApplication::translate("TagCodePage", scripts).toStdString() + ")";
}

} // namespace app
