// The progress line: on a terminal (a pseudo-terminal here) it shows and is
// taken away again; in captured output, JSON or with --quiet it never shows.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/progress.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Id3v2Tag;
using testing_support::RunCommand;
using testing_support::TaggedMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(GroupedCount, CommasBetweenThousands)
{
    struct Case {
        std::size_t n;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{12345, "12,345"},
                          Case{20000, "20,000"}, Case{1234567, "1,234,567"}})
        EXPECT_EQ(cli::GroupedCount(c.n), c.text);
}

// Everything the other end of a pseudo-terminal has to read now.
std::string Drain(int fd)
{
    std::string out;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

TEST(ProgressLine, DrawsInPlaceOnATerminalAndNowhereElse)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        cli::ProgressLine line(cli::ProgressWanted::IfTerminal, slave);
        ASSERT_TRUE(line.enabled());
        line.Working("Renaming", 3456, 20000);
        line.Clear();
    }
    // The terminal turns "\n" into "\r\n" only; "\r" and the erase pass as
    // they are.
    EXPECT_EQ(Drain(master), "\rRenaming 3,456 of 20,000\x1b[K\r\x1b[K");

    {
        cli::ProgressLine line(cli::ProgressWanted::No, slave);
        EXPECT_FALSE(line.enabled());
        line.Listing(12345);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        cli::ProgressLine line(cli::ProgressWanted::IfTerminal, pipeFds[1]);
        EXPECT_FALSE(line.enabled());
        line.Listing(12345);
    }
    ::close(pipeFds[1]);
    char c;
    EXPECT_EQ(::read(pipeFds[0], &c, 1), 0) << "nothing reaches a pipe";
    ::close(pipeFds[0]);
    EXPECT_EQ(Drain(master), "");
    ::close(slave);
    ::close(master);
}

// sorvane-cli with its standard output and error on a pseudo-terminal, as
// in a terminal window; what the terminal showed.
std::string OnTerminal(std::vector<std::string> args, int& exitCode)
{
    args.insert(args.begin(), SORVANE_CLI);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the child has gone
        out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(CliProgress, ShowsOnATerminalAndNeverInCapturedOrJsonOutput)
{
    TempDir dir;
    for (int i = 0; i < 3; ++i)
        WriteFile(dir.path() / ("t" + std::to_string(i) + ".mp3"),
                  TaggedMp3(Id3v2Tag(3, {{"TPE1", "A"}, {"TIT2", "T" + std::to_string(i)}})));
    const std::string folder = dir.path().string();

    int code = -1;
    const std::string shown = OnTerminal({"rename", folder}, code);
    EXPECT_EQ(code, 0) << shown;
    EXPECT_NE(shown.find("\rListing: 1 file\x1b[K"), std::string::npos) << shown;
    // Taken away before the rows are printed.
    const auto cleared = shown.find("\r\x1b[K");
    const auto header = shown.find("File\tNew name");
    ASSERT_NE(cleared, std::string::npos) << shown;
    ASSERT_NE(header, std::string::npos) << shown;
    EXPECT_LT(cleared, header);

    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    for (const Case& c : {Case{{"rename", "--json", folder}, "JSON"},
                          Case{{"rename", "--quiet", folder}, "--quiet"},
                          Case{{"tags", "--json", "--dry-run", "--artist", "B", folder}, "JSON"},
                          Case{{"toss", "--quiet", folder}, "--quiet"}}) {
        const std::string out = OnTerminal(c.args, code);
        EXPECT_EQ(code, 0) << c.why << out;
        EXPECT_EQ(out.find("Listing"), std::string::npos) << c.why << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << c.why << out;
    }
    // --quiet keeps the summary and drops the rows.
    const std::string quiet = OnTerminal({"rename", "--quiet", folder}, code);
    EXPECT_NE(quiet.find("Listed 3 files"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("File\tNew name"), std::string::npos) << quiet;

    // Captured through pipes: no trace of a progress line.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {SORVANE_CLI, "rename", folder},
             {SORVANE_CLI, "tags", "--dry-run", "--artist", "B", folder},
             {SORVANE_CLI, "toss", folder}}) {
        const auto r = RunCommand(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.errors.find("Listing"), std::string::npos) << r.errors;
        EXPECT_EQ((r.output + r.errors).find('\r'), std::string::npos);
    }
}

} // namespace
