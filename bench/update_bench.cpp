// How fast UpdateTrackTags changes the tags of a folder of MP3 files, against
// baselines timed in the same run over the same files:
//
// - "probe + region + fdatasync": ProbeTrack, then the file opened, its tag
//   region (the same bytes) written in one pwrite, fdatasync, close: the
//   least that any safe in-place tag update does;
// - "update in place": UpdateTrackTags with a new title that fits the old
//   tag's room;
// - "update by rewrite": UpdateTrackTags with frames that need more than the
//   room, so that the file is rebuilt through a temporary copy;
// - "cp + sync": each file copied by cp(1), then sync(1) run on the copy;
// - "copy + fsync in process": the same without starting two programs per
//   file (copy_file_range, fsync), for comparison.
//
//   update_bench [COUNT [ROUNDS]]   (defaults: 2000 files, 3 rounds)
//
// Every file is one MP3 of about 0.5 MB: a version 2.3 tag of ten text
// frames, a comment, a 30 KB picture and 4 KB of padding, the audio (lame's
// encoding of a tone when lame is installed, else silent frames), and an
// ID3v1 tag. Between timed phases the file system is synced, so that one
// phase's write-back does not land in the next; the files the rewrite grew
// are put back, untimed. Each phase's best round is reported.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tags/id3v1.h"
#include "tags/probe.h"
#include "tags/tag_update.h"

namespace fs = std::filesystem;

namespace {

constexpr text::CodePage kPage = text::CodePage::Windows1252;

using bench::Frame23;

std::string Tag()
{
    std::string frames;
    frames += Frame23("TIT2", bench::Latin1Text("Sixteen Tons of Beton"));
    frames += Frame23("TPE1", bench::Latin1Text("Renee Fleming & the Orchestra"));
    frames += Frame23("TALB", bench::Latin1Text("Cafe Songs, Volume Two"));
    frames += Frame23("TRCK", bench::Latin1Text("7/14"));
    frames += Frame23("TYER", bench::Latin1Text("2004"));
    frames += Frame23("TCON", bench::Latin1Text("(17)"));
    frames += Frame23("TCOM", bench::Latin1Text("Merle Travis"));
    frames += Frame23("TENC", bench::Latin1Text("LAME 3.100"));
    frames += Frame23("TCOP", bench::Latin1Text("2004 Example Records"));
    frames += Frame23("TPE2", bench::Latin1Text("Various Artists"));
    frames +=
        Frame23("COMM", std::string(1, '\0') + "eng" + std::string(1, '\0') + "Recorded live");
    std::string apic = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + '\x03' +
                       "Cover" + std::string(1, '\0');
    std::uint32_t x = 12345;
    for (int i = 0; i < 30000; ++i) {
        x = x * 1103515245u + 12345u;
        apic += static_cast<char>(x >> 16);
    }
    frames += Frame23("APIC", apic);
    frames += std::string(4096, '\0'); // room, as taggers leave it
    return bench::Id3v23Tag(frames);
}

std::string Id3v1Tag()
{
    return bench::Id3v1Block({"Sixteen Tons of Beton", "", "", "", "", 0, 17});
}

struct Phase {
    const char* name;
    std::function<bool(std::size_t i)> run; // one file; false on failure
    std::function<void()> after;            // untimed clean-up after a round
    bench::Timings times{};
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int roundCount = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count <= 0 || roundCount <= 0) {
        std::fprintf(stderr, "usage: update_bench [COUNT [ROUNDS]]\n");
        return 2;
    }
    const auto made = bench::MakeTempFolder(bench::TempBase());
    if (!made)
        return 1;
    const fs::path dir = *made;

    std::string audioKind;
    const std::string head = Tag();
    const std::string original = head + bench::ToneAudio(dir, audioKind) + Id3v1Tag();
    const auto written = bench::WriteTracks(dir, count, [&](int) { return original; });
    if (!written) {
        fs::remove_all(dir);
        return 1;
    }
    const std::vector<std::string>& paths = *written;
    auto restore = [&] {
        for (const auto& p : paths)
            bench::WriteAll(p, original);
    };

    // The records each update writes: what the file holds, with a new title
    // (which alternates, so that every round really changes the file).
    tags::MpegHeader header;
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    if (!(tags::ProbeTrack(paths[0], header, v1, v2, kPage) & tags::kProbeId3v2)) {
        std::fprintf(stderr, "update_bench: the file does not read back\n");
        return 1;
    }
    tags::Id3v2Tag grown = v2;
    grown.userTexts.push_back({"NOTES", std::string(6000, 'n')}); // more than the room
    int round = 0;
    std::vector<std::string> copies;
    for (const auto& p : paths)
        copies.push_back(p + ".copy");

