// sorvane-cli undo: the journal of the other commands, undone, and a job
// killed at any moment undone to the exact names and bytes it started from.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "journal/sha256.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

// Each test builds a throwaway music folder, runs the command-line tool on it as a separate
// process and compares snapshots of the tree taken before and after. Spawn starts the process and
// returns at once, which lets a test kill it; RunTool adds the wait and reduces the outcome to one
// number. Successive runs are linked only through the state folder named by XDG_STATE_HOME, and
// since every Library has its own, an undo is pointed at the jobs of that same Library.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Keys are paths relative to root, values are content digests. "<dir>" cannot equal a hex digest,
// so a file replaced by a directory shows up too, and comparing two maps checks names, bytes and
// leftover directories at once. Times and permissions are not compared.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> all;
    for (const std::string& p : testing_support::TreePaths(root)) {
        const fs::path full = root / p;
        all[p] = fs::is_directory(fs::symlink_status(full))
                     ? "<dir>"
                     : journal::DigestHex(
                           journal::HashBytes(testing_support::ToBytes(ReadFile(full))));
    }
    return all;
}

// A folder of songs by a few artists, some without an ID3v1 tag, half of
// them in a subfolder; the journal's folder beside it.
struct Library {
    // Must stay the first member: music and state are initialised from it, in declaration order.
    TempDir temp;
    fs::path music = temp.path() / "music";
    std::string state = temp.file("state");

    explicit Library(int files)
    {
        fs::create_directories(music / "in");
        for (int i = 0; i < files; ++i) {
            // For example t5.mp3 goes to music/in with Artist 1 and Album 2 and has no ID3v1 tag,
            // while t6.mp3 lies in music itself with Artist 2, Album 0 and an ID3v1 tag.
            std::vector<testing_support::TextFrame> frames = {
                {"TPE1", "Artist " + std::to_string(i % 4)},
                {"TALB", "Album " + std::to_string(i % 3)},
                {"TIT2", "Song " + std::to_string(i)}};
            std::string tag = testing_support::Id3v2Tag(3, frames);
            testing_support::Id3v1Fields v1;
            v1.title = "Song " + std::to_string(i);
            const std::string v1Block = i % 5 == 0 ? "" : testing_support::Id3v1Block(v1);
            WriteFile(music / (i % 2 ? "in" : "") / ("t" + std::to_string(i) + ".mp3"),
                      testing_support::TaggedMp3(tag, v1Block));
        }
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            // An inherited value is dropped before the own one is added: with two entries of one
            // name, which of them the child sees is not defined.
            if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0)
                env.emplace_back(*e);
        }
        env.push_back("XDG_STATE_HOME=" + state);
        return env;
    }
};

