// What carrying out a Rename or a Toss costs over its preview, run as
// sorvane-cli over the same fresh folder, and each run's peak memory.
//
// COUNT files of about 2 KB (a version 2.3 tag of six text frames and a
// comment, 1 KB of padding, four silent MPEG frames, an ID3v1.1 tag) in
// "Artist NNN/Album NNNN/" folders of 20 files, ten albums an artist, the
// layout of bench/tools/make_collection.py. Round by round, each phase gets
// a folder written afresh (untimed, and synced), then runs as a program with
// its output to /dev/null:
//
// - rename --recurse --json FOLDER, and the same with --apply (the template
//   "%1 - %3.mp3": every file gets a new name);
// - toss --recurse --json FOLDER, and the same with --apply (the template
//   "%1\%2" puts the files into "Artist N/Album N/" folders, so every file
//   moves and its old folders are emptied and removed).
//
// Every --apply writes its journal (XDG_STATE_HOME is a folder inside the
// bench's own). Peak memory is each program's largest resident set
// (wait4's ru_maxrss), the program started from a small launcher process
// (bench::StartLauncher) so that the bench's own memory does not count in.
//
//   apply_bench [COUNT [ROUNDS [FOLDER]]]     (10000 files, 5 rounds, $TMPDIR)
//   apply_bench 100000 1 /tmp                 (memory at 100,000 files)
//
// Targets: rename --apply at most 1.3 times its preview, toss --apply at
// most 1.6 times its preview (10,000 files); every run at most 40 MB at
// 100,000 files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string TrackBytes(int i, const std::string& audio)
{
    using bench::Frame23;
    using bench::Latin1Text;
    std::string frames;
    frames += Frame23("TIT2", Latin1Text("Song " + std::to_string(i)));
    frames += Frame23("TPE1", Latin1Text("Artist " + std::to_string(i / 200)));
    frames += Frame23("TALB", Latin1Text("Album " + std::to_string(i / 20)));
    frames += Frame23("TRCK", Latin1Text(std::to_string(i % 20 + 1)));
    frames += Frame23("TYER", Latin1Text("1999"));
    frames += Frame23("TCON", Latin1Text("(17)"));
    frames += Frame23("COMM", std::string("\0eng", 4) + "Comment" + '\0' + "A comment");
    frames += std::string(1024, '\0');
    return bench::Id3v23Tag(frames) + audio +
           bench::Id3v1Block({"Song " + std::to_string(i), "Artist " + std::to_string(i / 200),
                              "Album " + std::to_string(i / 20), "1999", "", i % 20 + 1, 17});
}

// The collection, written afresh under `dir` (removed first).
bool WriteCollection(const fs::path& dir, int count, const std::string& audio)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    for (int i = 0; i < count; ++i) {
        char folder[48];
        std::snprintf(folder, sizeof folder, "Artist %03d/Album %04d", i / 200, i / 20);
        const fs::path d = dir / folder;
        if (i % 20 == 0 && !fs::create_directories(d, ec) && ec) {
            std::fprintf(stderr, "apply_bench: cannot make %s\n", d.c_str());
            return false;
        }
        char name[32];
        std::snprintf(name, sizeof name, "track%06d.mp3", i);
        bench::WriteAll(d / name, TrackBytes(i, audio));
    }
    ::sync();
    return true;
}

struct Phase {
    std::string name;
    std::vector<std::string> argv;
    bench::Timings times{};
    long maxRssKb = 0;
};

} // namespace

int main(int argc, char** argv)
{
#ifndef SORVANE_CLI
    std::fprintf(stderr, "apply_bench: built without sorvane-cli\n");
    return 1;
#else
    // Before anything big is held: the programs' peaks are their own.
    bench::StartLauncher();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string base = argc > 3 ? argv[3] : bench::TempBase();
    if (count <= 0 || roundCount <= 0) {
        std::fprintf(stderr, "usage: apply_bench [COUNT [ROUNDS [FOLDER]]]\n");
        return 2;
    }
    const auto made = bench::MakeTempFolder(base);
    if (!made)
        return 1;
    const fs::path dir = *made;
    const fs::path music = dir / "music";
    const std::string state = (dir / "state").string();
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string audio = bench::SilentFrames(4, 0x64);

    const std::string cli = SORVANE_CLI;
    const std::string folder = music.string();
    std::vector<Phase> phases;
    phases.push_back({"rename --json", {cli, "rename", "--recurse", "--json", folder}});
    phases.push_back(
        {"rename --apply --json", {cli, "rename", "--recurse", "--apply", "--json", folder}});
    phases.push_back({"toss --json", {cli, "toss", "--recurse", "--json", folder}});
    phases.push_back(
        {"toss --apply --json", {cli, "toss", "--recurse", "--apply", "--json", folder}});

    for (int round = -1; round < roundCount; ++round) { // round -1 warms up
        for (auto& phase : phases) {
            if (!WriteCollection(music, count, audio)) {
                fs::remove_all(dir);
                return 1;
            }
            // The preview warms the cache for the run that follows it, as
            // the same command without --apply does for a user.
            long rss = 0;
            int status = 0;
            const double took = bench::Seconds([&] { status = bench::RunProgram(phase.argv, bench::Output::Discard, &rss); });
            if (status != 0) {
                std::fprintf(stderr, "%s failed (%d)\n", phase.name.c_str(), status);
                fs::remove_all(dir);
                return 1;
            }
            if (round >= 0) {
                phase.times.Add(took * 1e6 / count);
                phase.maxRssKb = std::max(phase.maxRssKb, rss);
            }
        }
    }
    fs::remove_all(dir);

    std::printf("apply_bench: %d files of about 2 KB in folders of 20, %d rounds, folder written "
                "afresh before each run\n",
                count, roundCount);
    for (const auto& p : phases) {
        bench::PrintBestAndMedian(p.name.c_str(), 24, 9, 2, p.times);
        std::printf("  %-24s %9.1f MB peak\n", "", p.maxRssKb / 1024.0);
    }
    std::printf("  rename --apply / preview: %.2f best, %.2f median (target at most 1.3)\n",
                phases[1].times.best / phases[0].times.best,
                phases[1].times.Median() / phases[0].times.Median());
    std::printf("  toss --apply / preview: %.2f best, %.2f median (target at most 1.6)\n",
                phases[3].times.best / phases[2].times.best,
                phases[3].times.Median() / phases[2].times.Median());
    return 0;
#endif
}
