// sorvane-cli over many files, run as a program: time per file against the
// least a tag reader does over the same files, and the peak memory of each
// command.
//
// COUNT files in folders of 100 (a version 2.3 tag of seven text frames, a
// comment, a 30 KB picture unless "small" is given, 1 KB of padding, eight
// silent MPEG frames, an ID3v1 tag), warm cache, round by round in turn:
//
// - read floor: open, read the first 64 KiB, read the last 128 bytes, close,
//   one file after another, in this process, paths known;
// - probe: `sorvane-cli probe FILE...` (text), output to /dev/null;
// - probe --json: the same with --json;
// - rename --json, toss --json, tags --dry-run --json: the previews over
//   the folder (--recurse), output to /dev/null;
// - the same three in text.
//
// Peak memory is each program's largest resident set (wait4's ru_maxrss),
// the program started from a small launcher process (bench::StartLauncher)
// so that the bench's own 100,000 paths do not count in.
//
//   cli_bench [COUNT [ROUNDS [FOLDER [small]]]]     (10000 files, 5 rounds, $TMPDIR)
//
// Targets: probe --json at most 2 times the read floor; every command at
// most 40 MB at 100,000 files (cli_bench 100000 1 /tmp small).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Tag(int i, bool picture)
{
    using bench::Frame23;
    using bench::Latin1Text;
    std::string frames;
    frames += Frame23("TIT2", Latin1Text("Song number " + std::to_string(i)));
    frames += Frame23("TPE1", Latin1Text("Artist " + std::to_string(i / 200)));
    frames += Frame23("TALB", Latin1Text("Album " + std::to_string(i / 20)));
    frames += Frame23("TRCK", Latin1Text(std::to_string(i % 20 + 1)));
    frames += Frame23("TYER", Latin1Text("1999"));
    frames += Frame23("TCON", Latin1Text("(17)"));
    frames += Frame23("TENC", Latin1Text("LAME 3.100"));
    frames += Frame23("COMM", std::string("\0eng", 4) + "Comment" + '\0' + "A comment");
    if (picture) {
        std::string apic = std::string(1, '\0') + "image/jpeg" + '\0' + '\x03' + "Cover" + '\0';
        apic += "\xFF\xD8\xFF\xE0";
        std::uint32_t x = 99u + static_cast<std::uint32_t>(i);
        while (apic.size() < 30 * 1024) {
            x = x * 1103515245u + 12345u;
            apic += static_cast<char>((x >> 16) & 0x7F);
        }
        frames += Frame23("APIC", apic);
    }
    frames += std::string(1024, '\0');
    return bench::Id3v23Tag(frames);
}

std::uint64_t FloorRead(const std::string& path)
{
    static std::vector<char> buffer(64 * 1024);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t sum = 1;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0)
        sum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(got) - 1]);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= 128) {
        char tail[128];
        if (::pread(fd, tail, sizeof tail, st.st_size - 128) == 128)
            sum += static_cast<unsigned char>(tail[0]);
    }
    ::close(fd);
    return sum;
}

struct Phase {
    std::string name;
    std::vector<std::string> argv; // empty: the read floor
    bench::Timings times{};
    long maxRssKb = 0;
};

} // namespace

int main(int argc, char** argv)
{
#ifndef SORVANE_CLI
    std::fprintf(stderr, "cli_bench: built without sorvane-cli\n");
    return 1;
#else
    // Before anything big is held: the programs' peaks are their own.
    bench::StartLauncher();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string base = argc > 3 ? argv[3] : bench::TempBase();
    const bool picture = !(argc > 4 && std::string(argv[4]) == "small");
    if (count <= 0 || roundCount <= 0) {
        std::fprintf(stderr, "usage: cli_bench [COUNT [ROUNDS [FOLDER [small]]]]\n");
        return 2;
    }
    const auto made = bench::MakeTempFolder(base);
    if (!made)
        return 1;
    const fs::path dir = *made;
    const std::string audio = bench::SilentFrames(8, 0x64);
    std::vector<std::string> paths;
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = dir / ("folder" + std::to_string(i / 100));
        if (i % 100 == 0)
            fs::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "track%06d.mp3", i);
        const std::string file = Tag(i, picture) + audio +
                                 bench::Id3v1Block({"Song", "Artist", "Album", "1999", "", 1, 17});
        bytes = file.size();
        paths.push_back((folder / name).string());
        bench::WriteAll(paths.back(), file);
    }

    const std::string cli = SORVANE_CLI;
    std::vector<std::string> probe{cli, "probe"};
    probe.insert(probe.end(), paths.begin(), paths.end());
    std::vector<std::string> probeJson{cli, "probe", "--json"};
    probeJson.insert(probeJson.end(), paths.begin(), paths.end());
    const std::string folder = dir.string();
    // Every command's list of arguments fits the system's limit only up to
    // some tens of thousands of paths; beyond, probe is left out.
    const bool probeFits = count <= 20000;
    std::vector<Phase> phases;
    phases.push_back({"read floor", {}});
    if (probeFits) {
        phases.push_back({"probe", probe});
        phases.push_back({"probe --json", probeJson});
    }
    phases.push_back({"rename", {cli, "rename", "--recurse", folder}});
    phases.push_back({"rename --json", {cli, "rename", "--recurse", "--json", folder}});
    phases.push_back({"toss", {cli, "toss", "--recurse", folder}});
    phases.push_back({"toss --json", {cli, "toss", "--recurse", "--json", folder}});
    phases.push_back(
        {"tags --dry-run", {cli, "tags", "--recurse", "--dry-run", "--artist", "X", folder}});
    phases.push_back({"tags --dry-run --json",
                      {cli, "tags", "--recurse", "--dry-run", "--json", "--artist", "X", folder}});

    std::uint64_t sink = 0;
    for (int round = -1; round < roundCount; ++round) { // round -1 warms the cache
        for (auto& phase : phases) {
            int status = 0;
            long rss = 0;
            const double took = bench::Seconds([&] {
                if (phase.argv.empty()) {
                    for (const auto& p : paths)
                        sink += FloorRead(p);
                } else {
                    status = bench::RunProgram(phase.argv, bench::Output::Discard, &rss);
                }
            });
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

    std::printf("cli_bench: %d files of %zu bytes in folders of 100, %d rounds, warm cache\n", count,
                bytes, roundCount);
    for (const auto& p : phases) {
        bench::PrintBestAndMedian(p.name.c_str(), 24, 9, 2, p.times);
        if (!p.argv.empty())
            std::printf("  %-24s %9.1f MB peak\n", "", p.maxRssKb / 1024.0);
    }
    if (probeFits)
        std::printf("  probe --json / read floor: %.2f best, %.2f median (target at most 2)\n",
                    phases[2].times.best / phases[0].times.best,
                    phases[2].times.Median() / phases[0].times.Median());
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
#endif
}
