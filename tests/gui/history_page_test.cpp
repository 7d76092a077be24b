// The History tab through its real widgets: a rename made on the Rename
// Files tab is listed, "Undo" puts the names back and says so in the status
// line, and a job undone already is refused with the reason.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "app/main_dlg.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"
#include "tests/support/tree_listing.h"

namespace fs = std::filesystem;
using app::CHistoryPage;
using testing_support::TempDir;

namespace {

// Drives the History tab of a real main window: files are renamed with a click on the Rename Files
// tab, then the job is picked in the history list and undone with the Undo button. Window owns the
// dialog and gives the tests short ways to act on it and to read the list and the status line. The
// order counts: the job is made before the tab is activated, and a row is made current before Undo
// is clicked.
constexpr int kHistoryTab = 3;

struct Window {
    app::CMainDlg dlg;
    Window()
    {
        dlg.show();
        QApplication::processEvents();
    }
    CHistoryPage& page() { return dlg.HistoryPage(); }
    QString status() { return page().GetDlgItemAs<QLabel>(CHistoryPage::IDC_STATUS)->text(); }
    // The status text holds only the counts; the name of a skipped file is looked for in the
    // label's tooltip.
    QString statusTip()
    {
        return page().GetDlgItemAs<QLabel>(CHistoryPage::IDC_STATUS)->toolTip();
    }
    QString cell(int row, int column)
    {
        return QString::fromStdString(page().m_list.GetItemText(row, column));
    }
    void showHistory()
    {
        dlg.SetActivePage(kHistoryTab);
        QApplication::processEvents();
    }
    void select(int row)
    {
        QTreeView* view = page().m_list.View();
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    // Sends a real mouse click instead of calling the page, so the button's own wiring is tested
    // too. Events are run before returning, so the checks that follow see the updated list and
    // status.
    void clickUndo()
    {
        QTest::mouseClick(page().GetDlgItemAs<QPushButton>(CHistoryPage::IDC_UNDO),
                          Qt::LeftButton);
        QApplication::processEvents();
    }
};

} // namespace

class HistoryPageTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the index that showHistory() relies on: if a tab were inserted before History, this
    // would fail by caption.
    void TabAfterTossFiles()
    {
        Window w;
        QCOMPARE(w.dlg.TabWidget()->tabText(kHistoryTab), QStringLiteral("History"));
        QCOMPARE(w.dlg.TabWidget()->tabText(kHistoryTab - 1), QStringLiteral("Toss Files"));
    }

    void RenameListedThenUndone()
    {
        TempDir dir;
        const fs::path music = dir.path() / "music";
        for (int i = 0; i < 3; ++i)
            testing_support::WriteTaggedTrack(music / ("t" + std::to_string(i) + ".mp3"),
                                              {"Artist", "Album", "Song " + std::to_string(i), "", ""});
        testing_support::WriteTaggedTrack(music / "changed.mp3", {"Other", "", "Changed", "", ""});
        // Taken before the rename, keyed by file name, so the undo can be checked for both names
        // and contents.
        const auto before = testing_support::RegularFileContents(music);

        Window w;
        w.dlg.RenamePage().SetFolder(music.string());
        QTest::mouseClick(w.dlg.RenamePage().GetDlgItemAs<QPushButton>(
                              pages::CRenameFilesDlg::IDC_RENAME),
                          Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(fs::exists(music / "Artist - Song 0.mp3"));
        // Changed since the job: left alone and listed with the reason.
        testing_support::WriteTaggedTrack(music / "Other - Changed.mp3", {"Other", "", "Again", "", ""});

        w.showHistory();
        // Only a lower bound is asked for; the count itself is kept so that the undo can be
        // checked to add exactly one row.
        const int jobs = w.page().m_list.GetItemCount();
        QVERIFY(jobs >= 1);
        QCOMPARE(w.cell(0, 1), QStringLiteral("Rename Files"));
        QCOMPARE(w.cell(0, 2), QString::fromStdString(music.string()));
        QCOMPARE(w.cell(0, 3), QStringLiteral("4"));

        w.select(0);
        w.clickUndo();
        QCOMPARE(w.status(), QStringLiteral("Restored 3 of 4 files; 1 skipped"));
        QVERIFY(w.statusTip().contains(QStringLiteral("Other - Changed.mp3")));
        auto now = testing_support::RegularFileContents(music);
        // Still four files: three have their old names back, and the skipped one stays as "Other -
        // Changed.mp3". That is why the loop below checks only t0 to t2.
        QCOMPARE(now.size(), before.size());
        for (int i = 0; i < 3; ++i) {
            const std::string name = "t" + std::to_string(i) + ".mp3";
            QVERIFY(now.count(name) == 1);
            QVERIFY(now.at(name) == before.at(name));
        }
        // The undo is listed first, and the job it undid says so.
        QCOMPARE(w.page().m_list.GetItemCount(), jobs + 1);
        QVERIFY(w.cell(0, 1).startsWith(QStringLiteral("Undo of job")));
        QCOMPARE(w.cell(1, 1), QStringLiteral("Rename Files (undone)"));

        // The undo took row 0 and pushed the original job down to row 1, so this selects the same
        // job a second time.
        w.select(1);
        w.clickUndo();
        QVERIFY2(w.status().contains(QStringLiteral("undone already")), qPrintable(w.status()));
    }
};

SORVANE_GUI_TEST_MAIN(HistoryPageTest)
#include "history_page_test.moc"
