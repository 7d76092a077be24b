#pragma once
// main() for a Qt Test executable of the window: the offscreen platform, a
// private, empty settings folder, so no test reads or writes the user's
// profile store, and the window's language as the environment asks (ctest
// runs the tests in English, LANGUAGE=en, and some again in Russian).

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "app/translations.h"

namespace gui_test {

// Points XDG_CONFIG_HOME at `home` unless the parent test process already
// chose a folder for this one (SORVANE_TEST_CONFIG_HOME), and picks the
// offscreen platform unless one is set.
inline void PrepareEnvironment(const QTemporaryDir& home)
{
    const QByteArray inherited = qgetenv("SORVANE_TEST_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", inherited.isEmpty() ? home.path().toLocal8Bit() : inherited);
    // The journal of the jobs a test runs goes beside the settings.
    if (qEnvironmentVariableIsEmpty("SORVANE_TEST_STATE_HOME"))
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    else
        qputenv("XDG_STATE_HOME", qgetenv("SORVANE_TEST_STATE_HOME"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace gui_test

#define SORVANE_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir settingsHome;                                                                \
        gui_test::PrepareEnvironment(settingsHome);                                                \
        QApplication application(argc, argv);                                                      \
        app::InstallTranslations();                                                                \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
