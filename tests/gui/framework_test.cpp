// The dialog layer driven through real widgets: pages created on first
// showing, data exchange, the combo box, list and tree operations, Escape
// and the close box, jobs, and resizing.

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "app/framework/controls.h"
#include "app/framework/tree_model.h"
#include "app/framework/job.h"
#include "app/framework/property_page.h"
#include "app/framework/property_sheet.h"
#include "app/framework/report_model.h"
#include "tests/gui/gui_test_main.h"

namespace {

// Builds a two-page sheet from tables written to a temporary folder, drives it with clicks, keys
// and direct calls, and compares widgets with page members. Fixture holds the sheet and pages;
// Show creates the first page's controls, and the second page's come with a switch to index 1.
// UpdateData(false) pushes members into widgets and UpdateData(true) pulls them back. A click on
// Go runs a whole job before it returns, so tests reach into the loop through onFile. These ids
// must match the numbers in the two tables.
enum : int {
    kList = 10,
    kTemplate = 11, // editable, sorted
    kField = 12,    // list only, fixed items
    kCheck = 13,
    kEdit = 14,
    kLabel = 15,
    kGo = 16,    // a job button
    kOther = 17, // a job button, disabled at creation
    kFree = 18,  // not a job button
    kTree = 19,
    kBelow = 20, // a control below the list
};

// The raw string reaches the file as it stands. Controls 16 and 17 carry the job style and 18 does
// not, which is the difference the job tests look at. Control 20 lies below the stretching list
// and has growx, for the resize test.
const char* const kTable = R"(DIALOG 1 200 160 "First"
CONTROL 10 listview 5 5 190 60 "" report singlesel nosortheader stretch
CONTROL 11 combobox 5 70 100 60 "" dropdown sort autohscroll
CONTROL 12 combobox 110 70 80 60 "" droplist
ITEMS 12 "Title" "Artist" "Album"
CONTROL 13 checkbox 5 88 80 10 "Check"
CONTROL 14 edit 90 88 50 12 ""
CONTROL 15 static 5 102 100 10 "Label"
CONTROL 16 button 5 140 50 14 "Go" default job
CONTROL 17 button 60 140 50 14 "Other" job disabled
CONTROL 18 button 115 140 50 14 "Free"
CONTROL 20 static 5 120 100 10 "Below" growx
)";

// The tree sits alone on its page, so the tests can tell whether the second page has been created
// without touching the first.
const char* const kSecondTable = R"(DIALOG 2 200 160 "Second"
CONTROL 19 treeview 5 5 190 150 "" hasbuttons haslines linesatroot nodrag stretch
)";

// The file is closed when the local QFile goes out of scope, so the text is written out before a
// page reads the returned path. The path comes back even if the open fails;
// PagesAreCreatedWhenFirstShown checks that the first page read its table.
QString WriteTable(const QTemporaryDir& dir, const char* name, const char* table)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(table);
    return path;
}

// Logs the framework's calls in events and keeps its exchanged members public, so a test can set a
// value, push it, and look at the widget, or the other way round.
class TestPage : public app::CPropertyPage {
public:
    explicit TestPage(const QString& path) : app::CPropertyPage(path) {}

    int initCount = 0;
    int activeCount = 0;
    std::vector<std::string> events;

    // The starting values are what the first push puts into the widgets; -1 leaves the field combo
    // box without a choice.
    std::string m_template = "%1 - %3.mp3";
    int m_field = -1;
    int m_check = 0;
    std::string m_edit;
    std::string m_label = "Label";
    // Both wrappers are bound to their widgets by DDX_Control in the exchange, so use them once
    // the page has been created.
    app::CComboBox m_templateCombo;
    app::CListCtrl m_list;

    // Runs inside the "Go" handler as a job, once per file, until
    // KeepGoing says stop or `files` files are done.
    std::function<void(int file)> onFile;
    int files = 0;
    int done = 0;
    bool stoppedEarly = false;
    // These three start at the opposite of what a job must show. If RunJob never ran, the checks
    // on them would fail instead of passing by accident.
    bool tabBarEnabledDuringJob = true;
    bool goEnabledDuringJob = true;
    bool freeEnabledDuringJob = false;

protected:
    // One list of calls serves both directions; dx knows which way the data goes, and the log
    // records it as pull or push.
    void DoDataExchange(app::CDataExchange* dx) override
    {
        events.push_back(dx->SaveAndValidate() ? "pull" : "push");
        app::DDX_Control(dx, kTemplate, m_templateCombo);
        app::DDX_Control(dx, kList, m_list);
        app::DDX_CBString(dx, kTemplate, m_template);
        app::DDX_CBIndex(dx, kField, m_field);
        app::DDX_Check(dx, kCheck, m_check);
        app::DDX_Text(dx, kEdit, m_edit);
        app::DDX_Text(dx, kLabel, m_label);
    }
    // The event is logged before the base call, so that "init" stands ahead of the push in the
    // log. Moving the base call up would change the order the first test expects.
    bool OnInitDialog() override
    {
        ++initCount;
        events.push_back("init");
        return app::CPropertyPage::OnInitDialog();
    }
    bool OnSetActive() override
    {
        ++activeCount;
        events.push_back("active");
        return app::CPropertyPage::OnSetActive();
    }
    // The handler captures this, so it works on the members of the page whose button was clicked.
    void BindHandlers() override
    {
        events.push_back("bind");
        OnCommand(kGo, app::Notify::Clicked, [this] { RunJob(); });
    }

private:
    // Runs inside the click on Go and returns when the job is over. It samples what is enabled at
    // the start, then does the files one by one, asking before each whether to go on.
    void RunJob()
    {
        // A local object, so the job lasts until the method returns, whichever way the loop ends.
        // The samples below must come after this line to show the state during a job.
        app::JobRun job(*this);
        const auto keepGoing = job.KeepGoing();
        tabBarEnabledDuringJob = GetSheet()->TabWidget()->tabBar()->isEnabled();
        goEnabledDuringJob = GetDlgItem(kGo)->isEnabled();
        freeEnabledDuringJob = GetDlgItem(kFree)->isEnabled();
        QElapsedTimer clock;
        clock.start();
        // Reset for each run, as one test starts a second job on the same page and counts its
        // files from zero.
        done = 0;
        stoppedEarly = false;
        // A cap on time only, so that a fault shows as a failed check.
        while (done < files && clock.elapsed() < 10000) {
            // The question comes before the file's work, so the file in hand is finished and
            // counted first. A stop requested in onFile at file 3 leaves done at 4 or more.
            if (!pages::ShouldContinue(keepGoing)) {
                stoppedEarly = true;
                break;
            }
            if (onFile)
                onFile(done);
            ++done;
        }
    }
};

