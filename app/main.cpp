// sorvane: the desktop program. Without a display it says so and points to
// sorvane-cli instead of failing inside the toolkit.

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "app/sorvane_app.h"

namespace {

bool HasDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "sorvane: no display found (DISPLAY is not set); for work without "
                             "a desktop use sorvane-cli\n");
        return 1;
    }
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    app::CSorvaneApp theApp;
    return theApp.InitInstance(arguments);
}
