// The tool killed at random points of a job, over many trials: afterwards,
// and after one more run, every file holds its old bytes or its new ones
// (or is completed by that run), is present exactly once, and no temporary
// file of ours is left. The same for SIGTERM, SIGHUP and a closed pipe,
// which stop the job between two files.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/recovery.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Few enough for the whole file to stay well under two minutes on two
// cores, under the sanitizers too; enough kill points to land in every
// phase of a job (listing, reading, writing, copying back, renaming).
constexpr int kFiles = kSanitized ? 80 : 200;
constexpr int kKillTrials = kSanitized ? 4 : 10;

enum class Stop { Kill, Term, Hup, ClosedPipe };

const char* StopName(Stop s)
{
    switch (s) {
    case Stop::Kill:
        return "SIGKILL";
    case Stop::Term:
        return "SIGTERM";
    case Stop::Hup:
        return "SIGHUP";
    case Stop::ClosedPipe:
        return "closed pipe";
    }
    return "?";
}

struct Exit {
    bool signalled = false;
    int code = -1;
};

// Whether signal `sig` is in the process's mask named `field` ("SigCgt:"
// caught, "SigIgn:" ignored) in /proc: whether the tool is past the
// start-up that installs its handlers. A signal sent before that (a slow
// start under the sanitizers) meets the default action, which is not what
// these trials are about.
bool InSignalMask(pid_t pid, const char* field, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string name(field);
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(name.size()), nullptr, 16);
            return (mask >> (sig - 1)) & 1;
        }
    }
    return false;
}

// Waits until the tool handles `sig` as it means to, or has ended; false
// when it ended first (its status is then in `status`).
bool WaitForHandler(pid_t pid, const char* field, int sig, int& status)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (InSignalMask(pid, field, sig))
            return true;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs the tool; with a delay, stops it that long after the start (for a
// SIGTERM, a SIGHUP or a closed pipe, not before the tool is ready for it).
Exit RunTool(const std::vector<std::string>& args, const std::string& state,
             std::optional<std::chrono::microseconds> stopAfter = std::nullopt,
             Stop stop = Stop::Kill)
{
    std::vector<std::string> all{SORVANE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("XDG_STATE_HOME=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_STATE_HOME=" + state);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stop == Stop::ClosedPipe && stopAfter) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (rc != 0)
        return {};
    int status = 0;
    bool running = true;
    if (stopAfter) {
        std::this_thread::sleep_for(*stopAfter);
        if (stop == Stop::Term)
            running = WaitForHandler(pid, "SigCgt:", SIGTERM, status);
        else if (stop == Stop::Hup)
            running = WaitForHandler(pid, "SigCgt:", SIGHUP, status);
        else if (stop == Stop::ClosedPipe)
            running = WaitForHandler(pid, "SigIgn:", SIGPIPE, status);
    }
    if (stopAfter && running) {
        switch (stop) {
        case Stop::Kill:
            ::kill(pid, SIGKILL);
            break;
        case Stop::Term:
            ::kill(pid, SIGTERM);
            break;
        case Stop::Hup:
            ::kill(pid, SIGHUP);
            break;
        case Stop::ClosedPipe:
            ::close(pipeFds[0]); // nobody reads the rest, as `| head` does
            pipeFds[0] = -1;
            break;
        }
    }
    while (running && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    return {WIFSIGNALED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Every regular file under `root`, by path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_symlink() || !e.is_regular_file())
            continue;
        files[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    }
    return files;
}

std::vector<std::string> OurTemporaryFiles(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (platform::IsTemporaryName(name) || name.ends_with(".mp3.tmp"))
            found.push_back(e.path().string());
    }
    return found;
}

struct Job {
    const char* what;
    std::vector<std::string> args; // the folder is appended
    bool hardLinks = false;        // each file has a second name in a folder the job skips
    bool moves = false;            // rename or toss: files change names, not bytes
    bool otherFileSystem = false;  // toss into a tmpfs mounted at the artist's folder
};

// An ID3v2 tag with `padding` zero bytes after its frames: room for an
// in-place write.
std::string WithPadding(std::string tag, std::size_t padding)
{
    auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[i])); };
    std::uint32_t size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
    size += static_cast<std::uint32_t>(padding);
    for (int i = 0; i < 4; ++i)
        tag[6 + i] = static_cast<char>((size >> (21 - 7 * i)) & 0x7F);
    return tag + std::string(padding, '\0');
}

