// The Change Tags page through its real widgets: first-run defaults, the
// enabling rules, the genre and version combos, settings across two starts,
// "Process" on a folder with its summary and failures, and Escape.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "tags/genres.h"
#include "tags/probe.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/file_writes.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/read_only.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using pages::CChangeTags;
using testing_support::Frame23;
using testing_support::ReadFile;
using testing_support::SilentMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Synthetic clicks and keys drive a real main window, and the tests check what the page shows,
// what reaches the profile store and what ends up in MP3 files. Window opens the dialog on the
// right tab and finds controls by id, while kRows lets one loop cover all the rows. Tagged makes
// input files and Probe reads them back from disk, so the file checks do not depend on what the
// page reports. The profile store is shared by all tests and reset before each; within a test, a
// second Window sees what an earlier "Process" stored.
constexpr int kChangeTagsTab = 1;

// The ten rows: edit, Change box, Clear box, and the settings keys.
struct RowIds {
    int edit, change, clear;
    // Also used to make each row's typed text distinct, such as "text Artist", so that two rows
    // swapped in the store would be noticed.
    const char* textKey;
    const char* changeKey;
};
// The position in this table matters: SettingsAcrossTwoStarts derives the state of each row's
// boxes from it, once when setting them and again when checking them after the restart.
constexpr RowIds kRows[] = {
    {CChangeTags::IDC_ARTIST, CChangeTags::IDC_CHANGE_ARTIST, CChangeTags::IDC_CLEAR_ARTIST,
     "Artist", "ChangeArtist"},
    {CChangeTags::IDC_ALBUM, CChangeTags::IDC_CHANGE_ALBUM, CChangeTags::IDC_CLEAR_ALBUM, "Album",
     "ChangeAlbum"},
    {CChangeTags::IDC_TITLE, CChangeTags::IDC_CHANGE_TITLE, CChangeTags::IDC_CLEAR_TITLE, "Title",
     "ChangeTitle"},
    {CChangeTags::IDC_YEAR, CChangeTags::IDC_CHANGE_YEAR, CChangeTags::IDC_CLEAR_YEAR, "Year",
     "ChangeYearGenre"},
    {CChangeTags::IDC_COMMENT, CChangeTags::IDC_CHANGE_COMMENT, CChangeTags::IDC_CLEAR_COMMENT,
     "Comment", "ChangeComment"},
    {CChangeTags::IDC_COMPOSER, CChangeTags::IDC_CHANGE_COMPOSER, CChangeTags::IDC_CLEAR_COMPOSER,
     "Composer", "ChangeComposer"},
    {CChangeTags::IDC_ORIG_ARTIST, CChangeTags::IDC_CHANGE_ORIG_ARTIST,
     CChangeTags::IDC_CLEAR_ORIG_ARTIST, "OrigArtist", "ChangeOrigArtist"},
    {CChangeTags::IDC_COPYRIGHT, CChangeTags::IDC_CHANGE_COPYRIGHT,
     CChangeTags::IDC_CLEAR_COPYRIGHT, "Copyright", "ChangeCopyright"},
    {CChangeTags::IDC_URL, CChangeTags::IDC_CHANGE_URL, CChangeTags::IDC_CLEAR_URL, "URL",
     "ChangeURL"},
    {CChangeTags::IDC_ENCODER, CChangeTags::IDC_CHANGE_ENCODER, CChangeTags::IDC_CLEAR_ENCODER,
     "Encoder", "ChangeEncoder"},
};

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A started window showing the Change Tags tab.
struct Window {
    app::CMainDlg dlg;

