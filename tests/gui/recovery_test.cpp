// The window completes what an interrupted run left half done before a
// job, as every sorvane-cli job does first, and says so in that job's
// status line; the next job finds nothing left to do.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/main_dlg.h"
#include "platform/recovery.h"
#include "tests/gui/gui_test_main.h"
#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void FirstJobCompletesACopyBackCutShortAndSaysSo()
    {
        TempDir dir;
        // A hard-linked file whose new contents were being copied over it
        // when the run was killed: the record and the complete copy are
        // left, the file holds half of each.
        const fs::path other = dir.path() / "other";
        fs::create_directories(other);
        const std::string path = (other / "a.mp3").string();
        const std::string link = (other / "b.mp3").string();
        const std::string oldBytes(5000, 'o');
        const std::string newBytes = std::string(3000, 'N') + std::string(4000, 'n');
        WriteFile(path, oldBytes);
        QCOMPARE(::link(path.c_str(), link.c_str()), 0);
        const std::string tmp = platform::TemporaryPathBeside(other.string(), "a.mp3");
        {
            auto record = platform::RecoveryRecord::ForTemporary(tmp);
            QVERIFY2(record.ok(), record.ok() ? "" : record.error().message.c_str());
            WriteFile(tmp, newBytes);
            struct stat st{};
            QCOMPARE(::stat(path.c_str(), &st), 0);
            QVERIFY(record->MarkCopyBack(path, st.st_dev, st.st_ino, newBytes.size()).ok());
            WriteFile(path, newBytes.substr(0, 3500) + oldBytes.substr(3500));
            record->Keep();
        }

        const fs::path music = dir.path() / "music";
        testing_support::WriteTaggedTrack(music / "t.mp3", {"Artist", "Album", "Song", "", ""});
        app::CMainDlg dlg;
        dlg.show();
        QApplication::processEvents();
        auto& page = dlg.RenamePage();
        page.SetFolder(music.string());
        auto status = [&page] {
            return page.GetDlgItemAs<QLabel>(pages::CRenameFilesDlg::IDC_STATUS)->text();
        };
        auto clickRename = [&page] {
            QTest::mouseClick(page.GetDlgItemAs<QPushButton>(pages::CRenameFilesDlg::IDC_RENAME),
                              Qt::LeftButton);
            QApplication::processEvents();
        };

        clickRename();
        QVERIFY(fs::exists(music / "Artist - Song.mp3"));
        QVERIFY2(status().endsWith(
                     QStringLiteral("; first recovered 1 file an interrupted run left half done")),
                 qPrintable(status()));
        QCOMPARE(ReadFile(path), newBytes);
        QCOMPARE(ReadFile(link), newBytes);
        QVERIFY(!fs::exists(tmp));

        // Done once: the next job has nothing to recover and says nothing.
        clickRename();
        QVERIFY2(!status().contains(QStringLiteral("recovered")), qPrintable(status()));
    }
};

SORVANE_GUI_TEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
