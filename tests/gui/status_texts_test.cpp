// The jobs' English sentences as the window shows them: in Russian with the
// Russian translation loaded, with the noun's form that the count asks for,
// clause by clause; untouched without a translation, and where a clause is
// not one the window knows.

#include <QObject>
#include <QTest>
#include <QTranslator>

#include "app/resources.h"
#include "app/status_texts.h"
#include "tests/gui/gui_test_main.h"

class StatusTextsTest : public QObject {
    Q_OBJECT

private slots:
    void Russian_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        const auto row = [](const char* english, const char* russian) {
            QTest::newRow(english) << QString::fromUtf8(english) << QString::fromUtf8(russian);
        };
        // Russian takes three forms of a noun after a number: 1, 21, 101;
        // 2 to 4, 22 to 24; 0, 5 to 20, 25 to 30 and 111 to 114.
        row("Listed 1 file", "Найден 1 файл");
        row("Listed 2 files", "Найдено 2 файла");
        row("Listed 5 files", "Найдено 5 файлов");
        row("Listed 11 files", "Найдено 11 файлов");
        row("Listed 21 files", "Найден 21 файл");
        row("Listed 112 files", "Найдено 112 файлов");
        row("No MP3 files found", "Файлы MP3 не найдены");
        row("Listed 120 files; 2 could not be read; 1 folder could not be listed; stopped",
            "Найдено 120 файлов; 2 не удалось прочитать; 1 папку не удалось открыть; "
            "остановлено");
        row("Listed 3 files; 3 folders could not be listed",
            "Найдено 3 файла; 3 папки не удалось открыть");
        row("Renamed 118 of 120 files; 2 failed", "Переименовано 118 из 120 файлов; 2 ошибки");
        row("Renamed 1 of 1 file; 1 unchanged", "Переименовано 1 из 1 файла; 1 без изменений");
        row("Renamed 0 of 21 files; 21 failed", "Переименовано 0 из 21 файла; 21 ошибка");
        row("Listed 5 files in 1 directory", "Найдено 5 файлов в 1 папке");
        row("Listed 1 file in 3 directories; nothing was moved",
            "Найден 1 файл в 3 папках; ничего не перемещено");
        row("Listed 120 files; 3 names taken", "Найдено 120 файлов; 3 имени заняты");
        row("Listed 120 files; 1 name taken; 2 would fail; \"%7\" in the template is not a "
            "placeholder; 120 new names do not end in \".mp3\"",
            "Найдено 120 файлов; 1 имя занято; 2 завершатся ошибкой; «%7» в шаблоне — не "
            "подстановка; 120 новых имён не оканчиваются на «.mp3»");
        row("Listed 1 file; 1 would fail; 1 new name does not end in \".mp3\"",
            "Найден 1 файл; 1 завершится ошибкой; 1 новое имя не оканчивается на «.mp3»");
        row("Processed 5 files: 5 written; 1 file with losses",
            "Обработано 5 файлов: записано 5; 1 файл с потерями");
        row("Moved 5 of 5 files; 1 empty folder removed",
            "Перемещено 5 из 5 файлов; 1 пустая папка удалена");
        row("Moved 5 of 5 files; 3 empty folders removed",
            "Перемещено 5 из 5 файлов; 3 пустые папки удалены");
        row("Moved 5 of 5 files; 7 empty folders removed",
            "Перемещено 5 из 5 файлов; 7 пустых папок удалено");
        row("Moved 4 of 5 files; 1 failed", "Перемещено 4 из 5 файлов; 1 ошибка");
        row("Processed 3 files: 1 written, 1 untouched, 1 failed",
            "Обработано 3 файла: записан 1, не тронут 1, 1 ошибка");
        row("Checked 5 files: 5 would be rewritten", "Проверено 5 файлов: будет перезаписано 5");
        // A clause the window does not know stays as the job wrote it; the
        // ones around it are still translated.
        row("Listed 2 files; 3 names pickled", "Найдено 2 файла; 3 names pickled");
        row("Processed 2 files: 2 pickled", "Processed 2 files: 2 pickled");
        // A folder's name while a scan runs is no sentence.
        row("/music/stopped/", "/music/stopped/");
    }
    void Russian()
    {
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QTranslator translator;
        app::InitResources();
        QVERIFY(translator.load(QStringLiteral(":/i18n/sorvane_ru.qm")));
        QCoreApplication::installTranslator(&translator);
        const QString shown = QString::fromStdString(app::TrStatus(english.toStdString()));
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(shown, russian);
    }

    void Words()
    {
        QTranslator translator;
        app::InitResources();
        QVERIFY(translator.load(QStringLiteral(":/i18n/sorvane_ru.qm")));
        QCoreApplication::installTranslator(&translator);
        QCOMPARE(QString::fromStdString(app::TrWord("renamed")), QStringLiteral("переименован"));
        QCOMPARE(QString::fromStdString(app::TrWord("\"..\" is not a usable file name")),
                 QStringLiteral("«..» не может быть именем файла"));
        // A word is one clause: "; " is part of it.
        QCOMPARE(QString::fromStdString(app::TrWord("failed; stopped")),
                 QStringLiteral("failed; stopped"));
        QCoreApplication::removeTranslator(&translator);
    }

    // Without a translation (the window in English) every text is the job's
    // own, byte for byte.
    void EnglishUntouched()
    {
        for (const char* text : {"Listed 1 file", "Renamed 118 of 120 files; 2 failed",
                                 "Processed 3 files: 1 written, 1 untouched, 1 failed", "renamed",
                                 "Listed 5 files in 1 directory"}) {
            QCOMPARE(app::TrStatus(text), std::string(text));
            QCOMPARE(app::TrWord(text), std::string(text));
        }
    }
};

SORVANE_GUI_TEST_MAIN(StatusTextsTest)
#include "status_texts_test.moc"
