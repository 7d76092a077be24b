/*
 * Puts together small tagged MP3 files as byte strings, writes them to a folder, times work done
 * over them and runs programs while measuring their peak memory. The byte builders nest: frames
 * are concatenated, Id3v23Tag wraps them, and audio and an ID3v1 block follow. Programs are
 * started either straight from this process or by a forked launcher that takes requests over a
 * socket. StartLauncher has to come before RunProgram for the launcher to be used; g_launcher is
 * the state the two share.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

#include "tags/probe.h"

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

// Shifts the highest wanted byte out first: 417 (0x1A1) in 4 bytes gives 00 00 01 A1. At most 4
// bytes may be asked for, as a 32-bit value cannot be shifted by 32 or more.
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

// Copies exactly four characters of the identifier, so `id` must have at least that many. The size
// counts the body alone, without the 10 header bytes.
std::string Frame23(const char* id, const std::string& body)
{
    std::string f(id, 4);
    PutBe(f, static_cast<std::uint32_t>(body.size()), 4);
    f += std::string(2, '\0'); // flags
    return f + body;
}

std::string Latin1Text(const std::string& s)
{
    return std::string(1, '\0') + s;
}

std::string Id3v23Tag(const std::string& frames)
{
    // The zero bytes are appended one at a time because a string made from a literal ends at its
    // first NUL.
    std::string tag = "ID3\x03";
    tag += '\0'; // revision
    tag += '\0'; // flags
    const auto size = static_cast<std::uint32_t>(frames.size());
    // Seven bits go into each byte, leaving the top bit clear: 1100 is 8 * 128 + 76 and becomes 00
    // 00 08 4C. Four such bytes hold 28 bits, so the frames must stay below 256 MB.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((size >> shift) & 0x7F); // syncsafe size
    return tag + frames;
}

std::string Id3v1Block(const Id3v1Fields& fields)
{
    std::string tag(128, '\0');
    // Replaces as many bytes as it inserts, so the block stays 128 bytes long and a short text
    // keeps its zero padding.
    auto put = [&](std::size_t at, std::size_t width, const std::string& s) {
        tag.replace(at, std::min(width, s.size()), s.substr(0, width));
    };
    put(0, 3, "TAG");
    put(3, 30, fields.title);
    put(33, 30, fields.artist);
    put(63, 30, fields.album);
    put(93, 4, fields.year);
    // With a track the comment ends at offset 125, leaving room for the zero byte and the track
    // number that mark version 1.1.
    put(97, fields.track ? 28 : 30, fields.comment);
    if (fields.track) {
        tag[125] = '\0';
        tag[126] = static_cast<char>(fields.track);
    }
    tag[127] = static_cast<char>(fields.genre);
    return tag;
}

std::string SilentFrames(int count, unsigned char lastHeaderByte)
{
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without the padding byte. The bytes
    // after the header stay zero.
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = static_cast<char>(lastHeaderByte);
    std::string audio;
    audio.reserve(frame.size() * static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        audio += frame;
    return audio;
}

std::string ToneAudio(const fs::path& dir, std::string& kind)
{
    const fs::path wav = dir / "tone.wav";
    const fs::path mp3 = dir / "tone.mp3";
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(31 * rate);
    std::string w = "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: 36 further header bytes, then 4 bytes for
    // each of the 1,367,100 sample frames.
    PutLe(w, 36 + frames * 4, 4);
    w += "WAVEfmt ";
    PutLe(w, 16, 4);   // format chunk size
    PutLe(w, 1, 2);    // PCM
    PutLe(w, 2, 2);    // channels
    PutLe(w, rate, 4); // samples per second
    PutLe(w, rate * 4, 4);
    PutLe(w, 4, 2);  // bytes per sample frame
    PutLe(w, 16, 2); // bits per sample
    w += "data";
    PutLe(w, frames * 4, 4);
    // The same sample is written twice, for left and right.
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto s =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
        PutLe(w, static_cast<std::uint16_t>(s), 2);
        PutLe(w, static_cast<std::uint16_t>(s), 2);
    }
    WriteAll(wav, w);
    const std::string cmd = "lame --quiet --noreplaygain -b 128 '" + wav.string() + "' '" +
                            mp3.string() + "' >/dev/null 2>&1";
    std::string audio;
    // Half a minute at 128 kbit/s is near 496,000 bytes, so a much smaller file is not taken as a
    // good encoding even when the command succeeds.
    if (std::system(cmd.c_str()) == 0 && fs::exists(mp3) && fs::file_size(mp3) > 100000) {
        kind = "lame";
        audio = ReadAll(mp3);
    } else {
        kind = "silent frames";
        // 1188 * 417 is 495,396 bytes, about the size of the encoded tone.
        audio = SilentFrames(1188, 0x64);
    }
    // The error_code overloads keep a missing file from throwing, as when lame made no output.
    std::error_code ignored;
    fs::remove(wav, ignored);
    fs::remove(mp3, ignored);
    return audio;
}

std::string ReadAll(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::optional<fs::path> MakeTempFolder(const std::string& base)
{
    // mkdtemp overwrites the X's in place, so it needs this writable copy, which afterwards holds
    // the real name.
    std::string tmpl = base + "/sorvane-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    return fs::path(tmpl);
}

std::optional<std::vector<std::string>> WriteTracks(const fs::path& dir, int count,
                                                    const std::function<std::string(int)>& bytesOf)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track%05d.mp3", i);
        paths.push_back((dir / name).string());
        const std::string bytes = bytesOf(i);
        std::ofstream out(paths.back(), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
            return std::nullopt;
        }
    }
    return paths;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Timings::Add(double perFile)
{
    rounds.push_back(perFile);
    best = std::min(best, perFile);
}

double Timings::Median() const
{
    // Sorts a copy, so `rounds` keeps the order in which they ran. With an even number the upper
    // middle one is taken: of 1, 2, 3, 4 the median is 3. No rounds give 0.
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
}

void PrintBestAndMedian(const char* name, int nameWidth, int numberWidth, int precision,
                        const Timings& timings)
{
    std::printf("  %-*s %*.*f us/file best, %*.*f median\n", nameWidth, name, numberWidth,
                precision, timings.best, numberWidth, precision, timings.Median());
}

CountArgs ParseCountArgs(int argc, char** argv, std::vector<int> defaultCounts, int defaultRounds)
{
    CountArgs args;
    args.rounds = defaultRounds;
    // "1000 5000 --rounds 3" gives counts 1000 and 5000 and 3 rounds. The default counts step in
    // when no count was given.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            args.rounds = std::atoi(argv[++i]);
        else
            args.counts.push_back(std::atoi(argv[i]));
    }
    if (args.counts.empty())
        args.counts = std::move(defaultCounts);
    return args;
}

std::uint64_t ProbeAll(const std::vector<std::string>& paths, text::CodePage page)
{
    std::uint64_t sum = 0;
    for (const auto& p : paths) {
        // Made anew for each path, so nothing found in one file carries over to the next.
        tags::MpegHeader header;
        tags::Id3v1Tag v1 = tags::NewId3v1Tag();
        tags::Id3v2Tag v2 = tags::NewId3v2Tag();
        sum += static_cast<std::uint64_t>(tags::ProbeTrack(p, header, v1, v2, page));
    }
    return sum;
}

namespace {

int SpawnAndWait(const std::vector<std::string>& argv, Output output, long* maxRssKb)
{
    std::vector<char*> args;
    // The pointers borrow from `argv`, which outlives the call; the cast only fits the spawn
    // interface, which wants a null-terminated array of char*.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection takes place in the child, so this process keeps its own standard output, and
    // the program's error messages stay visible.
    if (output == Output::Discard)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
        return -1;
    }
    int status = 0;
    struct rusage usage {};
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped and
    // its status lost.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (maxRssKb)
        *maxRssKb = std::max(*maxRssKb, usage.ru_maxrss);
    // A program ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Repeats until all bytes are out, since a socket may accept just part of them in one call.
bool WriteWhole(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The end of the stream before `size` bytes have come is a failure; this is how each side notices
// that the other has gone.
bool ReadWhole(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int g_launcher = -1; // this process's end of the launcher's socket

// The launcher: runs each program it is sent, one after another, and
// answers with its status and peak, until the socket closes.
[[noreturn]] void Launch(int fd)
{
    for (;;) {
        std::uint32_t count = 0;
        // A closed socket or a count of 0 is the normal end. _exit skips the exit handlers and
        // stream buffers inherited from the parent.
        if (!ReadWhole(fd, &count, sizeof count) || count == 0)
            ::_exit(0);
        // The request is the count, then each argument's length and bytes, then the discard byte.
        // Integers go in the machine's own layout, as both ends are the same program. RunProgram
        // must write in this very order.
        std::vector<std::string> argv(count);
        for (auto& a : argv) {
            std::uint32_t size = 0;
            if (!ReadWhole(fd, &size, sizeof size))
                ::_exit(1);
            a.resize(size);
            if (!ReadWhole(fd, a.data(), size))
                ::_exit(1);
        }
        char discard = 0;
        if (!ReadWhole(fd, &discard, 1))
            ::_exit(1);
        long rss = 0;
        // A program that cannot start is answered with -1 as its status, and the launcher goes on
        // to the next request.
        const int status = SpawnAndWait(argv, discard ? Output::Discard : Output::Keep, &rss);
        if (!WriteWhole(fd, &status, sizeof status) || !WriteWhole(fd, &rss, sizeof rss))
            ::_exit(1);
    }
}

} // namespace

void StartLauncher()
{
    if (g_launcher >= 0)
        return;
    int sv[2];
    // Close-on-exec keeps the socket out of the programs started later. On failure g_launcher
    // stays -1 and RunProgram starts programs directly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    // Output still buffered at the fork would exist in both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return;
    }
    // The child drops the parent's end; holding it open would keep the launcher from ever seeing
    // the socket close.
    if (pid == 0) {
        ::close(sv[0]);
        Launch(sv[1]);
    }
    ::close(sv[1]);
    g_launcher = sv[0];
}

int RunProgram(const std::vector<std::string>& argv, Output output, long* maxRssKb)
{
    // An empty argv is not sent, since a count of 0 tells the launcher to end.
    if (g_launcher < 0 || argv.empty())
        return SpawnAndWait(argv, output, maxRssKb);
    const auto count = static_cast<std::uint32_t>(argv.size());
    bool sent = WriteWhole(g_launcher, &count, sizeof count);
    for (const auto& a : argv) {
        const auto size = static_cast<std::uint32_t>(a.size());
        // After a failed write `sent` stays false and nothing more is written.
        sent = sent && WriteWhole(g_launcher, &size, sizeof size) &&
               WriteWhole(g_launcher, a.data(), a.size());
    }
    const char discard = output == Output::Discard ? 1 : 0;
    sent = sent && WriteWhole(g_launcher, &discard, 1);
    int status = -1;
    long rss = 0;
    // The answer is read in the order Launch writes it: status, then peak.
    if (!sent || !ReadWhole(g_launcher, &status, sizeof status) ||
        !ReadWhole(g_launcher, &rss, sizeof rss)) {
        std::fprintf(stderr, "the launcher is gone\n");
        return -1;
    }
    if (maxRssKb)
        *maxRssKb = std::max(*maxRssKb, rss);
    return status;
}

} // namespace bench
