// The profile store: defaults, round trips of awkward keys and texts, the
// file's place, and a value written by one run of the program read by
// another (this executable started again as a child process).

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/profile_store.h"
#include "app/tag_code_page.h"
#include "tests/gui/gui_test_main.h"

// Checks the profile functions from inside one process and across two. The executable plays both
// parts: main runs the tests, unless its first argument is --read or --write, in which case it
// does one small job on the store and exits. Qt Test runs the slots in the order they are
// declared, and nothing clears the store between them, so what one slot writes is still there for
// the next. Slots that compare with another run go through RunSecondInstance, which hands the
// child this process's settings folder.
class ProfileStoreTest : public QObject {
    Q_OBJECT

private:
    // Runs this executable again with `arguments` and the same settings
    // folder; returns what it printed.
    static QString RunSecondInstance(const QStringList& arguments)
    {
        QProcess child;
        // setProcessEnvironment replaces the child's whole environment, so the copy starts from
        // the current one and adds a single variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The folder travels under a variable of its own because the child also passes through
        // main, where it makes a temporary folder and calls PrepareEnvironment before it looks at
        // its arguments.
        environment.insert(QStringLiteral("SORVANE_TEST_CONFIG_HOME"),
                           qEnvironmentVariable("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // waitForFinished is false after 30 seconds or when the child never started. The failure
        // comes back as text, so the caller's QCOMPARE shows it beside the expected output;
        // QVERIFY cannot be used here, since it returns without a value.
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return QStringLiteral("<child failed: %1>")
                .arg(QString::fromUtf8(child.readAllStandardError()));
        return QString::fromUtf8(child.readAllStandardOutput());
    }

private slots:
    // Has to stay ahead of the slots that store "Paths"/"Path0", or the third check would find
    // their value.
    void MissingKeysGiveTheDefault()
    {
        QCOMPARE(app::GetProfileInt("Options", "NeverWritten", 0), 0);
        // A second default for the same key shows that the result follows the argument and is not
        // a fixed 0.
        QCOMPARE(app::GetProfileInt("Options", "NeverWritten", 3), 3);
        QCOMPARE(app::GetProfileString("Paths", "Path0"), std::string());
        QCOMPARE(app::GetProfileString("Paths", "Path0", "fallback"), std::string("fallback"));
    }

    void IntegersRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "RecurseDir" << 0;
        QTest::newRow("one") << "UseTranslit" << 1;
        QTest::newRow("negative") << "LonelyOrder" << -1;
        QTest::newRow("large") << "Big" << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int: its negation would have
        // a wider type than the column's int.
        QTest::newRow("smallest") << "Small" << (-2147483647 - 1);
    }
    void IntegersRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QVERIFY(app::WriteProfileInt("Options", key.toStdString(), value));
        // No row uses 12345, so a lost value cannot pass for a stored one.
        QCOMPARE(app::GetProfileInt("Options", key.toStdString(), 12345), value);
        // Read as a text, an integer is its decimal digits.
        QCOMPARE(app::GetProfileString("Options", key.toStdString()), std::to_string(value));
    }

