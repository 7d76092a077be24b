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

namespace app {

int CSorvaneApp::InitInstance(const QStringList& arguments)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kCompanyKey));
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
    if (at >= 0) {
        if (at + 1 >= arguments.size()) {
            std::fprintf(stderr, "sorvane: --screenshots needs a folder\n");
            return 2;
        }
        return SaveScreenshots(arguments[at + 1]);
    }
    CMainDlg dialog;
    dialog.DoModal();
    return 0;
}

int CSorvaneApp::SaveScreenshots(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "sorvane: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    static const char* const names[] = {"rename", "changetags", "toss", "about"};
    CMainDlg dialog;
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
