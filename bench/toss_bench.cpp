// How fast Toss Files previews a folder of tagged MP3 files with lonely-file
// grouping on, against a pass of ProbeTrack over the same files in the same
// run:
//
//   - ProbeTrack: every file of the folder probed, paths known beforehand
//     (the least any preview must do);
//   - plan: PlanToss (the scan, each file's target, the regrouping) and the
//     tree built from the plan, in this process: the work of "Preview"
//     without drawing;
//   - sorvane-cli: `sorvane-cli toss --lonely artist FOLDER` run as a
//     program, its output thrown away;
//   - page: "Preview" clicked on the Toss Files page of the real window
//     (offscreen), until the tree is drawn.
//
//   toss_bench [COUNT... [--rounds N]]   (defaults: 1000 and 10000 files, 5 rounds)
//
// The four take turns round by round; each one's best round is reported,
// with the ratios to ProbeTrack. Every COUNT gets its own folder, so a cost
// that grows faster than the number of files shows as a per-file time that
// grows with COUNT.
//
// The files of COUNT go to COUNT / 10 directories "\Artist a\Album b\": a
// fifth of the directories hold one file each (ten such per artist, so the
// lonely files of an artist are gathered in "Artist a\"), the rest about
// twelve each. Every file: a version 2.3 tag of four text frames and four
// silent MPEG frames (about 1.8 KB).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/framework/tree_model.h"
#include "app/main_dlg.h"
#include "bench/bench_support.h"
#include "pages/common/scan_folder.h"
#include "pages/toss/toss_page.h"
#include "pages/toss/toss_plan.h"
#include "pages/toss/toss_tree.h"
#include "tags/probe.h"

namespace {

std::string Frame23(const char* id, const std::string& text)
{
    return bench::Frame23(id, bench::Latin1Text(text));
}

// The directory of file i among `count` files: the first count / 50 files
// each alone in a directory, the others spread over the remaining ones.
int DirectoryOf(int i, int count)
{
    const int dirs = std::max(1, count / 10);
    const int lonely = dirs / 5;
    if (i < lonely)
        return i;
    return lonely + (i - lonely) % (dirs - lonely);
}

std::string TaggedFile(int i, int count)
{
    const int dir = DirectoryOf(i, count);
    std::string frames = Frame23("TPE1", "Artist " + std::to_string(dir / 10)) +
                         Frame23("TALB", "Album " + std::to_string(dir % 10)) +
                         Frame23("TIT2", "Title number " + std::to_string(i)) +
                         Frame23("TYER", "1999");
    // Four frames of MPEG-1 Layer III at 128 kbit/s, 44.1 kHz: 417 bytes.
    return bench::Id3v23Tag(frames) + bench::SilentFrames(4, 0xC4);
}

using bench::Seconds;

int RunCli(const std::string& folder)
{
    return bench::RunProgram({SORVANE_CLI, "toss", "--lonely", "artist", folder},
                             bench::Output::Discard);
}

// File nodes are the ones inserted with the MP3 image.
int CountFileNodes(const app::TreeNode* node)
{
    int n = node->image == pages::CTossPage::kImageMp3 ? 1 : 0;
    for (const app::TreeNode* child : node->children)
        n += CountFileNodes(child);
    return n;
}

struct Best {
    double probe = 1e30, plan = 1e30, cli = 1e30, page = 1e30;
};

} // namespace

int main(int argc, char** argv)
{
    const bench::CountArgs args = bench::ParseCountArgs(argc, argv, {1000, 10000}, 5);
    const int rounds = args.rounds;

    QTemporaryDir settings; // the page must not touch the user's profile store
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::printf("%8s %6s  %11s %11s %11s %11s  %10s %9s %10s\n", "files", "dirs", "ProbeTrack",
                "plan", "sorvane-cli", "page", "plan/probe", "cli/probe", "page/probe");
    std::printf("%8s %6s  %11s %11s %11s %11s\n", "", "", "us/file", "us/file", "us/file",
                "us/file");
    for (int count : args.counts) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const auto written =
            bench::WriteTracks(folder, count, [&](int i) { return TaggedFile(i, count); });
        if (!written)
            return 1;
        const std::vector<std::string>& paths = *written;

        pages::TossOptions options;
        options.tossLonely = true;
        options.lonelyOrder = static_cast<int>(pages::LonelyField::Artist);

        app::CMainDlg sheet;
        sheet.SetSharedFolder(folder, 0);
        sheet.show();
        QApplication::processEvents();
        sheet.SetActivePage(2);
        QApplication::processEvents();
        pages::CTossPage& page = sheet.TossPage();
        page.GetDlgItemAs<QCheckBox>(pages::CTossPage::IDC_TOSS_LONELY)->setChecked(true);
        page.GetDlgItemAs<QComboBox>(pages::CTossPage::IDC_LONELY_ORDER)->setCurrentIndex(0);

        Best best;
        std::size_t dirsPlanned = 0;
        for (int round = 0; round <= rounds; ++round) { // round 0 warms the cache
            const double probe =
                Seconds([&] { bench::ProbeAll(paths, text::CodePage::Windows1252); });
            std::size_t planned = 0;
            const double plan = Seconds([&] {
                const pages::TossPreview preview = pages::PlanToss(folder, options);
                const auto tree = pages::BuildTossTree(preview.plan, folder);
                planned = preview.plan.fileCount();
                dirsPlanned = preview.plan.dirs().size();
            });
            if (planned != static_cast<std::size_t>(count)) {
                std::fprintf(stderr, "the plan holds %zu of %d files\n", planned, count);
                return 1;
            }
            const double cli = Seconds([&] {
                if (RunCli(folder) != 0) {
                    std::fprintf(stderr, "sorvane-cli toss failed\n");
                    std::exit(1);
                }
            });
            const double pageTime = Seconds([&] { page.OnPreview(); });
            const int drawn = CountFileNodes(page.m_tree.Model()->Top());
            if (drawn != count) {
                std::fprintf(stderr, "the page drew %d of %d files\n", drawn, count);
                return 1;
            }
            if (round == 0)
                continue;
            best.probe = std::min(best.probe, probe);
            best.plan = std::min(best.plan, plan);
            best.cli = std::min(best.cli, cli);
            best.page = std::min(best.page, pageTime);
        }
        sheet.hide();
        const double us = 1e6 / count;
        std::printf("%8d %6zu  %11.2f %11.2f %11.2f %11.2f  %10.2f %9.2f %10.2f\n", count,
                    dirsPlanned, best.probe * us, best.plan * us, best.cli * us, best.page * us,
                    best.plan / best.probe, best.cli / best.probe, best.page / best.probe);
    }
    return 0;
}