// Counts its calls like the first page. Because it is not shown at the start, its counters and
// IsCreated show whether a switch has taken place.
class SecondPage : public app::CPropertyPage {
public:
    explicit SecondPage(const QString& path) : app::CPropertyPage(path) {}
    int initCount = 0;
    int activeCount = 0;
    app::CTreeCtrl m_tree;

protected:
    void DoDataExchange(app::CDataExchange* dx) override { app::DDX_Control(dx, kTree, m_tree); }
    bool OnInitDialog() override
    {
        ++initCount;
        return app::CPropertyPage::OnInitDialog();
    }
    bool OnSetActive() override
    {
        ++activeCount;
        return true;
    }
};

// A sheet with the two pages, shown.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The folder must exist before the
    // pages write and read their tables in it, and the sheet, which is given the pages by address,
    // goes before them.
    QTemporaryDir dir;
    TestPage first{WriteTable(dir, "first.layout", kTable)};
    SecondPage second{WriteTable(dir, "second.layout", kSecondTable)};
    app::CPropertySheet sheet{QStringLiteral("Sheet")};

    // The order of the two calls fixes the indexes used throughout: 0 for the first page, 1 for
    // the second.
    Fixture()
    {
        sheet.AddPage(&first);
        sheet.AddPage(&second);
    }
    void Show()
    {
        sheet.show();
        // Waiting for the window to be exposed lets the tests click, paint and measure on a window
        // that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    }
    // Both helpers look up widgets of the first page, which do not exist before Show.
    QComboBox* Template() const { return first.GetDlgItemAs<QComboBox>(kTemplate); }
    QComboBox* Field() const { return first.GetDlgItemAs<QComboBox>(kField); }
};

} // namespace

class FrameworkTest : public QObject {
    Q_OBJECT

private slots:
    // Before the sheet is shown the captions are already on the tabs, taken from the tables, while
    // the page has no controls, so GetDlgItem gives null and UpdateData refuses.
    void PagesAreCreatedWhenFirstShown()
    {
        Fixture f;
        QVERIFY(f.first.LayoutError().isEmpty());
        QCOMPARE(f.sheet.TabWidget()->tabText(0), QStringLiteral("First"));
        QCOMPARE(f.sheet.TabWidget()->tabText(1), QStringLiteral("Second"));
        QVERIFY(!f.first.IsCreated());
        QVERIFY(!f.first.GetDlgItem(kList));
        QVERIFY(!f.first.UpdateData(true));
        f.Show();
        QVERIFY(f.first.IsCreated());
        QVERIFY(!f.second.IsCreated());
        QVERIFY(f.first.GetDlgItem(kList));
        // Handlers are bound before OnInitDialog, whose push comes before the
        // first OnSetActive.
        QCOMPARE(f.first.events, (std::vector<std::string>{"bind", "init", "push", "active"}));
        // Choosing the second page is what creates it; showing the sheet was not enough.
        QVERIFY(f.sheet.SetActivePage(1));
        QVERIFY(f.second.IsCreated());
    }

    void InitOnceAndSetActiveAtEverySwitch()
    {
        Fixture f;
        f.Show();
        // Page 0 is active at the start, so its count is 1. The switches to 1, 0, 1, 0 bring both
        // pages on, the second 0 in a row changes nothing, and the last 1 makes it three for each.
        for (int index : {1, 0, 1, 0, 0, 1})
            f.sheet.SetActivePage(index);
        QCOMPARE(f.first.initCount, 1);
        QCOMPARE(f.second.initCount, 1);
        QCOMPARE(f.first.activeCount, 3); // shown first, then two switches back
        QCOMPARE(f.second.activeCount, 3);
        // A click on the tab does the same as SetActivePage.
        QTabBar* bar = f.sheet.TabWidget()->tabBar();
        // Page 1 is active at this point, so the click is a real switch and lifts the count from 3
        // to 4.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QCOMPARE(f.first.activeCount, 4);
        QCOMPARE(f.sheet.GetActivePage(), &f.first);
    }

    void CreationStylesFromTheTable()
    {
        Fixture f;
        f.Show();
        QVERIFY(!f.first.GetDlgItem(kOther)->isEnabled());
        QVERIFY(f.first.GetDlgItem(kGo)->isEnabled());
        QVERIFY(f.first.GetDlgItemAs<QPushButton>(kGo)->isDefault());
        // In a QDialog an autoDefault button takes over as the default when it gains the focus.
        // Free must not do that, or Enter would no longer press Go.
        QVERIFY(!f.first.GetDlgItemAs<QPushButton>(kFree)->autoDefault());
        QCOMPARE(f.Field()->count(), 3);
        // QComboBox picks entry 0 by itself when an empty list gets its first entries. The page's
        // -1 has to win over that.
        QCOMPARE(f.Field()->currentIndex(), -1);
        QVERIFY(f.Template()->isEditable());
        QCOMPARE(f.Template()->currentText(), QStringLiteral("%1 - %3.mp3"));
        auto* view = f.first.GetDlgItemAs<QTreeView>(kList);
        QVERIFY(view->uniformRowHeights());
        QVERIFY(!view->header()->sectionsClickable());
        QVERIFY(!view->isSortingEnabled());
        QVERIFY(!f.first.GetDlgItem(app::kNoControlId));
    }

