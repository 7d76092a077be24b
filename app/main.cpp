// sorvane: the desktop program. Without a display it says so and points to
// sorvane-cli instead of failing inside the toolkit.

#include <QApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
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

// While the application starts: a display that cannot be reached ends Qt
// with a warning ("could not connect to display :1"), a fatal message and an
// abort. Say so in one line and exit 1 instead. The warnings are held back
// until then: the first names the cause.
QStringList& StartupWarnings()
{
    static QStringList warnings;
    return warnings;
}

void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        const QString cause = StartupWarnings().isEmpty() ? message.section(u'\n', 0, 0).trimmed()
                                                          : StartupWarnings().first();
        std::fprintf(stderr,
                     "sorvane: cannot open the window (%s); for work without a desktop "
                     "use sorvane-cli\n",
                     qPrintable(cause));
        std::_Exit(1);
    }
    if (type == QtWarningMsg || type == QtCriticalMsg)
        StartupWarnings() << message.trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    if (auto answered = app::AnswerInfoOption(argc, argv))
        return *answered;
    if (!HasDisplay()) {
        std::fprintf(stderr, "sorvane: no display found (DISPLAY is not set); for work without "
                             "a desktop use sorvane-cli\n");
        return 1;
    }
    // Ties the window to resources/sorvane.desktop: Wayland compositors take
    // it as the window's app id, for its icon and name in the task bar. Set
    // before the first window exists, which is when the id is sent.
    QGuiApplication::setDesktopFileName(QStringLiteral("sorvane"));
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // The window came up: what was held back is shown as it would have been.
    for (const QString& warning : StartupWarnings())
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    app::CSorvaneApp theApp;
    return theApp.InitInstance(arguments);
}
