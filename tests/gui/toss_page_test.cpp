// The Toss Files page through its real widgets: the tree drawn for a known
// folder, the lonely-field combo, settings and remembered templates across
// two starts, the folder taken from the Rename Files page, "Rename", and
// Escape during a job.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <string>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "pages/toss/toss_plan.h"
#include "pages/toss/toss_tree.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"

namespace fs = std::filesystem;
using pages::CTossPage;
using testing_support::TempDir;
using testing_support::WriteTaggedTrack;

namespace {

// Page index that SetActivePage takes for Toss Files. Index 0, used below to leave this tab, is
// the Rename Files page.
constexpr int kTossTab = 2;

// A started window showing the Toss Files tab.
struct Window {
    app::CMainDlg dlg;

    // The folder is handed over before the window is shown, and the Toss page comes up last,
    // because the page takes the shared folder when its tab is activated. An empty `folder` leaves
    // the shared one alone. Events are pumped after each step so that a test finds the widgets
    // settled.
    explicit Window(const std::string& folder = {}, int recurse = 0)
    {
        if (!folder.empty())
            dlg.SetSharedFolder(folder, recurse);
        dlg.show();
        QApplication::processEvents();
        dlg.SetActivePage(kTossTab);
        QApplication::processEvents();
    }
    CTossPage& page() { return dlg.TossPage(); }
    // Looks a control up by its number and expected widget type. A missing one ends the whole test
    // program through qFatal, so callers use the result without a null check.
    template <class T>
    T* item(int id)
    {
        T* w = page().GetDlgItemAs<T>(id);
        if (!w)
            qFatal("control %d missing", id);
        return w;
    }
    QTreeView* tree() { return page().m_tree.View(); }
    QComboBox* dirStyle() { return item<QComboBox>(CTossPage::IDC_DIR_STYLE); }
    QComboBox* lonely() { return item<QComboBox>(CTossPage::IDC_LONELY_ORDER); }
    QCheckBox* tossLonely() { return item<QCheckBox>(CTossPage::IDC_TOSS_LONELY); }
    QCheckBox* translit() { return item<QCheckBox>(CTossPage::IDC_USE_TRANSLIT); }
    QString status() { return item<QLabel>(CTossPage::IDC_STATUS)->text(); }
    QString folderLine() { return item<QLabel>(CTossPage::IDC_FOLDER)->text(); }
    // Goes through the widget's own mouse handling and signals instead of calling the page's
    // handler. On a check box it toggles, so a second click brings back the first state.
    void click(int id) { QTest::mouseClick(item<QAbstractButton>(id), Qt::LeftButton); }
    // keyClicks inserts at the cursor, so the old template has to be cleared first. The text
    // arrives one key at a time, as a user types it, which gives completion in the combo box its
    // chance to interfere.
    void typeTemplate(const QString& text)
    {
        dirStyle()->lineEdit()->clear();
        QTest::keyClicks(dirStyle()->lineEdit(), text);
    }
    // Leaves the tab and comes back, because a changed shared folder reaches the page only at
    // activation. Events are pumped between the two switches so that the first is finished before
    // the second begins.
    void reactivate()
    {
        dlg.SetActivePage(0);
        QApplication::processEvents();
        dlg.SetActivePage(kTossTab);
        QApplication::processEvents();
    }
};

// Folder nodes as "name[children]", file nodes as "name"; siblings joined
// with ',', top-level items with ' '. A node's kind is the image it was
// inserted with (the tree control keeps it in UserRole + 1).
QString Render(const QModelIndex& item)
{
    // The image decides, not the number of children: a folder without files still comes out as
    // "name[]" and can't be mistaken for a file.
    if (item.data(Qt::UserRole + 1).toInt() == CTossPage::kImageMp3)
        return item.data().toString();
    QString s = item.data().toString() + QLatin1Char('[');
    const QAbstractItemModel* model = item.model();
    for (int i = 0; i < model->rowCount(item); ++i)
        s += (i ? QStringLiteral(",") : QString()) + Render(model->index(i, 0, item));
    return s + QLatin1Char(']');
}

// The model's top level can hold more than the folder node, since some files stand beside it; each
// such item is rendered here and set apart by a space. An empty tree gives an empty string.
QString Render(QTreeView* tree)
{
    QString s;
    const QAbstractItemModel* model = tree->model();
    for (int i = 0; i < model->rowCount(); ++i)
        s += (i ? QStringLiteral(" ") : QString()) + Render(model->index(i, 0));
    return s;
}

// Writes a planned tree in the same notation as the drawn one, so that the two can be compared as
// strings. Every node that is not a File gets brackets, even with no children.
QString Render(const pages::TossTreeNode& node)
{
    if (node.kind == pages::TossTreeNode::Kind::File)
        return QString::fromStdString(node.text);
    QString s = QString::fromStdString(node.text) + QLatin1Char('[');
    for (std::size_t i = 0; i < node.children.size(); ++i)
        s += (i ? QStringLiteral(",") : QString()) + Render(node.children[i]);
    return s + QLatin1Char(']');
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Each private slot except init() is one test with its own temporary folder and window. The window
// is declared after the folder and so is destroyed before it. Q_OBJECT in a .cpp file needs the
// .moc include at the end.
class TossPageTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot of this name before each test function. Without the removal, templates
    // and check boxes stored by one test would show up in the next one's window.
    void init()
    {
        // Every test starts from an empty profile store.
        QFile::remove(app::ProfileFilePath());
    }

    void DrawsTheTreeOfAKnownFolder()
    {
        TempDir dir;
        // With the starting template "\%1\%2" (artist, then album) this track goes to A\B, while
        // b.mp3, which has no album, lands directly in A. The lower-case "a" of c.mp3 must stay an
        // entry of its own.
        WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "One", "", ""});
        WriteTaggedTrack(dir.path() / "b.mp3", {"A", "", "Two", "", ""});
        WriteTaggedTrack(dir.path() / "c.mp3", {"a", "X", "Three", "", ""});
        WriteTaggedTrack(dir.path() / "sub" / "d.mp3", {"A", "B", "Four", "", ""});
        // A file without tags has neither artist nor album, so it ends up directly under the root.
        testing_support::WriteFile(dir.path() / "sub" / "u.mp3", testing_support::SilentMp3(3));
        const std::string folder = dir.path().string();
        Window w(folder, 1);
        QCOMPARE(w.folderLine(), Q(folder));

