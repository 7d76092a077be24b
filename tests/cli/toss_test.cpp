// sorvane-cli toss, run as a program: the planned tree, --json, --apply,
// lonely files, exit codes, hostile tag values, and folders tagged by
// mutagen and eyeD3.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/cli_json.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/mp3_tools.h"
#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::CommandResult;
using testing_support::ParseJson;
using testing_support::RegularFiles;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TrackTags;
using testing_support::WriteFile;
using testing_support::WriteTaggedTrack;

// Adds only the program and the subcommand, so code page, template and everything else keep their
// defaults unless a test sets them.
CommandResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), {SORVANE_CLI, "toss"});
    return RunCommand(args);
}

// "dirs" as directory text -> file names, in plan order.
std::vector<std::pair<std::string, std::vector<std::string>>> Dirs(const Json& doc)
{
    // A list of pairs and not a map, so that plan order and a repeated directory both survive for
    // the tests that check them.
    std::vector<std::pair<std::string, std::vector<std::string>>> dirs;
    for (const auto& d : doc["dirs"]) {
        std::vector<std::string> names;
        // Only the last part of each path is kept, because the paths in the JSON are full ones and
        // the temporary folder differs from run to run.
        for (const auto& f : d["files"])
            names.push_back(fs::path(f["path"].get<std::string>()).filename().string());
        dirs.emplace_back(d["dir"].get<std::string>(), names);
    }
    return dirs;
}

using DirList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Without --apply the command only shows its plan. The default template puts a file in a folder
// for the artist and, inside it, one for the album.
TEST(CliToss, PreviewDrawsTheTreeAndTouchesNothing)
{
    TempDir dir;
    WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "One", "", ""});
    WriteTaggedTrack(dir.path() / "b.mp3", {"A", "C", "Two", "", ""});
    // This file has no tags, so it is planned for the top folder itself.
    WriteFile(dir.path() / "u.mp3", testing_support::SilentMp3(3));
    const std::string folder = dir.path().string();
    auto r = Cli({folder});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The three directories are /A/B/, /A/C/ and the top folder. A/ is drawn as a level of the
    // tree but isn't counted, as no file goes directly into it.
    EXPECT_EQ(r.output, folder +
                            "\n"
                            "  A/\n"
                            "    B/\n"
                            "      a.mp3\n"
                            "    C/\n"
                            "      b.mp3\n"
                            "  u.mp3\n"
                            "Listed 3 files in 3 directories\n");
    EXPECT_EQ(RegularFiles(dir.path()), (std::set<std::string>{"a.mp3", "b.mp3", "u.mp3"}));

    auto j = Cli({"--json", folder});
    ASSERT_EQ(j.exitCode, 0) << j.errors;
    const Json doc = ParseJson(j);
    // Keyed by directory, so the comparison doesn't depend on the order in which the folder was
    // read.
    std::map<std::string, std::vector<std::string>> byDir;
    for (const auto& [d, names] : Dirs(doc))
        byDir[d] = names;
    EXPECT_EQ(byDir, (std::map<std::string, std::vector<std::string>>{
                         {"/A/B/", {"a.mp3"}}, {"/A/C/", {"b.mp3"}}, {"/", {"u.mp3"}}}));
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(doc["dirs"][0]["files"][0]["path"].get<std::string>().rfind(folder + "/", 0), 0u)
        << "files are given by their full paths";
    // The list of moves belongs to --apply, so a reader of the JSON can tell a plan from a
    // finished run.
    EXPECT_FALSE(doc.contains("moves"));
    EXPECT_EQ(doc["summary"]["total"], 3);
}