    void TextsRoundTrip_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("folder") << "Paths"
                                << "Path0"
                                << "/home/me/Music";
        // Entries past the tenth: the character after '9' and onward.
        QTest::newRow("key with colon") << "Paths"
                                        << "Path:"
                                        << "/eleventh";
        QTest::newRow("key with semicolon") << "Paths"
                                            << "Path;"
                                            << "/twelfth";
        QTest::newRow("key with less-than") << "Paths"
                                            << "Path<"
                                            << "/thirteenth";
        // '=' is '0' + 13, the fourteenth entry's character. It also separates key from value in
        // an INI line, so this key is the easiest of them to cut short.
        QTest::newRow("key with equals") << "Paths"
                                         << "Path="
                                         << "/fourteenth";
        QTest::newRow("template") << "NameStyles"
                                  << "NameStyle0"
                                  << "%1 - %3.mp3";
        // The stored text is \%1\%2; a backslash starts an escape in Qt's INI format.
        QTest::newRow("backslashes") << "DirectoryStyles"
                                     << "DirStyle0"
                                     << "\\%1\\%2";
        QTest::newRow("cyrillic") << "Options"
                                  << "Artist"
                                  << "Кино — Группа крови";
        // Qt's INI format reads an unquoted comma as a separator between list items.
        QTest::newRow("comma") << "Options"
                               << "Album"
                               << "One, Two, Three";
        QTest::newRow("quotes and hash") << "Options"
                                         << "Comment"
                                         << "say \"hi\" # not a comment ; ok";
        // In Qt's INI format a value that begins this way stands for a serialized variant.
        QTest::newRow("leading at") << "Options"
                                    << "Title"
                                    << "@Variant(not really)";
        QTest::newRow("spaces kept") << "Options"
                                     << "Encoder"
                                     << "  padded  ";
        QTest::newRow("equals sign") << "Options"
                                     << "URL"
                                     << "http://x.example/?a=b&c=d";
        QTest::newRow("empty") << "Options"
                               << "Composer"
                               << "";
    }
    void TextsRoundTrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QVERIFY(
            app::WriteProfileString(section.toStdString(), key.toStdString(), value.toStdString()));
        // A stored empty text is a value, not a missing key.
        QCOMPARE(QString::fromStdString(
                     app::GetProfileString(section.toStdString(), key.toStdString(), "missing")),
                 value);
    }

    void NumberedKeysStayApart()
    {
        // "Path:" must not land on "Path" or any neighbour.
        const char* keys[] = {"Path", "Path9", "Path:", "Path;", "Path<", "Path="};
        // All six are written before the first is read, so that a collision shows: if "Path:"
        // landed on "Path", reading "Path" would give "2" instead of "0".
        for (int i = 0; i < 6; ++i)
            QVERIFY(app::WriteProfileString("Apart", keys[i], std::to_string(i)));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(app::GetProfileString("Apart", keys[i]), std::to_string(i));
    }

    void ATextThatIsNoNumberReadsAsTheDefault()
    {
        QVERIFY(app::WriteProfileString("Options", "TossLonely", "yes"));
        // The default 7 differs from both 0 and 1, so "yes" taken as either would fail.
        QCOMPARE(app::GetProfileInt("Options", "TossLonely", 7), 7);
        // Blanks around the digits do not make the text a non-number.
        QVERIFY(app::WriteProfileString("Options", "TossLonely", " 1 "));
        QCOMPARE(app::GetProfileInt("Options", "TossLonely", 7), 1);
    }

    void StoreLivesUnderTheConfigHome()
    {
        QVERIFY(app::WriteProfileInt("Options", "Here", 1));
        const QString file = app::ProfileFilePath();
        const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") +
                                 QStringLiteral("/Harnwell/") +
                                 QCoreApplication::applicationName() + QStringLiteral(".conf");
        QCOMPARE(file, expected);
        QVERIFY(QFile::exists(file));
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Reading the raw bytes goes past the profile functions: it pins the section and key
        // layout, and shows that the write had reached the disk when it returned.
        const QByteArray text = ini.readAll();
        QVERIFY(text.contains("[Options]"));
        QVERIFY(text.contains("Here=1"));
    }

    void BatchWritesAreSeenAtOnceAndStoredAtTheEnd()
    {
        // Written outside the batch and read back by the child below, to show that storing a batch
        // keeps keys already in the file.
        QVERIFY(app::WriteProfileInt("Batch", "Before", 1));
        {
            // There is no Commit in this scope; the child's read below relies on the end of the
            // batch's lifetime to store the values.
            app::ProfileBatch batch;
            for (int i = 0; i < 20; ++i)
                batch.WriteProfileString("Batch", "Entry" + std::to_string(i),
                                         "value " + std::to_string(i));
            batch.WriteProfileInt("Batch", "Count", 20);
            // This process reads the batch's values before it is written.
            QCOMPARE(app::GetProfileInt("Batch", "Count", 0), 20);
            QCOMPARE(app::GetProfileString("Batch", "Entry7"), std::string("value 7"));
        }
        // Once the batch has ended, another run reads them from the file.
        QCOMPARE(RunSecondInstance({QStringLiteral("--read"), QStringLiteral("Batch"),
                                    QStringLiteral("Count"), QStringLiteral("Batch"),
                                    QStringLiteral("Entry19"), QStringLiteral("Batch"),
                                    QStringLiteral("Before")}),
                 QStringLiteral("20\nvalue 19\n1\n"));
        // This batch is still alive when the child reads, so the 21 can only have come from
        // Commit.
        app::ProfileBatch batch;
        batch.WriteProfileInt("Batch", "Count", 21);
        QVERIFY(batch.Commit());
        QCOMPARE(RunSecondInstance(
                     {QStringLiteral("--read"), QStringLiteral("Batch"), QStringLiteral("Count")}),
                 QStringLiteral("21\n"));
    }

    void SecondInstanceReadsWhatTheFirstWrote()
    {
        QVERIFY(app::WriteProfileString("Paths", "Path0", "/music/Кино"));
        QVERIFY(app::WriteProfileInt("Options", "RecurseDir", 1));
        // Takes no section or key; the child's read pins both, and the name under which the code
        // page is stored.
        QVERIFY(app::WriteTagCodePage(text::CodePage::Windows1257));
        const QString output = RunSecondInstance(
            {QStringLiteral("--read"), QStringLiteral("Paths"), QStringLiteral("Path0"),
             QStringLiteral("Options"), QStringLiteral("RecurseDir"), QStringLiteral("Options"),
             QStringLiteral("TagCodePage")});
        QCOMPARE(output, QStringLiteral("/music/Кино\n1\nwindows-1257\n"));

        // And the other way round: what the second run writes, this one reads.
        const QString written =
            RunSecondInstance({QStringLiteral("--write"), QStringLiteral("NameStyles"),
                               QStringLiteral("NameStyle0"), QStringLiteral("%2 - %4 - %3.mp3")});
        // A successful --write prints nothing, while a failed child would give the "<child failed"
        // text.
        QCOMPARE(written, QString());
        // In a full run TextsRoundTrip has already stored "%1 - %3.mp3" under this key, so a stale
        // value in this process would be noticed.
        QCOMPARE(app::GetProfileString("NameStyles", "NameStyle0"),
                 std::string("%2 - %4 - %3.mp3"));
    }
};

