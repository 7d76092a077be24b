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
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "tags/id3v1.h"
#include "tags/probe.h"
#include "tags/tag_update.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr text::CodePage kPage = text::CodePage::Windows1252;

void PutBe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Frame23(const char* id, const std::string& body)
{
    std::string f(id, 4);
    PutBe(f, static_cast<std::uint32_t>(body.size()), 4);
    f += std::string(2, '\0');
    return f + body;
}

std::string Text(const std::string& s)
{
    return std::string(1, '\0') + s;
}

std::string Id3v23Tag()
{
    std::string frames;
    frames += Frame23("TIT2", Text("Sixteen Tons of Beton"));
    frames += Frame23("TPE1", Text("Renee Fleming & the Orchestra"));
    frames += Frame23("TALB", Text("Cafe Songs, Volume Two"));
    frames += Frame23("TRCK", Text("7/14"));
    frames += Frame23("TYER", Text("2004"));
    frames += Frame23("TCON", Text("(17)"));
    frames += Frame23("TCOM", Text("Merle Travis"));
    frames += Frame23("TENC", Text("LAME 3.100"));
    frames += Frame23("TCOP", Text("2004 Example Records"));
    frames += Frame23("TPE2", Text("Various Artists"));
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
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    const auto size = static_cast<std::uint32_t>(frames.size());
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + frames;
}

std::string Id3v1Tag()
{
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, 21, "Sixteen Tons of Beton");
    tag[127] = 17;
    return tag;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// About 496 KB of audio: 31 seconds at 128 kbit/s.
std::string Audio(const fs::path& dir, std::string& kind)
{
    const fs::path wav = dir / "tone.wav";
    const fs::path mp3 = dir / "tone.mp3";
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(31 * rate);
    std::string w = "RIFF";
    PutLe(w, 36 + frames * 4, 4);
    w += "WAVEfmt ";
    PutLe(w, 16, 4);
    PutLe(w, 1, 2);
    PutLe(w, 2, 2);
    PutLe(w, rate, 4);
    PutLe(w, rate * 4, 4);
    PutLe(w, 4, 2);
    PutLe(w, 16, 2);
    w += "data";
    PutLe(w, frames * 4, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto s =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
        PutLe(w, static_cast<std::uint16_t>(s), 2);
        PutLe(w, static_cast<std::uint16_t>(s), 2);
    }
    WriteAll(wav, w);
    const std::string cmd = "lame --quiet --noreplaygain -b 128 '" + wav.string() + "' '" +
                            mp3.string() + "' >/dev/null 2>&1";
    fs::path result;
    if (std::system(cmd.c_str()) == 0 && fs::exists(mp3) && fs::file_size(mp3) > 100000) {
        kind = "lame";
        std::string audio = ReadAll(mp3);
        fs::remove(wav);
        fs::remove(mp3);
        return audio;
    }
    fs::remove(wav);
    kind = "silent frames";
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x64';
    std::string audio;
    for (int i = 0; i < 1188; ++i)
        audio += frame;
    return audio;
}

int Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Phase {
    const char* name;
    std::function<bool(std::size_t i)> run; // one file; false on failure
    std::function<void()> after;            // untimed clean-up after a round
    double best = 1e300;
    std::vector<double> rounds{};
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
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvane-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;

    std::string audioKind;
    const std::string head = Id3v23Tag();
    const std::string original = head + Audio(dir, audioKind) + Id3v1Tag();
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track%05d.mp3", i);
        paths.push_back((dir / name).string());
        WriteAll(paths.back(), original);
    }
    auto restore = [&] {
        for (const auto& p : paths)
            WriteAll(p, original);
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
                          t.TIT2 = round % 2 ? "Sixteen Tons of Beton" : "Sixteen Tons of Concrete";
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
    phases.push_back(
        {"cp + sync",
         [&](std::size_t i) {
             return Run({"cp", paths[i], copies[i]}) == 0 && Run({"sync", copies[i]}) == 0;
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
            auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (!phase.run(i)) {
                    std::fprintf(stderr, "update_bench: %s failed on %s\n", phase.name,
                                 paths[i].c_str());
                    return 1;
                }
            }
            auto end = std::chrono::steady_clock::now();
            double perFile = std::chrono::duration<double, std::micro>(end - start).count() / count;
            phase.rounds.push_back(perFile);
            phase.best = std::min(phase.best, perFile);
            if (phase.after)
                phase.after();
        }
    }
    for (auto& p : phases) {
        std::vector<double> sorted = p.rounds;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-28s %9.1f us/file best, %9.1f median\n", p.name, p.best,
                    sorted[sorted.size() / 2]);
    }
    const double floor = phases[0].best;
    const double inPlace = phases[1].best;
    const double rewrite = phases[2].best;
    const double cp = phases[3].best;
    const double copy = phases[4].best;
    std::printf("in place / (probe + region + fdatasync): %.2f (target 3)\n", inPlace / floor);
    std::printf("rewrite / (cp + sync):                   %.2f (target 1.5)\n", rewrite / cp);
    std::printf("rewrite / (copy + fsync in process):     %.2f\n", rewrite / copy);
    fs::remove_all(dir);
    return 0;
}
