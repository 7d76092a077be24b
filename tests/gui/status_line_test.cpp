// The status lines of the working pages through their real widgets: empty
// before any work, the folder being listed during a scan, a summary of the
// work after it, and nothing left from an earlier run beside a list that a
// click has just emptied.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

using pages::CChangeTags;
using pages::CRenameFilesDlg;
using pages::CTossPage;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

template <class T>
T* Item(app::CPropertyPage& page, int id)
{
    T* w = page.GetDlgItemAs<T>(id);
    if (!w)
        qFatal("control %d missing", id);
    return w;
}

void Click(app::CPropertyPage& page, int id)
{
    QTest::mouseClick(Item<QAbstractButton>(page, id), Qt::LeftButton);
}

void Type(QComboBox* combo, const QString& text)
{
    QLineEdit* edit = combo->lineEdit();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

QString StatusOf(app::CPropertyPage& page, int id)
{
    return Item<QLabel>(page, id)->text();
}

} // namespace

class StatusLineTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(app::ProfileFilePath()); }

    // "Preview" with the folder or the template emptied empties the list
    // and does nothing else; the summary of the earlier preview, which
    // counted rows that are gone now, goes with them.
    void RenameEmptiedListTakesItsSummaryAlong()
    {
        TempDir dir;
        testing_support::WriteFile(
            dir.path() / "a.mp3",
            testing_support::TaggedMp3(testing_support::Id3v2Tag(3, {{"TPE1", "A"}})));
        app::CMainDlg dlg;
        dlg.show();
        QApplication::processEvents();
        CRenameFilesDlg& page = dlg.RenamePage();
        auto* path = Item<QComboBox>(page, CRenameFilesDlg::IDC_PATH);
        auto* style = Item<QComboBox>(page, CRenameFilesDlg::IDC_NAME_STYLE);
        QCOMPARE(StatusOf(page, CRenameFilesDlg::IDC_STATUS), QString());

        struct Case {
            const char* what;
            bool emptyFolder;
            bool emptyTemplate;
            int button;
        };
        const Case cases[] = {
            {"no folder, Preview", true, false, CRenameFilesDlg::IDC_PREVIEW},
            {"no template, Preview", false, true, CRenameFilesDlg::IDC_PREVIEW},
            {"no folder, Rename", true, false, CRenameFilesDlg::IDC_RENAME},
            {"no template, Rename", false, true, CRenameFilesDlg::IDC_RENAME},
        };
        for (const Case& c : cases) {
            Type(path, QString::fromStdString(dir.path().string()));
            Type(style, QStringLiteral("%1.mp3"));
            Click(page, CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(page.m_list.GetItemCount(), 1);
            QCOMPARE(StatusOf(page, CRenameFilesDlg::IDC_STATUS), QStringLiteral("Listed 1 file"));

            if (c.emptyFolder)
                Type(path, QString());
            if (c.emptyTemplate)
                Type(style, QString());
            Click(page, c.button);
            QVERIFY2(page.m_list.GetItemCount() == 0, c.what);
            QVERIFY2(StatusOf(page, CRenameFilesDlg::IDC_STATUS).isEmpty(), c.what);
        }
        QVERIFY(fs::exists(dir.path() / "a.mp3"));
    }

    // The Toss Files page stops before touching its tree, so the tree and
    // the summary that goes with it stay as they were.
    void TossEarlyStopKeepsTreeAndSummary()
    {
        TempDir dir;
        testing_support::WriteFile(
            dir.path() / "a.mp3",
            testing_support::TaggedMp3(testing_support::Id3v2Tag(3, {{"TPE1", "A"}})));
        app::CMainDlg dlg;
        dlg.SetSharedFolder(dir.path().string(), 0);
        dlg.show();
        QApplication::processEvents();
        dlg.SetActivePage(2);
        QApplication::processEvents();
        CTossPage& page = dlg.TossPage();
        Click(page, CTossPage::IDC_PREVIEW);
        const QString summary = StatusOf(page, CTossPage::IDC_STATUS);
        QVERIFY(!summary.isEmpty());
        const int rows = page.m_tree.View()->model()->rowCount();

        Type(Item<QComboBox>(page, CTossPage::IDC_DIR_STYLE), QString());
        Click(page, CTossPage::IDC_PREVIEW);
        QCOMPARE(StatusOf(page, CTossPage::IDC_STATUS), summary);
        QCOMPARE(page.m_tree.View()->model()->rowCount(), rows);
    }

    // "Process" without a folder stores the options and leaves the status
    // line empty, whatever an earlier run left there.
    void ChangeTagsWithoutFolderEmptiesTheLine()
    {
        TempDir dir;
        testing_support::WriteFile(
            dir.path() / "a.mp3",
            testing_support::TaggedMp3(testing_support::Id3v2Tag(3, {{"TPE1", "A"}})));
        app::CMainDlg dlg;
        dlg.SetSharedFolder(dir.path().string(), 0);
        dlg.show();
        QApplication::processEvents();
        dlg.SetActivePage(1);
        QApplication::processEvents();
        CChangeTags& page = dlg.ChangeTagsPage();
        QCOMPARE(StatusOf(page, CChangeTags::IDC_STATUS), QString());
        Click(page, CChangeTags::IDC_PROCESS);
        QVERIFY(!StatusOf(page, CChangeTags::IDC_STATUS).isEmpty());

        dlg.SetSharedFolder(std::string(), 0);
        dlg.SetActivePage(0);
        dlg.SetActivePage(1);
        QApplication::processEvents();
        Click(page, CChangeTags::IDC_PROCESS);
        QCOMPARE(StatusOf(page, CChangeTags::IDC_STATUS), QString());
    }
};

SORVANE_GUI_TEST_MAIN(StatusLineTest)
#include "status_line_test.moc"
