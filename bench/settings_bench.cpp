// What saving a page's settings costs: each page's SaveSettings (one batch,
// one write of the settings file) against the same keys with the same values
// written one call each, as the pages did before (every call reads,
// rewrites and syncs the file), in the same run.
//
//   settings_bench [--rounds N]   (default: 5 rounds of 20 saves per page)
//
// The Rename Files page holds five remembered folders and five templates,
// the Change Tags page its first-run values. Each one's best round is
// reported, per save, with the ratio of the one-call-each baseline to the
// page.

#include <QApplication>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/profile_store.h"
#include "bench/bench_support.h"
#include "pages/changetags/changetags_page.h"
#include "pages/rename/rename_page.h"

namespace {

constexpr int kSavesPerRound = 20;

struct Key {
    std::string section, key, value;
};

// Every key the settings file holds now, with its text.
std::vector<Key> StoredKeys()
{
    QSettings store(app::ProfileFilePath(), QSettings::IniFormat);
    std::vector<Key> keys;
    for (const QString& path : store.allKeys()) {
        const QString section = path.section(u'/', 0, 0);
        const QString key = path.section(u'/', 1);
        keys.push_back({section.toStdString(), key.toStdString(),
                        store.value(path).toString().toStdString()});
    }
    return keys;
}

double BestPerSave(int rounds, const std::function<void()>& save)
{
    double best = 1e30;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms up
        const double seconds = bench::Seconds([&] {
            for (int i = 0; i < kSavesPerRound; ++i)
                save();
        });
        if (round > 0)
            best = std::min(best, seconds / kSavesPerRound);
    }
    return best;
}

void Report(const char* page, std::size_t keys, double batched, double oneEach)
{
    std::printf("%-12s  %5zu  %12.3f  %12.3f  %8.1f\n", page, keys, batched * 1e3, oneEach * 1e3,
                oneEach / batched);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir settings; // the pages must not touch the user's profile store
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    app::CMainDlg sheet;
    sheet.show();
    QApplication::processEvents();

    std::printf("%-12s  %5s  %12s  %12s  %8s\n", "page", "keys", "SaveSettings", "one each",
                "ratio");
    std::printf("%-12s  %5s  %12s  %12s\n", "", "", "ms/save", "ms/save");

    pages::CRenameFilesDlg& rename = sheet.RenamePage();
    for (int i = 0; i < 5; ++i) {
        rename.m_pathCombo.AddString("/home/user/Music/folder number " + std::to_string(i));
        rename.m_nameStyleCombo.AddString("%1 - %2 - %" + std::to_string(i + 3) + ".mp3");
    }
    rename.SaveSettings();
    const std::vector<Key> renameKeys = StoredKeys();
    const double renameBatched = BestPerSave(rounds, [&] { rename.SaveSettings(); });
    const double renameOneEach = BestPerSave(rounds, [&] {
        for (const Key& k : renameKeys)
            app::WriteProfileString(k.section, k.key, k.value);
    });
    Report("Rename Files", renameKeys.size(), renameBatched, renameOneEach);

    sheet.SetActivePage(1);
    QApplication::processEvents();
    pages::CChangeTags& tags = sheet.ChangeTagsPage();
    tags.SaveSettings();
    // Only the page's own keys: the file holds the Rename Files keys too.
    QStringList before;
    for (const Key& k : renameKeys)
        before << QString::fromStdString(k.section + "/" + k.key);
    std::vector<Key> tagKeys;
    for (const Key& k : StoredKeys()) {
        if (!before.contains(QString::fromStdString(k.section + "/" + k.key)))
            tagKeys.push_back(k);
    }
    const double tagsBatched = BestPerSave(rounds, [&] { tags.SaveSettings(); });
    const double tagsOneEach = BestPerSave(rounds, [&] {
        for (const Key& k : tagKeys)
            app::WriteProfileString(k.section, k.key, k.value);
    });
    Report("Change Tags", tagKeys.size(), tagsBatched, tagsOneEach);
    sheet.hide();
    return 0;
}
