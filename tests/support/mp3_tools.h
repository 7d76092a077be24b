#pragma once
// Real MP3 files for interoperability tests: a tone encoded by lame, and the
// tag tools (mutagen through the system Python, eyeD3, id3v2, mid3v2,
// ffmpeg) that tag copies of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// A 16-bit PCM WAV file holding a sine tone of `seconds`.
void WriteSineWav(const std::filesystem::path& path, double seconds, int sampleRate = 44100,
                  int channels = 2);

// Encodes `seconds` of a sine tone with lame (constant 128 kbit/s, no tag)
// into `mp3`, going through a WAV file beside it. Empty on success, else
// what went wrong.
std::string EncodeMp3(const std::string& lame, const std::filesystem::path& mp3, double seconds);

// A short real MP3 named `name` in `dir`: half a second of a tone encoded
// by lame, or SilentMp3() when lame is not installed. Throws when lame fails.
std::filesystem::path ShortMp3(const std::filesystem::path& dir,
                               std::string_view name = "clean.mp3");

void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The interpreter that sees Debian's python3-mutagen (/usr/bin/python3; the
// first python3 on PATH may be another one), or nullopt when it cannot
// import mutagen.
std::optional<std::string> MutagenPython();

// Runs `script` (Python 3 source, UTF-8) from a file in `dir` with `args`
// after it, in UTF-8 mode so that texts do not depend on the locale.
CommandResult RunPythonScript(const std::string& python, const std::filesystem::path& dir,
                              std::string_view script, const std::vector<std::string>& args);

enum class WithId3v1 { No, Yes };

// Replaces the tags of `file` with a fresh mutagen ID3 tag holding `frames`,
// Python expressions over `m` (the module mutagen.id3), one per line, such
// as "m.TPE1(encoding=3, text=['A', 'B'])". Version 3 converts the frames
// as mutagen does for 2.3 (update_to_v23: UTF-8 becomes UTF-16, several
// values are joined with '/', TDRC becomes TYER, TDAT and TIME). With
// WithId3v1::Yes mutagen adds the ID3v1 tag it derives from the frames.
CommandResult MutagenWrite(const std::string& python, const std::filesystem::path& file,
                           int version, std::string_view frames, WithId3v1 v1 = WithId3v1::No);

// `size` bytes that look like compressed data (a picture's body): a fixed
// pseudo-random sequence, after `prefix` (a JPEG's first markers, say, for
// tools that look at the content to find the type).
std::string PseudoRandomBytes(std::size_t size, std::string_view prefix = {});

// `utf8` in another character set by glibc's iconv ("CP1251",
// "ISO-8859-1"), an encoder independent of ours for building fixtures.
// Throws when a character has no place in it.
std::string Iconv(std::string_view utf8, const char* to);

// argv with every "{}" replaced by `file`.
std::vector<std::string> WithFile(std::vector<std::string> argv, const std::string& file);

} // namespace testing_support

#define SORVANE_REQUIRE_MUTAGEN(var)                                                               \
    auto var = ::testing_support::MutagenPython();                                                 \
    if (!var)                                                                                      \
    GTEST_SKIP() << "/usr/bin/python3 cannot import mutagen (scripts/install-deps installs "       \
                    "python3-mutagen)"
