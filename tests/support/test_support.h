#pragma once
// Helpers for tests: a scoped temporary folder, whole-file reads and writes,
// the peer fixture folder, and external tools.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under $TMPDIR, removed with everything in it at the end of
// the scope (permissions are restored first so that a read-only folder made
// by a test goes too).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // path() / name, as a string.
    std::string file(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
std::string ReadFile(const std::filesystem::path& path);
Bytes ToBytes(std::string_view s);

// The peer fixture folder (../shared/peer-data). When it is missing the
// test fails under CI (CI=true) and is skipped elsewhere: use
// SORVANE_REQUIRE_PEER_DATA() at the top of a test.
std::filesystem::path PeerDataDir();
bool PeerDataAvailable();
bool RunningUnderCi();

// Full path of an external program on PATH, or nullopt.
std::optional<std::string> FindTool(std::string_view name);

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};
// Runs argv (no shell), capturing both streams; stdin is /dev/null.
CommandResult RunCommand(const std::vector<std::string>& argv);

// A short real MPEG-1 Layer III stream (silence, 44.1 kHz, 128 kbit/s):
// `frames` frames of 417 bytes with valid headers, no tag. Enough for every
// decoder and tag tool to take it as an MP3 file.
std::string SilentMp3(int frames = 40);

} // namespace testing_support

#define SORVANE_REQUIRE_PEER_DATA()                                                               \
    do {                                                                                          \
        if (!::testing_support::PeerDataAvailable()) {                                            \
            if (::testing_support::RunningUnderCi())                                              \
                FAIL() << "peer test data missing at " << ::testing_support::PeerDataDir();       \
            GTEST_SKIP() << "peer test data missing at " << ::testing_support::PeerDataDir();     \
        }                                                                                         \
    } while (0)

#define SORVANE_REQUIRE_TOOL(var, name)                                                           \
    auto var = ::testing_support::FindTool(name);                                                 \
    if (!var)                                                                                     \
    GTEST_SKIP() << name << " is not installed (scripts/install-deps installs it)"
