#include "app/sorvane_app.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QTabWidget>

#include <cstdio>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "app/translations.h"

namespace app {

int CSorvaneApp::InitInstance(const QStringList& arguments)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kCompanyKey));
    InstallTranslations();
    // Hidden switches for the documentation: "--screenshots DIR" saves every
    // tab as DIR/<tab>.png and ends; "--font-scale F" first multiplies the
    // desktop font's size by F, to look at the pages with a larger font.
    const qsizetype scaleAt = arguments.indexOf(QStringLiteral("--font-scale"));
    if (scaleAt >= 0 && scaleAt + 1 < arguments.size()) {
        bool ok = false;
        const double scale = arguments[scaleAt + 1].toDouble(&ok);
        if (!ok || scale <= 0.1 || scale > 10) {
            std::fprintf(stderr, "sorvane: --font-scale needs a factor such as 2\n");
            return 2;
        }
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshots"));
    if (at >= 0 && at + 1 >= arguments.size()) {
        std::fprintf(stderr, "sorvane: --screenshots needs a folder\n");
        return 2;
    }
    const QString folder = FolderArgument(arguments);
    if (at >= 0)
        return SaveScreenshots(arguments[at + 1], folder);
    CMainDlg dialog;
    OpenFolderArgument(dialog, folder);
    dialog.DoModal();
    return 0;
}

QString CSorvaneApp::FolderArgument(const QStringList& arguments)
{
    // The first argument that is neither a switch nor a switch's value;
    // after "--", the next one whatever it is.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        if (argument == u"--screenshots" || argument == u"--font-scale") {
            ++i;
            continue;
        }
        if (argument == u"--") {
            if (i + 1 >= arguments.size())
                break;
            argument = arguments[i + 1];
        } else if (argument.startsWith(u'-')) {
            continue;
        }
        // "~/Music" reaches the program unexpanded from a launcher or when
        // quoted in the shell.
        if (argument == u"~" || argument.startsWith(QStringLiteral("~/")))
            return QDir::homePath() + argument.mid(1);
        return argument;
    }
    return {};
}

void CSorvaneApp::OpenFolderArgument(CMainDlg& dialog, const QString& folder)
{
    if (folder.isEmpty() || dialog.OpenFolder(folder))
        return;
    // The window still opens, with no folder, as it would without one.
    std::fprintf(stderr, "sorvane: %s is not a folder; opening the window without it\n",
                 qPrintable(folder));
}

int CSorvaneApp::SaveScreenshots(const QString& folder, const QString& open)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "sorvane: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    static const char* const names[] = {"rename", "changetags", "toss", "history", "about"};
    CMainDlg dialog;
    OpenFolderArgument(dialog, open);
    dialog.show();
    QApplication::processEvents();
    for (int index = 0; index < dialog.GetPageCount(); ++index) {
        dialog.SetActivePage(index);
        QApplication::processEvents();
        const QString path =
            QDir(folder).filePath(QString::fromLatin1(names[index]) + QStringLiteral(".png"));
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "sorvane: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace app
