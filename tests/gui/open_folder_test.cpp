// Opening the window on a folder: the one its command line names
// ("sorvane ~/Music"), and one dropped on the window from a file manager.
// Either fills "Path:" of Rename Files and becomes the other pages' folder,
// as a folder chosen with "Browse..." does; files and other drops are left
// alone.

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "app/sorvane_app.h"
#include "pages/changetags/changetags_page.h"
#include "pages/rename/rename_page.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/file_writes.h"
#include "tests/support/test_support.h"

namespace {

using pages::CChangeTags;
using pages::CRenameFilesDlg;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QString PathText(app::CMainDlg& sheet)
{
    return sheet.RenamePage().GetDlgItemAs<QComboBox>(CRenameFilesDlg::IDC_PATH)->currentText();
}

// A drag of `urls` entering `target`, moving over it and, when it was taken,
// dropped there. Returns whether the drag was taken.
bool Drop(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

struct Window {
    Window()
    {
        sheet = std::make_unique<app::CMainDlg>();
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
    std::unique_ptr<app::CMainDlg> sheet;
};

} // namespace

class OpenFolderTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(app::ProfileFilePath());
        m_dir = std::make_unique<testing_support::TempDir>();
        m_folder = Q(m_dir->path().string());
    }
    void cleanup() { m_dir.reset(); }

    void FolderArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("a folder") << QStringList{"/m/Music"} << "/m/Music";
        QTest::newRow("the first of two") << QStringList{"/m/a", "/m/b"} << "/m/a";
        QTest::newRow("after a switch's value")
            << QStringList{"--font-scale", "2", "/m/Music"} << "/m/Music";
        QTest::newRow("not the screenshots' folder")
            << QStringList{"--screenshots", "/tmp/shots", "/m/Music"} << "/m/Music";
        QTest::newRow("unknown switches pass") << QStringList{"--sync", "/m/Music"} << "/m/Music";
        QTest::newRow("after --, a name with a dash") << QStringList{"--", "-live"} << "-live";
        QTest::newRow("~ unexpanded") << QStringList{"~/Music"} << QDir::homePath() + "/Music";
        QTest::newRow("~ alone") << QStringList{"~"} << QDir::homePath();
        QTest::newRow("~user stays") << QStringList{"~bob/x"} << "~bob/x";
    }
    void FolderArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QCOMPARE(app::CSorvaneApp::FolderArgument(arguments), folder);
    }

    // The program's own start with a folder named relative to the working
    // folder: "Path:" shows it in full, and the other pages have it.
    void StartsOnTheCommandLineFolder()
    {
        QDir::setCurrent(Q(m_dir->path().parent_path().string()));
        const QString relative = Q(m_dir->path().filename().string());
        QString shownPath, shownOnChangeTags, shared;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* sheet = qobject_cast<app::CMainDlg*>(top);
                if (!sheet || !sheet->isVisible())
                    continue;
                shownPath = PathText(*sheet);
                shared = Q(sheet->SharedFolder());
                sheet->SetActivePage(1);
                shownOnChangeTags =
                    Q(sheet->ChangeTagsPage().GetDlgItemText(CChangeTags::IDC_FOLDER));
                sheet->close();
            }
        });
        app::CSorvaneApp program;
        QCOMPARE(program.InitInstance({relative}), 0);
        QCOMPARE(shownPath, m_folder);
        QCOMPARE(shared, m_folder);
        QVERIFY2(shownOnChangeTags.contains(m_folder), qPrintable(shownOnChangeTags));
    }

    // A path that is no folder (a file, nothing) opens the window as
    // without one.
    void NoFolderNoPath()
    {
        testing_support::WriteFile(m_dir->path() / "song.mp3", "x");
        Window w;
        QVERIFY(!w.sheet->OpenFolder(m_folder + "/song.mp3"));
        QVERIFY(!w.sheet->OpenFolder(m_folder + "/missing"));
        QVERIFY(!w.sheet->OpenFolder(QString()));
        QCOMPARE(PathText(*w.sheet), QString());
        QVERIFY(!w.sheet->HasSharedFolder());
    }

    // Dropped on the folder combo's edit, which would otherwise take the
    // folder's address as text.
    void DroppedOnThePathCombo()
    {
        Window w;
        QLineEdit* edit =
            w.sheet->RenamePage().GetDlgItemAs<QComboBox>(CRenameFilesDlg::IDC_PATH)->lineEdit();
        QVERIFY(Drop(edit, {QUrl::fromLocalFile(m_folder)}));
        QCOMPARE(PathText(*w.sheet), m_folder);
        QCOMPARE(Q(w.sheet->SharedFolder()), m_folder);
    }

    // Dropped while Change Tags is the visible tab: its folder line shows it
    // at once, and what the user typed there is kept.
    void DroppedOnAnotherTab()
    {
        Window w;
        w.sheet->SetActivePage(1);
        CChangeTags& tags = w.sheet->ChangeTagsPage();
        QTest::mouseClick(tags.GetDlgItem(CChangeTags::IDC_CHANGE_ARTIST), Qt::LeftButton);
        auto* artist = tags.GetDlgItemAs<QLineEdit>(CChangeTags::IDC_ARTIST);
        QTest::keyClicks(artist, QStringLiteral("Typed"));
        QVERIFY(Drop(artist, {QUrl::fromLocalFile(m_folder)}));
        QVERIFY2(Q(tags.GetDlgItemText(CChangeTags::IDC_FOLDER)).contains(m_folder),
                 qPrintable(Q(tags.GetDlgItemText(CChangeTags::IDC_FOLDER))));
        QCOMPARE(artist->text(), QStringLiteral("Typed"));
        QCOMPARE(PathText(*w.sheet), m_folder);
        // Dropped on the window itself (a label takes no drops).
        const QString other = m_folder + "/sub";
        QVERIFY(QDir().mkpath(other));
        QVERIFY(Drop(w.sheet.get(), {QUrl::fromLocalFile(other)}));
        QCOMPARE(PathText(*w.sheet), other);
    }

    // What is not a local folder is not taken: the drag shows that it
    // cannot be dropped, and nothing changes. With files and a folder, the
    // folder is taken.
    void OnlyFoldersAreTaken()
    {
        const QString file = m_folder + "/song.mp3";
        testing_support::WriteFile(m_dir->path() / "song.mp3", "x");
        Window w;
        QWidget* page = &w.sheet->RenamePage();
        QVERIFY(!Drop(page, {QUrl::fromLocalFile(file)}));
        QVERIFY(!Drop(page, {QUrl(QStringLiteral("https://example.org/music/"))}));
        QVERIFY(!Drop(page, {QUrl::fromLocalFile(m_folder + "/missing")}));
        QCOMPARE(PathText(*w.sheet), QString());
        QVERIFY(!w.sheet->HasSharedFolder());
        QVERIFY(Drop(page, {QUrl::fromLocalFile(file), QUrl::fromLocalFile(m_folder)}));
        QCOMPARE(PathText(*w.sheet), m_folder);
    }

private:
    std::unique_ptr<testing_support::TempDir> m_dir;
    QString m_folder;
};

SORVANE_GUI_TEST_MAIN(OpenFolderTest)
#include "open_folder_test.moc"
