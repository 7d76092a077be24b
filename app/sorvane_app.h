#pragma once
// The application object: points the profile store at the company key,
// runs the main window and ends when it closes.

#include <QString>

namespace app {

class CSorvaneApp {
public:
    // Runs the program; returns its exit status. `arguments` are the
    // command line after the program's name (see sorvane_app.cpp).
    int InitInstance(const QStringList& arguments);

private:
    int SaveScreenshots(const QString& folder);
};

} // namespace app
