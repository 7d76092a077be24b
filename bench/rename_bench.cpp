// How fast Rename Files previews a folder of tagged MP3 files, against a
// pass of ProbeTrack over the same files in the same run:
//
//   - ProbeTrack: every file of the folder probed, paths known beforehand
//     (the least any preview must do);
//   - sorvane-cli: `sorvane-cli rename FOLDER` run as a program, its output
//     thrown away (listing, probing, the template, cleaning, printing, and
//     the start of a process);
//   - page: "Preview" clicked on the Rename Files page of the real window
//     (offscreen), until the list holds every row.
//
//   rename_bench [COUNT... [--rounds N]]   (defaults: 1000 and 10000 files, 5 rounds)
//
// The three take turns round by round; each one's best round is reported,
// with the ratios sorvane-cli / ProbeTrack and page / sorvane-cli. Every
// COUNT gets its own folder, so a cost that grows faster than the number
// of files shows as a per-file time that grows with COUNT.
//
// Every file: a version 2.3 tag of six text frames, four silent MPEG
// frames, an ID3v1.1 tag (about 1.9 KB).

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "bench/bench_support.h"
#include "pages/rename/rename_page.h"
#include "tags/probe.h"

namespace {

std::string Frame23(const char* id, const std::string& text)
{
    return bench::Frame23(id, bench::Latin1Text(text));
}

std::string TaggedFile(int i)
{
    const std::string n = std::to_string(i);
    std::string frames = Frame23("TPE1", "Artist " + std::to_string(i % 37)) +
                         Frame23("TALB", "Album " + std::to_string(i % 101)) +
                         Frame23("TIT2", "Title number " + n) +
                         Frame23("TRCK", std::to_string(i % 20 + 1) + "/20") +
                         Frame23("TYER", "1999") + Frame23("TCON", "(17)");
    // Four frames of MPEG-1 Layer III at 128 kbit/s, 44.1 kHz: 417 bytes.
    std::string file = bench::Id3v23Tag(frames) + bench::SilentFrames(4, 0xC4);
    std::string v1 = "TAG";
    auto field = [&v1](const std::string& s, std::size_t width) {
        std::string f(width, '\0');
        std::copy_n(s.begin(), std::min(width, s.size()), f.begin());
        v1 += f;
    };
    field("Title number " + n, 30);
    field("Artist", 30);
    field("Album", 30);
    field("1999", 4);
    field("", 28);
    v1 += '\0';
    v1 += static_cast<char>(i % 20 + 1);
    v1 += static_cast<char>(17);
    return file + v1;
}

using bench::Seconds;

int RunCli(const std::string& folder)
{
    return bench::RunProgram({SORVANE_CLI, "rename", folder}, bench::Output::Discard);
}

struct Best {
    double probe = 1e30, cli = 1e30, page = 1e30;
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

    std::printf("%8s  %12s  %12s  %12s  %9s  %9s\n", "files", "ProbeTrack", "sorvane-cli", "page",
                "cli/probe", "page/cli");
    std::printf("%8s  %12s  %12s  %12s\n", "", "us/file", "us/file", "us/file");
    for (int count : args.counts) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const auto written =
            bench::WriteTracks(folder, count, [&](int i) { return TaggedFile(i); });
        if (!written)
            return 1;
        const std::vector<std::string>& paths = *written;

        app::CMainDlg sheet;
        sheet.show();
        QApplication::processEvents();
        pages::CRenameFilesDlg& page = sheet.RenamePage();
        page.GetDlgItemAs<QComboBox>(pages::CRenameFilesDlg::IDC_PATH)
            ->lineEdit()
            ->setText(QString::fromStdString(folder));

        Best best;
        for (int round = 0; round <= rounds; ++round) { // round 0 warms the cache
            const double probe =
                Seconds([&] { bench::ProbeAll(paths, text::CodePage::Windows1252); });
            const double cli = Seconds([&] {
                if (RunCli(folder) != 0) {
                    std::fprintf(stderr, "sorvane-cli rename failed\n");
                    std::exit(1);
                }
            });
            const double pageTime = Seconds([&] { page.OnPreview(); });
            if (page.m_list.GetItemCount() != count) {
                std::fprintf(stderr, "the page listed %d of %d files\n", page.m_list.GetItemCount(),
                             count);
                return 1;
            }
            if (round == 0)
                continue;
            best.probe = std::min(best.probe, probe);
            best.cli = std::min(best.cli, cli);
            best.page = std::min(best.page, pageTime);
        }
        sheet.hide();
        const double us = 1e6 / count;
        std::printf("%8d  %12.2f  %12.2f  %12.2f  %9.2f  %9.2f\n", count, best.probe * us,
                    best.cli * us, best.page * us, best.cli / best.probe, best.page / best.cli);
    }
    return 0;
}