    // DDX_CBString pushes into an editable combo select only an entry equal
    // to the text letter for letter and otherwise set the edit text; pulls
    // read the edit text.
    void ComboStringExchange_data()
    {
        // pushed is the member's value, index the entry that must be selected afterwards, and
        // shown the edit text, which is also what the pull must bring back.
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        QTest::newRow("equal entry") << "\\%1\\%2" << 0 << "\\%1\\%2";
        // "\Music\%1" and "\music\%1" are two folders on Linux.
        QTest::newRow("equal but for case") << "\\%A" << -1 << "\\%A";
        QTest::newRow("prefix of a longer entry") << "\\%1" << -1 << "\\%1";
        QTest::newRow("longer than an entry") << "\\%1\\%2\\%3" << -1 << "\\%1\\%2\\%3";
        QTest::newRow("empty") << "" << -1 << "";
    }
    void ComboStringExchange()
    {
        QFETCH(QString, pushed);
        QFETCH(int, index);
        QFETCH(QString, shown);
        Fixture f;
        f.Show();
        f.first.m_templateCombo.AddString("\\%1\\%2");
        f.first.m_templateCombo.AddString("\\%a");
        // Pins the place of the first entry in the sorted list, since the rows speak of index 0.
        QCOMPARE(f.first.m_templateCombo.GetLBText(0), std::string("\\%1\\%2"));
        f.first.m_template = pushed.toStdString();
        f.first.UpdateData(false);
        QCOMPARE(f.Template()->currentIndex(), index);
        QCOMPARE(f.Template()->currentText(), shown);
        // Overwritten so that the pull has to fetch the value; otherwise the last check would
        // compare the member with itself.
        f.first.m_template = "changed";
        f.first.UpdateData(true);
        QCOMPARE(QString::fromStdString(f.first.m_template), shown);
    }

