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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "pages/common/scan_folder.h"
#include "pages/toss/toss_page.h"
#include "pages/toss/toss_plan.h"
#include "pages/toss/toss_tree.h"
#include "tags/probe.h"

extern char** environ;

namespace {

void PutBe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Frame23(const char* id, const std::string& text)
{
    std::string body(1, '\0'); // encoding byte: Latin-1
    body += text;
    std::string f(id, 4);
    PutBe(f, static_cast<std::uint32_t>(body.size()), 4);
    f += std::string(2, '\0'); // flags
    return f + body;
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
    std::string file = "ID3";
    file += '\x03';
    file += '\0';
    file += '\0';
    const auto size = static_cast<std::uint32_t>(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        file += static_cast<char>((size >> shift) & 0x7F); // syncsafe size
    file += frames;
    // Four frames of MPEG-1 Layer III at 128 kbit/s, 44.1 kHz: 417 bytes.
    std::string frame(417, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    frame[3] = static_cast<char>(0xC4);
    for (int k = 0; k < 4; ++k)
        file += frame;
    return file;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int RunCli(const std::string& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string cli = SORVANE_CLI;
    std::vector<std::string> args{cli, "toss", "--lonely", "artist", folder};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CountFileNodes(QTreeWidgetItem* item)
{
    int n = item->data(0, Qt::UserRole + 1).toInt() == pages::CTossPage::kImageMp3 ? 1 : 0;
    for (int i = 0; i < item->childCount(); ++i)
        n += CountFileNodes(item->child(i));
    return n;
}

struct Best {
    double probe = 1e30, plan = 1e30, cli = 1e30, page = 1e30;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {1000, 10000};

    QTemporaryDir settings; // the page must not touch the user's profile store
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::printf("%8s %6s  %11s %11s %11s %11s  %10s %9s %10s\n", "files", "dirs", "ProbeTrack",
                "plan", "sorvane-cli", "page", "plan/probe", "cli/probe", "page/probe");
    std::printf("%8s %6s  %11s %11s %11s %11s\n", "", "", "us/file", "us/file", "us/file",
                "us/file");
    for (int count : counts) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/track%05d.mp3", i);
            paths.push_back(folder + name);
            std::ofstream(paths.back(), std::ios::binary) << TaggedFile(i, count);
        }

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
            const double probe = Seconds([&] {
                for (const auto& path : paths) {
                    tags::MpegHeader header;
                    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
                    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
                    tags::ProbeTrack(path, header, v1, v2, text::CodePage::Windows1252);
                }
            });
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
            const int drawn = CountFileNodes(page.m_tree.Tree()->invisibleRootItem());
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