std::string Mp3(int i)
{
    const std::string album = "Album " + std::to_string(i % 4);
    const std::string title = "Title " + std::to_string(i);
    std::string tag = WithPadding(
        testing_support::Id3v2Tag(3, {{"TPE1", "Artist"}, {"TALB", album}, {"TIT2", title}}), 400);
    testing_support::Id3v1Fields v1;
    v1.title = title;
    v1.artist = "Artist";
    v1.album = album;
    return testing_support::TaggedMp3(tag, testing_support::Id3v1Block(v1), 6);
}

class Fixture {
public:
    Fixture(const Job& job, const fs::path& where) : m_job(job), m_root(where)
    {
        fs::create_directories(m_root / "music");
        if (job.hardLinks)
            fs::create_directories(m_root / "links");
        // Room in the tag for an in-place write of a short artist; a long
        // comment does not fit and makes each file a rewrite.
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "t" + std::to_string(i) + ".mp3";
            WriteFile(m_root / "music" / name, Mp3(i));
            if (job.hardLinks)
                fs::create_hard_link(m_root / "music" / name, m_root / "links" / name);
        }
    }
    fs::path folder() const { return m_root / "music"; }
    std::vector<std::string> Args() const
    {
        std::vector<std::string> a = m_job.args;
        a.push_back(folder().string());
        return a;
    }

private:
    const Job& m_job;
    fs::path m_root;
};

// What must hold after an interrupted run and a recovery: every file old
// or new, exactly once, no temporary file of ours.
void CheckConsistent(const Job& job, const fs::path& folder,
                     const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after, const std::string& when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(OurTemporaryFiles(folder.parent_path()), std::vector<std::string>{});
    const auto now = Snapshot(folder);
    if (!job.moves) {
        ASSERT_EQ(now.size(), before.size());
        for (const auto& [name, bytes] : now) {
            const bool old = bytes == before.at(name);
            const bool done = bytes == after.at(name);
            EXPECT_TRUE(old || done) << name << " is neither old nor new";
            if (job.hardLinks) {
                EXPECT_EQ(ReadFile(folder.parent_path() / "links" / name), bytes)
                    << name << ": the other name sees other bytes";
            }
        }
        return;
    }
    // Each file's bytes are its own (a title per file): each must be present
    // exactly once, under its old name or its new one.
    std::multiset<std::string> present;
    for (const auto& [name, bytes] : now)
        present.insert(bytes);
    for (const auto& [name, bytes] : before) {
        EXPECT_EQ(present.count(bytes), 1u) << name << " is present " << present.count(bytes)
                                            << " times";
        std::string newName;
        for (const auto& [n, b] : after)
            if (b == bytes)
                newName = n;
        const bool atOld = now.count(name) && now.at(name) == bytes;
        const bool atNew = now.count(newName) && now.at(newName) == bytes;
        EXPECT_TRUE(atOld || atNew) << name << " is neither where it was nor where it goes";
    }
    EXPECT_EQ(now.size(), before.size()) << "no other file appeared";
}

