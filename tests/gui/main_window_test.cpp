// The main window as a user meets it: its tabs, caption and buttons, the
// shared folder, the About page, and the three working pages as they stand
// when first shown.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <string>

#include "app/about_page.h"
#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "app/resource_icons.h"
#include "app/tag_code_page.h"
#include "tags/genres.h"
#include "tests/gui/gui_test_main.h"

namespace {

// Checks the main window from the outside: each test builds a dialog of its own, activates pages
// by index (0 Rename Files, 1 Change Tags, 2 Toss Files, 3 History, 4 About) and reads the
// controls by their ids. Most of what is checked is the state a page has when first shown, before
// any input. The dialogs are independent, but the profile store outlives them, which the code page
// test uses to carry a choice from one window to the next. A window that is not exposed in time
// gives only a warning, and the test goes on with it.
std::unique_ptr<app::CMainDlg> ShownWindow()
{
    auto dialog = std::make_unique<app::CMainDlg>();
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning("window not exposed");
    return dialog;
}

// Reads a control through the page's own GetDlgItemText, whose bytes are taken as UTF-8; the
// Cyrillic folder name below depends on that.
QString TextOf(const app::CPropertyPage& page, int id)
{
    return QString::fromStdString(page.GetDlgItemText(id));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. TagCodePageSetting expects no
// stored code page when it begins and leaves "CP1250" in the store, so a test that writes this
// setting must not be placed before it, and one placed after it does not start from an empty
// setting.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The other tests address pages by bare index, so this order is what gives their numbers a
    // meaning. The count is compared first, which keeps expected[i] within its five entries.
    void TabsInOrderWithTheirCaptions()
    {
        auto dialog = ShownWindow();
        QTabWidget* tabs = dialog->TabWidget();
        QCOMPARE(tabs->count(), 5);
        const QStringList expected = {"Rename Files", "Change Tags", "Toss Files", "History",
                                      "About"};
        for (int i = 0; i < tabs->count(); ++i)
            QCOMPARE(tabs->tabText(i), expected[i]);
        QCOMPARE(dialog->GetActiveIndex(), 0);
        QVERIFY(dialog->windowTitle().startsWith(QStringLiteral("Sorvane")));
        QVERIFY(dialog->windowTitle().contains(QStringLiteral("Harnwell")));
        // The program's icon, where the drawing is part of the build.
        if (!app::ResourceImagePath(app::kIconProgram).isEmpty() &&
            QFile::exists(app::ResourceImagePath(app::kIconProgram)))
            QVERIFY(!dialog->windowIcon().isNull());
    }

    void NoStandardButtons()
    {
        auto dialog = ShownWindow();
        QVERIFY(dialog->findChildren<QDialogButtonBox*>().isEmpty());
        const QStringList forbidden = {"OK", "Cancel", "Help", "Apply", "Apply Now", "&OK"};
        // Each page is activated in turn because the buttons of a hidden page are not visible and
        // would be skipped by the check below.
        for (int page = 0; page < dialog->GetPageCount(); ++page) {
            dialog->SetActivePage(page);
            for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                if (!button->isVisible())
                    continue;
                QVERIFY2(!forbidden.contains(button->text()), qPrintable(button->text()));
                // Every visible button belongs to a page.
                QVERIFY(qobject_cast<app::CPropertyPage*>(button->parentWidget()) ||
                        button->parentWidget()->inherits("QTabBar") ||
                        button->parentWidget()->inherits("QComboBox"));
            }
        }
    }

