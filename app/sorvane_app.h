#pragma once
// The application object: points the profile store at the company key,
// runs the main window, on the folder its command line names, and ends
// when it closes.

#include <QString>

namespace app {

class CMainDlg;

class CSorvaneApp {
public:
    // Runs the program; returns its exit status. `arguments` are the
    // command line after the program's name (see sorvane_app.cpp).
    int InitInstance(const QStringList& arguments);

    // The folder named on the command line ("sorvane ~/Music"), or empty.
    static QString FolderArgument(const QStringList& arguments);

private:
    // Opens the window on the command line's folder; a path that is not a
    // folder is reported and left out.
    static void OpenFolderArgument(CMainDlg& dialog, const QString& folder);
    int SaveScreenshots(const QString& folder, const QString& open);
};

} // namespace app