        w.click(CTossPage::IDC_PREVIEW);
        QTreeView* tree = w.tree();
        // The files of one entry keep scan order; the folder's own files
        // come before those of its subfolders.
        QCOMPARE(Render(tree), Q(folder) + QStringLiteral("[A[B[a.mp3,d.mp3],b.mp3],a[X[c.mp3]],u.mp3]"));
        const QModelIndex root = tree->model()->index(0, 0);
        QVERIFY(tree->isExpanded(root));
        QVERIFY(!tree->isExpanded(tree->model()->index(0, 0, root)));
        // The four directories are A, A\B, a and a\X; the root itself is not counted.
        QCOMPARE(w.status(), QStringLiteral("Listed 5 files in 4 directories"));

        // The same picture as sorvane-cli prints.
        pages::TossOptions options;
        pages::TossScanHooks hooks;
        hooks.recurse = [] { return true; };
        // The plan is made again without the page, with default options. The hook has to answer
        // true to match the window's recurse value of 1, or the two files in "sub" would be
        // missing from it.
        const auto plan = pages::PlanToss(folder, options, hooks).plan;
        const auto top = pages::BuildTossTree(plan, folder);
        QCOMPARE(top.size(), std::size_t(1));
        QCOMPARE(Render(tree), Render(top[0]));

