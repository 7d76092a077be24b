// Reading a folder that is not in the page cache: the common case on a
// desktop, a collection not read since boot. The page cache is dropped
// before every timed pass (as root: echo 3 > /proc/sys/vm/drop_caches);
// without root the benchmark says so and stops.
//
// Over COUNT files of about 60 KB in folders of 100 (a version 2.3 tag of
// eight text frames, a comment and a 20 KB picture, silent MPEG frames, an
// ID3v1 tag), round by round in turn:
//
// - serial floor: open, read the first 64 KiB, read the last 128 bytes,
//   close, one file after another, paths known beforehand;
// - parallel floor: the same reads with 16 files in flight (16 threads);
// - Sorvane: the Rename Files preview (BuildRenameRows: the folders listed,
//   every file probed with several reads in flight, the rows in scan order,
//   the names built);
// - ProbeTrack, one by one: the probe alone, serially, paths known;
// - TagLib: TagLib::MPEG::File (audio properties off) and its main fields,
//   one file after another.
//
//   cold_probe_bench [COUNT [ROUNDS [FOLDER]]]     (10000 files, 3 rounds, $TMPDIR)
//
// Targets: Sorvane at most 1.3 times the parallel floor, and at least 3
// times faster than the TagLib reader.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include "bench/bench_support.h"
#include "pages/rename/rename_logic.h"
#include "tags/probe.h"

namespace fs = std::filesystem;

namespace {

constexpr text::CodePage kPage = text::CodePage::Windows1252;

std::string Tag(int i)
{
    using bench::Frame23;
    using bench::Latin1Text;
    std::string frames;
    frames += Frame23("TIT2", Latin1Text("Song number " + std::to_string(i)));
    frames += Frame23("TPE1", Latin1Text("Artist " + std::to_string(i / 100)));
    frames += Frame23("TALB", Latin1Text("Album " + std::to_string(i / 10)));
    frames += Frame23("TRCK", Latin1Text(std::to_string(i % 10 + 1)));
    frames += Frame23("TYER", Latin1Text("1999"));
    frames += Frame23("TCON", Latin1Text("(17)"));
    frames += Frame23("TENC", Latin1Text("LAME 3.100"));
    frames += Frame23("TCOM", Latin1Text("Someone"));
    frames += Frame23("COMM", std::string("\0eng", 4) + "Comment" + '\0' + "A comment");
    std::string apic = std::string(1, '\0') + "image/jpeg" + '\0' + '\x03' + "Cover" + '\0';
    apic += "\xFF\xD8\xFF\xE0";
    std::uint32_t x = 777u + static_cast<std::uint32_t>(i);
    while (apic.size() < 20 * 1024) {
        x = x * 1103515245u + 12345u;
        apic += static_cast<char>((x >> 16) & 0x7F);
    }
    frames += Frame23("APIC", apic);
    frames += std::string(1024, '\0');
    return bench::Id3v23Tag(frames);
}

bool DropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop)
        return false;
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// The least a tag reader does: the head (the ID3v2 tag and the first audio
// frame) and the tail (the ID3v1 tag).
std::uint64_t FloorRead(const std::string& path)
{
    static thread_local std::vector<char> buffer(64 * 1024);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t sum = 0;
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
    return sum + 1;
}

std::uint64_t InParallel(const std::vector<std::string>& paths, unsigned threads,
                         const std::function<std::uint64_t(const std::string&)>& read)
{
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> sum{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::uint64_t local = 0;
            for (std::size_t i; (i = next++) < paths.size();)
                local += read(paths[i]);
            sum += local;
        });
    for (auto& t : pool)
        t.join();
    return sum;
}

struct Phase {
    const char* name;
    std::function<std::uint64_t()> run;
    bench::Timings times{};
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string base = argc > 3 ? argv[3] : bench::TempBase();
    if (count <= 0 || roundCount <= 0) {
        std::fprintf(stderr, "usage: cold_probe_bench [COUNT [ROUNDS [FOLDER]]]\n");
        return 2;
    }
    if (::geteuid() != 0 || !DropCaches()) {
        std::printf("cold_probe_bench: skipped: dropping the page cache needs root "
                    "(echo 3 > /proc/sys/vm/drop_caches)\n");
        return 0;
    }
    const auto made = bench::MakeTempFolder(base);
    if (!made)
        return 1;
    const fs::path dir = *made;

    const std::string audio = bench::SilentFrames(90, 0x64); // about 37 KB
    std::vector<std::string> paths;
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = dir / ("folder" + std::to_string(i / 100));
        if (i % 100 == 0)
            fs::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "track%05d.mp3", i);
        const std::string file =
            Tag(i) + audio +
            bench::Id3v1Block({"Song", "Artist", "Album", "1999", "", i % 10 + 1, 17});
        bytes = file.size();
        paths.push_back((folder / name).string());
        bench::WriteAll(paths.back(), file);
    }

    std::vector<Phase> phases;
    phases.push_back({"serial floor", [&] {
                          std::uint64_t sum = 0;
                          for (const auto& p : paths)
                              sum += FloorRead(p);
                          return sum;
                      }});
    phases.push_back({"parallel floor (16 in flight)",
                      [&] { return InParallel(paths, 16, FloorRead); }});
    phases.push_back({"Sorvane (Rename preview)", [&] {
                          pages::RenameOptions options;
                          options.folder = dir.string();
                          options.recurse = pages::Recurse::Yes;
                          options.tagCodePage = kPage;
                          const auto preview = pages::BuildRenameRows(options);
                          return static_cast<std::uint64_t>(preview.rows.size());
                      }});
    phases.push_back({"ProbeTrack, one by one", [&] { return bench::ProbeAll(paths, kPage); }});
    phases.push_back({"TagLib, one by one", [&] {
                          std::uint64_t sum = 0;
                          for (const auto& p : paths) {
                              TagLib::MPEG::File f(p.c_str(), false);
                              if (TagLib::Tag* t = f.tag())
                                  sum += t->artist().size() + t->title().size() +
                                         t->album().size() + t->year() + t->track();
                          }
                          return sum;
                      }});

    std::uint64_t sink = 0;
    for (int round = 0; round < roundCount; ++round) {
        for (auto& phase : phases) {
            if (!DropCaches()) {
                std::fprintf(stderr, "cannot drop the page cache\n");
                fs::remove_all(dir);
                return 1;
            }
            const double took = bench::Seconds([&] { sink += phase.run(); });
            phase.times.Add(took * 1e6 / count);
        }
    }
    fs::remove_all(dir);

    std::printf("cold_probe_bench: %d files of %zu bytes in folders of 100, cache dropped before "
                "each pass, %d rounds\n",
                count, bytes, roundCount);
    for (const auto& p : phases)
        bench::PrintBestAndMedian(p.name, 30, 9, 2, p.times);
    const double ours = phases[2].times.Median();
    std::printf("  medians: Sorvane / parallel floor: %.2f (target at most 1.3)\n",
                ours / phases[1].times.Median());
    std::printf("           TagLib / Sorvane:         %.2f (target at least 3)\n",
                phases[4].times.Median() / ours);
    std::printf("           serial floor / parallel floor: %.2f\n",
                phases[0].times.Median() / phases[1].times.Median());
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