    // DoModal() blocks in its own event loop, so the close has to be queued beforehand. The zero
    // timer fires once that loop runs, and with the dialog as its context it cannot fire after the
    // dialog is destroyed. Closing by the window frame counts as Rejected; the cast gives QCOMPARE
    // two values of the same type.
    void ClosingTheWindowEndsTheRun()
    {
        app::CMainDlg dialog;
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
        QCOMPARE(dialog.DoModal(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // A plain QDialog rejects itself on Escape, which would close the program's window by
    // accident.
    void EscapeLeavesTheWindowOpen()
    {
        auto dialog = ShownWindow();
        for (int page = 0; page < dialog->GetPageCount(); ++page) {
            dialog->SetActivePage(page);
            // The key goes first to the focused widget, as it would from a keyboard, and then
            // straight to the dialog, in case that widget keeps the key to itself. focusWidget()
            // is null when the window is not active, hence the fallback.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : dialog.get(), Qt::Key_Escape);
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        }
        QApplication::processEvents();
        QVERIFY(dialog->isVisible());
    }

    // Pages receive the shared folder when they are activated, not when it is set. The test
    // therefore moves between pages 1 and 2 and checks the text before and after each move.
    void FolderIsEmptyUntilTheRenamePageSetsOne()
    {
        auto dialog = ShownWindow();
        QVERIFY(!dialog->HasSharedFolder());
        dialog->SetActivePage(1);
        QCOMPARE(TextOf(dialog->ChangeTagsPage(), pages::CChangeTags::IDC_FOLDER), QString());
        dialog->SetActivePage(2);
        // The table says "Static"; the first push replaces it.
        QCOMPARE(TextOf(dialog->TossPage(), pages::CTossPage::IDC_FOLDER), QString());
        QCOMPARE(app::SharedRecurseOf(dialog->TossPage()), 0);

        // Set while Toss Files is visible: shown at the next activation.
        QCOMPARE(dialog->SetSharedFolder("/music/Кино", 1), 1);
        QCOMPARE(TextOf(dialog->TossPage(), pages::CTossPage::IDC_FOLDER), QString());
        dialog->SetActivePage(1);
        QCOMPARE(TextOf(dialog->ChangeTagsPage(), pages::CChangeTags::IDC_FOLDER),
                 QStringLiteral("/music/Кино"));
        // Toss Files has to be left and entered again before it takes the new folder; the step
        // through page 1 above provides that.
        dialog->SetActivePage(2);
        QCOMPARE(TextOf(dialog->TossPage(), pages::CTossPage::IDC_FOLDER),
                 QStringLiteral("/music/Кино"));
        QCOMPARE(app::SharedRecurseOf(dialog->TossPage()), 1);

        // Setting again replaces the folder and the flag whole.
        QCOMPARE(dialog->SetSharedFolder("/music", 0), 0);
        QCOMPARE(dialog->SharedFolder(), std::string("/music"));
        QCOMPARE(dialog->SharedRecurse(), 0);
        dialog->SetActivePage(1);
        QCOMPARE(TextOf(dialog->ChangeTagsPage(), pages::CChangeTags::IDC_FOLDER),
                 QStringLiteral("/music"));
    }

    void AboutTexts()
    {
        auto dialog = ShownWindow();
        dialog->SetActivePage(4);
        const app::CAboutPage& about = dialog->AboutPage();
        QCOMPARE(TextOf(about, app::CAboutPage::IDC_VERSION),
                 QStringLiteral("Sorvane version 2.9"));
        QVERIFY(TextOf(about, app::CAboutPage::IDC_LIBRARY).startsWith("Tagwerk version 0.9beta"));
        // The prefix checked above is 23 characters long, so more than 24 means that at least two
        // further characters follow it.
        QVERIFY(TextOf(about, app::CAboutPage::IDC_LIBRARY).size() > 24); // and its copyright
        QVERIFY(TextOf(about, app::CAboutPage::IDC_COPYRIGHT).contains("Harnwell"));
        const QString tools = TextOf(about, app::CAboutPage::IDC_TOOLS);
        // QT_VERSION_STR is the version of the Qt headers this test was compiled with, joined to
        // the literal by the preprocessor.
        QVERIFY2(tools.contains(QStringLiteral("Qt " QT_VERSION_STR)), qPrintable(tools));
#if defined(__GNUC__) && !defined(__clang__)
        // Clang defines __GNUC__ as well, so it is excluded by name before the text is required to
        // say GCC.
        QVERIFY2(tools.contains(QStringLiteral("GCC")), qPrintable(tools));
#endif

        // "Compiled on Oct 30 2001 at 18:18:41", from the build, not the run.
        const QString build = TextOf(about, app::CAboutPage::IDC_BUILD);
        // The day may be padded with a space, as in "Oct  3 2001", so its first place accepts a
        // space or a digit.
        static const QRegularExpression form(QStringLiteral(
            "^Compiled on ([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}) at ([0-9]{2}:[0-9]{2}:[0-9]{2})$"));
        const auto match = form.match(build);
        QVERIFY2(match.hasMatch(), qPrintable(build));
        // simplified() turns the double space of a padded day into one, so "Oct  3 2001" becomes
        // "Oct 3 2001" and fits "MMM d yyyy". The C locale is used because the month names are
        // English whatever the user's language is.
        const QDateTime built =
            QLocale::c().toDateTime(match.captured(1).simplified() + u' ' + match.captured(2),
                                    QStringLiteral("MMM d yyyy HH:mm:ss"));
        QVERIFY2(built.isValid(), qPrintable(build));
        // Parsed without a time zone, the stamp counts as local time and is compared with the
        // local clock.
        QVERIFY(built < QDateTime::currentDateTime());
        QCOMPARE(build.toStdString(), app::CAboutPage::BuildText());
    }

    // Reads the five texts on the first visit, leaves and returns four times, and compares them
    // again. A text that was filled in only once and then cleared, or appended to on each
    // activation, would differ.
    void AboutTextsStayAcrossSwitches()
    {
        auto dialog = ShownWindow();
        const int ids[] = {app::CAboutPage::IDC_VERSION, app::CAboutPage::IDC_LIBRARY,
                           app::CAboutPage::IDC_BUILD, app::CAboutPage::IDC_TOOLS,
                           app::CAboutPage::IDC_COPYRIGHT};
        dialog->SetActivePage(4);
        QStringList first;
        for (int id : ids)
            first << TextOf(dialog->AboutPage(), id);
        for (int round = 0; round < 4; ++round) {
            // Rounds 0 to 3 leave for pages 0, 1, 2 and 0 again.
            dialog->SetActivePage(round % 3);
            dialog->SetActivePage(4);
        }
        QStringList later;
        for (int id : ids)
            later << TextOf(dialog->AboutPage(), id);
        QCOMPARE(later, first);
    }

    void TagCodePageSetting()
    {
        auto dialog = ShownWindow();
        dialog->SetActivePage(4);
        auto* combo = dialog->AboutPage().GetDlgItemAs<QComboBox>(app::CAboutPage::IDC_CODE_PAGE);
        QVERIFY(combo);
        // "Automatic", then the ten pages.
        QCOMPARE(combo->count(), 11);
        QCOMPARE(combo->itemText(0), QStringLiteral("Automatic"));
        // Nothing stored yet: Automatic is shown and nothing is written.
        QCOMPARE(app::GetProfileString("Options", "TagCodePage", "none"), std::string("none"));
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(app::GetTagCodePage().automatic());
        const int cyrillic = combo->findText(QStringLiteral("windows-1251"), Qt::MatchStartsWith);
        QVERIFY(cyrillic >= 0);
        // Choosing as a user does: the popup's entry is activated.
        combo->setCurrentIndex(cyrillic);
        emit combo->activated(cyrillic);
        QCOMPARE(app::GetProfileString("Options", "TagCodePage"), std::string("windows-1251"));
        QVERIFY(app::GetTagCodePage() == text::TagCodePage(text::CodePage::Windows1251));
        // A new window shows the stored choice.
        dialog.reset();
        auto again = ShownWindow();
        again->SetActivePage(4);
        auto* combo2 = again->AboutPage().GetDlgItemAs<QComboBox>(app::CAboutPage::IDC_CODE_PAGE);
        QVERIFY(combo2->currentText().startsWith(QStringLiteral("windows-1251")));
        // Back to Automatic: stored as "auto", and shown by the next window.
        combo2->setCurrentIndex(0);
        emit combo2->activated(0);
        QCOMPARE(app::GetProfileString("Options", "TagCodePage"), std::string("auto"));
        QVERIFY(app::GetTagCodePage().automatic());
        again.reset();
        auto third = ShownWindow();
        third->SetActivePage(4);
        QCOMPARE(third->AboutPage().GetDlgItemAs<QComboBox>(app::CAboutPage::IDC_CODE_PAGE)
                     ->currentIndex(),
                 0);
        // An unknown stored name falls back to Automatic.
        app::WriteProfileString("Options", "TagCodePage", "koi8-r");
        QVERIFY(app::GetTagCodePage().automatic());
        // The store may also hold another spelling: "CP1250" is understood as Windows1250,
        // although the combo's own choice was saved in the "windows-1251" form.
        app::WriteProfileString("Options", "TagCodePage", "CP1250");
        QVERIFY(app::GetTagCodePage() == text::TagCodePage(text::CodePage::Windows1250));
    }

    // No page is activated here, since Rename Files is the one shown at the start.
    void RenamePageAsFirstShown()
    {
        auto dialog = ShownWindow();
        pages::CRenameFilesDlg& page = dialog->RenamePage();
        auto* nameStyle = page.GetDlgItemAs<QComboBox>(pages::CRenameFilesDlg::IDC_NAME_STYLE);
        auto* path = page.GetDlgItemAs<QComboBox>(pages::CRenameFilesDlg::IDC_PATH);
        // A failed QVERIFY returns from the test, so the pointers can be used without further
        // checks below.
        QVERIFY(nameStyle && path);
        QCOMPARE(nameStyle->currentText(), QStringLiteral("%1 - %3.mp3"));
        QVERIFY(nameStyle->isEditable() && path->isEditable());
        QCOMPARE(path->currentText(), QString());
        // The name styles are kept sorted, while the paths keep the order in which they are added.
        QVERIFY(page.m_nameStyleCombo.IsSorted());
        QVERIFY(!page.m_pathCombo.IsSorted());
        auto* list = page.GetDlgItemAs<QTreeView>(pages::CRenameFilesDlg::IDC_LIST);
        QVERIFY(list);
        // More columns are allowed; only the first three are fixed by caption and position.
        QVERIFY(list->model()->columnCount() >= 3);
        const QStringList columns = {"File", "New name", "Path"};
        for (int c = 0; c < 3; ++c)
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), columns[c]);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        struct Check {
            int id;
            const char* text;
        };
        const Check boxes[] = {{pages::CRenameFilesDlg::IDC_RECURSE, "Recurse subdirectories"},
                               {pages::CRenameFilesDlg::IDC_SAVE_PRESET, "Save preset"},
                               {pages::CRenameFilesDlg::IDC_USE_TRANSLIT, "Use Translit"}};
        for (const auto& box : boxes) {
            auto* check = page.GetDlgItemAs<QCheckBox>(box.id);
            QVERIFY(check);
            QCOMPARE(check->text(), QString::fromUtf8(box.text));
            QVERIFY(!check->isChecked());
        }
        QVERIFY(page.GetDlgItemAs<QPushButton>(pages::CRenameFilesDlg::IDC_PREVIEW)->isDefault());
        QCOMPARE(TextOf(page, pages::CRenameFilesDlg::IDC_RENAME), QStringLiteral("Rename"));
        QCOMPARE(TextOf(page, pages::CRenameFilesDlg::IDC_BROWSE), QStringLiteral("Browse..."));
        QCOMPARE(TextOf(page, pages::CRenameFilesDlg::IDC_STATUS), QString());
        QCOMPARE(TextOf(page, pages::CRenameFilesDlg::IDC_LEGEND_LEFT),
                 QStringLiteral("%1 - Artist\n%2 - Album\n%3 - Title"));
        QCOMPARE(TextOf(page, pages::CRenameFilesDlg::IDC_LEGEND_RIGHT),
                 QStringLiteral("%4 - Track No.\n%5 - Year\n%6 - Genre"));
        QVERIFY(page.m_imageList.GetImageCount() >= 1);
        // The page does not hand its (empty) folder to the sheet on its own.
        QVERIFY(!dialog->HasSharedFolder());
    }

    // Every edit starts disabled and empty, and no box on the page is ticked, so a page that has
    // not been touched asks for no change to any field.
    void ChangeTagsPageAsFirstShown()
    {
        auto dialog = ShownWindow();
        dialog->SetActivePage(1);
        pages::CChangeTags& page = dialog->ChangeTagsPage();
        using P = pages::CChangeTags;
        const int edits[] = {P::IDC_ARTIST,  P::IDC_ALBUM,    P::IDC_TITLE,       P::IDC_YEAR,
                             P::IDC_COMMENT, P::IDC_COMPOSER, P::IDC_ORIG_ARTIST, P::IDC_COPYRIGHT,
                             P::IDC_URL,     P::IDC_ENCODER};
        for (int id : edits) {
            QWidget* edit = page.GetDlgItem(id);
            QVERIFY2(edit, qPrintable(QString::number(id)));
            QVERIFY2(!edit->isEnabled(), qPrintable(QString::number(id)));
            QCOMPARE(TextOf(page, id), QString());
        }
        QVERIFY(qobject_cast<QPlainTextEdit*>(page.GetDlgItem(P::IDC_COMMENT)));
        // Finds the check boxes by type and not by id, so a box added later is covered as well.
        for (auto* box : page.findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        // The year takes digits only when typed.
        auto* year = page.GetDlgItemAs<QLineEdit>(P::IDC_YEAR);
        // The field starts disabled and would ignore typing, so it is enabled directly. Of
        // "19a9x7" the letters are refused one by one and "1997" remains.
        year->setEnabled(true);
        QTest::keyClicks(year, "19a9x7");
        QCOMPARE(year->text(), QStringLiteral("1997"));

        auto* version = page.GetDlgItemAs<QComboBox>(P::IDC_VERSION);
        QVERIFY(!version->isEnabled());
        QCOMPARE(version->count(), 2);
        QCOMPARE(version->itemText(0), QStringLiteral("ID3v2.3.0"));
        QCOMPARE(version->itemText(1), QStringLiteral("ID3v2.4.0"));
        QCOMPARE(version->currentText(), QStringLiteral("ID3v2.3.0"));

        auto* genre = page.GetDlgItemAs<QComboBox>(P::IDC_GENRE);
        QVERIFY(genre->isEnabled());
        // Two fixed entries, Leave and Clear, come before the genre names, so the names begin at
        // row 2.
        QCOMPARE(genre->count(), 2 + tags::kGenreCount);
        QCOMPARE(genre->currentIndex(), 0);
        QCOMPARE(genre->itemText(0), QStringLiteral("Not specified (Leave)"));
        QCOMPARE(genre->itemText(1), QStringLiteral("Not specified (Clear)"));
        // The names in alphabetical order, case ignored, each with its number.
        for (int i = 3; i < genre->count(); ++i)
            QVERIFY2(QString::compare(genre->itemText(i - 1), genre->itemText(i),
                                      Qt::CaseInsensitive) <= 0,
                     qPrintable(genre->itemText(i)));
        // Sorting by name separates a genre's row from its number, so the number is stored as the
        // row's item data. Each one is turned back into a name and must give the text of its own
        // row. GenreName() can come back empty, so its result is tested before it is dereferenced.
        for (int i = 2; i < genre->count(); ++i) {
            const auto number = page.m_genreCombo.GetItemData(i);
            const auto name = tags::GenreName(static_cast<std::int32_t>(number));
            QVERIFY(name);
            QCOMPARE(genre->itemText(i).toStdString(), std::string(*name));
        }
        // The dropped list shows every name whole, even where the closed box
        // cuts one off.
        int widest = 0;
        // Widths are measured with the font of the dropped list itself. The minimum width has to
        // be strictly greater than the longest name, so that some room is left beside it.
        for (int i = 0; i < genre->count(); ++i)
            widest = std::max(widest,
                              genre->view()->fontMetrics().horizontalAdvance(genre->itemText(i)));
        QVERIFY(genre->view()->minimumWidth() > widest);
        QCOMPARE(TextOf(page, P::IDC_PROCESS), QStringLiteral("Process"));
        QCOMPARE(TextOf(page, P::IDC_VERSION_NOTE),
                 QStringLiteral("(obsolete tags would be upgraded)"));
        QCOMPARE(TextOf(page, P::IDC_STATUS), QString());
    }

    // With "toss lonely" unticked, the combo for its order is disabled, yet it is already filled
    // with its five fields in a fixed order.
    void TossPageAsFirstShown()
    {
        auto dialog = ShownWindow();
        dialog->SetActivePage(2);
        pages::CTossPage& page = dialog->TossPage();
        using P = pages::CTossPage;
        auto* style = page.GetDlgItemAs<QComboBox>(P::IDC_DIR_STYLE);
        // The doubled backslashes are C++ escapes; the text shown is \%1\%2.
        QCOMPARE(style->currentText(), QStringLiteral("\\%1\\%2"));
        QVERIFY(page.m_dirStyleCombo.IsSorted());
        auto* lonely = page.GetDlgItemAs<QComboBox>(P::IDC_LONELY_ORDER);
        QVERIFY(!lonely->isEnabled());
        QVERIFY(!lonely->isEditable());
        const QStringList fields = {"Artist", "Album", "Title", "Genre", "Year"};
        QCOMPARE(lonely->count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lonely->itemText(i), fields[i]);
        QVERIFY(!page.GetDlgItemAs<QCheckBox>(P::IDC_TOSS_LONELY)->isChecked());
        QVERIFY(!page.GetDlgItemAs<QCheckBox>(P::IDC_USE_TRANSLIT)->isChecked());
        // The view and the model behind the page's tree must both exist before anything has been
        // previewed.
        QVERIFY(page.GetDlgItemAs<QTreeView>(P::IDC_TREE) && page.m_tree.Model());
        QVERIFY(page.m_imageList.GetImageCount() >= 2);
        QVERIFY(page.m_stateImageList.GetImageCount() >= 2);
        QVERIFY(page.GetDlgItemAs<QPushButton>(P::IDC_PREVIEW)->isDefault());
        QCOMPARE(TextOf(page, P::IDC_STATUS), QString());
    }

    // Each page's default button answers Enter while its page is shown.
    void DefaultButtonFollowsThePage()
    {
        auto dialog = ShownWindow();
        // Starts with Toss Files and then returns to Rename Files, so the default is seen both to
        // leave the first page's button and to come back to it.
        dialog->SetActivePage(2);
        QVERIFY(dialog->TossPage()
                    .GetDlgItemAs<QPushButton>(pages::CTossPage::IDC_PREVIEW)
                    ->isDefault());
        // Both Preview buttons live in the same dialog. If this one kept its default mark while
        // hidden, Enter could reach a page the user is not looking at.
        QVERIFY(!dialog->RenamePage()
                     .GetDlgItemAs<QPushButton>(pages::CRenameFilesDlg::IDC_PREVIEW)
                     ->isDefault());
        dialog->SetActivePage(0);
        QVERIFY(dialog->RenamePage()
                    .GetDlgItemAs<QPushButton>(pages::CRenameFilesDlg::IDC_PREVIEW)
                    ->isDefault());
    }
};

// The test class is declared in a .cpp, so the moc code for it is included below, after the
// complete declaration; without it the Q_OBJECT functions would have no definition.
SORVANE_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