TEST(CliToss, ApplyMovesAndReportsEachFile)
{
    TempDir dir;
    WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "One", "", ""});
    WriteTaggedTrack(dir.path() / "sub" / "b.mp3", {"A", "B", "Two", "", ""});
    WriteFile(dir.path() / "sub" / "u.mp3", testing_support::SilentMp3(3));
    const std::string folder = dir.path().string();

    auto r = Cli({"--apply", "--json", "--recurse", folder});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    const Json doc = ParseJson(r);
    ASSERT_EQ(doc["moves"].size(), 3u);
    std::map<std::string, std::string> results;
    for (const auto& m : doc["moves"]) {
        // The key is the path the file had before the move, which is why "sub/b.mp3" appears here
        // though the file is in A/B by now.
        results[fs::path(m["path"].get<std::string>()).lexically_relative(dir.path()).string()] =
            m["result"];
        EXPECT_FALSE(m.contains("reason"));
    }
    EXPECT_EQ(results, (std::map<std::string, std::string>{
                           {"a.mp3", "moved"}, {"sub/b.mp3", "moved"}, {"sub/u.mp3", "moved"}}));
    // Compared as a whole, so every counter is checked, including those that must be zero.
    EXPECT_EQ(doc["summary"], (Json{{"total", 3},
                                    {"moved", 3},
                                    {"unchanged", 0},
                                    {"failed", 0},
                                    {"unreadable", 0},
                                    {"foldersRemoved", 1}}));
    EXPECT_EQ(doc["removedFolders"], Json::array({folder + "/sub/"})) << "it held only what moved";
    // The untagged u.mp3 has moved as well, up from sub to the top folder, which is what left sub
    // empty.
    EXPECT_EQ(RegularFiles(dir.path()), (std::set<std::string>{"A/B/a.mp3", "A/B/b.mp3", "u.mp3"}));

    // A second run finds every file in place.
    auto again = Cli({"--apply", "--recurse", folder});
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.output.find("Moved 0 of 3 files; 3 unchanged\n"), std::string::npos)
        << again.output;
    EXPECT_EQ(RegularFiles(dir.path()), (std::set<std::string>{"A/B/a.mp3", "A/B/b.mp3", "u.mp3"}));
}

