// sorvane-cli's words for wrong input: one line on standard error that
// starts with "sorvane-cli:" and says what to give instead, exit 2; and the
// version.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the built program through RunCommand and judges it by what a caller sees: exit code,
// standard output and standard error. Wrong command lines go through a table, with the same small
// temporary folder behind all of them, so no case may change the files a later one needs. The
// version and the home folder get runs of their own, where exit code 0 is expected.
TEST(CliMessages, WrongInputSaysWhatIsWrongOnOneLine)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", testing_support::SilentMp3(2));
    const std::string folder = dir.path().string();
    const std::string file = dir.file("a.mp3");
    WriteFile(dir.path() / "notes.txt", "not audio");
    const std::string notes = dir.file("notes.txt");
    struct Case {
        std::vector<std::string> args;
        std::string says; // a part of the message
    };
    const Case cases[] = {
        {{"renmae", folder}, "unknown command 'renmae' (use probe, rename, tags, toss"},
        {{}, "give a command: probe, rename, tags, toss"},
        // MP3 files stand in for the folder; other files do not.
        {{"rename", notes}, "not an MP3 file: " + notes},
        {{"toss", notes}, "not an MP3 file: " + notes},
        {{"tags", "--artist", "A", file, notes}, "not an MP3 file: " + notes},
        {{"rename", file, folder}, folder + " is a folder: give one folder, or MP3 files"},
        {{"rename", dir.file("none")}, "no such folder: " + dir.file("none")},
        {{"tags", "--set-version", "2.4", folder}, "use 3 or 4"},
        {{"tags", "--set-version", "2", folder}, "use 3 or 4"},
        {{"tags", folder}, "nothing to change: give at least one of --add-v1, --add-v2"},
        {{"tags", "--recurse", "--dry-run", folder}, "nothing to change"},
        {{"rename", "--frobnicate", folder}, "rename: the following argument was not expected"},
        {{"toss"}, "toss: FOLDER_OR_FILES is required (see sorvane-cli toss --help)"},
        {{"probe"}, "probe: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{SORVANE_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunCommand(argv);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.exitCode, 2) << r.errors;
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // check.
        EXPECT_EQ(r.errors.rfind("sorvane-cli: ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        // The first line break must be the last character. On empty text size() - 1 wraps round to
        // npos and would compare equal, so the prefix check above is what rejects a silent
        // failure.
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line:\n" << r.errors;
        EXPECT_TRUE(r.output.empty()) << r.output;
    }
    // Several cases name a.mp3 or its folder; after the whole table its bytes must still be the
    // ones written at the start.
    EXPECT_EQ(testing_support::ReadFile(file), testing_support::SilentMp3(2));
}

TEST(CliMessages, Version)
{
    const auto r = RunCommand({SORVANE_CLI, "--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "sorvane-cli 2.9\n");
}

TEST(CliMessages, TildeMeansTheHomeFolder)
{
    // "--opt=~/x" and a quoted "~/x" reach the tool unexpanded.
    TempDir home;
    std::filesystem::create_directory(home.path() / "Music");
    WriteFile(home.path() / "Music" / "a.mp3", testing_support::SilentMp3(2));
    // env sets HOME for the child alone, so the test process keeps its own home folder.
    const auto r = RunCommand({"/usr/bin/env", "HOME=" + home.path().string(), SORVANE_CLI,
                               "rename", "--json", "~/Music"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // For a home of /tmp/h the text looked for is "folder": "/tmp/h/Music/", with the closing
    // slash and the space after the colon.
    EXPECT_NE(r.output.find("\"folder\": \"" + home.path().string() + "/Music/\""),
              std::string::npos)
        << r.output;
}

} // namespace