    // recurse counts only together with a folder; with an empty folder the dialog keeps the state
    // it starts with. The folder is set before the tab is activated, so the page finds it there.
    explicit Window(const std::string& folder = {}, int recurse = 0)
    {
        if (!folder.empty())
            dlg.SetSharedFolder(folder, recurse);
        dlg.show();
        QApplication::processEvents();
        dlg.SetActivePage(kChangeTagsTab);
        QApplication::processEvents();
    }
    CChangeTags& page() { return dlg.ChangeTagsPage(); }
    // QVERIFY returns from the function it stands in and so cannot be used in one that returns a
    // value. A missing control ends the whole run through qFatal instead.
    QWidget* widget(int id)
    {
        QWidget* w = page().GetDlgItem(id);
        if (!w)
            qFatal("control %d missing", id);
        return w;
    }
    // qobject_cast also accepts a base class, which is why click can ask for QAbstractButton and
    // serve check boxes and push buttons alike.
    template <class T> T* item(int id)
    {
        T* w = qobject_cast<T*>(widget(id));
        if (!w)
            qFatal("control %d is not of the expected kind", id);
        return w;
    }
    QCheckBox* box(int id) { return item<QCheckBox>(id); }
    QComboBox* genre() { return item<QComboBox>(CChangeTags::IDC_GENRE); }
    QComboBox* version() { return item<QComboBox>(CChangeTags::IDC_VERSION); }
    QLabel* statusLine() { return item<QLabel>(CChangeTags::IDC_STATUS); }
    QString status() { return statusLine()->text(); }
    QString folderLine() { return item<QLabel>(CChangeTags::IDC_FOLDER)->text(); }
    // On a check box this toggles rather than sets, so a test has to know the state it starts
    // from. For "Process" the tests read the status right after this returns, which relies on the
    // job running to its end inside the click.
    void click(int id) { QTest::mouseClick(item<QAbstractButton>(id), Qt::LeftButton); }

    // The text of a row's edit (the comment's is multi-line).
    QString editText(int id)
    {
        if (auto* line = qobject_cast<QLineEdit*>(widget(id)))
            return line->text();
        return item<QPlainTextEdit>(id)->toPlainText();
    }
    // Types into a row's edit as a user does, replacing what it held.
    void type(int id, const QString& text)
    {
        QWidget* w = widget(id);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            // The selection has to come first: with nothing selected, del removes just one
            // character.
            line->selectAll();
            line->del();
        } else {
            item<QPlainTextEdit>(id)->clear();
        }
        // QTest types ASCII only; other texts arrive as a paste does.
        bool ascii = true;
        // An empty text counts as ASCII and sends no keys, so typing QString() simply empties the
        // edit. "Ünïcode Artist" goes the other way, because its first letter is 0xDC.
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(w, text);
        else if (auto* line = qobject_cast<QLineEdit*>(w))
            line->insert(text);
        else
            item<QPlainTextEdit>(id)->insertPlainText(text);
    }
    void chooseGenre(const QString& name)
    {
        // Looked up by its text because the list is sorted by name, so an entry's index is not its
        // genre number.
        const int index = genre()->findText(name);
        if (index < 0)
            qFatal("no genre %s", qPrintable(name));
        genre()->setCurrentIndex(index);
    }
    void reactivate()
    {
        // Leaving the tab and coming back activates the page again, which is how the tests make it
        // take up a folder set after the window was opened.
        dlg.SetActivePage(0);
        QApplication::processEvents();
        dlg.SetActivePage(kChangeTagsTab);
        QApplication::processEvents();
    }
};

std::string Text(std::string_view s)
{
    // The leading zero byte is the encoding mark of an ID3v2 text frame and stands for ISO-8859-1.
    // It is built by count because the literal "\0" would convert to an empty string.
    return std::string(1, '\0') + std::string(s);
}

// A version 2.3 tag with room, then audio, then an ID3v1 tag.
std::string Tagged(const std::string& artist)
{
    // The 256 zero bytes are padding inside the tag, so a longer artist can be stored without
    // moving the audio. The artist goes into both the ID3v2 and the ID3v1 tag.
    return testing_support::Id3v2Tag(3, Frame23("TIT2", Text("Song")) +
                                            Frame23("TPE1", Text(artist)) +
                                            std::string(256, '\0')) +
           SilentMp3(4) + testing_support::Id3v1Block("Song", artist, "", "", "", 13);
}

struct Read {
    int flags = 0;
    tags::Id3v1Tag id3v1;
    tags::Id3v2Tag id3v2;
};

Read Probe(const fs::path& path)
{
    // The code page is the one init puts into the profile store, so ID3v1 text is read back in the
    // page it was written with. The MPEG header is needed for the call and then dropped.
    Read r;
    tags::MpegHeader header;
    r.flags =
        tags::ProbeTrack(path.string(), header, r.id3v1, r.id3v2, text::CodePage::Windows1252);
    return r;
}

} // namespace

class ChangeTagsPageTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls a slot of this name before every test function, so no test sees settings stored
    // by an earlier one.
    void init()
    {
        // Every test starts from an empty profile store, in Windows-1252.
        QFile::remove(app::ProfileFilePath());
        app::WriteProfileString("Options", "TagCodePage", "windows-1252");
    }

    void FirstRunDefaults()
    {
        Window w;
        for (int id :
             {CChangeTags::IDC_ADD_ID3V1, CChangeTags::IDC_ADD_ID3V2, CChangeTags::IDC_SET_VERSION})
            QVERIFY2(!w.box(id)->isChecked(), qPrintable(QString::number(id)));
        for (const RowIds& row : kRows) {
            QVERIFY(!w.box(row.change)->isChecked());
            QVERIFY(!w.box(row.clear)->isChecked());
            QCOMPARE(w.editText(row.edit), QString());
            QVERIFY2(!w.widget(row.edit)->isEnabled(), qPrintable(QString::number(row.edit)));
        }
        QVERIFY(!w.version()->isEnabled());
        QCOMPARE(w.version()->currentText(), QStringLiteral("ID3v2.3.0"));
        // Other tests select version 2.4 by index 1 and rely on this order.
        QCOMPARE(w.version()->count(), 2);
        QCOMPARE(w.version()->itemText(1), QStringLiteral("ID3v2.4.0"));
        QCOMPARE(w.genre()->currentText(), QStringLiteral("Not specified (Leave)"));
        QVERIFY(w.genre()->isEnabled());
        QCOMPARE(w.folderLine(), QString());
    }

    void GenreComboHoldsTheTableSortedWithNumbers()
    {
        Window w;
        QComboBox* g = w.genre();
        // Together with the range check and the duplicate check below, the exact count proves that
        // every genre number appears once.
        QCOMPARE(g->count(), 2 + tags::kGenreCount);
        QCOMPARE(g->itemText(0), QStringLiteral("Not specified (Leave)"));
        QCOMPARE(g->itemText(1), QStringLiteral("Not specified (Clear)"));
        std::vector<bool> seen(tags::kGenreCount, false);
        for (int i = 2; i < g->count(); ++i) {
            // The genre number travels as item data, since after sorting the position no longer
            // tells it. It has to pass the range check before it is used for GenreName and as an
            // index into seen.
            const auto number = static_cast<int>(w.page().m_genreCombo.GetItemData(i));
            QVERIFY(number >= 0 && number < tags::kGenreCount);
            QCOMPARE(g->itemText(i), Q(std::string(*tags::GenreName(number))));
            QVERIFY2(!seen[static_cast<std::size_t>(number)], "a genre twice");
            seen[static_cast<std::size_t>(number)] = true;
            // Entry 2 is the first genre; the one before it is "Not specified (Clear)", which
            // takes no part in the sorting.
            if (i > 2)
                QVERIFY2(g->itemText(i - 1).compare(g->itemText(i), Qt::CaseInsensitive) <= 0,
                         qPrintable(g->itemText(i - 1) + " before " + g->itemText(i)));
        }
    }

    void ChangeBoxesEnableTheirEditsOnly()
    {
        Window w;
        for (const RowIds& row : kRows) {
            // Each pass unticks its row again before the next one starts; otherwise the check that
            // all other edits are disabled would fail at the second row.
            w.click(row.change);
            QVERIFY(w.widget(row.edit)->isEnabled());
            for (const RowIds& other : kRows)
                if (other.edit != row.edit)
                    QVERIFY(!w.widget(other.edit)->isEnabled());
            QVERIFY2(w.genre()->isEnabled(), "the genre combo is always enabled");
            // Digits suit all the rows, including the year, which refuses letters.
            w.type(row.edit, QStringLiteral("1999"));
            w.click(row.change);
            QVERIFY(!w.widget(row.edit)->isEnabled());
            // A disabled edit keeps its text.
            QCOMPARE(w.editText(row.edit), QStringLiteral("1999"));
            // A Clear box changes nothing on screen.
            w.click(row.clear);
            QVERIFY(!w.widget(row.edit)->isEnabled());
            // Puts the Clear box back to unticked.
            w.click(row.clear);
        }
        QVERIFY(w.genre()->isEnabled());
    }

    void SetVersionEnablesTheComboWhichKeepsItsChoice()
    {
        Window w;
        w.click(CChangeTags::IDC_SET_VERSION);
        QVERIFY(w.version()->isEnabled());
        w.version()->setCurrentIndex(1);
        w.click(CChangeTags::IDC_SET_VERSION);
        QVERIFY(!w.version()->isEnabled());
        QCOMPARE(w.version()->currentText(), QStringLiteral("ID3v2.4.0"));
    }

    void YearEditTakesDigitsOnly()
    {
        Window w;
        w.click(CChangeTags::IDC_CHANGE_YEAR);
        // The keys are judged one at a time: 1 and 9 are taken, "a" is dropped, 9 is taken, "-"
        // and "x" are dropped, which leaves "199".
        w.type(CChangeTags::IDC_YEAR, QStringLiteral("19a9-x"));
        QCOMPARE(w.editText(CChangeTags::IDC_YEAR), QStringLiteral("199"));
    }

    void SettingsAcrossTwoStarts()
    {
        {
            // The inner block destroys this window before the next one is made, so the second
            // start can know the values only from the store.
            Window w;
            w.click(CChangeTags::IDC_ADD_ID3V2);
            w.click(CChangeTags::IDC_SET_VERSION);
            w.version()->setCurrentIndex(1);
            int n = 0;
            for (const RowIds& row : kRows) {
                w.click(row.change); // enabled to type, as a user must
                w.type(row.edit, row.edit == CChangeTags::IDC_YEAR
                                     ? QStringLiteral("1987")
                                     : QString("text ") + row.textKey);
                // The first four rows already cover every combination: row 0 ends with Change and
                // Clear ticked, row 1 with neither, row 2 with Change alone and row 3 with Clear
                // alone. Unticking comes after typing because a disabled edit takes no keys.
                if (n % 2 != 0)
                    w.click(row.change);
                if (n % 3 == 0)
                    w.click(row.clear);
                ++n;
            }
            // No folder is chosen: "Process" writes the settings only.
            w.click(CChangeTags::IDC_PROCESS);
            QCOMPARE(w.status(), QString());
        }
        // The version number itself is stored, 4, and not the combo's index, 1. The default of 0
        // would reveal a missing key.
        QCOMPARE(app::GetProfileInt("Options", "ID3v2Version", 0), 4);
        {
            Window w;
            QVERIFY(!w.box(CChangeTags::IDC_ADD_ID3V1)->isChecked());
            QVERIFY(w.box(CChangeTags::IDC_ADD_ID3V2)->isChecked());
            QVERIFY(w.box(CChangeTags::IDC_SET_VERSION)->isChecked());
            QVERIFY(w.version()->isEnabled());
            QCOMPARE(w.version()->currentText(), QStringLiteral("ID3v2.4.0"));
            int n = 0;
            for (const RowIds& row : kRows) {
                // The same arithmetic as in the first block, so both loops have to count the rows
                // alike.
                QCOMPARE(w.box(row.change)->isChecked(), n % 2 == 0);
                QCOMPARE(w.box(row.clear)->isChecked(), n % 3 == 0);
                QCOMPARE(w.widget(row.edit)->isEnabled(), n % 2 == 0);
                QCOMPARE(w.editText(row.edit), row.edit == CChangeTags::IDC_YEAR
                                                   ? QStringLiteral("1987")
                                                   : QString("text ") + row.textKey);
                ++n;
            }
            // The genre choice is not stored.
            QCOMPARE(w.genre()->currentIndex(), 0);

            // An emptied edit stays empty at the next start: the old text
            // must not come back and be written into files.
            w.click(CChangeTags::IDC_CHANGE_ALBUM);
            // Album is row 1, whose Change box came back unticked; the click before this line
            // ticks it, without which the edit would take no input.
            w.type(CChangeTags::IDC_ALBUM, QString());
            w.click(CChangeTags::IDC_PROCESS);
        }
        {
            Window w;
            QCOMPARE(w.editText(CChangeTags::IDC_ALBUM), QString());
            // A second row still holding its text shows that emptying one edit did not cost the
            // others their settings.
            QCOMPARE(w.editText(CChangeTags::IDC_ARTIST), QStringLiteral("text Artist"));
        }
    }

    void ProcessWritesTheSettingsFileOnce()
    {
        // The store's folder exists before the watch starts.
        QVERIFY(app::WriteProfileInt("Options", "AddID3", 0));
        Window w;
        w.click(CChangeTags::IDC_CHANGE_ARTIST);
        w.type(CChangeTags::IDC_ARTIST, QStringLiteral("Someone"));
        // The click runs while the file is being watched. A save for each setting would count
        // several writes, since "Process" stores many keys.
        const int writes = testing_support::CountFileWrites(
            app::ProfileFilePath().toStdString(), [&] { w.click(CChangeTags::IDC_PROCESS); });
        QCOMPARE(writes, 1);
        QCOMPARE(app::GetProfileString("Options", "Artist"), std::string("Someone"));
    }

    void StoredVersionSelectsItsEntry()
    {
        const std::pair<int, QString> cases[] = {{3, QStringLiteral("ID3v2.3.0")},
                                                 {4, QStringLiteral("ID3v2.4.0")},
                                                 // Not a version the combo offers.
                                                 {2, QStringLiteral("ID3v2.3.0")},
                                                 {9, QStringLiteral("ID3v2.3.0")}};
        for (const auto& [stored, shown] : cases) {
            app::WriteProfileInt("Options", "ID3v2Version", stored);
            // A new window for each case, because the stored version is read when the window
            // starts. Versions 2 and 9 both fall back to the first entry.
            Window w;
            QCOMPARE(w.version()->currentText(), shown);
        }
    }

    void ProcessChangesTheFolderAndSummarises()
    {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", Tagged("Old"));
        WriteFile(dir.path() / "b.mp3", SilentMp3(4)); // no tag, none to add
        fs::create_directory(dir.path() / "sub");
        WriteFile(dir.path() / "sub" / "c.mp3", Tagged("Old"));
        const std::string folder = dir.path().string();
        // With recursion off, sub/c.mp3 is out of reach, which is why the summary below speaks of
        // 2 files although the tree holds 3.
        Window w(folder, 0);
        QCOMPARE(w.folderLine(), Q(folder));
        w.click(CChangeTags::IDC_CHANGE_ARTIST);
        w.type(CChangeTags::IDC_ARTIST, QStringLiteral("Ünïcode Artist"));
        w.chooseGenre(QStringLiteral("Jazz"));
        w.click(CChangeTags::IDC_PROCESS);
        // a.mp3 is the written one. b.mp3 has no tag to change and neither Add box is ticked, so
        // it stays as it is.
        QCOMPARE(w.status(), QStringLiteral("Processed 2 files: 1 written, 1 untouched"));
        QCOMPARE(w.statusLine()->toolTip(), QString());

        const Read a = Probe(dir.path() / "a.mp3");
        QCOMPARE(a.id3v2.TPE1.value_or("<none>"), std::string("Ünïcode Artist"));
        // One choice in the combo lands in two forms: the name in the ID3v2 tag and the number, 8
        // for Jazz, in the ID3v1 tag.
        QCOMPARE(a.id3v2.TCON.value_or("<none>"), std::string("Jazz"));
        QCOMPARE(a.id3v1.genre, 8);
        QCOMPARE(ReadFile(dir.path() / "b.mp3"), SilentMp3(4));
        QCOMPARE(Probe(dir.path() / "sub" / "c.mp3").id3v2.TPE1.value_or(""), std::string("Old"));

        // The recursion flag is the Rename Files page's.
        w.dlg.SetSharedFolder(folder, 1);
        // The window is the same one, so the artist and genre asked for still stand and only the
        // reach of the job changes.
        w.reactivate();
        w.click(CChangeTags::IDC_PROCESS);
        // a.mp3 already holds what is asked: it is not written again.
        QCOMPARE(w.status(), QStringLiteral("Processed 3 files: 1 written, 2 untouched"));
        // c.mp3 is the one file written in this run; the second untouched file beside a.mp3 is
        // again b.mp3, still without a tag.
        QCOMPARE(Probe(dir.path() / "sub" / "c.mp3").id3v2.TPE1.value_or(""),
                 std::string("Ünïcode Artist"));
    }

    void FailuresAreCountedAndTheirReasonsShown()
    {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", Tagged("Old"));
        WriteFile(dir.path() / "b.mp3", SilentMp3(4));
        Window w(dir.path().string());
        w.click(CChangeTags::IDC_ADD_ID3V2);
        {
            // b.mp3 needs a new tag and cannot be written.
            testing_support::ReadOnly ro(dir.path().string() + "/b.mp3");
            // Where the write protection cannot be put in place, the failure this test needs would
            // not happen, so it is skipped with the reason.
            if (!ro.applied())
                QSKIP(qPrintable(QString::fromStdString(ro.reason())));
            // Has to run inside this block, while the guard ro exists; the second "Process"
            // further down needs b.mp3 to be writable again.
            w.click(CChangeTags::IDC_PROCESS);
        }
        // a.mp3 has its ID3v2 tag already: nothing to write there.
        QCOMPARE(w.status(), QStringLiteral("Processed 2 files: 1 untouched, 1 failed"));
        // The status line only counts failures; which file failed is told in its tooltip.
        const QString tip = w.statusLine()->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("b.mp3")), qPrintable(tip));
        // A failed file must keep its old bytes exactly.
        QCOMPARE(ReadFile(dir.path() / "b.mp3"), SilentMp3(4));

        // A later run without failures leaves no stale reasons.
        w.click(CChangeTags::IDC_PROCESS);
        // b.mp3 starts directly with audio and has no room for a tag in front of it, so it counts
        // as "rewritten", unlike the "written" of a change that fits into an existing tag.
        QCOMPARE(w.status(), QStringLiteral("Processed 2 files: 1 rewritten, 1 untouched"));
        QCOMPARE(w.statusLine()->toolTip(), QString());
    }

    void NoFolderWritesSettingsAndTouchesNothing()
    {
        Window w;
        w.click(CChangeTags::IDC_ADD_ID3V1);
        w.click(CChangeTags::IDC_PROCESS);
        QCOMPARE(w.status(), QString());
        // The key is absent after init and the default is 0, so a 1 can come only from this
        // "Process".
        QCOMPARE(app::GetProfileInt("Options", "AddID3", 0), 1);
    }

    void FolderComesFromTheRenamePage()
    {
        TempDir dir;
        Window w;
        QCOMPARE(w.folderLine(), QString());
        w.dlg.SetSharedFolder(dir.path().string(), 0);
        // The page shows the new folder only once it has been activated again.
        w.reactivate();
        QCOMPARE(w.folderLine(), Q(dir.path().string()));
        // Beside it, whether "Process" goes into the subfolders: the box
        // for that is on the Rename Files tab.
        const auto reach = [&w] { return w.item<QLabel>(CChangeTags::IDC_RECURSION_NOTE)->text(); };
        QCOMPARE(reach(), QStringLiteral("without subfolders"));
        w.dlg.SetSharedFolder(dir.path().string(), 1);
        w.reactivate();
        QCOMPARE(reach(), QStringLiteral("with its subfolders"));
        // The flag stays 1 here on purpose of the check: without a folder the note has to be empty
        // whatever the recursion says.
        w.dlg.SetSharedFolder(std::string(), 1);
        w.reactivate();
        QCOMPARE(reach(), QString());
    }

    void EscapeStopsBetweenTwoFiles()
    {
        TempDir dir;
        const std::string file = Tagged("Old");
        // Enough files that the job is still under way when the Escape key arrives.
        const int count = 1500;
        for (int i = 0; i < count; ++i)
            WriteFile(dir.path() / ("t" + std::to_string(i) + ".mp3"), file);
        Window w(dir.path().string());
        w.click(CChangeTags::IDC_CHANGE_ARTIST);
        w.type(CChangeTags::IDC_ARTIST, QStringLiteral("New"));
        // Queued before the click, but a zero timer fires only when events are processed. The key
        // therefore arrives during the job, and only if the page handles events while it works.
        QTimer::singleShot(0, &w.dlg, [&w] { QTest::keyClick(&w.dlg, Qt::Key_Escape); });
        w.click(CChangeTags::IDC_PROCESS);
        QVERIFY2(w.status().endsWith(QStringLiteral("; stopped")), qPrintable(w.status()));
        // Counted from the files themselves, not from the status line. Any number below 1500
        // passes, even 0, since the key may arrive before the first file is done.
        int changed = 0;
        for (int i = 0; i < count; ++i)
            changed +=
                Probe(dir.path() / ("t" + std::to_string(i) + ".mp3")).id3v2.TPE1 == "New" ? 1 : 0;
        QVERIFY2(changed < count, "Escape did not stop the job");
        // Each file is whole: old or new, never half written.
        for (int i = 0; i < count; ++i) {
            const Read r = Probe(dir.path() / ("t" + std::to_string(i) + ".mp3"));
            // A file whose artist cannot be read has no TPE1 value, equals neither text and so
            // fails here.
            QVERIFY(r.id3v2.TPE1 == "New" || r.id3v2.TPE1 == "Old");
        }
        // The button has to be usable again after a stopped job, not only after a finished one.
        QVERIFY(w.item<QPushButton>(CChangeTags::IDC_PROCESS)->isEnabled());
        // Escape closes a QDialog by default; during a job it may stop the work but must leave the
        // window open.
        QVERIFY(w.dlg.isVisible());
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included after
// it; without that the test slots would have no meta-object and the program would not link.
SORVANE_GUI_TEST_MAIN(ChangeTagsPageTest)
#include "changetags_page_test.moc"