    std::vector<Phase> phases;
    phases.push_back({"probe + region + fdatasync",
                      [&](std::size_t i) {
                          tags::MpegHeader h;
                          tags::Id3v1Tag a = tags::NewId3v1Tag();
                          tags::Id3v2Tag b = tags::NewId3v2Tag();
                          if (!tags::ProbeTrack(paths[i], h, a, b, kPage))
                              return false;
                          int fd = ::open(paths[i].c_str(), O_RDWR | O_CLOEXEC);
                          if (fd < 0)
                              return false;
                          bool ok = ::pwrite(fd, head.data(), head.size(), 0) ==
                                        static_cast<ssize_t>(head.size()) &&
                                    ::fdatasync(fd) == 0;
                          return ::close(fd) == 0 && ok;
                      },
                      nullptr});
    phases.push_back({"update in place",
                      [&](std::size_t i) {
                          tags::Id3v2Tag t = v2;
                          t.TIT2 = round % 2 ? "Sixteen Tons of Steel" : "Sixteen Tons of Concrete";
                          tags::UpdateResult r = tags::UpdateTrackTags(paths[i], &v1, &t, kPage);
                          return r.outcome == tags::UpdateOutcome::WrittenInPlace;
                      },
                      nullptr});
    phases.push_back({"update by rewrite",
                      [&](std::size_t i) {
                          tags::Id3v2Tag t = grown;
                          tags::UpdateResult r = tags::UpdateTrackTags(paths[i], &v1, &t, kPage);
                          return r.outcome == tags::UpdateOutcome::Rewritten;
                      },
                      restore});
    phases.push_back({"cp + sync",
                      [&](std::size_t i) {
                          return bench::RunProgram({"cp", paths[i], copies[i]},
                                                   bench::Output::Keep) == 0 &&
                                 bench::RunProgram({"sync", copies[i]}, bench::Output::Keep) == 0;
                      },
                      [&] {
                          for (const auto& c : copies)
                              fs::remove(c);
                      }});
    phases.push_back({"copy + fsync in process",
                      [&](std::size_t i) {
                          int in = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
                          int out = ::open(copies[i].c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                          bool ok = in >= 0 && out >= 0;
                          struct stat st {};
                          ok = ok && ::fstat(in, &st) == 0;
                          off_t left = st.st_size;
                          while (ok && left > 0) {
                              ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                                            static_cast<std::size_t>(left), 0);
                              ok = n > 0;
                              left -= n;
                          }
                          ok = ok && ::fsync(out) == 0;
                          if (in >= 0)
                              ::close(in);
                          if (out >= 0)
                              ok = ::close(out) == 0 && ok;
                          return ok;
                      },
                      [&] {
                          for (const auto& c : copies)
                              fs::remove(c);
                      }});

    std::printf("update_bench: %d files of %zu bytes (audio: %s), %d rounds, in %s\n", count,
                original.size(), audioKind.c_str(), roundCount, dir.c_str());
    for (round = 0; round < roundCount; ++round) {
        for (auto& phase : phases) {
            ::sync();
            bool ok = true;
            const double took = bench::Seconds([&] {
                for (std::size_t i = 0; ok && i < paths.size(); ++i) {
                    if (!phase.run(i)) {
                        std::fprintf(stderr, "update_bench: %s failed on %s\n", phase.name,
                                     paths[i].c_str());
                        ok = false;
                    }
                }
            });
            if (!ok)
                return 1;
            phase.times.Add(took * 1e6 / count);
            if (phase.after)
                phase.after();
        }
    }
    for (const auto& p : phases)
        bench::PrintBestAndMedian(p.name, 28, 9, 1, p.times);
    const double floor = phases[0].times.best;
    const double inPlace = phases[1].times.best;
    const double rewrite = phases[2].times.best;
    const double cp = phases[3].times.best;
    const double copy = phases[4].times.best;
    std::printf("in place / (probe + region + fdatasync): %.2f (target 3)\n", inPlace / floor);
    std::printf("rewrite / (cp + sync):                   %.2f (target 1.5)\n", rewrite / cp);
    std::printf("rewrite / (copy + fsync in process):     %.2f\n", rewrite / copy);
    fs::remove_all(dir);
    return 0;
}
