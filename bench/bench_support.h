#pragma once
// What the benchmarks share: building small MP3 files byte by byte, a folder
// of copies to time over, timing rounds and printing their best and median,
// and starting a program.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/codepage.h"

namespace bench {

// ---- Bytes of a file -------------------------------------------------------

void PutBe(std::string& out, std::uint32_t value, int bytes);
void PutLe(std::string& out, std::uint32_t value, int bytes);

// An ID3v2.3 frame: identifier, 32-bit big-endian size, no flags, body.
std::string Frame23(const char* id, const std::string& body);
// A text frame's body in Latin-1 (encoding byte 0).
std::string Latin1Text(const std::string& s);
// A version 2.3 tag without flags around `frames`, its size syncsafe.
std::string Id3v23Tag(const std::string& frames);
// The 128-byte ID3v1 block: texts at their offsets, cut to their field
// widths; a track number other than 0 makes it ID3v1.1.
struct Id3v1Fields {
    std::string title, artist, album, year, comment;
    int track = 0;
    int genre = 255;
};
std::string Id3v1Block(const Id3v1Fields& fields);
// `count` silent frames of MPEG-1 Layer III at 128 kbit/s, 44.1 kHz, 417
// bytes each; `lastHeaderByte` is the channel mode and flags byte.
std::string SilentFrames(int count, unsigned char lastHeaderByte);
// About 496 KB of audio, 31 seconds at 128 kbit/s: lame's encoding of a
// tone when lame is installed, else silent frames. `kind` says which. The
// files it makes on the way in `dir` are removed again.
std::string ToneAudio(const std::filesystem::path& dir, std::string& kind);

std::string ReadAll(const std::filesystem::path& p);
void WriteAll(const std::filesystem::path& p, const std::string& bytes);

// ---- The folder of files ---------------------------------------------------

// $TMPDIR, or /tmp when it is unset or empty.
std::string TempBase();
// A new folder "sorvane-bench-XXXXXX" under `base`; nullopt (after a
// message) when it cannot be made.
std::optional<std::filesystem::path> MakeTempFolder(const std::string& base);
// `count` files "track00000.mp3" and on in `dir`, file i holding
// bytesOf(i); nullopt (after a message naming the file) when one cannot be
// written. The paths in order.
std::optional<std::vector<std::string>> WriteTracks(const std::filesystem::path& dir, int count,
                                                    const std::function<std::string(int)>& bytesOf);

// ---- Timing ----------------------------------------------------------------

// Seconds that `work` takes, by the steady clock.
double Seconds(const std::function<void()>& work);

// The rounds of one timed thing, in microseconds per file.
struct Timings {
    double best = 1e300;
    std::vector<double> rounds{};

    void Add(double perFile);
    double Median() const;
};

// "  NAME  BEST us/file best, MEDIAN median" with the given widths.
void PrintBestAndMedian(const char* name, int nameWidth, int numberWidth, int precision,
                        const Timings& timings);

// Counts and rounds from "COUNT... [--rounds N]".
struct CountArgs {
    std::vector<int> counts;
    int rounds = 0;
};
CountArgs ParseCountArgs(int argc, char** argv, std::vector<int> defaultCounts, int defaultRounds);

// ---- Work ------------------------------------------------------------------

// ProbeTrack over every path; a sum of what it found, so that the work
// cannot be left out.
std::uint64_t ProbeAll(const std::vector<std::string>& paths, text::CodePage page);

enum class Output { Keep, Discard };
// Runs argv[0] (looked up in PATH when it has no slash) and waits for it:
// its exit status, or -1 when it did not start or did not exit. With
// `maxRssKb`, raises it to the program's peak resident set in KB.
// A program started from this process shares its memory until it execs,
// and the kernel counts this process's peak into the program's: a bench
// holding 100,000 paths would floor every figure at its own size. A bench
// that wants the programs' own peaks calls StartLauncher() first thing in
// main (one thread, little memory): a small process forked then starts
// every later program (RunProgram hands it the argv over a socket), so a
// peak is the program's own plus at most that small process's.
int RunProgram(const std::vector<std::string>& argv, Output output, long* maxRssKb = nullptr);
void StartLauncher();

} // namespace bench