// Returns the child's pid without waiting, or -1 if it could not be started. The caller has to
// reap it with waitpid.
pid_t Spawn(const Library& lib, std::vector<std::string> args)
{
    args.insert(args.begin(), SORVANE_CLI);
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not change from here until
    // posix_spawn has returned; the same goes for env and envp.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = lib.Environment();
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and pid has no defined value after a failure.
    const int rc = posix_spawn(&pid, SORVANE_CLI, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A failed start and a death by signal both give -1, which no exit code (0 to 255) can be mistaken
// for.
int RunTool(const Library& lib, std::vector<std::string> args)
{
    const pid_t pid = Spawn(lib, std::move(args));
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> JobArgs(const std::string& kind, const fs::path& folder)
{
    if (kind == "rename")
        return {"rename", "--recurse", "--apply", folder.string()};
    if (kind == "toss")
        return {"toss", "--recurse", "--apply", folder.string()};
    // The files hold an eight-character artist such as "Artist 0"; 600 letters make the tag's
    // content grow, so undo has to restore more than text of equal length.
    return {"tags", "--recurse", "--add-v1", "--artist", std::string(600, 'N'), "--comment",
            "new", folder.string()};
}

TEST(CliUndo, EachJobUndoneToItsExactBytesAndNames)
{
    for (const std::string kind : {"rename", "toss", "tags"}) {
        SCOPED_TRACE(kind);
        Library lib(12);
        const auto before = Snapshot(lib.music);
        ASSERT_EQ(RunTool(lib, JobArgs(kind, lib.music)), 0);
        const auto after = Snapshot(lib.music);
        // Without this a job that did nothing would pass the rest of the test.
        ASSERT_NE(after, before);
        ASSERT_EQ(RunTool(lib, {"undo", "--dry-run"}), 0);
        EXPECT_EQ(Snapshot(lib.music), after);
        ASSERT_EQ(RunTool(lib, {"undo"}), 0);
        EXPECT_EQ(Snapshot(lib.music), before);
        // Nothing is left to undo but the undo itself, by its number.
        EXPECT_EQ(RunTool(lib, {"undo"}), 1);
        // The job is number 1 in this fresh journal and its undo number 2, so neither the dry run
        // nor the refused undo may take a number.
        ASSERT_EQ(RunTool(lib, {"undo", "2"}), 0);
        EXPECT_EQ(Snapshot(lib.music), after);
    }
}

TEST(CliUndo, ListAndNamedJobs)
{
    Library lib(3);
    ASSERT_EQ(RunTool(lib, {"undo", "--list"}), 0);
    // An unknown number and a word that is no number both give 2, apart from the 1 for having
    // nothing to undo.
    EXPECT_EQ(RunTool(lib, {"undo", "7"}), 2);
    EXPECT_EQ(RunTool(lib, {"undo", "x"}), 2);
    ASSERT_EQ(RunTool(lib, JobArgs("rename", lib.music)), 0);
    const auto result = testing_support::RunCommand(
        {"/usr/bin/env", "XDG_STATE_HOME=" + lib.state, SORVANE_CLI, "undo", "--list", "--json"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("\"kind\": \"rename\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"files\": 3"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"undone\": false"), std::string::npos) << result.output;
}

TEST(CliUndo, JobRefusesToStartWithoutItsJournal)
{
    Library lib(2);
    // No folder can be made where a regular file stands, whatever the user's permissions.
    WriteFile(lib.state, "a file where the state folder would be");
    const auto before = Snapshot(lib.music);
    EXPECT_EQ(RunTool(lib, JobArgs("rename", lib.music)), 1);
    EXPECT_EQ(RunTool(lib, JobArgs("tags", lib.music)), 1);
    EXPECT_EQ(Snapshot(lib.music), before);
}

// Killed with SIGKILL at a random moment, then undone: every file is back
// at its old name with its old bytes, and no directory of the job is left.
TEST(CliUndo, JobKilledAtRandomMomentsIsUndoneCompletely)
{
    std::mt19937 random(20261220);
    for (const std::string kind : {"rename", "toss", "tags"}) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(kind + " trial " + std::to_string(trial));
            Library lib(60);
            const auto before = Snapshot(lib.music);
            const pid_t pid = Spawn(lib, JobArgs(kind, lib.music));
            ASSERT_GT(pid, 0);
            const int delayUs = std::uniform_int_distribution<int>(0, 40000)(random);
            // Anywhere from 0 to 40 ms, so the kill may precede the job's first change, interrupt
            // it or follow its end. A child that has already exited keeps its pid until waitpid,
            // so the signal cannot reach another process.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(pid, SIGKILL);
            // The wait makes sure the killed process is gone before undo touches the same files.
            // Its status does not matter.
            int status = 0;
            ::waitpid(pid, &status, 0);
            // "no job to undo" when the kill came before the job began.
            const int undo = RunTool(lib, {"undo"});
            // Either code is accepted here; the snapshot below decides whether a 1 was right,
            // since it then requires that nothing had changed.
            EXPECT_TRUE(undo == 0 || undo == 1) << undo;
            EXPECT_EQ(Snapshot(lib.music), before) << "killed after " << delayUs << " us";
        }
    }
}

} // namespace
