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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "pages/rename/rename_page.h"
#include "tags/probe.h"

extern char** environ;

namespace fs = std::filesystem;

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

std::string TaggedFile(int i)
{
    const std::string n = std::to_string(i);
    std::string frames = Frame23("TPE1", "Artist " + std::to_string(i % 37)) +
                         Frame23("TALB", "Album " + std::to_string(i % 101)) +
                         Frame23("TIT2", "Title number " + n) +
                         Frame23("TRCK", std::to_string(i % 20 + 1) + "/20") +
                         Frame23("TYER", "1999") + Frame23("TCON", "(17)");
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
    std::string command = "rename";
    std::vector<char*> argv{cli.data(), command.data(), const_cast<char*>(folder.c_str()), nullptr};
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

struct Best {
    double probe = 1e30, cli = 1e30, page = 1e30;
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

    std::printf("%8s  %12s  %12s  %12s  %9s  %9s\n", "files", "ProbeTrack", "sorvane-cli", "page",
                "cli/probe", "page/cli");
    std::printf("%8s  %12s  %12s  %12s\n", "", "us/file", "us/file", "us/file");
    for (int count : counts) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/track%05d.mp3", i);
            paths.push_back(folder + name);
            std::ofstream(paths.back(), std::ios::binary) << TaggedFile(i);
        }

        app::CMainDlg sheet;
        sheet.show();
        QApplication::processEvents();
        pages::CRenameFilesDlg& page = sheet.RenamePage();
        page.GetDlgItemAs<QComboBox>(pages::CRenameFilesDlg::IDC_PATH)
            ->lineEdit()
            ->setText(QString::fromStdString(folder));

        Best best;
        for (int round = 0; round <= rounds; ++round) { // round 0 warms the cache
            const double probe = Seconds([&] {
                for (const auto& path : paths) {
                    tags::MpegHeader header;
                    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
                    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
                    tags::ProbeTrack(path, header, v1, v2, text::CodePage::Windows1252);
                }
            });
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
