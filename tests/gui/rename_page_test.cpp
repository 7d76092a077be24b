// The Rename Files page driven through its real widgets on the offscreen
// platform: the list that "Preview" fills, "Rename", the remembered lists
// and options across two starts of the program, the shared folder as the
// other pages see it, and Escape stopping a job.

#include <QAbstractItemModel>
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/framework/cell_tips.h"
#include "app/framework/elided_label.h"
#include "app/framework/cell_tips.h"
#include "app/framework/elided_label.h"
#include "app/framework/report_model.h"
#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "pages/rename/rename_page.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/file_writes.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using pages::CRenameFilesDlg;
using testing_support::Id3v2Tag;
using testing_support::TaggedMp3;
using testing_support::WriteFile;

std::string ArtistTitle(const std::string& artist, const std::string& title)
{
    return TaggedMp3(Id3v2Tag(3, {{"TPE1", artist}, {"TIT2", title}}));
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// One start of the program: the main sheet shown, its first page created.
struct Program {
    Program()
    {
        sheet = std::make_unique<app::CMainDlg>();
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
    ~Program() { sheet->hide(); }

    CRenameFilesDlg& page() { return sheet->RenamePage(); }
    QComboBox* pathCombo() { return page().GetDlgItemAs<QComboBox>(CRenameFilesDlg::IDC_PATH); }
    QComboBox* styleCombo()
    {
        return page().GetDlgItemAs<QComboBox>(CRenameFilesDlg::IDC_NAME_STYLE);
    }
    QCheckBox* check(int id) { return page().GetDlgItemAs<QCheckBox>(id); }
    QPushButton* button(int id) { return page().GetDlgItemAs<QPushButton>(id); }
    QString status() { return page().GetDlgItemAs<QLabel>(CRenameFilesDlg::IDC_STATUS)->text(); }
    QAbstractItemModel* list() { return page().m_list.Model(); }
    QString cell(int row, int column) { return list()->index(row, column).data().toString(); }

    // Types into a combo's edit field as a user would: the old text
    // selected, then replaced key by key.
    static void Type(QComboBox* combo, const QString& text)
    {
        QLineEdit* edit = combo->lineEdit();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    void typeFolder(const std::string& folder) { Type(pathCombo(), Q(folder)); }
    void typeStyle(const QString& style) { Type(styleCombo(), style); }
    void click(int id) { QTest::mouseClick(page().GetDlgItem(id), Qt::LeftButton); }
    void setCheck(int id, bool on)
    {
        if (check(id)->isChecked() != on)
            click(id);
    }
    QStringList entries(QComboBox* combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // The row whose "File" column is `file`, or -1.
    int rowOf(const QString& file)
    {
        for (int r = 0; r < list()->rowCount(); ++r)
            if (cell(r, 0) == file)
                return r;
        return -1;
    }

    std::unique_ptr<app::CMainDlg> sheet;
};

} // namespace

class RenamePageTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Every case starts with an empty profile store.
        QFile::remove(app::ProfileFilePath());
        m_dir = std::make_unique<testing_support::TempDir>();
    }
    void cleanup() { m_dir.reset(); }

    void previewFillsTheListAndTouchesNothing()
    {
        WriteFile(m_dir->path() / "01.mp3", ArtistTitle("Artist", "One"));
        WriteFile(m_dir->path() / "plain.mp3", testing_support::SilentMp3(3));
        WriteFile(m_dir->path() / "notes.txt", "x");
        Program p;
        QCOMPARE(p.styleCombo()->currentText(), QStringLiteral("%1 - %3.mp3"));
        QCOMPARE(p.list()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File"));
        QCOMPARE(p.list()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("New name"));
        QCOMPARE(p.list()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Path"));

        p.typeFolder(m_dir->path().string());
        p.click(CRenameFilesDlg::IDC_PREVIEW);

        QCOMPARE(p.list()->rowCount(), 2);
        const QString prefix = Q(m_dir->path().string() + "/");
        const int tagged = p.rowOf("01.mp3");
        QVERIFY(tagged >= 0);
        QCOMPARE(p.cell(tagged, 1), QStringLiteral("Artist - One.mp3"));
        QCOMPARE(p.cell(tagged, 2), prefix);
        const int plain = p.rowOf("plain.mp3");
        QVERIFY(plain >= 0);
        QCOMPARE(p.cell(plain, 1), QStringLiteral("plain.mp3"));
        // Each row shows the MP3 file image.
        QVERIFY(!p.list()->index(tagged, 0).data(Qt::DecorationRole).isNull());
        QCOMPARE(p.status(), QStringLiteral("Listed 2 files"));
        QCOMPARE(Names(m_dir->path()), (std::set<std::string>{"01.mp3", "plain.mp3", "notes.txt"}));
        // The page keeps the real rows behind the list.
        QCOMPARE(p.page().Rows().size(), std::size_t(2));
    }

    void fourColumnsFitTheListAtEveryFontAndSize()
    {
        const QFont original = QApplication::font();
        // The desktop font comes back even when a check fails half-way.
        struct Restore {
            QFont font;
            ~Restore() { QApplication::setFont(font); }
        } restore{original};
        for (double scale : {1.0, 2.0}) {
            QFont font = original;
            font.setPointSizeF(original.pointSizeF() * scale);
            QApplication::setFont(font);
            Program p;
            QTreeView* view = p.page().m_list.View();
            QHeaderView* header = view->header();
            auto fits = [&](const char* when) {
                QApplication::processEvents();
                int total = 0;
                for (int c = 0; c < 4; ++c)
                    total += header->sectionSize(c);
                QVERIFY2(total <= view->viewport()->width(),
                         qPrintable(QStringLiteral("%1 at %2x: %3 of %4 pixels")
                                        .arg(QLatin1String(when))
                                        .arg(scale)
                                        .arg(total)
                                        .arg(view->viewport()->width())));
                QVERIFY(!view->horizontalScrollBar()->isVisible());
                // "Path" has room for a folder; "Result" for its longest word.
                QVERIFY(header->sectionSize(2) > header->sectionSize(3));
                for (const char* word : {"unchanged", "unreadable", "Result"})
                    QVERIFY(header->sectionSize(3) >
                            view->fontMetrics().horizontalAdvance(QLatin1String(word)));
            };
            fits("default size");
            const int pathBefore = header->sectionSize(2);
            p.sheet->resize(p.sheet->size() + QSize(200, 0));
            fits("wider window");
            QVERIFY(header->sectionSize(2) >= pathBefore + 150);
        }
    }

    void renameRenamesAndShowsEachResult()
    {
        WriteFile(m_dir->path() / "a.mp3", ArtistTitle("A", "Same"));
        WriteFile(m_dir->path() / "b.mp3", ArtistTitle("A", "Same"));
        WriteFile(m_dir->path() / "c.mp3", ArtistTitle("A", "Other"));
        // A name that is not UTF-8: shown with a replacement character,
        // renamed by its bytes.
        WriteFile(m_dir->path() / "caf\xE9.mp3", ArtistTitle("B", "Cafe"));
        Program p;
        p.typeFolder(m_dir->path().string());
        // The rows the preview half lists stay; the renames only change
        // their images, results and tooltips.
        QSignalSpy resets(p.list(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(p.list(), &QAbstractItemModel::rowsRemoved);
        p.click(CRenameFilesDlg::IDC_RENAME);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);

        QCOMPARE(p.list()->rowCount(), 4);
        QVERIFY(p.rowOf(QString::fromUtf8("caf\xEF\xBF\xBD.mp3")) >= 0);
        auto names = Names(m_dir->path());
        QVERIFY(names.count("A - Same.mp3"));
        QVERIFY(names.count("A - Other.mp3"));
        QVERIFY(names.count("B - Cafe.mp3"));
        QCOMPARE(names.size(), std::size_t(4)); // the losing "Same" file kept its name
        QCOMPARE(p.status(), QStringLiteral("Renamed 3 of 4 files; 1 failed"));

        // The failed row says so in a word, with its own image, and why in
        // the tooltip over any of its cells; the list still shows the
        // names as they were before the renames.
        int failed = -1;
        for (int r = 0; r < p.list()->rowCount(); ++r)
            if (p.cell(r, 3) == QStringLiteral("failed"))
                failed = r;
        QVERIFY(failed >= 0);
        for (int column = 0; column < 4; ++column) {
            const QString tip = p.list()->index(failed, column).data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(QStringLiteral("failed: ")) &&
                         tip.contains(QStringLiteral("exists")),
                     qPrintable(tip));
        }
        QCOMPARE(p.cell(failed, 1), QStringLiteral("A - Same.mp3"));
        const int ok = p.rowOf("c.mp3");
        QCOMPARE(p.cell(ok, 3), QStringLiteral("renamed"));
        // A row that went well shows its own texts as tooltips.
        QCOMPARE(p.list()->index(ok, 1).data(Qt::ToolTipRole).toString(), p.cell(ok, 1));
        const auto okIcon = p.list()->index(ok, 0).data(Qt::DecorationRole).value<QIcon>();
        const auto failedIcon = p.list()->index(failed, 0).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!failedIcon.isNull());
        QVERIFY(okIcon.cacheKey() != failedIcon.cacheKey());
    }

    void translitAndRecurseOptions()
    {
        const std::string song = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"; // Песня.mp3
        WriteFile(m_dir->path() / song, testing_support::SilentMp3(3));
        fs::create_directory(m_dir->path() / "sub");
        WriteFile(m_dir->path() / "sub" / "deep.mp3", ArtistTitle("D", "Deep"));
        Program p;
        p.typeFolder(m_dir->path().string());
        p.setCheck(CRenameFilesDlg::IDC_USE_TRANSLIT, true);
        p.setCheck(CRenameFilesDlg::IDC_RECURSE, true);
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.list()->rowCount(), 2);
        QCOMPARE(p.cell(p.rowOf(Q(song)), 1), QStringLiteral("Pesnya.mp3"));
        QCOMPARE(p.cell(p.rowOf("deep.mp3"), 2), Q(m_dir->path().string() + "/sub/"));

        // Unticked: only the folder's own files, and the unticked state is
        // what the next start finds.
        p.setCheck(CRenameFilesDlg::IDC_RECURSE, false);
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.list()->rowCount(), 1);
        QCOMPARE(app::GetProfileInt("Options", "RecurseDir", -1), 0);
        QCOMPARE(app::GetProfileInt("Options", "UseTranslit", -1), 1);
    }

    void rememberedListsAndOptionsAcrossTwoStarts()
    {
        std::vector<std::string> folders;
        for (int i = 0; i < 6; ++i) {
            folders.push_back(m_dir->file("f" + std::to_string(i)));
            fs::create_directory(folders.back());
        }
        {
            Program p;
            p.setCheck(CRenameFilesDlg::IDC_SAVE_PRESET, true);
            p.setCheck(CRenameFilesDlg::IDC_RECURSE, true);
            p.setCheck(CRenameFilesDlg::IDC_USE_TRANSLIT, true);
            // Templates 'b' then 'a': newest first while this start lasts.
            p.typeFolder(folders[0]);
            p.typeStyle(QStringLiteral("b"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            p.typeStyle(QStringLiteral("a"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.entries(p.styleCombo()).mid(0, 2), (QStringList{"a", "b"}));
            // "B" is the same template as "b": not added again.
            p.typeStyle(QStringLiteral("B"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.styleCombo()->count(), 2);
            p.typeStyle(QStringLiteral("b"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.entries(p.styleCombo()), (QStringList{"a", "b"}));

            // Six folders with "Save preset": the oldest drops out, newest
            // first, never more than five.
            for (int i = 1; i < 6; ++i) {
                p.typeFolder(folders[static_cast<std::size_t>(i)]);
                p.click(CRenameFilesDlg::IDC_PREVIEW);
            }
            const QStringList expected{Q(folders[5]), Q(folders[4]), Q(folders[3]), Q(folders[2]),
                                       Q(folders[1])};
            QCOMPARE(p.entries(p.pathCombo()), expected);
            // A remembered folder again adds nothing; the same letters in
            // another case name another folder on Linux and are added.
            p.typeFolder(folders[3]);
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.entries(p.pathCombo()), expected);
            const std::string otherCase = m_dir->file("F3");
            fs::create_directory(otherCase);
            p.typeFolder(otherCase);
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.entries(p.pathCombo()).first(), Q(otherCase));
            QCOMPARE(p.pathCombo()->count(), 5);
        }
        {
            // The second start: lists and options as stored; the template
            // list sorted again; "Save preset" off.
            Program p;
            QCOMPARE(p.entries(p.pathCombo()).size(), 5);
            QCOMPARE(p.entries(p.pathCombo()).first(), Q(m_dir->file("F3")));
            QCOMPARE(p.entries(p.pathCombo())[1], Q(folders[5]));
            QCOMPARE(p.entries(p.styleCombo()), (QStringList{"a", "b"}));
            QVERIFY(p.check(CRenameFilesDlg::IDC_RECURSE)->isChecked());
            QVERIFY(p.check(CRenameFilesDlg::IDC_USE_TRANSLIT)->isChecked());
            QVERIFY(!p.check(CRenameFilesDlg::IDC_SAVE_PRESET)->isChecked());
            // The folder combo starts empty; the template shows the default.
            QCOMPARE(p.pathCombo()->currentText(), QString());
            QCOMPARE(p.styleCombo()->currentText(), QStringLiteral("%1 - %3.mp3"));
        }
    }

    void previewWritesTheSettingsFileOnce()
    {
        WriteFile(m_dir->path() / "a.mp3", ArtistTitle("A", "One"));
        // The store's folder exists before the watch starts.
        QVERIFY(app::WriteProfileInt("Options", "RecurseDir", 0));
        Program p;
        p.typeFolder(m_dir->path().string());
        p.setCheck(CRenameFilesDlg::IDC_SAVE_PRESET, true);
        p.setCheck(CRenameFilesDlg::IDC_USE_TRANSLIT, true);
        const int writes = testing_support::CountFileWrites(
            app::ProfileFilePath().toStdString(), [&] { p.click(CRenameFilesDlg::IDC_PREVIEW); });
        QCOMPARE(writes, 1);
        // All of it is there.
        QCOMPARE(app::GetProfileString("Paths", "Path0"), m_dir->path().string());
        QCOMPARE(app::GetProfileString("NameStyles", "NameStyle0"), std::string("%1 - %3.mp3"));
        QCOMPARE(app::GetProfileInt("Options", "UseTranslit", 0), 1);
    }

    void templatesRememberedNewestFirstComeBackSorted()
    {
        {
            Program p;
            p.typeFolder(m_dir->path().string());
            p.typeStyle(QStringLiteral("b"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            p.typeStyle(QStringLiteral("a"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            // Stored newest first.
            QCOMPARE(app::GetProfileString("NameStyles", "NameStyle0"), std::string("a"));
            QCOMPARE(app::GetProfileString("NameStyles", "NameStyle1"), std::string("b"));
            p.typeStyle(QStringLiteral("c"));
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.entries(p.styleCombo()), (QStringList{"c", "a", "b"}));
        }
        Program p;
        QCOMPARE(p.entries(p.styleCombo()), (QStringList{"a", "b", "c"}));
    }

    void withoutSavePresetOnlyTheTemplateIsRemembered()
    {
        Program p;
        p.typeFolder(m_dir->path().string());
        p.typeStyle(QStringLiteral("%3.mp3"));
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.pathCombo()->count(), 0);
        QCOMPARE(p.entries(p.styleCombo()), (QStringList{"%3.mp3"}));
        QCOMPARE(app::GetProfileString("Paths", "Path0"), std::string());
    }

    void emptyFolderOrTemplateEmptiesTheListAndStoresNothing()
    {
        WriteFile(m_dir->path() / "a.mp3", ArtistTitle("A", "B"));
        Program p;
        p.typeFolder(m_dir->path().string());
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.list()->rowCount(), 1);

        p.setCheck(CRenameFilesDlg::IDC_RECURSE, true);
        p.typeFolder("");
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.list()->rowCount(), 0);
        QCOMPARE(app::GetProfileInt("Options", "RecurseDir", -1), 0);

        p.typeFolder(m_dir->path().string());
        p.typeStyle(QString());
        p.click(CRenameFilesDlg::IDC_RENAME);
        QCOMPARE(p.list()->rowCount(), 0);
        QCOMPARE(Names(m_dir->path()), (std::set<std::string>{"a.mp3"}));
        QCOMPARE(app::GetProfileInt("Options", "RecurseDir", -1), 0);
    }

    void sharedFolderAtEachOfItsTriggers()
    {
        Program p;
        auto& sheet = *p.sheet;
        // Nothing set at start-up: the other pages show no folder.
        sheet.SetActivePage(1);
        QCOMPARE(sheet.ChangeTagsPage().GetDlgItemText(pages::CChangeTags::IDC_FOLDER),
                 std::string());
        sheet.SetActivePage(2);
        QCOMPARE(sheet.TossPage().GetDlgItemText(pages::CTossPage::IDC_FOLDER), std::string());
        QVERIFY(!sheet.HasSharedFolder());
        sheet.SetActivePage(0);

        // 1. Typing in the folder combo.
        const std::string typed = m_dir->path().string();
        p.typeFolder(typed);
        QCOMPARE(sheet.SharedFolder(), typed);
        QCOMPARE(sheet.SharedRecurse(), 0);

        // 2. "Recurse subdirectories".
        p.click(CRenameFilesDlg::IDC_RECURSE);
        QCOMPARE(sheet.SharedRecurse(), 1);

        // 3. Choosing a remembered folder from the list.
        const std::string remembered = m_dir->file("remembered");
        p.page().m_pathCombo.AddString(remembered);
        p.pathCombo()->showPopup();
        QAbstractItemView* popup = p.pathCombo()->view();
        popup->setCurrentIndex(popup->model()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(sheet.SharedFolder(), remembered);

        // 4. Browsing; a cancelled picker changes nothing.
        const std::string picked = m_dir->file("picked");
        fs::create_directory(picked);
        p.page().m_pickFolder = [](QWidget*, const QString&) { return QString(); };
        p.click(CRenameFilesDlg::IDC_BROWSE);
        QCOMPARE(sheet.SharedFolder(), remembered);
        p.page().m_pickFolder = [&](QWidget*, const QString&) { return Q(picked); };
        p.click(CRenameFilesDlg::IDC_BROWSE);
        QCOMPARE(sheet.SharedFolder(), picked);
        QCOMPARE(p.pathCombo()->currentText(), Q(picked));
        QCOMPARE(p.pathCombo()->count(), 1); // browsing remembers nothing

        // "Preview" does not set it: a folder put in by the program, not
        // typed, stays the page's own until a trigger.
        p.page().m_pathCombo.SetWindowText(typed);
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(sheet.SharedFolder(), picked);

        // The other pages copy it when they become the visible tab.
        sheet.SetActivePage(1);
        QCOMPARE(sheet.ChangeTagsPage().GetDlgItemText(pages::CChangeTags::IDC_FOLDER), picked);
        sheet.SetActivePage(2);
        QCOMPARE(sheet.TossPage().GetDlgItemText(pages::CTossPage::IDC_FOLDER), picked);
        QCOMPARE(app::SharedRecurseOf(sheet.TossPage()), 1);
    }

    void escapeStopsRenameBeforeAnythingIsRenamed()
    {
        for (int i = 0; i < 200; ++i)
            WriteFile(m_dir->path() / ("t" + std::to_string(i) + ".mp3"),
                      ArtistTitle("A", "T" + std::to_string(i)));
        Program p;
        p.typeFolder(m_dir->path().string());
        // Escape arrives while the job pumps the event loop.
        QTimer::singleShot(0, &p.page(),
                           [&p] { QTest::keyClick(p.page().m_list.View(), Qt::Key_Escape); });
        p.click(CRenameFilesDlg::IDC_RENAME);
        QVERIFY(p.list()->rowCount() < 200);
        // Said as a stopped rename says it: "Renamed 0 of 37 files; stopped".
        QVERIFY2(p.status().startsWith(QStringLiteral("Renamed 0 of ")), qPrintable(p.status()));
        QVERIFY2(p.status().endsWith(QStringLiteral("; stopped")), qPrintable(p.status()));
        for (const auto& name : Names(m_dir->path()))
            QVERIFY2(name[0] == 't', name.c_str());
        // The window is usable again, and Escape without a job does nothing.
        QVERIFY(p.button(CRenameFilesDlg::IDC_PREVIEW)->isEnabled());
        QTest::keyClick(p.page().m_list.View(), Qt::Key_Escape);
        QVERIFY(p.sheet->isVisible());
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.list()->rowCount(), 200);
    }

    // A preview says which renames would fail before anything is renamed:
    // the row's word, its image and the file holding the name in its
    // tooltip, the count in the status line and each file in its tooltip.
    void previewMarksNamesTakenBeforeAnythingMoves()
    {
        Program p;
        const std::string tagged = ArtistTitle("S", "T");
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            WriteFile(m_dir->path() / name, tagged);
        p.typeFolder(m_dir->path().string());
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QCOMPARE(p.status(), QStringLiteral("Listed 3 files; 2 names taken"));
        const std::string prefix = m_dir->path().string() + "/";
        QCOMPARE(p.cell(p.rowOf("a.mp3"), 3), QString());
        for (const char* name : {"b.mp3", "c.mp3"}) {
            const int row = p.rowOf(QString::fromLatin1(name));
            QCOMPARE(p.cell(row, 3), QStringLiteral("name taken"));
            QCOMPARE(p.list()->index(row, 1).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("name taken by ") + Q(prefix + "a.mp3"));
        }
        const QString tip = p.page().GetDlgItemAs<QLabel>(CRenameFilesDlg::IDC_STATUS)->toolTip();
        QVERIFY2(tip.contains(Q(prefix + "c.mp3: name taken by " + prefix + "a.mp3")),
                 qPrintable(tip));
        QCOMPARE(testing_support::FolderNames(m_dir->path()),
                 (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3"}));

        // A template the program only half understands: said, and run as asked.
        p.typeStyle(QStringLiteral("%1 %{title}"));
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QVERIFY2(p.status().contains(
                     QStringLiteral("\"%{title}\" in the template is not a placeholder")) &&
                     p.status().contains(QStringLiteral("3 new names do not end in \".mp3\"")),
                 qPrintable(p.status()));
    }

    // "~/" in the folder field is the home folder, as on a command line.
    void folderFromTheHomeFolder()
    {
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", m_dir->path().string().c_str());
        fs::create_directory(m_dir->path() / "Music");
        WriteFile(m_dir->path() / "Music" / "a.mp3", ArtistTitle("A", "B"));
        {
            Program p;
            p.typeFolder("~/Music");
            p.click(CRenameFilesDlg::IDC_PREVIEW);
            QCOMPARE(p.status(), QStringLiteral("Listed 1 file"));
            QCOMPARE(p.cell(0, 1), QStringLiteral("A - B.mp3"));
        }
        qputenv("HOME", home);
    }

    // A status line wider than its field is cut with "…"; its tooltip has
    // the whole text, then the page's own tooltip.
    void longStatusLineIsCutAndWholeInItsTooltip()
    {
        Program p;
        auto* line = p.page().GetDlgItemAs<app::CElidedLabel>(CRenameFilesDlg::IDC_STATUS);
        QVERIFY(line);
        const QString whole = QStringLiteral("Renamed 44 of 52 files; 7 unchanged; 1 failed; ") +
                              QString(200, QLatin1Char('x'));
        line->setText(whole);
        line->setToolTip(QStringLiteral("/m/a.mp3: failed: why"));
        QVERIFY(line->IsElided());
        QVERIFY2(line->ShownText().endsWith(QStringLiteral("…")), qPrintable(line->ShownText()));
        QVERIFY(line->ShownText().startsWith(QStringLiteral("Renamed 44 of 52")));
        QCOMPARE(line->FullToolTip(), whole + QStringLiteral("\n/m/a.mp3: failed: why"));
        line->setText(QStringLiteral("Listed 3 files"));
        QVERIFY(!line->IsElided());
        QCOMPARE(line->ShownText(), QStringLiteral("Listed 3 files"));
        QCOMPARE(line->FullToolTip(), QStringLiteral("/m/a.mp3: failed: why"));
    }

    // When the window grows, "New name" gets the room its names need before
    // "Path" gets any; a name still cut off shows whole in its tooltip.
    void newNameColumnGrowsFirst()
    {
        Program p;
        const std::string longTitle(60, 'T');
        WriteFile(m_dir->path() / "a.mp3", ArtistTitle("A", longTitle));
        p.typeFolder(m_dir->path().string());
        p.click(CRenameFilesDlg::IDC_PREVIEW);
        QTreeView* view = p.page().m_list.View();
        const QModelIndex newName = p.list()->index(0, 1);
        const int before = view->header()->sectionSize(1);
        const int pathBefore = view->header()->sectionSize(2);
        QVERIFY2(app::CellIsCut(view, newName), "a name of 60 letters fits no narrow column");
        QVERIFY(app::CellToolTip(view, newName).startsWith(QStringLiteral("A - ") + Q(longTitle)));
        // A cell that shows all its text has no tooltip.
        QCOMPARE(app::CellToolTip(view, p.list()->index(0, 0)), QString());

        p.sheet->resize(p.sheet->width() + 600, p.sheet->height());
        QApplication::processEvents();
        const int after = view->header()->sectionSize(1);
        QVERIFY2(after > before, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
        QVERIFY(!app::CellIsCut(view, newName));
        // "Path" had only what the name did not need.
        QVERIFY2(view->header()->sectionSize(2) - pathBefore <= 600 - (after - before),
                 qPrintable(QString("path %1 -> %2, name %3 -> %4")
                                .arg(pathBefore)
                                .arg(view->header()->sectionSize(2))
                                .arg(before)
                                .arg(after)));
    }

private:
    std::unique_ptr<testing_support::TempDir> m_dir;
};

SORVANE_GUI_TEST_MAIN(RenamePageTest)
#include "rename_page_test.moc"