    // By default an editable QComboBox completes typed text from its entries and adds it to the
    // list on Enter. Either would alter what the user typed, so this test holds both off, with
    // "abc" typed against the entry "abcdef".
    void ComboStringPullReadsTypedText()
    {
        Fixture f;
        f.Show();
        f.first.m_templateCombo.AddString("abcdef");
        QLineEdit* edit = f.Template()->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, "abc");
        // Nothing completes the typed text from the list.
        QCOMPARE(edit->text(), QStringLiteral("abc"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Enter neither adds the text to the list nor picks an entry.
        QCOMPARE(f.Template()->count(), 1);
        f.first.UpdateData(true);
        QCOMPARE(f.first.m_template, std::string("abc"));
    }

    void IndexCheckAndTextExchange_data()
    {
        QTest::addColumn<int>("pushedIndex");
        QTest::addColumn<int>("pulledIndex");
        QTest::addColumn<int>("pushedCheck");
        QTest::addColumn<bool>("checked");
        QTest::newRow("first entry, ticked") << 0 << 0 << 1 << true;
        QTest::newRow("last entry, unticked") << 2 << 2 << 0 << false;
        QTest::newRow("no choice") << -1 << -1 << 0 << false;
        // The box has three entries, 0 to 2, so 3 lies just past the end; the push clears the
        // choice and the pull reports -1.
        QTest::newRow("index past the end") << 3 << -1 << 1 << true;
        // A nonzero value ticks the box, but the pull gives 1 and not the 5 that was pushed.
        QTest::newRow("other nonzero ticks") << 1 << 1 << 5 << true;
    }
    void IndexCheckAndTextExchange()
    {
        QFETCH(int, pushedIndex);
        QFETCH(int, pulledIndex);
        QFETCH(int, pushedCheck);
        QFETCH(bool, checked);
        Fixture f;
        f.Show();
        f.first.m_field = pushedIndex;
        f.first.m_check = pushedCheck;
        f.first.m_edit = "1999";
        f.first.m_label = "Static <b>text</b> & more";
        f.first.UpdateData(false);
        QCOMPARE(f.Field()->currentIndex(), pulledIndex);
        QCOMPARE(f.first.GetDlgItemAs<QAbstractButton>(kCheck)->isChecked(), checked);
        auto* label = f.first.GetDlgItemAs<QLabel>(kLabel);
        QCOMPARE(label->text(), QStringLiteral("Static <b>text</b> & more"));
        // By default QLabel guesses whether its text is rich text and would then take the b tags
        // as markup. Plain text shows them letter for letter.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // 99 is a value no pull can produce here, so a member that the pull skipped would stand
        // out.
        f.first.m_field = 99;
        f.first.m_check = 99;
        f.first.m_edit.clear();
        f.first.m_label.clear();
        f.first.UpdateData(true);
        QCOMPARE(f.first.m_field, pulledIndex);
        QCOMPARE(f.first.m_check, checked ? 1 : 0);
        QCOMPARE(f.first.m_edit, std::string("1999"));
        QCOMPARE(f.first.m_label, std::string("Static <b>text</b> & more"));
    }

    void ExchangeKeepsUtf8()
    {
        Fixture f;
        f.Show();
        // The bytes are spelled out so the test does not depend on the encoding of the source. The
        // letters take two bytes and the dash three, so a step through Latin-1 would not bring the
        // same string back.
        const std::string text = "\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe \xe2\x80\x94 %1"; // "Кино — %1"
        f.first.m_template = text;
        f.first.m_edit = text;
        f.first.UpdateData(false);
        f.first.m_template.clear();
        f.first.m_edit.clear();
        f.first.UpdateData(true);
        QCOMPARE(f.first.m_template, text);
        QCOMPARE(f.first.m_edit, text);
    }

    void SortedComboOperations()
    {
        Fixture f;
        f.Show();
        app::CComboBox& combo = f.first.m_templateCombo;
        QVERIFY(combo.IsSorted());
        struct Step {
            const char* add;
            int index;
        };
        // Order ignores case, and a text equal but for case goes after the ones already there. So
        // "Alpha" lands at 0 before "beta", "ALPHA" at 1 behind "Alpha", and "Delta" at 3 between
        // "beta" and "gamma".
        const Step steps[] = {{"beta", 0}, {"Alpha", 0}, {"gamma", 2}, {"ALPHA", 1}, {"Delta", 3}};
        for (const auto& step : steps)
            QCOMPARE(combo.AddString(step.add), step.index);
        QCOMPARE(combo.GetCount(), 5);
        // Inserting at an index does not sort, even in a sorted list.
        QCOMPARE(combo.InsertString(0, "zulu"), 0);
        // -1 means the end of the list, and the new entry's index comes back. An index past the
        // end is refused with -1 and adds nothing.
        QCOMPARE(combo.InsertString(-1, "aaa"), 6);
        QCOMPARE(combo.InsertString(99, "x"), -1);
        const std::vector<std::string> expected = {"zulu",  "Alpha", "ALPHA", "beta",
                                                   "Delta", "gamma", "aaa"};
        for (int i = 0; i < combo.GetCount(); ++i)
            QCOMPARE(combo.GetLBText(i), expected[std::size_t(i)]);
        QCOMPARE(combo.FindStringExact(-1, "DELTA"), 4);
        // The search ignores case, needs the whole entry and begins after the given index: from -1
        // it finds "Alpha" at 1, from 1 it goes on to "ALPHA" at 2.
        QCOMPARE(combo.FindStringExact(-1, "alpha"), 1);
        QCOMPARE(combo.FindStringExact(1, "alpha"), 2);
        QCOMPARE(combo.FindStringExact(-1, "delt"), -1);
        QCOMPARE(combo.GetLBTextLen(4), 5);
        QCOMPARE(combo.GetLBTextLen(40), -1);
        // Deleting gives back the number of entries left, 6 of 7. Index 6 is then past the end, so
        // the next call fails.
        QCOMPARE(combo.DeleteString(4), 6);
        QCOMPARE(combo.DeleteString(6), -1);
        QVERIFY(combo.SetItemData(0, 147));
        QCOMPARE(combo.GetItemData(0), std::intptr_t(147));
        QCOMPARE(combo.GetItemData(1), std::intptr_t(0));
        // For a missing entry the result is -1, while an entry without data gives 0. A stored -1
        // could not be told from a failure.
        QCOMPARE(combo.GetItemData(10), std::intptr_t(-1));
        QVERIFY(!combo.SetItemData(10, 1));
    }

    // Filling or pruning the list never replaces the edit text or moves the
    // selection to another entry.
    void ListChangesKeepTextAndSelection()
    {
        Fixture f;
        f.Show();
        app::CComboBox& combo = f.first.m_templateCombo;
        QCOMPARE(combo.GetWindowText(), std::string("%1 - %3.mp3"));
        combo.AddString("first");
        combo.AddString("second");
        QCOMPARE(combo.GetCurSel(), -1);
        QCOMPARE(combo.GetWindowText(), std::string("%1 - %3.mp3"));
        // Unlike the additions above, an explicit choice does replace the edit text.
        QCOMPARE(combo.SetCurSel(1), 1);
        QCOMPARE(combo.GetWindowText(), std::string("second"));
        combo.InsertString(0, "zero");
        // The selection follows its entry: "second" moves from 1 to 2 when "zero" goes in ahead of
        // it.
        QCOMPARE(combo.GetCurSel(), 2);
        QCOMPARE(combo.GetWindowText(), std::string("second"));
        combo.DeleteString(2); // the selected one
        // QComboBox by itself would move on to a neighbouring entry when the current one is
        // removed and show that text. Here the choice is dropped and the text stays.
        QCOMPARE(combo.GetCurSel(), -1);
        QCOMPARE(combo.GetWindowText(), std::string("second"));
        combo.DeleteString(0);
        QCOMPARE(combo.GetCount(), 1);
        QCOMPARE(combo.GetWindowText(), std::string("second"));

        // The same rules on the box that can only be chosen from. It already holds Title, Artist
        // and Album, so "Genre" lands at 3, and adding it must not select anything.
        app::CComboBox field;
        QVERIFY(field.Attach(f.Field()));
        QVERIFY(!field.IsSorted());
        QCOMPARE(field.GetCurSel(), -1);
        field.AddString("Genre");
        QCOMPARE(field.GetCurSel(), -1);
        QCOMPARE(field.GetLBText(3), std::string("Genre"));
        QCOMPARE(field.SetCurSel(7), -1);
        QCOMPARE(field.GetCurSel(), -1);
    }

    // Attach tells by the kind of widget whether it fits the wrapper. A wrapper left without a
    // widget answers with failure values, -1 or 0, so callers need no check before each call.
    void BindingRejectsTheWrongKind()
    {
        Fixture f;
        f.Show();
        app::CComboBox combo;
        QVERIFY(!combo.Attach(f.first.GetDlgItem(kCheck)));
        QVERIFY(!combo.IsAttached());
        QCOMPARE(combo.AddString("x"), -1);
        QCOMPARE(combo.GetCount(), 0);
        app::CListCtrl list;
        QVERIFY(!list.Attach(f.first.GetDlgItem(kEdit)));
        QCOMPARE(list.InsertItem(0, "x"), -1);
    }

    void ReportListOperations()
    {
        Fixture f;
        f.Show();
        app::CListCtrl& list = f.first.m_list;
        QCOMPARE(list.InsertColumn(0, "File", app::ColumnFormat::Left, 120), 0);
        QCOMPARE(list.InsertColumn(1, "New name", app::ColumnFormat::Left, 80), 1);
        // A negative width does not stop the column from being added; it still gets index 2.
        QCOMPARE(list.InsertColumn(2, "Path", app::ColumnFormat::Left, -10), 2);
        QCOMPARE(list.GetColumnWidth(0), 120);
        QVERIFY(list.View()->header()->stretchLastSection());
        QVERIFY(list.SetColumnWidth(1, 90));
        QCOMPARE(list.GetColumnWidth(1), 90);
        QVERIFY(!list.SetColumnWidth(3, 90));

        app::CImageList images;
        QVERIFY(images.Create(16, 16, 1, 1));
        QCOMPARE(images.Add(QIcon()), 0); // a missing drawing keeps its index
        list.SetImageList(images);

        QCOMPARE(list.InsertItem(0, "b.mp3", 0), 0);
        // Inserting at 0 again moves "b.mp3" down to row 1, which is the row the texts below are
        // set on.
        QCOMPARE(list.InsertItem(0, "a.mp3", 0), 0);
        // An index past the end appends here, whereas InsertString of the combo box refuses it.
        QCOMPARE(list.InsertItem(99, "c.mp3", 0), 2);
        QVERIFY(list.SetItemText(1, 1, "B.mp3"));
        QVERIFY(list.SetItemText(1, 2, "/music/"));
        QVERIFY(!list.SetItemText(3, 0, "x"));
        QVERIFY(!list.SetItemText(0, 3, "x"));
        QCOMPARE(list.GetItemCount(), 3);
        QCOMPARE(list.GetItemText(0, 0), std::string("a.mp3"));
        QCOMPARE(list.GetItemText(1, 0), std::string("b.mp3"));
        QCOMPARE(list.GetItemText(1, 1), std::string("B.mp3"));
        QCOMPARE(list.GetItemText(1, 2), std::string("/music/"));
        // A cell without text and a row that does not exist both give an empty string, so the
        // caller has to check the row count to tell them apart.
        QCOMPARE(list.GetItemText(2, 1), std::string());
        QCOMPARE(list.GetItemText(7, 0), std::string());
        // The view shows what the list holds.
        QCOMPARE(list.View()->model()->index(1, 1).data().toString(), QStringLiteral("B.mp3"));
        QVERIFY(list.DeleteAllItems());
        QCOMPARE(list.GetItemCount(), 0);
        QCOMPARE(list.View()->model()->rowCount(), 0);
    }

    // Fills the list far beyond a usual folder to show that the rows are all kept and that the
    // view can jump to the end of them.
    void ReportListHoldsManyRows()
    {
        Fixture f;
        f.Show();
        app::CListCtrl& list = f.first.m_list;
        list.InsertColumn(0, "File", app::ColumnFormat::Left, 100);
        list.InsertColumn(1, "New name", app::ColumnFormat::Left, -1);
        constexpr int kRows = 100000;
        for (int row = 0; row < kRows; ++row) {
            // The returned index, not the loop counter, addresses the new row for its second
            // column.
            const int at = list.InsertItem(row, "file" + std::to_string(row) + ".mp3", 0);
            list.SetItemText(at, 1, "new" + std::to_string(row));
        }
        QCOMPARE(list.GetItemCount(), kRows);
        QCOMPARE(list.GetItemText(kRows - 1, 1), std::string("new99999"));
        // Rows are never measured one by one.
        QVERIFY(list.View()->uniformRowHeights());
        QCOMPARE(list.View()->header()->sectionResizeMode(0), QHeaderView::Interactive);
        list.View()->scrollToBottom();
        QApplication::processEvents();
        // The point lies 5 pixels above the lower edge of the visible area. After scrolling down,
        // the row there must be one of the last hundred, above 99900 of 100000.
        QVERIFY(list.View()->indexAt(QPoint(5, list.View()->viewport()->height() - 5)).row() >
                kRows - 100);
    }

    void TreeOperations()
    {
        Fixture f;
        f.Show();
        f.sheet.SetActivePage(1);
        app::CTreeCtrl& tree = f.second.m_tree;
        app::HTREEITEM root = tree.InsertItem("/music", 0, 0);
        QVERIFY(root);
        QCOMPARE(tree.GetRootItem(), root);
        // Sorted places ignore case, and equal names keep the order they came in, so "ALPHA"
        // follows "Alpha".
        for (const char* name : {"beta", "Alpha", "gamma", "ALPHA"})
            tree.InsertItem(name, 0, 0, root, app::TreeInsert::Sort);
        // Last puts the node at the end whatever its name, although "aaa-last" would sort first.
        tree.InsertItem("aaa-last", 1, 1, root, app::TreeInsert::Last);
        std::vector<std::string> names;
        for (auto item = tree.GetChildItem(root); item; item = tree.GetNextSiblingItem(item))
            names.push_back(tree.GetItemText(item));
        QCOMPARE(names, (std::vector<std::string>{"Alpha", "ALPHA", "beta", "gamma", "aaa-last"}));
        // The first child is "Alpha" and the next "ALPHA", so two steps along lead to "beta".
        app::HTREEITEM beta =
            tree.GetNextSiblingItem(tree.GetNextSiblingItem(tree.GetChildItem(root)));
        app::HTREEITEM song = tree.InsertItem("song.mp3", 1, 1, beta, app::TreeInsert::Sort);
        app::HTREEITEM deeper = tree.InsertItem("deeper", 0, 0, song, app::TreeInsert::Sort);
        QVERIFY(deeper);
        QVERIFY(tree.Expand(root));
        QVERIFY(tree.Expand(beta));
        const auto expanded = [&tree](app::HTREEITEM item) {
            return tree.View()->isExpanded(tree.Model()->IndexOf(item));
        };
        QVERIFY(expanded(root) && expanded(beta));
        QVERIFY(!expanded(song)); // one level only
        QCOMPARE(tree.GetChildItem(song), deeper);
        QCOMPARE(tree.GetNextSiblingItem(deeper), nullptr);
        // The root, its five children, the song and the node under it make eight.
        QCOMPARE(tree.GetCount(), 8);
        // The handles taken above belong to nodes that are gone after this call and must not be
        // used again.
        QVERIFY(tree.DeleteAllItems());
        QCOMPARE(tree.GetRootItem(), nullptr);
        QCOMPARE(tree.GetCount(), 0);
    }

    // Nodes placed after a given sibling, nodes added while the view is not
    // told of each, and images and tooltips changed on nodes the view shows.
    void TreePlacementBatchesImagesAndToolTips()
    {
        Fixture f;
        f.Show();
        f.sheet.SetActivePage(1);
        app::CTreeCtrl& tree = f.second.m_tree;
        const QAbstractItemModel* model = tree.View()->model();
        // Holds back word to the view while nodes are added. The tree's own calls still work in
        // between, and switching redraw back on lets the view catch up.
        tree.SetRedraw(false);
        app::HTREEITEM root = tree.InsertItem("/music", 0, 0);
        app::HTREEITEM file = tree.InsertItem("z.mp3", 1, 1, root);
        // A null sibling means first place. "b" goes ahead of "z.mp3", "a" ahead of "b", and "c"
        // after "b", which gives a, b, c, z.mp3.
        app::HTREEITEM b = tree.InsertItemAfter("b", 0, 0, root, nullptr);
        app::HTREEITEM a = tree.InsertItemAfter("a", 0, 0, root, nullptr);
        app::HTREEITEM c = tree.InsertItemAfter("c", 0, 0, root, b);
        QVERIFY(a && b && c);
        QCOMPARE(tree.InsertItemAfter("x", 0, 0, root, root), nullptr); // not a child of root
        tree.InsertItem("inner.mp3", 1, 1, c);
        tree.SetRedraw(true);
        QApplication::processEvents();

        const QModelIndex top = model->index(0, 0);
        QCOMPARE(model->rowCount(), 1);
        QStringList shown;
        for (int i = 0; i < model->rowCount(top); ++i)
            shown << model->index(i, 0, top).data().toString();
        QCOMPARE(shown, (QStringList{"a", "b", "c", "z.mp3"}));
        QCOMPARE(model->parent(model->index(2, 0, top)), top);
        QCOMPARE(model->rowCount(model->index(2, 0, top)), 1);
        QCOMPARE(tree.GetNextSiblingItem(c), file);
        // Root, four children and "inner.mp3" make six; the refused "x" left nothing behind.
        QCOMPARE(tree.GetCount(), 6);

        // A node drawn with another image keeps the one it was inserted
        // with as its kind; the tooltip shows, and nodes without one have
        // none.
        QVERIFY(tree.Expand(root));
        const QModelIndex fileIndex = model->index(3, 0, top);
        QVERIFY(tree.SetItemImage(file, 0, 0));
        QVERIFY(tree.SetItemToolTip(file, "failed: why"));
        QCOMPARE(fileIndex.data(Qt::ToolTipRole).toString(), QStringLiteral("failed: why"));
        QCOMPARE(fileIndex.data(app::TreeModel::kImageRole).toInt(), 1);
        QVERIFY(!model->index(0, 0, top).data(Qt::ToolTipRole).isValid());
        // Changing the image and tooltip must not fold up a node the user has opened.
        QCOMPARE(tree.View()->isExpanded(top), true);
    }

    // A node's text is what the view shows and what GetItemText returns:
    // valid UTF-8 as given, each bad sequence a replacement character; texts
    // stay right after thousands of nodes more and after the tree is
    // cleared and filled again, and sorted places compare the shown texts.
    void TreeTexts()
    {
        Fixture f;
        f.Show();
        f.sheet.SetActivePage(1);
        app::CTreeCtrl& tree = f.second.m_tree;
        const QAbstractItemModel* model = tree.View()->model();
        struct Case {
            std::string given;
            QString shown;
        };
        // The byte ff cannot occur in UTF-8, and d0 opens a two-byte letter whose second byte is
        // missing at the end. Each becomes one replacement character, and the text around it
        // stays.
        const std::vector<Case> cases = {
            {"plain.mp3", QStringLiteral("plain.mp3")},
            {"\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe.mp3", QString::fromUtf8("\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe.mp3")},
            {"bad \xff byte", QStringLiteral("bad \uFFFD byte")},
            {"cut \xd0", QStringLiteral("cut \uFFFD")},
            {"", QString()},
        };
        // The cases are the first nodes added under the root, so row i of the model is case i.
        const auto check = [&](const QString& round) {
            const QModelIndex top = model->index(0, 0);
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const QString why = round + QStringLiteral(" case ") + QString::number(i);
                const QModelIndex at = model->index(static_cast<int>(i), 0, top);
                QVERIFY2(at.data().toString() == cases[i].shown, qPrintable(why));
                // A model index carries the node's handle as its internal pointer, so the same
                // node is read through the view and through the tree. The text comes back as
                // shown, with the replacement character and not the bad byte.
                QVERIFY2(tree.GetItemText(static_cast<app::HTREEITEM>(at.internalPointer())) ==
                             cases[i].shown.toStdString(),
                         qPrintable(why));
            }
        };
        // The second round fills the tree after a clearing, to show that no text is left over or
        // mixed up from the first. In the first round the tree is still empty, and clearing it
        // succeeds all the same.
        for (const QString& round : {QStringLiteral("first"), QStringLiteral("again")}) {
            QVERIFY(tree.DeleteAllItems());
            tree.SetRedraw(false);
            app::HTREEITEM root = tree.InsertItem("/music", 0, 0);
            for (const Case& c : cases)
                tree.InsertItem(c.given, 1, 1, root);
            for (int i = 0; i < 5000; ++i)
                tree.InsertItem("more " + std::to_string(i) + ".mp3", 1, 1, root);
            tree.SetRedraw(true);
            QVERIFY(tree.Expand(root));
            QApplication::processEvents();
            check(round);
            // The root, five cases and 5000 more nodes.
            QCOMPARE(tree.GetCount(), 5006);
        }

        QVERIFY(tree.DeleteAllItems());
        app::HTREEITEM root = tree.InsertItem("/music", 0, 0);
        // The literals are split because a and b are hex digits and would otherwise be read as
        // part of the escape before them.
        for (const char* name : {"\xc3\xa9" "b", "\xc3\x89" "a", "z \xff", "E"})
            tree.InsertItem(name, 0, 0, root, app::TreeInsert::Sort);
        std::vector<std::string> names;
        for (auto item = tree.GetChildItem(root); item; item = tree.GetNextSiblingItem(item))
            names.push_back(tree.GetItemText(item));
        // Letters go by their code and not by a language's alphabet, which would place the
        // accented names beside "E" and before "z".
        QCOMPARE(names, (std::vector<std::string>{"E", "z \xef\xbf\xbd", "\xc3\x89" "a",
                                                  "\xc3\xa9" "b"}));
    }

