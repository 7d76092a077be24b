// The window in Russian. Which language the environment gives (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG, as Qt reads them), and, run by ctest with
// LANGUAGE=ru (gui.russian_window_test.ru), that every text a user reads on
// every page is Russian: captions, labels, buttons, boxes, list headers,
// combo entries, and what the jobs report in the status lines, the result
// column and the tooltips. Data stays as it is: file and folder names, tag
// values, genre names, version and code page names, the program's and the
// tag library's names.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/framework/report_model.h"
#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "app/translations.h"
#include "pages/changetags/changetags_page.h"
#include "pages/rename/rename_page.h"
#include "pages/toss/toss_page.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/file_writes.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

namespace {

using pages::CChangeTags;
using pages::CRenameFilesDlg;
using pages::CTossPage;

// Started with this in its environment, the test program prints the
// window's tab captions and ends (see main below).
constexpr const char* kPrintCaptions = "SORVANE_TEST_PRINT_CAPTIONS";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

bool WindowIsRussian()
{
    return QCoreApplication::translate("rename.layout", "Rename Files") != u"Rename Files";
}

// The Latin words of `text` that are not data the window shows as it is.
QStringList EnglishWords(QString text)
{
    static const QRegularExpression data(QStringLiteral(
        R"(https?://\S+|/\S*|\bID3v[0-9.]+|\bMP3\b|\bURL\b|\bSorvane\b|\bHarnwell\b|\bQt\b|)"
        R"(\bWidgets\b|\bGCC\b|\bClang\b|\bwindows-[0-9]+|\biso-8859-[0-9]+|\bLatin-1\b|%[0-9]|)"
        R"(\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b)"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    text.remove(data);
    QStringList words;
    for (const auto& match : word.globalMatch(text))
        words << match.captured();
    return words;
}

void ExpectRussian(const QString& where, const QString& text)
{
    const QStringList english = EnglishWords(text);
    QVERIFY2(english.isEmpty(), qPrintable(where + QStringLiteral(": \"") + text +
                                           QStringLiteral("\" keeps ") + english.join(u' ')));
}

// Every text of a page's own controls, named by the control.
QList<QPair<QString, QString>> PageTexts(QWidget* page)
{
    QList<QPair<QString, QString>> texts;
    for (QObject* child : page->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        const QString name =
            widget->objectName().isEmpty() ? QStringLiteral("a control") : widget->objectName();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.append({name, label->text()});
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.append({name, button->text()});
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts.append({name, group->title()});
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // The genre names are the ID3v1 table's; its first two entries
            // are the window's own.
            const bool genres = name == QStringLiteral("control%1").arg(CChangeTags::IDC_GENRE);
            for (int i = 0; i < (genres ? 2 : combo->count()); ++i)
                texts.append({name, combo->itemText(i)});
        }
        if (!widget->toolTip().isEmpty())
            texts.append({name + QStringLiteral(" tooltip"), widget->toolTip()});
    }
    return texts;
}

struct Window {
    Window()
    {
        sheet = std::make_unique<app::CMainDlg>();
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
    void show(int page)
    {
        sheet->SetActivePage(page);
        QApplication::processEvents();
    }
    void click(app::CPropertyPage& page, int id)
    {
        QTest::mouseClick(page.GetDlgItem(id), Qt::LeftButton);
    }
    QString text(app::CPropertyPage& page, int id) { return Q(page.GetDlgItemText(id)); }

    std::unique_ptr<app::CMainDlg> sheet;
};

} // namespace

class RussianWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(app::ProfileFilePath());
        m_dir = std::make_unique<testing_support::TempDir>();
    }
    void cleanup() { m_dir.reset(); }

