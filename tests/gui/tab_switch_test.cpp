// What the user set on a page survives a visit to another tab. The Change
// Tags and Toss Files pages push their variables into their controls every
// time they become the visible tab (to show the shared folder); the page
// being left therefore has to take its controls' values first, or the push
// puts back what the variables held at the last click: a typed artist would
// vanish from its edit while its Change box stays ticked, and "Process"
// would then write an empty artist into every file.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTest>

#include <string>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/test_support.h"

using pages::CChangeTags;
using pages::CRenameFilesDlg;
using pages::CTossPage;
using testing_support::TempDir;

namespace {

constexpr int kRenameTab = 0;
constexpr int kChangeTagsTab = 1;
constexpr int kTossTab = 2;
constexpr int kAboutTab = 4;

template <class T>
T* Item(app::CPropertyPage& page, int id)
{
    T* w = page.GetDlgItemAs<T>(id);
    if (!w)
        qFatal("control %d missing", id);
    return w;
}

void Show(app::CMainDlg& dlg, int tab)
{
    dlg.SetActivePage(tab);
    QApplication::processEvents();
}

void Click(app::CPropertyPage& page, int id)
{
    QTest::mouseClick(Item<QAbstractButton>(page, id), Qt::LeftButton);
}

void Type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

class TabSwitchTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(app::ProfileFilePath()); }

    void ChangeTagsKeepsWhatWasTypedAndTicked()
    {
        app::CMainDlg dlg;
        dlg.show();
        QApplication::processEvents();
        Show(dlg, kChangeTagsTab);
        CChangeTags& page = dlg.ChangeTagsPage();

        // Ticking Change enables the edit (its handler pulls); the typing
        // and the boxes without a handler are not pulled by anything.
        Click(page, CChangeTags::IDC_CHANGE_ARTIST);
        Click(page, CChangeTags::IDC_CHANGE_COMMENT);
        Type(Item<QLineEdit>(page, CChangeTags::IDC_ARTIST), QStringLiteral("Kino"));
        auto* comment = Item<QPlainTextEdit>(page, CChangeTags::IDC_COMMENT);
        QTest::keyClicks(comment, "two");
        QTest::keyClick(comment, Qt::Key_Return);
        QTest::keyClicks(comment, "lines");
        Click(page, CChangeTags::IDC_ADD_ID3V2);
        Click(page, CChangeTags::IDC_CLEAR_URL);
        auto* genre = Item<QComboBox>(page, CChangeTags::IDC_GENRE);
        genre->setCurrentIndex(CChangeTags::kGenreClearIndex);

        for (int away : {kRenameTab, kTossTab, kAboutTab}) {
            Show(dlg, away);
            Show(dlg, kChangeTagsTab);
            QCOMPARE(Item<QLineEdit>(page, CChangeTags::IDC_ARTIST)->text(),
                     QStringLiteral("Kino"));
            QVERIFY(Item<QLineEdit>(page, CChangeTags::IDC_ARTIST)->isEnabled());
            QCOMPARE(Item<QPlainTextEdit>(page, CChangeTags::IDC_COMMENT)->toPlainText(),
                     QStringLiteral("two\nlines"));
            QVERIFY(Item<QCheckBox>(page, CChangeTags::IDC_ADD_ID3V2)->isChecked());
            QVERIFY(Item<QCheckBox>(page, CChangeTags::IDC_CLEAR_URL)->isChecked());
            QCOMPARE(genre->currentIndex(), CChangeTags::kGenreClearIndex);
        }

        // "Process" without a folder still stores the options: the typed
        // text, not an emptied one.
        Click(page, CChangeTags::IDC_PROCESS);
        QCOMPARE(app::GetProfileString("Options", "Artist"), std::string("Kino"));
        QCOMPARE(app::GetProfileInt("Options", "AddID3v2", 0), 1);
        QCOMPARE(app::GetProfileInt("Options", "ClearURL", 0), 1);
    }

    void TossKeepsItsTemplateAndBoxes()
    {
        TempDir dir;
        app::CMainDlg dlg;
        dlg.SetSharedFolder(dir.path().string(), 0);
        dlg.show();
        QApplication::processEvents();
        Show(dlg, kTossTab);
        CTossPage& page = dlg.TossPage();

        Type(Item<QComboBox>(page, CTossPage::IDC_DIR_STYLE)->lineEdit(), QStringLiteral("\\%5"));
        Click(page, CTossPage::IDC_USE_TRANSLIT);
        Click(page, CTossPage::IDC_TOSS_LONELY);
        Item<QComboBox>(page, CTossPage::IDC_LONELY_ORDER)->setCurrentIndex(3);

        Show(dlg, kChangeTagsTab);
        Show(dlg, kTossTab);
        QCOMPARE(Item<QComboBox>(page, CTossPage::IDC_DIR_STYLE)->currentText(),
                 QStringLiteral("\\%5"));
        QVERIFY(Item<QCheckBox>(page, CTossPage::IDC_USE_TRANSLIT)->isChecked());
        QVERIFY(Item<QCheckBox>(page, CTossPage::IDC_TOSS_LONELY)->isChecked());
        QCOMPARE(Item<QComboBox>(page, CTossPage::IDC_LONELY_ORDER)->currentIndex(), 3);

        Click(page, CTossPage::IDC_PREVIEW);
        QCOMPARE(app::GetProfileString("DirectoryStyles", "DirStyle0"), std::string("\\%5"));
        QCOMPARE(app::GetProfileInt("Options", "TossUseTranslit", 0), 1);
        QCOMPARE(app::GetProfileInt("Options", "LonelyOrder", 0), 3);
    }

    // The Rename Files page pushes nothing when shown again; what it shows
    // stays, and the folder it handed to the sheet is the one shown.
    void RenameKeepsItsControls()
    {
        TempDir dir;
        app::CMainDlg dlg;
        dlg.show();
        QApplication::processEvents();
        CRenameFilesDlg& page = dlg.RenamePage();
        auto* path = Item<QComboBox>(page, CRenameFilesDlg::IDC_PATH);
        Type(path->lineEdit(), QString::fromStdString(dir.path().string()));
        Type(Item<QComboBox>(page, CRenameFilesDlg::IDC_NAME_STYLE)->lineEdit(),
             QStringLiteral("%3.mp3"));
        Click(page, CRenameFilesDlg::IDC_USE_TRANSLIT);

        Show(dlg, kTossTab);
        Show(dlg, kRenameTab);
        QCOMPARE(path->currentText(), QString::fromStdString(dir.path().string()));
        QCOMPARE(Item<QComboBox>(page, CRenameFilesDlg::IDC_NAME_STYLE)->currentText(),
                 QStringLiteral("%3.mp3"));
        QVERIFY(Item<QCheckBox>(page, CRenameFilesDlg::IDC_USE_TRANSLIT)->isChecked());
        QCOMPARE(dlg.SharedFolder(), dir.path().string());
    }
};

SORVANE_GUI_TEST_MAIN(TabSwitchTest)
#include "tab_switch_test.moc"