    // Enter in an edit or an editable combo box presses the page's default
    // button, as in any dialog.
    void EnterPressesTheDefaultButton()
    {
        Fixture f;
        f.Show();
        // The spy counts the button's own signal, so the test does not depend on what the job
        // does. With files at 0 the job ends at once.
        QSignalSpy clicks(f.first.GetDlgItemAs<QPushButton>(kGo), &QAbstractButton::clicked);
        auto* edit = f.first.GetDlgItemAs<QLineEdit>(kEdit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(clicks.count(), 1);
        f.Template()->lineEdit()->setFocus();
        QTest::keyClick(f.Template()->lineEdit(), Qt::Key_Enter);
        QCOMPARE(clicks.count(), 2);
        // The Enter that pressed the button did not add the edit text to the combo box's list.
        QCOMPARE(f.Template()->count(), 0);
    }

    // QDialog closes on Escape by default. The key is sent to the sheet, to an edit and to the
    // combo box's line edit, since it can arrive by way of whichever has the focus.
    void EscapeDoesNothingWithoutAJob()
    {
        Fixture f;
        f.Show();
        QTest::keyClick(&f.sheet, Qt::Key_Escape);
        QTest::keyClick(f.first.GetDlgItem(kEdit), Qt::Key_Escape);
        QTest::keyClick(f.Template()->lineEdit(), Qt::Key_Escape);
        QApplication::processEvents();
        QVERIFY(f.sheet.isVisible());
    }

    void CloseBoxClosesTheSheet()
    {
        Fixture f;
        // Queued before DoModal, which blocks until the sheet closes. The timer fires inside its
        // event loop and ends it.
        QTimer::singleShot(0, &f.sheet, [&f] { f.sheet.close(); });
        f.sheet.DoModal();
        QVERIFY(!f.sheet.isVisible());
    }

    void JobDisablesTabsAndJobButtonsThenRestoresThem()
    {
        Fixture f;
        f.Show();
        f.first.files = 50;
        // The handler runs within the click, so the job is over when this call returns and the
        // checks below see the state after it.
        QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
        QCOMPARE(f.first.done, 50);
        QVERIFY(!f.first.stoppedEarly);
        QVERIFY(!f.first.tabBarEnabledDuringJob);
        QVERIFY(!f.first.goEnabledDuringJob);
        QVERIFY(f.first.freeEnabledDuringJob);
        QVERIFY(f.sheet.TabWidget()->tabBar()->isEnabled());
        QVERIFY(f.first.GetDlgItem(kGo)->isEnabled());
        // Disabled before the job, disabled after it.
        QVERIFY(!f.first.GetDlgItem(kOther)->isEnabled());
        QVERIFY(!f.sheet.JobRunning());
    }

    // Neither a click on a tab nor the keyboard's Ctrl+Tab leaves the page
    // whose job runs.
    void JobKeepsItsPage()
    {
        Fixture f;
        f.Show();
        // Starts at -1, which is no page, so the check fails if the callback is never reached.
        int activeDuringJob = -1;
        f.first.files = 5;
        f.first.onFile = [&f, &activeDuringJob](int file) {
            if (file == 1) {
                QTest::keyClick(f.sheet.TabWidget(), Qt::Key_Tab, Qt::ControlModifier);
                QTest::keyClick(f.sheet.TabWidget(), Qt::Key_Backtab, Qt::ControlModifier);
                QTest::keyClick(f.first.GetDlgItem(kEdit), Qt::Key_Tab, Qt::ControlModifier);
                QTabBar* bar = f.sheet.TabWidget()->tabBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
                activeDuringJob = f.sheet.GetActiveIndex();
            }
        };
        QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
        QCOMPARE(activeDuringJob, 0);
        // A page is created when it is first shown, so this rules out even a brief switch to the
        // second page and back.
        QVERIFY(!f.second.IsCreated());
        // After the job every tab can be chosen again.
        QVERIFY(f.sheet.TabWidget()->isTabEnabled(1));
        // The same key that did nothing during the job switches now, which shows that it does
        // reach the tab widget.
        QTest::keyClick(f.sheet.TabWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f.sheet.GetActiveIndex(), 1);
    }

    // Between files the window runs its timers and repaints itself.
    void JobKeepsTheWindowAlive()
    {
        Fixture f;
        f.Show();
        // Counts paint events on their way to the label. Returning false lets the label handle
        // them as usual.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        QWidget* label = f.first.GetDlgItem(kLabel);
        label->installEventFilter(&counter);
        bool timerFired = false;
        int seenTimerAt = -1;
        int seenPaintAt = -1;
        // Far more files than the loop can reach, so the job ends through the close below. If that
        // fails, the time limit in RunJob ends it and stoppedEarly stays false.
        f.first.files = 1000000000;
        f.first.onFile = [&](int file) {
            // Both requests are made in file 0 and need the event loop, so they can be met no
            // earlier than between two files. The paint count is cleared so that painting before
            // the job does not count.
            if (file == 0) {
                QTimer::singleShot(0, [&timerFired] { timerFired = true; });
                counter.paints = 0;
                label->update();
            }
            // Keeps the first file at which the timer was seen to have fired; later files must not
            // overwrite it.
            if (timerFired && seenTimerAt < 0)
                seenTimerAt = file;
            if (counter.paints > 0 && seenPaintAt < 0)
                seenPaintAt = file;
            if (seenTimerAt >= 0 && seenPaintAt >= 0)
                f.sheet.close(); // ends the job; the window closes after it
        };
        QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
        QVERIFY(seenTimerAt > 0);
        QVERIFY(seenPaintAt > 0);
        QVERIFY(f.first.stoppedEarly);
    }

    void EscapeStopsAJobAndKeepsTheWindow()
    {
        Fixture f;
        f.Show();
        f.first.files = 1000000000;
        f.first.onFile = [&f](int file) {
            // The event is posted, not sent, so it waits until the job lets events through. The
            // queue takes over the event and deletes it, which is why it is made with new.
            if (file == 3)
                QCoreApplication::postEvent(
                    f.first.GetDlgItem(kEdit),
                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        };
        QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
        QVERIFY(f.first.stoppedEarly);
        QVERIFY(f.first.done > 3);
        // Gives a close that is still waiting in the queue the chance to happen before the window
        // is checked.
        QApplication::processEvents();
        QVERIFY(f.sheet.isVisible());
        QVERIFY(f.sheet.TabWidget()->tabBar()->isEnabled());
        // The next job starts afresh.
        f.first.onFile = nullptr;
        // With onFile cleared the second job sends no Escape at file 3 and can run through its 20
        // files, unless the earlier stop still holds.
        f.first.files = 20;
        QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
        QCOMPARE(f.first.done, 20);
        QVERIFY(!f.first.stoppedEarly);
    }

    void ClosingDuringAJobStopsItThenCloses()
    {
        Fixture f;
        f.Show();
        f.first.files = 1000000000;
        bool visibleWhenStopped = false;
        f.first.onFile = [&f](int file) {
            if (file == 5)
                f.sheet.close();
        };
        // Fires inside exec, so the job runs within the dialog's own event loop, as it would for a
        // user. The visibility is read right after the click returns, before control goes back to
        // that loop.
        QTimer::singleShot(0, &f.sheet, [&] {
            QTest::mouseClick(f.first.GetDlgItem(kGo), Qt::LeftButton);
            visibleWhenStopped = f.sheet.isVisible();
        });
        const int result = f.sheet.exec();
        // A dialog that is closed and not accepted gives Rejected, even though the close came
        // during a job.
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(f.first.stoppedEarly);
        QVERIFY(f.first.done >= 5);
        QVERIFY(visibleWhenStopped); // the job ended first, then the window closed
        QVERIFY(!f.sheet.isVisible());
    }

    void GrowingWindowGivesTheRoomToTheList()
    {
        Fixture f;
        f.Show();
        QWidget* list = f.first.GetDlgItem(kList);
        QWidget* go = f.first.GetDlgItem(kGo);
        QWidget* below = f.first.GetDlgItem(kBelow);
        QWidget* check = f.first.GetDlgItem(kCheck);
        const QRect listBefore = list->geometry();
        const QRect belowBefore = below->geometry();
        // Measured from the bottom edge, because Go is expected to move down with it and keep this
        // distance.
        const int goFromBottom = f.first.height() - go->geometry().top();
        const QPoint checkBefore = check->pos();
        f.sheet.resize(f.sheet.size() + QSize(120, 90));
        QApplication::processEvents();
        QCOMPARE(list->geometry().topLeft(), listBefore.topLeft());
        // The list takes the whole 120 by 90 pixels that the window gained, with its top left
        // corner in place.
        QCOMPARE(list->width(), listBefore.width() + 120);
        QCOMPARE(list->height(), listBefore.height() + 90);
        QCOMPARE(f.first.height() - go->geometry().top(), goFromBottom);
        // Go moves down but neither shifts sideways nor spreads; x stays at the 5 units of the
        // table.
        QCOMPARE(go->x(), f.first.Units().X(5));
        // The checkbox stands under the list, so it is pushed down by the 90 pixels the list grew.
        QCOMPARE(check->pos(), checkBefore + QPoint(0, 90));
        // The growx style widens the label by the same 120 pixels as the list.
        QCOMPARE(below->width(), belowBefore.width() + 120);
        // The window never gets smaller than the page's table.
        f.sheet.resize(100, 100);
        QApplication::processEvents();
        // 200 by 160 is the size on the DIALOG line of kTable, turned into pixels with the page's
        // own units.
        QVERIFY(f.first.width() >= f.first.Units().X(200));
        QVERIFY(f.first.height() >= f.first.Units().Y(160));
    }

    void LargerFontGivesALargerPage()
    {
        Fixture small;
        // Taken before the font changes. The sheets are not shown in this test; the size hint is
        // there without the controls.
        const QSize before = small.first.sizeHint();
        QFont font = QApplication::font();
        const QFont original = font;
        font.setPointSizeF(font.pointSizeF() * 2);
        QApplication::setFont(font);
        Fixture large;
        const QSize after = large.first.sizeHint();
        // The application font is shared by the whole program. It is put back before the checks,
        // because a failed check returns at once and would leave the doubled font to the tests
        // that follow.
        QApplication::setFont(original);
        // Whole-number arithmetic for a factor of 1.7: a width of 400 must grow beyond 680. The
        // slack below 2 allows for rounded font metrics.
        QVERIFY2(after.width() > before.width() * 17 / 10,
                 qPrintable(QString::number(after.width())));
        QVERIFY(after.height() > before.height() * 17 / 10);
    }

    // A page whose table cannot be read is still constructed. The reason is kept in LayoutError
    // and names the path, so the user can see which file was wanted.
    void MissingTableShowsWhy()
    {
        app::CPropertyPage page(QStringLiteral("/nonexistent/page.layout"));
        QVERIFY(!page.LayoutError().isEmpty());
        QVERIFY(page.LayoutError().contains("/nonexistent/page.layout"));
    }
};

// The include below brings in the code moc writes for FrameworkTest, which is needed here since
// the class is defined in this source file.
SORVANE_GUI_TEST_MAIN(FrameworkTest)
#include "framework_test.moc"
