// rename, tags and toss given MP3 files instead of a folder: the rows are
// the ones their folder gives for those files, and nothing else is touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_json.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::CommandResult;
using testing_support::FolderNames;
using testing_support::Id3v2Tag;
using testing_support::ParseJson;
using testing_support::RunCommand;
using testing_support::TaggedMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the real command-line tool on small folders of generated MP3s and checks its JSON documents
// and what ends up on disk. The fixtures write tagged files and one untagged file, the runner puts
// the tool's path ahead of the arguments, and the results are parsed and compared. Preview runs
// come before the ones that change files, because later steps rely on the names and tags left by
// earlier ones.
CommandResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), SORVANE_CLI);
    return RunCommand(args);
}

// The three texts become the artist (TPE1), album (TALB) and title (TIT2) frames of a version 3
// tag, which the expected names and folders below are built from.
std::string Tagged(const std::string& artist, const std::string& album, const std::string& title)
{
    return TaggedMp3(Id3v2Tag(3, {{"TPE1", artist}, {"TALB", album}, {"TIT2", title}}));
}

// Lists compared as sets: the rows of named files come in the order named,
// those of a folder in the order the folder lists them.
Json Unordered(Json j)
{
    if (j.is_array()) {
        // Children are put in order before their parent is sorted, because the sort compares whole
        // dumped texts: two equal items whose inner lists differ in order would otherwise sort
        // differently. Duplicates stay, so a row listed twice still makes a difference.
        for (auto& item : j)
            item = Unordered(item);
        std::sort(j.begin(), j.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    } else if (j.is_object()) {
        for (auto& [key, value] : j.items())
            value = Unordered(value);
    }
    return j;
}

// A folder of four MP3s and a picture. Only the MP3s go into mp3s, in the order a, b, c, d, and
// the tests pick them by that index.
struct Album {
    TempDir dir;
    std::vector<std::string> mp3s;
    Album()
    {
        WriteFile(dir.path() / "a.mp3", Tagged("Artist", "First", "One"));
        WriteFile(dir.path() / "b.mp3", Tagged("Artist", "First", "Two"));
        WriteFile(dir.path() / "c.mp3", Tagged("Other", "Second", "Three"));
        // The upper-case extension counts too: the expected total of 4 is reached only with this
        // file.
        WriteFile(dir.path() / "d.MP3", testing_support::SilentMp3(3)); // no tag
        WriteFile(dir.path() / "cover.jpg", "not audio");
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.MP3"})
            mp3s.push_back(dir.file(name));
    }
    std::string folder() const { return dir.path().string(); }
};

TEST(CliFileArguments, EveryFileOfAFolderGivesTheFolderRows)
{
    Album album;
    struct Case {
        std::vector<std::string> command;
        const char* list;
    };
    // The tags case has --dry-run and the others no --apply, since one album serves both runs of
    // each case; a change made by the first would alter what the second reads.
    const std::vector<Case> cases = {
        {{"rename", "--json"}, "rows"},
        {{"rename", "--json", "--template", "%2 %3.mp3", "--translit"}, "rows"},
        {{"toss", "--json", "--lonely", "artist"}, "dirs"},
        {{"tags", "--json", "--dry-run", "--add-v1", "--set-version", "4"}, "files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0] + " " + c.list);
        auto byFolder = c.command;
        byFolder.push_back(album.folder());
        auto byFiles = c.command;
        byFiles.insert(byFiles.end(), album.mp3s.begin(), album.mp3s.end());
        const auto f = Cli(byFolder);
        const auto n = Cli(byFiles);
        ASSERT_EQ(f.exitCode, 0) << f.errors;
        ASSERT_EQ(n.exitCode, 0) << n.errors;
        const Json folderDoc = ParseJson(f);
        const Json filesDoc = ParseJson(n);
        // Two empty lists would compare equal, so the folder's own list must hold something first.
        ASSERT_FALSE(folderDoc[c.list].empty()) << f.output;
        EXPECT_EQ(folderDoc["summary"]["total"], 4) << f.output;
        EXPECT_EQ(Unordered(filesDoc[c.list]), Unordered(folderDoc[c.list]));
        EXPECT_EQ(filesDoc["summary"], folderDoc["summary"]);
    }
}

TEST(CliFileArguments, SomeFilesGiveTheirRowsOnlyAndApplyTouchesOnlyThem)
{
    Album album;
    const auto r = Cli({"rename", "--json", album.mp3s[0], album.mp3s[2], album.mp3s[0]});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const Json doc = ParseJson(r);
    // Named twice, listed once; in the order named.
    ASSERT_EQ(doc["rows"].size(), 2u) << r.output;
    EXPECT_EQ(doc["rows"][0]["file"], "a.mp3");
    EXPECT_EQ(doc["rows"][1]["file"], "c.mp3");

    // From here on mp3s[2] names a path that is gone; the later steps use mp3s[1] and the folder.
    const auto applied = Cli({"rename", "--apply", album.mp3s[2]});
    ASSERT_EQ(applied.exitCode, 0) << applied.errors;
    // The whole folder is compared: a.mp3 would have become "Artist - One.mp3" had the rename
    // reached beyond the named file.
    EXPECT_EQ(FolderNames(album.dir.path()),
              (std::set<std::string>{"a.mp3", "b.mp3", "Other - Three.mp3", "d.MP3", "cover.jpg"}));

    const auto tagged = Cli({"tags", "--artist", "Changed", album.mp3s[1]});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors;
    // A rename preview reads the tags back: b.mp3 now proposes "Changed - Two.mp3", a.mp3 still
    // proposes its old artist, and the untagged d.MP3 keeps its name.
    const auto after = ParseJson(Cli({"rename", "--json", album.folder()}));
    std::set<std::string> names;
    for (const auto& row : after["rows"])
        names.insert(row["newName"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"Artist - One.mp3", "Changed - Two.mp3",
                                            "Other - Three.mp3", "d.MP3"}));
}

// Files from two folders toss under the folder that holds both, as that
// folder's recursive toss would plan them.
TEST(CliFileArguments, FilesOfTwoFoldersTossUnderTheFolderHoldingBoth)
{
    TempDir dir;
    fs::create_directories(dir.path() / "in" / "x");
    fs::create_directories(dir.path() / "in" / "y");
    WriteFile(dir.path() / "in" / "x" / "1.mp3", Tagged("Artist", "First", "One"));
    WriteFile(dir.path() / "in" / "y" / "2.mp3", Tagged("Artist", "First", "Two"));
    const std::string in = (dir.path() / "in").string();
    const auto tree = Cli({"toss", "--json", "--recurse", in});
    const auto named = Cli({"toss", "--json", in + "/x/1.mp3", in + "/y/2.mp3"});
    ASSERT_EQ(tree.exitCode, 0) << tree.errors;
    ASSERT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_EQ(Unordered(ParseJson(named)["dirs"]), Unordered(ParseJson(tree)["dirs"]));

    // The previews above left both files in place for this run. They share artist and album, so
    // both land in in/Artist/First, not in a folder under x or y.
    const auto moved = Cli({"toss", "--apply", in + "/x/1.mp3", in + "/y/2.mp3"});
    ASSERT_EQ(moved.exitCode, 0) << moved.output << moved.errors;
    EXPECT_TRUE(fs::exists(dir.path() / "in" / "Artist" / "First" / "1.mp3")) << moved.output;
    EXPECT_TRUE(fs::exists(dir.path() / "in" / "Artist" / "First" / "2.mp3")) << moved.output;
}

} // namespace