void RunTrials(const Job& job)
{
    TempDir work;
    std::unique_ptr<testing_support::ScratchMount> mount;
    auto prepare = [&](const fs::path& where) {
        fs::remove_all(where);
        Fixture f(job, where);
        if (job.otherFileSystem) {
            mount = std::make_unique<testing_support::ScratchMount>(
                (where / "music" / "Artist").string(), "size=64m");
        }
        return f;
    };

    // The finished job, once, for the new bytes and names.
    const fs::path ref = work.path() / "ref";
    Fixture reference = prepare(ref);
    if (job.otherFileSystem && !mount->mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << mount->reason();
    const auto before = Snapshot(reference.folder());
    const std::string state = (work.path() / "state").string();
    const auto start = Clock::now();
    const Exit full = RunTool(reference.Args(), state);
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    ASSERT_EQ(full.code, 0) << "the job fails even when left alone";
    const auto after = Snapshot(reference.folder());
    ASSERT_NE(before, after);
    mount.reset();

    std::mt19937 random(12345);
    std::vector<Stop> stops(kKillTrials, Stop::Kill);
    stops.insert(stops.end(), {Stop::Term, Stop::Hup, Stop::ClosedPipe});
    int trial = 0;
    int stoppedMidway = 0; // kills that left some files done and some not
    int recovered = 0;     // kills that left work for the recovery
    for (Stop stop : stops) {
        const fs::path where = work.path() / ("t" + std::to_string(trial++));
        Fixture f = prepare(where);
        // Anywhere from the start to a little past the end of a whole run.
        // Renames and moves take the last few per cent of a run, after the
        // listing and reading: kills aim there.
        const long span = static_cast<long>(duration.count() * 1.1) + 1;
        std::uniform_int_distribution<long> at(job.moves ? span * 8 / 10 : 0, span);
        const auto delay = std::chrono::microseconds(at(random));
        SCOPED_TRACE(std::string(StopName(stop)) + " after " + std::to_string(delay.count()) +
                     " us of " + std::to_string(duration.count()));
        const Exit e = RunTool(f.Args(), state, delay, stop);
        if (stop == Stop::Kill) {
            const auto left = Snapshot(f.folder());
            if (left != before && left != after)
                ++stoppedMidway;
            // Whatever the kill left, the recovery settles it...
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            const auto r = testing_support::RunCommand({SORVANE_CLI, "recover"});
            ::unsetenv("XDG_STATE_HOME");
            EXPECT_EQ(r.exitCode, 0) << r.errors;
            if (r.output.find("Nothing to recover") == std::string::npos)
                ++recovered;
        } else {
            EXPECT_FALSE(e.signalled) << "the tool stops by itself";
            if (stop == Stop::ClosedPipe)
                EXPECT_TRUE(e.code == 0 || e.code == 1) << e.code;
            else
                EXPECT_TRUE(e.code == 0 || e.code == 130) << e.code;
        }
        CheckConsistent(job, f.folder(), before, after, "after the stop");
        // ...and one more run finishes the job.
        const Exit again = RunTool(f.Args(), state);
        EXPECT_EQ(again.code, 0);
        EXPECT_EQ(OurTemporaryFiles(where), std::vector<std::string>{});
        if (!job.moves) {
            EXPECT_EQ(Snapshot(f.folder()), after) << "one more run finishes every file";
        } else {
            CheckConsistent(job, f.folder(), before, after, "after one more run");
            EXPECT_EQ(Snapshot(f.folder()), after) << "one more run moves the rest";
        }
        mount.reset();
        fs::remove_all(where);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    std::cout << "[ trials   ] " << job.what << ": " << kKillTrials << " kills, " << stoppedMidway
              << " in the middle of the job, " << recovered << " left work for the recovery\n";
    EXPECT_TRUE(!fs::exists(fs::path(state) / "sorvane/recovery") ||
                fs::is_empty(fs::path(state) / "sorvane/recovery"))
        << "no record is left once every run has ended";
}

} // namespace

TEST(KillTrials, TagsInPlace)
{
    RunTrials({"tags in place", {"tags", "--artist", "Someone Else"}});
}

TEST(KillTrials, TagsRewrite)
{
    RunTrials({"tags rewrite", {"tags", "--comment", std::string(3000, 'c')}});
}

TEST(KillTrials, TagsHardLinkedInPlace)
{
    RunTrials({"tags, hard links, in place", {"tags", "--artist", "Someone Else"}, true});
}

TEST(KillTrials, TagsHardLinkedRewrite)
{
    RunTrials({"tags, hard links, rewrite", {"tags", "--comment", std::string(3000, 'c')}, true});
}

TEST(KillTrials, RenameApply)
{
    RunTrials({"rename --apply", {"rename", "--apply"}, false, true});
}

TEST(KillTrials, TossApply)
{
    RunTrials({"toss --apply", {"toss", "--apply"}, false, true});
}

TEST(KillTrials, TossApplyToAnotherFileSystem)
{
    RunTrials({"toss --apply across file systems", {"toss", "--apply"}, false, true, true});
}
