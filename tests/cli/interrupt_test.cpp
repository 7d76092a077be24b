// Ctrl+C during a long job: the tool finishes the file in hand, stops, says
// so and exits 130; nothing is left half-written.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Whether the process has a handler of its own for SIGINT (the SigCgt mask
// in /proc), that is, whether the tool is past its start-up.
bool CatchesSigint(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (SIGINT - 1)) & 1;
        }
    }
    return false;
}

struct ToolRun {
    int exitCode = -1;
    bool signalled = false;
};

// Starts the tool, waits until it catches SIGINT, sends one, and waits.
ToolRun InterruptWhileRunning(std::vector<std::string> args)
{
    args.insert(args.begin(), SORVANE_CLI);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (rc != 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!CatchesSigint(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGINT);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.signalled = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CliInterrupt, StopsBetweenFilesAndLeavesNothingHalfDone)
{
    struct Case {
        const char* what;
        std::vector<std::string> args; // the folder is appended
    };
    const std::vector<Case> cases = {
        {"tags", {"tags", "--artist", "Someone Else", "--set-version", "3"}},
        {"rename --apply", {"rename", "--apply"}},
        {"toss --apply", {"toss", "--apply"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = testing_support::TaggedMp3(
            testing_support::Id3v2Tag(4, {{"TPE1", "Artist"}, {"TIT2", "Title"}}));
        constexpr int kFiles = 400;
        for (int i = 0; i < kFiles; ++i)
            testing_support::WriteFile(dir.path() / ("t" + std::to_string(i) + ".mp3"), file);

        std::vector<std::string> args = c.args;
        args.push_back(dir.path().string());
        const ToolRun run = InterruptWhileRunning(args);
        EXPECT_FALSE(run.signalled) << "the first interrupt must not kill the tool";
        EXPECT_EQ(run.exitCode, 130);

        // Every file is still there, whole, under its old name or its new
        // one; no temporary file is left.
        int mp3 = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file())
                continue;
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
            EXPECT_NE(name.rfind(".sorvane", 0), 0u) << name;
            if (e.path().extension() == ".mp3") {
                ++mp3;
                EXPECT_GE(e.file_size(), file.size() - 64) << name;
            }
        }
        EXPECT_EQ(mp3, kFiles);
    }
}

} // namespace
