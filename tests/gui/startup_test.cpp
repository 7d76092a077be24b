// Starting the program itself: without a display, and with a display that
// cannot be reached, it says so in one line that names sorvane-cli and
// exits 1 instead of crashing; the hidden screenshot switch saves a picture
// of every tab.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/gui/gui_test_main.h"

namespace {

// The defaults describe a run that never finished, so a timed-out run fails a check of its exit
// code or status without extra handling.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errors;
};

// Runs the program to its end and collects its outcome. Removals come before insertions, so a name
// in both lists ends up with the value from `set`; the display test relies on this for DISPLAY.
Run StartWindow(const QStringList& arguments, const QMap<QString, QString>& set,
                const QStringList& unset)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        environment.remove(name);
    for (auto it = set.begin(); it != set.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SORVANE_WINDOW), arguments);
    Run run;
    // Waits up to one minute. After a kill, the second wait lets the process end before its
    // QProcess object is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("<timed out>");
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A display number with no X server behind it.
QString UnusedDisplay()
{
    // Tries 77 to 199 and takes the first number with neither a socket nor a lock file: if 77 has
    // only a lock, the result is ":78".
    for (int n = 77; n < 200; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
    return QStringLiteral(":199");
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void WithoutADisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("cause");
        // An empty display means DISPLAY stays unset for the child.
        QTest::newRow("no display set") << QString() << "DISPLAY is not set";
        QTest::newRow("display unreachable") << UnusedDisplay() << "could not connect";
    }
    void WithoutADisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, cause);
        QMap<QString, QString> set;
        // Each of these could steer Qt to another platform or a live session, so none may be
        // inherited.
        QStringList unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
        if (!display.isEmpty())
            set.insert(QStringLiteral("DISPLAY"), display);
        const Run run = StartWindow({}, set, unset);
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        const QString text = run.errors.trimmed();
        // Trimming took off the final line break, so one still found here means a second line of
        // output.
        QVERIFY2(!text.contains(u'\n'), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("sorvane-cli")), qPrintable(text));
        QVERIFY2(text.contains(cause), qPrintable(text));
    }

    void ScreenshotsOfEveryTab()
    {
        QTemporaryDir folder;
        const Run run =
            StartWindow({QStringLiteral("--screenshots"), folder.path()},
                        {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, {});
        QCOMPARE(run.exitCode, 0);
        // A default QSize is invalid, so the first picture skips the comparison and each later one
        // is compared with its predecessor.
        QSize size;
        for (const char* name : {"rename", "changetags", "toss", "about"}) {
            // A missing or undecodable file gives a null image.
            const QImage image(QDir(folder.path()).filePath(QString::fromLatin1(name) + ".png"));
            QVERIFY2(!image.isNull(), name);
            QVERIFY(image.width() > 300 && image.height() > 250);
            if (size.isValid())
                QCOMPARE(image.size(), size); // one window, four tabs
            size = image.size();
        }
        // The same at twice the font: a larger window.
        QTemporaryDir larger;
        const Run big =
            StartWindow({QStringLiteral("--font-scale"), QStringLiteral("2"),
                         QStringLiteral("--screenshots"), larger.path()},
                        {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, {});
        QCOMPARE(big.exitCode, 0);
        const QImage image(QDir(larger.path()).filePath(QStringLiteral("about.png")));
        // Integer arithmetic asking for more than 1.7 times the normal width: from 400 pixels, at
        // least 681.
        QVERIFY(image.width() > size.width() * 17 / 10);
        const Run missing =
            StartWindow({QStringLiteral("--screenshots")},
                        {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, {});
        // The switch without its folder exits with 2, distinct from the 1 of a missing display.
        QCOMPARE(missing.exitCode, 2);
    }
};

SORVANE_GUI_TEST_MAIN(StartupTest)
#include "startup_test.moc"