// Both files are headed for A/a.mp3. One gets the name, and the other must stay where it is and
// never overwrite it.
TEST(CliToss, FailedMoveIsReportedAndExitsOne)
{
    TempDir dir;
    WriteTaggedTrack(dir.path() / "a.mp3", {"A", "", "One", "", ""});
    WriteTaggedTrack(dir.path() / "x" / "a.mp3", {"A", "", "Other", "", ""});
    const std::string folder = dir.path().string();
    auto r = Cli({"--apply", "--recurse", folder});
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errors;
    EXPECT_NE(r.output.find("Moved 1 of 2 files; 1 failed\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("failed: "), std::string::npos) << r.output;
    // The file from the top folder has won the name over the one in x, and no copy under a changed
    // name was made.
    EXPECT_EQ(RegularFiles(dir.path()), (std::set<std::string>{"A/a.mp3", "x/a.mp3"}));

    // The same in JSON: the file that stayed says why.
    WriteTaggedTrack(dir.path() / "y" / "a.mp3", {"A", "", "Third", "", ""});
    auto j = Cli({"--apply", "--json", "--recurse", folder});
    EXPECT_EQ(j.exitCode, 1);
    const Json doc = ParseJson(j);
    EXPECT_EQ(doc["summary"]["failed"], 2);
    EXPECT_EQ(doc["summary"]["unchanged"], 1);
    // The loop checks only failed entries and would pass without any. The count of 2 above makes
    // sure they exist.
    for (const auto& m : doc["moves"]) {
        if (m["result"] == "failed") {
            // The target is reported for a failed move too, so the user can see which name was
            // taken.
            EXPECT_EQ(m["target"], dir.file("A/a.mp3"));
            EXPECT_FALSE(m["reason"].get<std::string>().empty());
        }
    }
}

// A file is lonely when the plan gives it a directory of its own. --lonely names the field by
// which such files are grouped again, and those that are still alone go to the top folder.
TEST(CliToss, LonelyFilesByEachField)
{
    struct Case {
        std::vector<std::string> args;
        DirList expected; // after the regrouping, in plan order
    };
    // Files: two albums of X with one file each, one album of Y with two,
    // one single of Z; years and genres shared across artists.
    const Case cases[] = {
        {{"--lonely", "artist"},
         {{"/Y/Pair/", {"y1.mp3", "y2.mp3"}}, {"/X/", {"x1.mp3", "x2.mp3"}}, {"/", {"z.mp3"}}}},
        {{"--lonely", "year"},
         {{"/Y/Pair/", {"y1.mp3", "y2.mp3"}}, {"/1999/", {"x1.mp3", "z.mp3"}}, {"/", {"x2.mp3"}}}},
        {{"--lonely", "genre"},
         {{"/Y/Pair/", {"y1.mp3", "y2.mp3"}}, {"/Rock/", {"x1.mp3", "x2.mp3", "z.mp3"}}}},
        {{"--lonely", "album"},
         {{"/Y/Pair/", {"y1.mp3", "y2.mp3"}}, {"/", {"x1.mp3", "x2.mp3", "z.mp3"}}}},
        {{"--lonely", "title"},
         {{"/Y/Pair/", {"y1.mp3", "y2.mp3"}}, {"/Same/", {"x1.mp3", "z.mp3"}}, {"/", {"x2.mp3"}}}},
    };
    TempDir dir;
    // The plain plan is X/One, X/Two and Z/Single with one file each, and Y/Pair with two. Only
    // the first three are regrouped, so Y/Pair is the same in every case. By year, x1 and z share
    // 1999 and get /1999/, while x2 is the only one from 2001 and falls to "/". By artist, x1 and
    // x2 meet in /X/ and z is left over.
    const std::vector<std::pair<std::string, TrackTags>> files = {
        {"x1.mp3", {"X", "One", "Same", "1999", "Rock"}},
        {"x2.mp3", {"X", "Two", "Other", "2001", "Rock"}},
        {"y1.mp3", {"Y", "Pair", "A", "2005", "Jazz"}},
        {"y2.mp3", {"Y", "Pair", "B", "2005", "Jazz"}},
        {"z.mp3", {"Z", "Single", "Same", "1999", "Rock"}},
    };
    for (const auto& [name, tags] : files)
        WriteTaggedTrack(dir.path() / name, tags);
    // These runs are previews, so all cases can use the same files.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        args.push_back(dir.path().string());
        auto r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const DirList got = Dirs(ParseJson(r));
        SCOPED_TRACE(c.args[1]);
        // The folder's listing order decides the order of the lonely
        // files, so each entry's files are compared as a set.
        std::map<std::string, std::set<std::string>> gotSets, expectedSets;
        for (const auto& [d, names] : got)
            gotSets[d].insert(names.begin(), names.end());
        for (const auto& [d, names] : c.expected)
            expectedSets[d].insert(names.begin(), names.end());
        EXPECT_EQ(gotSets, expectedSets);
        // The sets above would merge two entries for one directory. Comparing the number of
        // entries catches a plan that lists a directory twice.
        EXPECT_EQ(got.size(), c.expected.size());
    }
    // Without --lonely the scan's plan stays: one entry per album.
    auto off = Cli({"--json", dir.path().string()});
    ASSERT_EQ(off.exitCode, 0) << off.errors;
    // The four entries are X/One, X/Two, Y/Pair and Z/Single.
    EXPECT_EQ(Dirs(ParseJson(off)).size(), 4u);
    EXPECT_EQ(RegularFiles(dir.path()).size(), files.size()) << "previews move nothing";
}

TEST(CliToss, TemplateStartingWithAPlaceholderJoinsTheArtist)
{
    TempDir dir;
    // Three files share one album, so it isn't lonely and keeps its folder. The file name serves
    // as the title.
    for (const char* n : {"a1.mp3", "a2.mp3", "a3.mp3"})
        WriteTaggedTrack(dir.path() / n, {"X", "Album", n, "", ""});
    WriteTaggedTrack(dir.path() / "single.mp3", {"X", "Single", "s", "", ""});
    // The template has no separator in front of %1. The folder made for the lonely file must still
    // be the same X that holds the album, not a second one under a slightly different name.
    auto r = Cli({"--template", "%1/%2", "--lonely", "artist", "--apply", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    EXPECT_EQ(RegularFiles(dir.path()), (std::set<std::string>{"X/Album/a1.mp3", "X/Album/a2.mp3",
                                                        "X/Album/a3.mp3", "X/single.mp3"}));
}

TEST(CliToss, TagValuesNeverLeaveTheFolder)
{
    TempDir root;
    // The folder sits one level below the temporary one, so a file that climbed out of it by one
    // level would show up in the listing of root.
    const fs::path folder = root.path() / "music";
    // The slash and the backslash inside a value are replaced by spaces, so neither can start a
    // new level: "AC/DC" becomes "AC DC".
    WriteTaggedTrack(folder / "acdc.mp3", {"AC/DC", "Back/In\\Black", "t", "", ""});
    // A value of ".." would mean the parent folder, so each one is turned into "_".
    WriteTaggedTrack(folder / "up.mp3", {"..", "..", "t", "", ""});
    // A leading slash must not make the path absolute. It is dropped, and "/etc" becomes the plain
    // name "etc" inside music.
    WriteTaggedTrack(folder / "abs.mp3", {"/etc", "passwd", "t", "", ""});
    auto r = Cli({"--apply", "--json", folder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    // The listing starts at root, so a file that left the folder altogether would be noticed by
    // its absence.
    EXPECT_EQ(RegularFiles(root.path()),
              (std::set<std::string>{"music/AC DC/Back In Black/acdc.mp3", "music/_/_/up.mp3",
                                     "music/etc/passwd/abs.mp3"}));
}

// The limit of 255 counts bytes, not letters, and holds for each directory name separately.
TEST(CliToss, LongTagValuesAreCutToTheNameLimit)
{
    TempDir dir;
    std::string artist;
    for (int i = 0; i < 300; ++i)
        artist += "Ж"; // 600 bytes
    // Both values are over the limit, at 600 and 400 bytes, so an uncut name would make creating
    // the directory fail.
    WriteTaggedTrack(dir.path() / "long.mp3", {artist, std::string(400, 'a'), "t", "", ""});
    auto r = Cli({"--apply", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    const std::set<std::string> files = RegularFiles(dir.path());
    // Must hold before the first element is used below.
    ASSERT_EQ(files.size(), 1u);
    const fs::path moved = *files.begin();
    // 127 letters of two bytes fit in 255 bytes; the album is cut to 255.
    const std::string first = moved.begin()->string();
    // 127 * 2 = 254, and one more letter would need 256. Cutting at exactly 255 would split a
    // letter and leave invalid UTF-8.
    EXPECT_EQ(first, artist.substr(0, 254));
    EXPECT_EQ(std::next(moved.begin())->string(), std::string(255, 'a'));
    EXPECT_EQ(moved.filename(), "long.mp3");
}

// ID3v1 doesn't record the encoding of its text, so the same bytes give different folder names
// depending on --tag-code-page.
TEST(CliToss, TransliterationAndTagCodePage)
{
    TempDir dir;
    // An ID3v1-only file whose artist is Windows-1251 bytes: "Жук".
    testing_support::Id3v1Fields v1;
    v1.artist = "\xC6\xF3\xEA";
    // The same encoding again, and these three bytes are "Чай".
    v1.album = "\xD7\xE0\xE9";
    v1.title = "t";
    WriteFile(dir.path() / "v1.mp3", testing_support::TaggedMp3({}, testing_support::Id3v1Block(v1)));
    struct Case {
        std::vector<std::string> args;
        std::string dir;
    };
    // "cp1251" is accepted as another name for windows-1251. With --translit the decoded letters
    // are written in Latin ones, so Жук becomes Zhuk. Read as iso-8859-1, the bytes C6 F3 EA are
    // Æóê instead, which shows that the option really decides.
    const Case cases[] = {
        {{"--tag-code-page", "windows-1251"}, "/Жук/Чай/"},
        {{"--tag-code-page", "cp1251", "--translit"}, "/Zhuk/Chay/"},
        {{"--tag-code-page", "iso-8859-1"}, "/Æóê/×àé/"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // There is no --apply, so v1.mp3 stays in place for the next case.
        args.push_back("--json");
        args.push_back(dir.path().string());
        auto r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const DirList got = Dirs(ParseJson(r));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, c.dir);
    }
}

TEST(CliToss, NamesThatAreNotUtf8)
{
    TempDir dir;
    // The letter t is not a hex digit, so it ends the first escape. The name has two bytes that
    // are not valid UTF-8.
    const std::string name = "\xE9t\xE9.mp3"; // Latin-1 bytes
    WriteTaggedTrack(dir.path() / name, {"A", "", "t", "", ""});
    auto r = Cli({"--json", "--apply", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const Json doc = ParseJson(r);
    EXPECT_EQ(doc["moves"][0]["result"], "moved");
    // Each bad byte gets its own U+FFFD in the JSON, and the t between them is kept.
    EXPECT_NE(doc["moves"][0]["path"].get<std::string>().find("\xEF\xBF\xBDt\xEF\xBF\xBD.mp3"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "A" / name)) << "moved by its real bytes";
}

TEST(CliToss, UsageErrors)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        // A part of the expected error text, not the whole of it.
        const char* message;
    };
    const Case cases[] = {
        {{(dir.path() / "missing").string()}, "no such folder"},
        {{"--template", "", dir.path().string()}, "template is empty"},
        {{"--tag-code-page", "klingon", dir.path().string()}, "unknown code page"},
        {{"--lonely", "bpm", dir.path().string()}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto r = Cli(c.args);
        // The same code as for usage errors of the tags command, so scripts can tell a wrong call
        // from a run in which a file failed (1).
        EXPECT_EQ(r.exitCode, 2) << r.output << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

// Tags written by another program check that reading doesn't merely agree with the tests' own tag
// writer.
TEST(CliToss, FolderTaggedByMutagen)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir work;
    // A folder below the temporary one, so the script that checks the result at the end can run in
    // work.path(), outside the folder being sorted.
    const fs::path music = work.path() / "music";
    fs::create_directories(music);
    struct Tagged {
        const char* file;
        int version;
        // Python source that builds the frames, one expression to a line.
        const char* frames;
    };
    // The encodings differ on purpose: 3 is UTF-8, which came with version 2.4, and 1 is UTF-16,
    // as used in 2.3. The last file has two artists in one frame, and they are joined into the
    // single folder name "A; B".
    const Tagged files[] = {
        {"v24.mp3", 4,
         "m.TPE1(encoding=3, text=['Кино'])\n"
         "m.TALB(encoding=3, text=['Группа крови'])\n"
         "m.TIT2(encoding=3, text=['Звезда'])"},
        {"v23.mp3", 3,
         "m.TPE1(encoding=1, text=['AC/DC'])\n"
         "m.TALB(encoding=1, text=['High Voltage'])\n"
         "m.TDRC(encoding=0, text=['1975'])"},
        {"multi.mp3", 4,
         "m.TPE1(encoding=3, text=['A', 'B'])\n"
         "m.TALB(encoding=3, text=['Duets'])"},
    };
    for (const auto& f : files) {
        auto mp3 = testing_support::ShortMp3(music, f.file);
        auto w = testing_support::MutagenWrite(*python, mp3, f.version, f.frames);
        ASSERT_EQ(w.exitCode, 0) << w.errors;
    }
    // --translit turns Кино into Kino. It applies to every file of the run, but names already in
    // Latin letters are not altered by it.
    auto r = Cli({"--apply", "--translit", music.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    // mutagen's helper scripts stay where they were written.
    std::set<std::string> moved;
    for (const auto& f : RegularFiles(music))
        if (fs::path(f).extension() == ".mp3")
            moved.insert(f);
    EXPECT_EQ(moved,
              (std::set<std::string>{"Kino/Gruppa krovi/v24.mp3", "AC DC/High Voltage/v23.mp3",
                                     "A; B/Duets/multi.mp3"}));
    // mutagen still reads a moved file's tags.
    auto check = testing_support::RunPythonScript(
        *python, work.path(),
        "import sys, mutagen.id3\nprint(mutagen.id3.ID3(sys.argv[1])['TALB'].text[0])\n",
        {(music / "AC DC/High Voltage/v23.mp3").string()});
    EXPECT_EQ(check.output, "High Voltage\n") << check.errors;
}

// Covers tags of version 2.4, 2.3 and ID3v1 as eyeD3 writes them, with a template that sorts by
// genre and then by artist.
TEST(CliToss, FolderTaggedByEyeD3)
{
    SORVANE_REQUIRE_TOOL(eyed3, "eyeD3");
    TempDir dir;
    struct Tagged {
        const char* file;
        std::vector<std::string> args;
        const char* expectedDir; // with template "\%6\%1"
    };
    // In eyeD3's options, -a is the artist, -A the album, -t the title and -G the genre. The album
    // appears in no expected directory, because the template doesn't use it.
    const Tagged files[] = {
        {"v24.mp3", {"-a", "Artist", "-A", "Album", "-t", "Title", "-G", "Rock"}, "/Rock/Artist/"},
        {"v23.mp3", {"--to-v2.3", "-a", "Other", "-t", "Song", "-G", "Jazz"}, "/Jazz/Other/"},
        {"v1.mp3", {"--v1", "-a", "Old", "-t", "Tune", "-G", "Blues"}, "/Blues/Old/"},
    };
    for (const auto& f : files) {
        auto mp3 = testing_support::ShortMp3(dir.path(), f.file);
        // Without colour codes, the output shown after a failure stays readable.
        std::vector<std::string> argv{*eyed3, "--no-color"};
        argv.insert(argv.end(), f.args.begin(), f.args.end());
        argv.push_back(mp3.string());
        auto w = RunCommand(argv);
        ASSERT_EQ(w.exitCode, 0) << w.output << w.errors;
    }
    // After C++ escaping the template is \%6\%1. Backslashes separate levels just as slashes do,
    // so genre Rock and artist Artist give "/Rock/Artist/".
    auto r = Cli({"--json", "--template", "\\%6\\%1", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::map<std::string, std::string> dirOf;
    // Turns the plan around, from directory and files to file and directory. This works because
    // the three file names differ.
    for (const auto& [d, names] : Dirs(ParseJson(r)))
        for (const auto& n : names)
            dirOf[n] = d;
    // A file missing from the plan gets an empty text from the map and so fails the comparison.
    for (const auto& f : files)
        EXPECT_EQ(dirOf[f.file], f.expectedDir) << f.file;
}

} // namespace

namespace {

// A file whose tags can't be read has no known target. It has to stay where it is, be reported,
// and not hold up the other files of its folder.
TEST(CliToss, UnreadableFileStaysInItsAlbumAndFailsTheRun)
{
    TempDir dir;
    WriteTaggedTrack(dir.path() / "Album" / "good.mp3", {"A", "B", "One", "", ""});
    WriteTaggedTrack(dir.path() / "Album" / "locked.mp3", {"A", "B", "Two", "", ""});
    fs::permissions(dir.path() / "Album" / "locked.mp3", fs::perms::none);
    // access() asks whether this process can really read the file. When it can, the failure under
    // test can't be produced, so the test is skipped.
    if (::access(dir.file("Album/locked.mp3").c_str(), R_OK) == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const std::string folder = dir.path().string();
    auto preview = Cli({"--recurse", "--json", folder});
    // Even a preview exits with 1 here, since its plan doesn't cover every file.
    EXPECT_EQ(preview.exitCode, 1) << preview.errors;
    Json doc = ParseJson(preview);
    EXPECT_EQ(doc["readErrors"][0]["path"], dir.file("Album/locked.mp3"));
    EXPECT_EQ(doc["summary"]["unreadable"], 1);

    auto r = Cli({"--recurse", "--apply", "--json", folder});
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errors;
    doc = ParseJson(r);
    EXPECT_EQ(doc["summary"]["moved"], 1);
    // The locked file is counted twice, once as failed and once as unreadable. The counters
    // therefore must not be added up to get the total.
    EXPECT_EQ(doc["summary"]["failed"], 1);
    EXPECT_EQ(doc["summary"]["unreadable"], 1);
    EXPECT_EQ(doc["summary"]["foldersRemoved"], 0) << "Album still holds the locked file";
    // Set by the loop when it meets the locked file. Without it, a report that left the file out
    // would pass.
    bool seen = false;
    for (const auto& m : doc["moves"])
        if (m["path"] == dir.file("Album/locked.mp3")) {
            seen = true;
            // The entry itself says "unreadable", not "failed", although the summary counts it
            // under both.
            EXPECT_EQ(m["result"], "unreadable");
            EXPECT_FALSE(m["reason"].get<std::string>().empty());
        }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fs::exists(dir.path() / "Album" / "locked.mp3"));
    EXPECT_TRUE(fs::exists(dir.path() / "A" / "B" / "good.mp3"));
    // A further run on the sorted folder: good.mp3 is already in A/B and is unchanged, and
    // locked.mp3 fails again. The sentence counts it as failed.
    auto h = Cli({"--recurse", "--apply", folder});
    EXPECT_NE(h.output.find("Moved 0 of 2 files; 1 unchanged; 1 failed\n"), std::string::npos)
        << h.output;
}

} // namespace

namespace {

// Sets up two kinds of trouble: x/s.mp3 and y/s.mp3 both want A/s.mp3, and t.mp3 needs a directory
// B where a plain file of that name stands.
TEST(CliToss, PreviewWarnsOfMovesThatWouldFail)
{
    TempDir dir;
    WriteTaggedTrack(dir.path() / "x" / "s.mp3", {"A", "", "One", "", ""});
    WriteTaggedTrack(dir.path() / "y" / "s.mp3", {"A", "", "Two", "", ""});
    WriteTaggedTrack(dir.path() / "t.mp3", {"B", "Album", "Three", "", ""});
    WriteFile(dir.path() / "B", "a file where a directory should be made");
    const std::string root = dir.path().string();

    auto j = Cli({"--json", "--recurse", "--template", "%1/%2", root});
    // Warnings don't affect the exit code of a preview, unlike a file that can't be read.
    ASSERT_EQ(j.exitCode, 0) << j.errors;
    Json doc = ParseJson(j);
    // Keyed by full path, as two of the files share the name s.mp3. at() throws for a file the
    // plan lacks, which fails the test.
    std::map<std::string, Json> files;
    for (const auto& d : doc["dirs"])
        for (const auto& f : d["files"])
            files[f["path"]] = f;
    EXPECT_FALSE(files.at(root + "/x/s.mp3").contains("warning"));
    // The first file in the plan keeps the name and has no warning. The later one is marked, and
    // "takenBy" points to the file that is in its way.
    EXPECT_EQ(files.at(root + "/y/s.mp3")["warning"], "name taken");
    EXPECT_EQ(files.at(root + "/y/s.mp3")["takenBy"], root + "/x/s.mp3");
    EXPECT_EQ(files.at(root + "/t.mp3")["warning"], "would fail");
    // The reason has to name the obstacle, B, and not just say that the move would fail.
    EXPECT_NE(files.at(root + "/t.mp3")["reason"].get<std::string>().find("/B"),
              std::string::npos);
    EXPECT_EQ(doc["summary"]["nameTaken"], 1);
    EXPECT_EQ(doc["summary"]["wouldFail"], 1);
    // This list is for remarks about the template. Problems of single files are kept with the
    // files and in the two counters.
    EXPECT_EQ(doc["summary"]["warnings"], Json::array());

    auto r = Cli({"--recurse", "--template", "%1/%2", root});
    // The line gives the source, the target and the file that takes the name, in that order.
    EXPECT_NE(r.output.find("name taken: " + root + "/y/s.mp3 -> " + root + "/A/s.mp3: by " +
                            root + "/x/s.mp3\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("; 1 name taken; 1 would fail"), std::string::npos) << r.output;

    // An unknown placeholder doesn't stop the run: the plan is still made, and the summary carries
    // a warning that quotes the text. The valid %2 is not mentioned.
    auto t = Cli({"--json", "--template", "%{artist}/%2", root});
    EXPECT_EQ(ParseJson(t)["summary"]["warnings"],
              Json::array({"\"%{artist}\" in the template is not a placeholder"}));
}

} // namespace