    // The program starts in this environment; which language do its tabs
    // speak? LANGUAGE lists languages in the user's order and wins over the
    // locale; English anywhere before Russian keeps the window English.
    void LanguageFromEnvironment_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("russian");
        QTest::newRow("LANGUAGE=ru") << "ru"
                                     << ""
                                     << "C" << true;
        QTest::newRow("LANG=ru_RU.UTF-8") << ""
                                          << ""
                                          << "ru_RU.UTF-8" << true;
        QTest::newRow("LANG=ru_UA.UTF-8") << ""
                                          << ""
                                          << "ru_UA.UTF-8" << true;
        QTest::newRow("LC_ALL=ru_RU.UTF-8 over LANG=en_US") << ""
                                                            << "ru_RU.UTF-8"
                                                            << "en_US.UTF-8" << true;
        QTest::newRow("LANGUAGE=de:ru, no German") << "de:ru"
                                                   << ""
                                                   << "de_DE.UTF-8" << true;
        QTest::newRow("LANGUAGE=en:ru") << "en:ru"
                                        << ""
                                        << "ru_RU.UTF-8" << false;
        QTest::newRow("LANGUAGE=en_GB over LANG=ru") << "en_GB"
                                                     << ""
                                                     << "ru_RU.UTF-8" << false;
        QTest::newRow("LANG=en_US.UTF-8") << ""
                                          << ""
                                          << "en_US.UTF-8" << false;
        QTest::newRow("LANG=de_DE.UTF-8") << ""
                                          << ""
                                          << "de_DE.UTF-8" << false;
        QTest::newRow("LANG=uk_UA.UTF-8") << ""
                                          << ""
                                          << "uk_UA.UTF-8" << false;
        QTest::newRow("LANG=C") << ""
                                << ""
                                << "C" << false;
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "" << false;
    }
    void LanguageFromEnvironment()
    {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lang);
        QFETCH(bool, russian);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            environment.remove(QString::fromLatin1(name));
        const auto set = [&environment](const char* name, const QString& value) {
            if (!value.isEmpty())
                environment.insert(QString::fromLatin1(name), value);
        };
        set("LANGUAGE", language);
        set("LC_ALL", lcAll);
        set("LANG", lang);
        environment.insert(QString::fromLatin1(kPrintCaptions), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString captions = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        const QString english = QStringLiteral("Rename Files|Change Tags|Toss Files|History|About");
        if (russian) {
            QVERIFY2(captions != english && EnglishWords(captions).isEmpty(), qPrintable(captions));
        } else {
            QVERIFY2(captions.startsWith(english), qPrintable(captions));
        }
    }

    // Every text of every page as the window opens, the tab captions and the
    // window's caption among them; a page added later is checked as well.
    void PagesAreRussian()
    {
        if (!WindowIsRussian())
            QSKIP("the window speaks English here; gui.russian_window_test.ru runs this in "
                  "Russian");
        Window w;
        ExpectRussian(QStringLiteral("window caption"), w.sheet->windowTitle());
        QTabWidget* tabs = w.sheet->TabWidget();
        QCOMPARE(tabs->count(), w.sheet->GetPageCount());
        for (int page = 0; page < w.sheet->GetPageCount(); ++page) {
            ExpectRussian(QStringLiteral("tab %1").arg(page), tabs->tabText(page));
            w.show(page);
            QWidget* shown = w.sheet->GetPage(page);
            const auto texts = PageTexts(shown);
            QVERIFY(texts.size() > 2);
            for (const auto& [where, text] : texts) {
                // The tag library's banner is its own.
                if (shown == &w.sheet->AboutPage() &&
                    where == QStringLiteral("control%1").arg(app::CAboutPage::IDC_LIBRARY))
                    continue;
                ExpectRussian(tabs->tabText(page) + u' ' + where, text);
            }
            // The headers of the page's lists.
            for (auto* view : shown->findChildren<QAbstractItemView*>()) {
                QAbstractItemModel* model = view->model();
                for (int c = 0; model && c < model->columnCount(); ++c)
                    ExpectRussian(tabs->tabText(page) + QStringLiteral(" column %1").arg(c),
                                  model->headerData(c, Qt::Horizontal).toString());
            }
        }
    }

    // What the jobs say: a preview and a run on each page, one file of them
    // failing where a job can make one fail.
    void JobsReportInRussian()
    {
        if (!WindowIsRussian())
            QSKIP("the window speaks English here; gui.russian_window_test.ru runs this in "
                  "Russian");
        using testing_support::Id3v2Tag;
        using testing_support::TaggedMp3;
        using testing_support::WriteFile;
        const auto folder = m_dir->path();
        WriteFile(folder / "01.mp3", TaggedMp3(Id3v2Tag(3, {{"TPE1", "A"}, {"TIT2", "One"}})));
        WriteFile(folder / "02.mp3", TaggedMp3(Id3v2Tag(3, {{"TPE1", "A"}, {"TIT2", "Two"}})));
        WriteFile(folder / "03.mp3", TaggedMp3(Id3v2Tag(3, {{"TPE1", "B"}, {"TIT2", "Two"}})));
        // Its new name is taken by 02.mp3's, which renames first.
        WriteFile(folder / "04.mp3", TaggedMp3(Id3v2Tag(3, {{"TPE1", "A"}, {"TIT2", "Two"}})));

        Window w;
        QVERIFY(w.sheet->OpenFolder(Q(folder.string())));
        CRenameFilesDlg& rename = w.sheet->RenamePage();
        w.click(rename, CRenameFilesDlg::IDC_PREVIEW);
        const QString listed = w.text(rename, CRenameFilesDlg::IDC_STATUS);
        QVERIFY(!listed.isEmpty());
        ExpectRussian(QStringLiteral("Rename Files after Preview"), listed);
        // The row whose name 02.mp3 takes first is marked before anything moves.
        bool sawWarning = false;
        for (int r = 0; r < rename.m_list.Model()->rowCount(); ++r) {
            const QModelIndex result = rename.m_list.Model()->index(r, CRenameFilesDlg::kResultColumn);
            if (result.data().toString().isEmpty())
                continue;
            sawWarning = true;
            ExpectRussian(QStringLiteral("preview mark of row %1").arg(r), result.data().toString());
            const QString tip = result.data(Qt::ToolTipRole).toString();
            ExpectRussian(QStringLiteral("preview tooltip of row %1").arg(r), tip.section(u':', 0, 0));
        }
        QVERIFY(sawWarning);
        w.click(rename, CRenameFilesDlg::IDC_RENAME);
        const QString renamed = w.text(rename, CRenameFilesDlg::IDC_STATUS);
        QVERIFY(renamed != listed);
        ExpectRussian(QStringLiteral("Rename Files after Rename"), renamed);
        QAbstractItemModel* list = rename.m_list.Model();
        QCOMPARE(list->rowCount(), 4);
        bool sawFailure = false;
        for (int r = 0; r < list->rowCount(); ++r) {
            const QModelIndex result = list->index(r, CRenameFilesDlg::kResultColumn);
            ExpectRussian(QStringLiteral("result of row %1").arg(r), result.data().toString());
            const QModelIndex file = list->index(r, 0);
            const QString tip = file.data(Qt::ToolTipRole).toString();
            // A cell's tooltip may be its own text, a file name.
            if (!tip.isEmpty() && tip != file.data().toString()) {
                sawFailure = true;
                // The reason after the colon is the system's.
                ExpectRussian(QStringLiteral("tooltip of row %1").arg(r), tip.section(u':', 0, 0));
            }
        }
        QVERIFY(sawFailure);

        w.show(2);
        CTossPage& toss = w.sheet->TossPage();
        w.click(toss, CTossPage::IDC_PREVIEW);
        const QString planned = w.text(toss, CTossPage::IDC_STATUS);
        QVERIFY(!planned.isEmpty());
        ExpectRussian(QStringLiteral("Toss Files after Preview"), planned);
        w.click(toss, CTossPage::IDC_RENAME);
        ExpectRussian(QStringLiteral("Toss Files after Rename"),
                      w.text(toss, CTossPage::IDC_STATUS));

        w.show(1);
        CChangeTags& tags = w.sheet->ChangeTagsPage();
        w.click(tags, CChangeTags::IDC_ADD_ID3V1);
        w.click(tags, CChangeTags::IDC_PROCESS);
        const QString processed = w.text(tags, CChangeTags::IDC_STATUS);
        QVERIFY(!processed.isEmpty());
        ExpectRussian(QStringLiteral("Change Tags after Process"), processed);
        for (const auto& [where, text] : PageTexts(&tags))
            ExpectRussian(where, text);
    }

private:
    std::unique_ptr<testing_support::TempDir> m_dir;
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kPrintCaptions)) {
        // The child of LanguageFromEnvironment: the program's start, then
        // the tabs' captions on one line.
        QTemporaryDir settingsHome;
        gui_test::PrepareEnvironment(settingsHome);
        QApplication application(argc, argv);
        app::InstallTranslations();
        app::CMainDlg dialog;
        QStringList captions;
        for (int i = 0; i < dialog.TabWidget()->count(); ++i)
            captions << dialog.TabWidget()->tabText(i);
        std::printf("%s\n", captions.join(u'|').toUtf8().constData());
        return 0;
    }
    QTemporaryDir settingsHome;
    gui_test::PrepareEnvironment(settingsHome);
    QApplication application(argc, argv);
    app::InstallTranslations();
    RussianWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "russian_window_test.moc"
