// How fast "Process" on the Change Tags page changes a folder of MP3 files
// whose tags have room for the change, against a probe pass over the same
// files in the same run:
//
// - "probe pass": ProbeTrack over every file, paths known beforehand (the
//   baseline of the target);
// - "Process": ChangeFolderTags with the Artist row changed (its text
//   alternates from round to round), the folder listed, each file probed
//   and its tags written in place, as the page does;
// - "Process, dry run": the same, deciding and checking, writing nothing;
// - "Process, one by one": the same on one thread, each file's flush
//   waited for before the next file is read;
// - "TagLib, no flush": TagLib::MPEG::File, setArtist, save as version 2.3,
//   nothing flushed (the baseline of the overlapped writes' targets);
// - "probe + region + fdatasync": ProbeTrack, then the file opened, its tag
//   region (the same bytes) written in one pwrite, fdatasync, close: the
//   least any safe in-place update does, for comparison.
//
//   changetags_bench [COUNT [ROUNDS [FOLDER [PHASE [THREADS]]]]]
//
// (defaults: 2000 files, 5 rounds, $TMPDIR, all phases, the program's own
// number of threads). PHASE ("probe", "process", "serial", "dry", "taglib"
// or "region", "all" for every one) times that phase alone, for running
// under a profiler.
//
// FOLDER is where the temporary folder of files is made: the file system
// decides what a sync costs (nothing on tmpfs, a disk flush on ext4), and
// every in-place write is synced. Each file is a version 2.3 tag of ten
// text frames, a comment, a 30 KB picture and 4 KB of padding, 100 KB of
// silent MPEG frames and an ID3v1 tag. Between timed phases the file system
// is synced, untimed. Each phase's best round is reported.

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "bench/bench_support.h"
#include "pages/changetags/changetags_logic.h"
#include "tags/probe.h"

namespace fs = std::filesystem;

namespace {

constexpr text::CodePage kPage = text::CodePage::Windows1252;

using bench::Frame23;
using bench::Latin1Text;

std::string Tag()
{
    std::string frames;
    frames += Frame23("TIT2", Latin1Text("Sixteen Tons"));
    frames += Frame23("TPE1", Latin1Text("Merle Travis and His Orchestra"));
    frames += Frame23("TALB", Latin1Text("Folk Songs of the Hills"));
    frames += Frame23("TRCK", Latin1Text("7/14"));
    frames += Frame23("TYER", Latin1Text("1947"));
    frames += Frame23("TCON", Latin1Text("(2)"));
    frames += Frame23("TCOM", Latin1Text("Merle Travis"));
    frames += Frame23("TENC", Latin1Text("LAME 3.100"));
    frames += Frame23("TCOP", Latin1Text("1947 Capitol Records"));
    frames += Frame23("TPE2", Latin1Text("Various Artists"));
    frames += Frame23("COMM", std::string("\0eng", 4) + "Comment" + '\0' + "Recorded live");
    std::string apic = std::string(1, '\0') + "image/jpeg" + '\0' + '\x03' + "Cover" + '\0';
    apic += "\xFF\xD8\xFF\xE0";
    std::uint32_t x = 12345;
    while (apic.size() < 30 * 1024) {
        x = x * 1103515245u + 12345u;
        apic += static_cast<char>((x >> 16) & 0x7F);
    }
    frames += Frame23("APIC", apic);
    frames += std::string(4096, '\0'); // padding: room for the change
    return bench::Id3v23Tag(frames);
}

std::string Id3v1()
{
    return bench::Id3v1Block({"Sixteen Tons", "Merle Travis and His Orchestr",
                              "Folk Songs of the Hills", "1947", "", 7, 2});
}

std::string FileSystemName(const std::string& path)
{
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794C7630:
        return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(st.f_type));
        return hex;
    }
    }
}

struct Phase {
    const char* name;
    std::function<bool(int round)> run; // false: something failed
    bench::Timings times{};
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string base = argc > 3 ? argv[3] : bench::TempBase();
    std::string only = argc > 4 ? argv[4] : "";
    if (only == "all")
        only.clear();
    const unsigned threads = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 0;
    if (count <= 0 || roundCount <= 0 ||
        (!only.empty() && only != "probe" && only != "process" && only != "serial" &&
         only != "dry" && only != "taglib" && only != "region")) {
        std::fprintf(stderr, "usage: changetags_bench [COUNT [ROUNDS [FOLDER "
                             "[all|probe|process|serial|dry|taglib|region [THREADS]]]]]\n");
        return 2;
    }
    const auto made = bench::MakeTempFolder(base);
    if (!made)
        return 1;
    const fs::path dir = *made;

    const std::string tag = Tag();
    // 100 KB of silent MPEG frames.
    const std::string file = tag + bench::SilentFrames(240, 0x64) + Id3v1();
    const auto written = bench::WriteTracks(dir, count, [&](int) { return file; });
    if (!written) {
        fs::remove_all(dir);
        return 1;
    }
    const std::vector<std::string>& paths = *written;
    ::sync();