        // Nothing moved.
        QVERIFY(fs::exists(dir.path() / "a.mp3"));
        QVERIFY(fs::exists(dir.path() / "sub" / "u.mp3"));
    }

    // Before anything moves, the preview marks each file whose move would
    // fail, says why in its tooltip, and counts them in the status line.
    void PreviewMarksMovesThatWouldFail()
    {
        TempDir dir;
        WriteTaggedTrack(dir.path() / "x" / "s.mp3", {"A", "", "One", "", ""});
        WriteTaggedTrack(dir.path() / "y" / "s.mp3", {"A", "", "Two", "", ""});
        const std::string folder = dir.path().string();
        Window w(folder, 1);
        // Only the artist makes the directory, so x/s.mp3 and y/s.mp3 both aim at A/s.mp3. The one
        // under x comes first and gets the name; the other is the one marked.
        w.typeTemplate(QStringLiteral("\\%1"));
        w.click(CTossPage::IDC_PREVIEW);
        QCOMPARE(w.status(), QStringLiteral("Listed 2 files in 1 directory; 1 name taken"));
        QCOMPARE(Render(w.tree()), Q(folder) + QStringLiteral("[A[s.mp3,s.mp3 — name taken]]"));
        // Read from the inside out: row 0 of the top level is the folder, and its row 0 is A. The
        // two files are rows 0 and 1 of A.
        const QModelIndex a = w.tree()->model()->index(0, 0, w.tree()->model()->index(0, 0));
        const QModelIndex loser = w.tree()->model()->index(1, 0, a);
        QCOMPARE(loser.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("name taken by ") + Q(folder + "/x/s.mp3"));
        // The file that gets the name carries no tooltip at all, not merely an empty one.
        QVERIFY(!w.tree()->model()->index(0, 0, a).data(Qt::ToolTipRole).isValid());
        const QString tip = w.item<QLabel>(CTossPage::IDC_STATUS)->toolTip();
        QVERIFY2(tip.contains(Q(folder + "/y/s.mp3: name taken by " + folder + "/x/s.mp3")),
                 qPrintable(tip));
        QVERIFY(fs::exists(dir.path() / "x" / "s.mp3"));
        QVERIFY(fs::exists(dir.path() / "y" / "s.mp3"));
    }

    void BackslashOnlyEntriesStandBesideTheRoot()
    {
        TempDir dir;
        WriteTaggedTrack(dir.path() / "a.mp3", {"A", "", "One", "", ""});
        WriteTaggedTrack(dir.path() / "b.mp3", {"B", "Album", "Two", "", ""});
        const std::string folder = dir.path().string();
        Window w(folder);
        // a.mp3 has no album, so "\%2" leaves it nothing but the backslash. Such a file is drawn
        // as a top-level item after the folder node, not inside it.
        w.typeTemplate(QStringLiteral("\\%2"));
        w.click(CTossPage::IDC_PREVIEW);
        QCOMPARE(Render(w.tree()), Q(folder) + QStringLiteral("[Album[b.mp3]] a.mp3"));
    }

    void LonelyGroupingRedrawsTheTree()
    {
        TempDir dir;
        WriteTaggedTrack(dir.path() / "x1.mp3", {"X", "One", "t", "", ""});
        WriteTaggedTrack(dir.path() / "x2.mp3", {"X", "Two", "t", "", ""});
        WriteTaggedTrack(dir.path() / "y.mp3", {"Y", "Solo", "t", "", ""});
        const std::string folder = dir.path().string();
        Window w(folder);
        // The box starts unchecked with an empty profile, so one click turns it on. Each of the
        // three tracks is alone in its album; grouped by artist, X gathers two files without album
        // directories, and y.mp3, still alone, goes straight under the root.
        w.click(CTossPage::IDC_TOSS_LONELY);
        w.lonely()->setCurrentIndex(0); // Artist
        w.click(CTossPage::IDC_PREVIEW);
        const QString drawn = Render(w.tree());
        // Both orders of x1 and x2 are accepted; the grouping is what counts here.
        QVERIFY2(drawn == Q(folder) + QStringLiteral("[X[x1.mp3,x2.mp3],y.mp3]") ||
                     drawn == Q(folder) + QStringLiteral("[X[x2.mp3,x1.mp3],y.mp3]"),
                 qPrintable(drawn));
    }

    void LonelyComboFollowsItsCheckBox()
    {
        TempDir dir;
        Window w(dir.path().string());
        QVERIFY(!w.tossLonely()->isChecked());
        QVERIFY(!w.lonely()->isEnabled());
        w.click(CTossPage::IDC_TOSS_LONELY);
        QVERIFY(w.lonely()->isEnabled());
        // Chosen while the combo is enabled. The next click turns the box off again, and the index
        // must survive that.
        w.lonely()->setCurrentIndex(4); // Year
        w.click(CTossPage::IDC_TOSS_LONELY);
        QVERIFY(!w.lonely()->isEnabled());
        // The field is stored even while the box is off.
        w.click(CTossPage::IDC_PREVIEW);
        // The default of -7 is no value the page would store, so a key that was never written
        // fails the check. With a default of 0, a missing "TossLonely" would look like a stored 0.
        QCOMPARE(app::GetProfileInt("Options", "LonelyOrder", -7), 4);
        QCOMPARE(app::GetProfileInt("Options", "TossLonely", -7), 0);
    }

    // The two inner blocks stand for two starts: the first window is destroyed at its closing
    // brace, and the second can learn the settings only from the profile.
    void SettingsAndTemplatesAcrossTwoStarts()
    {
        TempDir dir;
        const std::string folder = dir.path().string();
        {
            Window w(folder);
            QCOMPARE(w.dirStyle()->currentText(), QStringLiteral("\\%1\\%2"));
            QCOMPARE(w.lonely()->currentIndex(), 0); // "LonelyOrder" defaults to 0
            // Seven previews give six different templates, because "A\%2" matches "a\%2" without
            // regard to case and the first spelling stays. Only five are kept, so "b\%1", the
            // oldest, drops out.
            for (const char* t : {"b\\%1", "a\\%2", "A\\%2", "c\\%3", "d\\%4", "e\\%5", "f\\%6"}) {
                w.typeTemplate(QString::fromLatin1(t));
                w.click(CTossPage::IDC_PREVIEW);
            }
            w.click(CTossPage::IDC_TOSS_LONELY);
            w.lonely()->setCurrentIndex(3); // Genre
            w.click(CTossPage::IDC_USE_TRANSLIT);
            w.click(CTossPage::IDC_PREVIEW);
            // Newest first, five at most, "A\%2" the same as "a\%2".
            QStringList list;
            for (int i = 0; i < w.dirStyle()->count(); ++i)
                list << w.dirStyle()->itemText(i);
            QCOMPARE(list, QStringList({"f\\%6", "e\\%5", "d\\%4", "c\\%3", "a\\%2"}));
        }
        // Index 0 holds the newest template. Five entries fill DirStyle0 to DirStyle4, so
        // DirStyle5 must read as empty.
        QCOMPARE(Q(app::GetProfileString("DirectoryStyles", "DirStyle0")), QStringLiteral("f\\%6"));
        QCOMPARE(Q(app::GetProfileString("DirectoryStyles", "DirStyle5")), QString());
        {
            Window w(folder);
            QStringList list;
            for (int i = 0; i < w.dirStyle()->count(); ++i)
                list << w.dirStyle()->itemText(i);
            // After a restart the same five entries stand the other way round, with "a\%2" first.
            QCOMPARE(list, QStringList({"a\\%2", "c\\%3", "d\\%4", "e\\%5", "f\\%6"}));
            QVERIFY(w.tossLonely()->isChecked());
            QVERIFY(w.lonely()->isEnabled());
            QCOMPARE(w.lonely()->currentIndex(), 3);
            QVERIFY(w.translit()->isChecked());
        }
    }

    void ALongerRememberedTemplateNeverReplacesTheUsers()
    {
        TempDir dir;
        Window w(dir.path().string());
        w.typeTemplate(QStringLiteral("\\%1\\%2\\%5"));
        w.click(CTossPage::IDC_PREVIEW);
        // This is the beginning of the template just remembered, so a combo box that completes as
        // the user types could add the rest of it. Neither the typing nor the later activation may
        // do that.
        w.typeTemplate(QStringLiteral("\\%1"));
        w.click(CTossPage::IDC_PREVIEW);
        w.reactivate(); // pushes the variables again
        QCOMPARE(w.dirStyle()->currentText(), QStringLiteral("\\%1"));
        w.click(CTossPage::IDC_PREVIEW);
        // Preview copies the box into m_dirStyle, so this checks the template the page works with
        // as well as the text it shows.
        QCOMPARE(w.page().m_dirStyle, std::string("\\%1"));
    }

    void FolderComesFromTheRenamePageAtActivation()
    {
        TempDir dir;
        WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "One", "", ""});
        Window w;
        QCOMPARE(w.folderLine(), QString());
        // Without a folder, "Preview" does nothing: no tree, no settings.
        w.click(CTossPage::IDC_PREVIEW);
        QCOMPARE(w.tree()->model()->rowCount(), 0);
        // Either the profile file was never created or it holds no template; both mean that
        // nothing was stored.
        QVERIFY(!QFile::exists(app::ProfileFilePath()) ||
                app::GetProfileString("DirectoryStyles", "DirStyle0").empty());

        // Typing a folder on the Rename Files page shows it here when this
        // tab comes up again.
        w.dlg.SetActivePage(0);
        QApplication::processEvents();
        // The folder box of the Rename Files page, found by its number. This lookup bypasses
        // Window::item, so the pointer is checked before use.
        auto* path = w.dlg.RenamePage().GetDlgItemAs<QComboBox>(1003);
        QVERIFY(path);
        QTest::keyClicks(path->lineEdit(), Q(dir.path().string()));
        w.dlg.SetActivePage(kTossTab);
        QApplication::processEvents();
        QCOMPARE(w.folderLine(), Q(dir.path().string()));
        w.click(CTossPage::IDC_PREVIEW);
        QCOMPARE(Render(w.tree()), Q(dir.path().string()) + QStringLiteral("[A[B[a.mp3]]]"));

        // A folder that does not exist gives the root node alone.
        w.dlg.SetSharedFolder((dir.path() / "gone").string(), 0);
        w.reactivate();
        w.click(CTossPage::IDC_PREVIEW);
        QCOMPARE(Render(w.tree()), Q((dir.path() / "gone").string()) + QStringLiteral("[]"));
    }

    void RenameMovesAndShowsEachFailure()
    {
        TempDir dir;
        WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "One", "", ""});
        WriteTaggedTrack(dir.path() / "x" / "a.mp3", {"A", "B", "Other", "", ""});
        WriteTaggedTrack(dir.path() / "c.mp3", {"C", "", "Three", "", ""});
        Window w(dir.path().string(), 1);
        // a.mp3 and x/a.mp3 share artist and album and so the target A/B/a.mp3. The first one
        // moves, the second finds the name taken and stays where it was; c.mp3 has no album and
        // goes to C.
        w.click(CTossPage::IDC_RENAME);
        QVERIFY(fs::exists(dir.path() / "A" / "B" / "a.mp3"));
        QVERIFY(fs::exists(dir.path() / "C" / "c.mp3"));
        QVERIFY(fs::exists(dir.path() / "x" / "a.mp3"));
        QCOMPARE(w.status(), QStringLiteral("Moved 2 of 3 files; 1 failed"));
        // The tree still shows the plan; the file that stayed says why.
        const QAbstractItemModel* model = w.tree()->model();
        // Row 0 three times: the folder, then A, then B. Both files are still listed in B, the
        // failed one in row 1.
        const QModelIndex b = model->index(0, 0, model->index(0, 0, model->index(0, 0)));
        QCOMPARE(b.data().toString(), QStringLiteral("B"));
        QCOMPARE(model->rowCount(b), 2);
        const QString failed = model->index(1, 0, b).data(Qt::ToolTipRole).toString();
        QVERIFY2(failed.startsWith(QStringLiteral("failed: ")), qPrintable(failed));
        QVERIFY(failed.contains(QStringLiteral("/A/B/a.mp3")));
        QVERIFY(!model->index(0, 0, b).data(Qt::ToolTipRole).toString().startsWith(
            QStringLiteral("failed")));
    }

    void EscapeStopsTheJobAndNothingIsMoved()
    {
        TempDir dir;
        // A hundred tracks over fifty artists, two for each, give the job plenty of files to be
        // stopped in. t0.mp3 belongs to Artist0, the pair checked at the end.
        for (int i = 0; i < 100; ++i)
            WriteTaggedTrack(dir.path() / ("t" + std::to_string(i) + ".mp3"),
                             {"Artist" + std::to_string(i % 50), "Album", "t", "", ""});
        Window w(dir.path().string());
        // The job pumps the event loop at its first file, so Escape comes
        // during the planning half.
        QTimer::singleShot(0, &w.dlg, [&w] { QTest::keyClick(&w.dlg, Qt::Key_Escape); });
        // The click returns only after the job has ended, so the Escape queued above has to be
        // delivered from inside the job.
        w.click(CTossPage::IDC_RENAME);
        // Said as a stopped move says it.
        QVERIFY2(w.status().startsWith(QStringLiteral("Moved 0 of ")), qPrintable(w.status()));
        // Only the start and the end of the message are fixed; the number of files between them is
        // left open.
        QVERIFY2(w.status().endsWith(QStringLiteral(" files; stopped")), qPrintable(w.status()));
        QVERIFY(fs::exists(dir.path() / "t0.mp3"));
        // Stopping during planning means that not even a target directory has been made.
        QVERIFY(!fs::exists(dir.path() / "Artist0"));
        // The buttons work again once the job has ended.
        QVERIFY(w.item<QPushButton>(CTossPage::IDC_PREVIEW)->isEnabled());
        // Escape closes an ordinary QDialog. During a job it must only stop the job, with the
        // window staying open.
        QVERIFY(w.dlg.isVisible());
    }
};

SORVANE_GUI_TEST_MAIN(TossPageTest)
#include "toss_page_test.moc"
