// The tag code page as a user meets it: with nothing set, one Rename
// preview of a folder that mixes Russian and Western files (tagged by
// mutagen, their ID3v1 tags in windows-1251 and windows-1252) gives every
// file its right name; the Change Tags page says which page its ID3v1
// texts take, and follows the About page's choice.

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/about_page.h"
#include "app/framework/report_model.h"
#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "app/tag_code_page.h"
#include "pages/changetags/changetags_page.h"
#include "pages/rename/rename_page.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using pages::CRenameFilesDlg;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A Python expression: `utf8` in `codec`'s bytes, handed to mutagen as
// ISO-8859-1 text, which it writes byte for byte (encoding 0, and the ID3v1
// tag it derives). That is how old taggers stored 8-bit texts.
std::string EightBit(const std::string& utf8, const char* codec)
{
    return "\"" + utf8 + "\".encode('" + codec + "').decode('latin-1')";
}

struct Track {
    const char* file;
    const char* artist;
    const char* title;
    const char* codec;
    bool id3v1Only; // the ID3v2 tag removed afterwards, as many old files are
};

const Track kTracks[] = {
    {"01.mp3", "Кино", "Группа крови", "cp1251", false},
    {"02.mp3", "Björk", "Jóga", "cp1252", false},
    {"03.mp3", "ДДТ", "Осень", "cp1251", true},
    {"04.mp3", "Motörhead", "Ace of Spades", "cp1252", true},
    {"05.mp3", "Земфира", "Хочешь", "cp1251", true},
    {"06.mp3", "Sinéad O'Connor", "Nothing Compares", "cp1252", false},
};

class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) : m_old(qgetenv("LC_ALL"))
    {
        qputenv("LC_ALL", locale);
    }
    ~ScopedLocale() { qputenv("LC_ALL", m_old); }

private:
    QByteArray m_old;
};

} // namespace

class TagCodePageTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(app::ProfileFilePath()); }

    void renamePreviewOfAMixedFolderWithNoSetting()
    {
        const auto python = testing_support::MutagenPython();
        if (!python)
            QSKIP("/usr/bin/python3 cannot import mutagen (scripts/install-deps installs it)");
        testing_support::TempDir dir;
        for (const Track& t : kTracks) {
            const fs::path file = testing_support::ShortMp3(dir.path(), t.file);
            const std::string frames = "m.TPE1(encoding=0, text=[" + EightBit(t.artist, t.codec) +
                                       "])\nm.TIT2(encoding=0, text=[" +
                                       EightBit(t.title, t.codec) + "])";
            const auto written = testing_support::MutagenWrite(*python, file, 3, frames,
                                                               testing_support::WithId3v1::Yes);
            QVERIFY2(written.exitCode == 0, written.errors.c_str());
            if (t.id3v1Only) {
                const auto removed = testing_support::RunPythonScript(
                    *python, dir.path(),
                    "import sys, mutagen.id3\n"
                    "mutagen.id3.delete(sys.argv[1], delete_v1=False, delete_v2=True)\n",
                    {file.string()});
                QVERIFY2(removed.exitCode == 0, removed.errors.c_str());
            }
        }
        // An English desktop, and nothing in the profile store.
        ScopedLocale locale("C");
        QCOMPARE(app::GetProfileString("Options", "TagCodePage", "none"), std::string("none"));

        app::CMainDlg sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        CRenameFilesDlg& page = sheet.RenamePage();
        QLineEdit* path = page.GetDlgItemAs<QComboBox>(CRenameFilesDlg::IDC_PATH)->lineEdit();
        path->setFocus();
        path->selectAll();
        QTest::keyClicks(path, Q(dir.path().string()));
        QTest::mouseClick(page.GetDlgItem(CRenameFilesDlg::IDC_PREVIEW), Qt::LeftButton);

        QAbstractItemModel* list = page.m_list.Model();
        QCOMPARE(list->rowCount(), int(std::size(kTracks)));
        std::map<QString, QString> names;
        for (int r = 0; r < list->rowCount(); ++r)
            names[list->index(r, 0).data().toString()] = list->index(r, 1).data().toString();
        for (const Track& t : kTracks)
            QCOMPARE(names[Q(t.file)], Q(std::string(t.artist) + " - " + t.title + ".mp3"));
        sheet.hide();
    }

    void changeTagsSaysWhichPageId3v1TextsTake()
    {
        app::CMainDlg sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.SetActivePage(1);
        auto* note = sheet.ChangeTagsPage().GetDlgItemAs<QLabel>(pages::CChangeTags::IDC_CODE_PAGE_NOTE);
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("ID3v1 texts: automatic"));
        // Chosen on the About page, shown on Change Tags at once.
        sheet.SetActivePage(sheet.GetPageCount() - 1);
        auto* combo =
            sheet.AboutPage().GetDlgItemAs<QComboBox>(app::CAboutPage::IDC_CODE_PAGE);
        const int cyrillic = combo->findText(QStringLiteral("windows-1251"), Qt::MatchStartsWith);
        QVERIFY(cyrillic > 0);
        combo->setCurrentIndex(cyrillic);
        emit combo->activated(cyrillic);
        sheet.SetActivePage(1);
        QCOMPARE(note->text(), QStringLiteral("ID3v1 texts: windows-1251"));
        sheet.hide();
    }
};

SORVANE_GUI_TEST_MAIN(TagCodePageTest)
#include "tag_code_page_test.moc"