    std::uint64_t sink = 0;
    // Every writing pass sets an artist the files do not hold yet: a file
    // whose tags are already as asked is left untouched, which would time
    // nothing.
    int generation = 0;
    auto nextArtist = [&generation] {
        char name[32];
        std::snprintf(name, sizeof name, "Artist %06d", ++generation);
        return std::string(name);
    };
    auto probePass = [&](int) {
        sink += bench::ProbeAll(paths, kPage);
        return true;
    };
    auto process = [&](pages::ChangeMode mode, unsigned threadCount) {
        return [&, mode, threadCount](int) {
            pages::ChangeTagsOptions options;
            options.tagCodePage = kPage;
            options.mode = mode;
            options.threads = threadCount;
            options.Field(pages::ChangeField::Artist) = {true, false, nextArtist()};
            const auto report = pages::ChangeFolderTags(dir.string(), options);
            const std::size_t done = report.Count(pages::ChangeResult::Written);
            if (done != paths.size()) {
                std::fprintf(stderr, "%s\n", pages::ChangeSummaryText(report).c_str());
                for (const auto& f : report.files)
                    if (f.result != pages::ChangeResult::Written) {
                        std::fprintf(stderr, "%s: %s\n", f.path.c_str(), f.reason.c_str());
                        break;
                    }
                return false;
            }
            sink += done;
            return true;
        };
    };
    auto regionAndSync = [&](int) {
        std::vector<char> region(tag.size());
        for (const auto& p : paths) {
            tags::MpegHeader header;
            auto v1 = tags::NewId3v1Tag();
            auto v2 = tags::NewId3v2Tag();
            sink += static_cast<std::uint64_t>(tags::ProbeTrack(p, header, v1, v2, kPage));
            const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return false;
            const auto size = static_cast<ssize_t>(region.size());
            const bool ok = ::pread(fd, region.data(), region.size(), 0) == size &&
                            ::pwrite(fd, region.data(), region.size(), 0) == size &&
                            ::fdatasync(fd) == 0;
            ::close(fd);
            if (!ok)
                return false;
        }
        return true;
    };

    auto taglib = [&](int) {
        const std::string artist = nextArtist();
        for (const auto& p : paths) {
            TagLib::MPEG::File f(p.c_str(), false);
            if (!f.isValid() || !f.ID3v2Tag())
                return false;
            f.ID3v2Tag()->setArtist(artist);
            if (!f.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers,
                        TagLib::ID3v2::v3))
                return false;
        }
        return true;
    };

    std::vector<Phase> phases;
    if (only.empty() || only == "probe")
        phases.push_back({"probe pass", probePass});
    if (only.empty() || only == "process")
        phases.push_back({"Process", process(pages::ChangeMode::Write, threads)});
    if (only.empty() || only == "serial")
        phases.push_back({"Process, one by one", process(pages::ChangeMode::Write, 1)});
    if (only.empty() || only == "dry")
        phases.push_back({"Process, dry run", process(pages::ChangeMode::DryRun, threads)});
    if (only.empty() || only == "taglib")
        phases.push_back({"TagLib, no flush", taglib});
    if (only.empty() || only == "region")
        phases.push_back({"probe + region + fdatasync", regionAndSync});

    // A first pass of each warms the page cache and the allocator.
    for (auto& phase : phases) {
        if (!phase.run(-1)) {
            std::fprintf(stderr, "%s failed\n", phase.name);
            fs::remove_all(dir);
            return 1;
        }
    }
    for (int round = 0; round < roundCount; ++round) {
        for (auto& phase : phases) {
            ::sync();
            bool ok = true;
            const double took = bench::Seconds([&] { ok = phase.run(round); });
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", phase.name);
                fs::remove_all(dir);
                return 1;
            }
            phase.times.Add(took * 1e6 / count);
        }
    }
    const std::string fsName = FileSystemName(dir.string());
    fs::remove_all(dir);

    std::printf("changetags_bench: %d files of %zu bytes (ID3v2.3 tag of %zu bytes with 4 KB of "
                "padding, ID3v1) on %s, %d rounds\n",
                count, file.size(), tag.size(), fsName.c_str(), roundCount);
    for (const auto& p : phases)
        bench::PrintBestAndMedian(p.name, 27, 9, 2, p.times);
    if (phases.size() < 6)
        return 0;
    const double probe = phases[0].times.best;
    const double tl = phases[4].times.best;
    std::printf("  Process / TagLib, no flush:               %.2f (target: at most 1.5 on ext4, "
                "0.8 on tmpfs)\n",
                phases[1].times.best / tl);
    std::printf("  Process, one by one / TagLib, no flush:   %.2f\n", phases[2].times.best / tl);
    std::printf("  Process, dry run / probe pass:            %.2f (target at most 2)\n",
                phases[3].times.best / probe);
    std::printf("  Process / probe pass:                     %.2f\n", phases[1].times.best / probe);
    std::printf("  Process / (probe + region + fdatasync):   %.2f\n",
                phases[1].times.best / phases[5].times.best);
    std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