// As a child: "--read SECTION KEY..." prints each value on a line;
// "--write SECTION KEY VALUE" stores one text.
static int RunAsChild(int argc, char** argv)
{
    const std::string mode = argv[1];
    if (mode == "--read") {
        // Arguments are taken in pairs from argv[2]; an unpaired last one is ignored. "--read
        // Batch Count" makes argc 4, so i = 2 reads one value and i = 4 ends the loop.
        for (int i = 2; i + 1 < argc; i += 2)
            std::printf("%s\n", app::GetProfileString(argv[i], argv[i + 1], "<missing>").c_str());
        return 0;
    }
    // Five counts the program name, the mode, section, key and value. Any other number falls
    // through to 2, which RunSecondInstance reports as a failure, like the 1 of a failed write.
    if (mode == "--write" && argc == 5)
        return app::WriteProfileString(argv[2], argv[3], argv[4]) ? 0 : 1;
    return 2;
}

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the folder is removed only after the
    // application and the tests are gone.
    QTemporaryDir settingsHome;
    gui_test::PrepareEnvironment(settingsHome);
    QApplication application(argc, argv);
    // Comes after the application object, whose name is part of the store's path, and before
    // qExec, which would reject these options as unknown.
    if (argc > 1 && (std::strcmp(argv[1], "--read") == 0 || std::strcmp(argv[1], "--write") == 0))
        return RunAsChild(argc, argv);
    ProfileStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "profile_store_test.moc"
