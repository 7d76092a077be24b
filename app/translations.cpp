#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/resources.h"

namespace app {

namespace {

// The user's interface languages in their order of preference, as Qt reads
// them from the environment ("ru-RU", "ru", then what else LANGUAGE lists),
// up to the first English one: English is the language of the sources, so a
// user who puts it first gets it even when a later language has a file.
// QTranslator::load(QLocale) would pass over English and load the next.
QStringList WantedLanguages()
{
    QStringList wanted;
    for (QString language : QLocale::system().uiLanguages()) {
        language.replace(u'-', u'_');
        if (language == u"C" || language == u"en" || language.startsWith(u"en_"))
            break;
        wanted << language;
    }
    return wanted;
}

// Loads "<name>_<language>.qm" from `folder` for the first wanted language
// that has one ("ru_RU" falls back to "ru"), installs it and returns true.
bool InstallFirst(const QString& name, const QString& folder, const QStringList& wanted)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& language : wanted) {
        if (translator->load(name + u'_' + language, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}

} // namespace

bool InstallTranslations()
{
    InitResources();
    const QStringList wanted = WantedLanguages();
    if (!InstallFirst(QStringLiteral("sorvane"), QStringLiteral(":/i18n"), wanted))
        return false;
    // Qt's own texts (the buttons of the folder picker) come from the
    // system's Qt translations when they are installed.
    InstallFirst(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                 wanted);
    return true;
}

} // namespace app
