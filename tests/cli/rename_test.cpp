// sorvane-cli rename, run as a program: preview and --apply, human and JSON
// output, exit codes, and folders tagged by mutagen and eyeD3.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>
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

// Checks rename from the outside: each test fills a temporary folder, runs the program through Cli
// and looks at the exit code, the printed rows or the names left on disk. The default is a preview
// and names change only with --apply, so some tests run the same folder first without it and then
// with it. ArtistTitle makes files whose new name is known in advance, and RowFor picks one file's
// row out of the JSON. Two tests have their files tagged by other programs, so that tag reading is
// not judged by the test fixtures alone.
CommandResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), {SORVANE_CLI, "rename"});
    return RunCommand(args);
}

// With the default template the two values become the name: A and Good give "A - Good.mp3".
std::string ArtistTitle(const std::string& artist, const std::string& title)
{
    return TaggedMp3(Id3v2Tag(3, {{"TPE1", artist}, {"TIT2", title}}));
}

// The JSON row for a file, or null.
Json RowFor(const Json& doc, const std::string& file)
{
    // Compares the bare file name, so of two rows with one name in different folders the first is
    // returned.
    for (const auto& row : doc["rows"])
        if (row["file"] == file)
            return row;
    // nullptr becomes a JSON null. Looking up a key in a null that is not const gives null again,
    // so a missing row shows up as a failed comparison.
    return nullptr;
}

TEST(CliRename, PreviewShowsRowsAndTouchesNothing)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", ArtistTitle("Artist", "One"));
    WriteFile(dir.path() / "b.mp3", testing_support::SilentMp3(3)); // no tag
    auto r = Cli({dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string prefix = dir.path().string() + "/";
    // A row is file, new name and folder, parted by tabs. The line break right after the folder
    // shows that no warning or result follows.
    EXPECT_NE(r.output.find("a.mp3\tArtist - One.mp3\t" + prefix + "\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("b.mp3\tb.mp3\t" + prefix + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Listed 2 files"), std::string::npos) << r.output;
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.mp3", "b.mp3"}));

    auto j = Cli({"--json", dir.path().string()});
    ASSERT_EQ(j.exitCode, 0) << j.errors;
    Json doc = ParseJson(j);
    ASSERT_EQ(doc["rows"].size(), 2u);
    Json a = RowFor(doc, "a.mp3");
    EXPECT_EQ(a["newName"], "Artist - One.mp3");
    EXPECT_EQ(a["path"], prefix + "a.mp3") << "\"path\" is always a file's full path";
    EXPECT_EQ(a["folder"], prefix);
    EXPECT_FALSE(a.contains("result")) << "a preview renames nothing";
    EXPECT_EQ(doc["summary"]["total"], 2);
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.mp3", "b.mp3"}));
}

TEST(CliRename, ApplyRenamesAndReportsEachRow)
{
    TempDir dir;
    WriteFile(dir.path() / "one.mp3", ArtistTitle("A", "Same"));
    WriteFile(dir.path() / "two.mp3", ArtistTitle("A", "Same"));
    WriteFile(dir.path() / "keep.mp3", testing_support::SilentMp3(3));
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "sub" / "deep.mp3", ArtistTitle("B", "Deep"));

    auto r = Cli({"--apply", "--json", "--recurse", dir.path().string()});
    // One of the two "A - Same.mp3" rows fails: exit 1.
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errors;
    Json doc = ParseJson(r);
    ASSERT_EQ(doc["rows"].size(), 4u);
    // A multiset, since "renamed" occurs twice and the test does not fix which of one.mp3 and
    // two.mp3 gets the shared name.
    std::multiset<std::string> results;
    for (const auto& row : doc["rows"]) {
        results.insert(row["result"].get<std::string>());
        if (row["result"] == "failed")
            EXPECT_FALSE(row["reason"].get<std::string>().empty());
        else
            EXPECT_FALSE(row.contains("reason"));
    }
    EXPECT_EQ(results, (std::multiset<std::string>{"renamed", "renamed", "failed", "unchanged"}));
    EXPECT_EQ(RowFor(doc, "keep.mp3")["result"], "unchanged");
    EXPECT_EQ(RowFor(doc, "deep.mp3")["result"], "renamed");
    EXPECT_EQ(
        doc["summary"],
        (Json{{"total", 4}, {"renamed", 2}, {"unchanged", 1}, {"failed", 1}, {"unreadable", 0}}));
    EXPECT_EQ(FolderNames(dir.path() / "sub"), (std::set<std::string>{"B - Deep.mp3"}));
    auto top = FolderNames(dir.path());
    // Four entries: the renamed file, the one that failed and kept its old name, keep.mp3 and the
    // folder sub.
    EXPECT_EQ(top.size(), 4u);
    EXPECT_TRUE(top.count("A - Same.mp3"));
    EXPECT_TRUE(top.count("keep.mp3"));

    // The human form ends with the status line's summary.
    WriteFile(dir.path() / "three.mp3", ArtistTitle("A", "Same"));
    // Now the name is already there. The file left over and three.mp3 both want it and fail, while
    // "A - Same.mp3" and keep.mp3 stay as they are, hence "; 2 failed". Without --recurse, sub is
    // left out.
    auto h = Cli({"--apply", dir.path().string()});
    EXPECT_EQ(h.exitCode, 1);
    EXPECT_NE(h.output.find("failed: "), std::string::npos) << h.output;
    EXPECT_NE(h.output.find("; 2 failed\n"), std::string::npos) << h.output;
}

TEST(CliRename, UsageErrorsExitTwo)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", ArtistTitle("A", "B"));
    WriteFile(dir.path() / "cover.jpg", "x");
    fs::create_directory(dir.path() / "sub");
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"missing folder", {dir.file("nothere")}},
        {"a file that is no MP3 file", {dir.file("cover.jpg")}},
        {"an MP3 file and a missing one", {dir.file("a.mp3"), dir.file("gone.mp3")}},
        {"a folder among files", {dir.file("a.mp3"), dir.file("sub")}},
        {"two folders", {dir.path().string(), dir.file("sub")}},
        {"empty template", {"--template", "", dir.path().string()}},
        {"unknown code page", {"--tag-code-page", "klingon", dir.path().string()}},
        {"no folder", {}},
        {"unknown option", {"--frobnicate", dir.path().string()}},
    };
    for (const auto& c : cases) {
        auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.output << r.errors;
        EXPECT_FALSE(r.errors.empty()) << c.what;
    }
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"a.mp3", "cover.jpg", "sub"}));
}

TEST(CliRename, TemplateTranslitAndCodePageOptions)
{
    TempDir dir;
    // ID3v1 artist "Жук" in Windows-1251.
    WriteFile(dir.path() / "a.mp3",
              TaggedMp3("", testing_support::Id3v1Block(
                                {.title = "X", .artist = "\xC6\xF3\xEA", .track = 4})));
    // %4 is the track and %1 the artist: 4, and C6 F3 EA read as windows-1251 and put into Latin
    // letters, give "4 Zhuk.mp3".
    auto r = Cli({"--json", "--template", "%4 %1.mp3", "--tag-code-page", "windows-1251",
                  "--translit", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(ParseJson(r)["rows"][0]["newName"], "4 Zhuk.mp3");
    r = Cli(
        {"--json", "--template", "%1.mp3", "--tag-code-page", "windows-1251", dir.path().string()});
    // Without --translit the name stays Cyrillic: the expected bytes are Жук in UTF-8, two for
    // each letter.
    EXPECT_EQ(ParseJson(r)["rows"][0]["newName"], "\xD0\x96\xD1\x83\xD0\xBA.mp3");
}

TEST(CliRename, NameThatIsNotUtf8IsPrintedSafelyAndRenamedByItsBytes)
{
    TempDir dir;
    WriteFile(dir.path() / "caf\xE9.mp3", ArtistTitle("A", "B"));
    auto r = Cli({"--json", "--apply", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r);
    EXPECT_EQ(doc["rows"][0]["file"], "caf\xEF\xBF\xBD.mp3"); // U+FFFD in place of the byte
    EXPECT_EQ(doc["rows"][0]["result"], "renamed");
    // The printed name with U+FFFD in it matches nothing on disk, so it could not have been used
    // to find the file; the old name being gone shows that the raw bytes were.
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"A - B.mp3"}));
}

TEST(CliRename, FolderTaggedByMutagen)
{
    SORVANE_REQUIRE_MUTAGEN(python);
    TempDir dir;
    struct Tagged {
        const char* file;
        int version;
        const char* frames;
        testing_support::WithId3v1 v1;
        const char* expected; // with template "%4. %1 - %3 (%5, %6).mp3"
    };
    // Each file tries other rules. v24: track 01/11 gives 01, the date 1988-01-05 gives 1988, and
    // Cyrillic becomes Latin. v23: the slash in AC/DC, which a file name can't hold, becomes a
    // space, and genre (17) becomes Rock. multi: two artists are joined as "A; B", and with no
    // track %4 gives xx.
    const Tagged files[] = {
        {"v24.mp3", 4,
         "m.TPE1(encoding=3, text=['Кино'])\n"
         "m.TIT2(encoding=3, text=['Группа крови'])\n"
         "m.TRCK(encoding=3, text=['01/11'])\n"
         "m.TDRC(encoding=3, text=['1988-01-05'])\n"
         "m.TCON(encoding=3, text=['Rock'])",
         testing_support::WithId3v1::No, "01. Kino - Gruppa krovi (1988, Rock).mp3"},
        {"v23.mp3", 3,
         "m.TPE1(encoding=1, text=['AC/DC'])\n"
         "m.TIT2(encoding=1, text=['T.N.T.'])\n"
         "m.TRCK(encoding=0, text=['7'])\n"
         "m.TDRC(encoding=0, text=['1975'])\n"
         "m.TCON(encoding=0, text=['(17)'])",
         testing_support::WithId3v1::Yes, "7. AC DC - T.N.T. (1975, Rock).mp3"},
        {"multi.mp3", 4,
         "m.TPE1(encoding=3, text=['A', 'B'])\n"
         "m.TIT2(encoding=3, text=['Duet'])\n"
         "m.TDRC(encoding=3, text=['2004'])\n"
         "m.TCON(encoding=3, text=['Jazz'])",
         testing_support::WithId3v1::No, "xx. A; B - Duet (2004, Jazz).mp3"},
    };
    for (const auto& f : files) {
        auto mp3 = testing_support::ShortMp3(dir.path(), f.file);
        auto w = testing_support::MutagenWrite(*python, mp3, f.version, f.frames, f.v1);
        // Stops here if tagging failed, so that a wrong name later is down to rename and not to
        // the setup.
        ASSERT_EQ(w.exitCode, 0) << w.errors;
    }
    const std::string templ = "%4. %1 - %3 (%5, %6).mp3";
    auto r = Cli({"--json", "--translit", "--template", templ, dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r);
    ASSERT_EQ(doc["rows"].size(), 3u);
    std::set<std::string> expected;
    for (const auto& f : files) {
        EXPECT_EQ(RowFor(doc, f.file)["newName"], f.expected) << f.file;
        expected.insert(f.expected);
    }

    // The same options with --apply must lead to the names the preview promised.
    r = Cli({"--json", "--apply", "--translit", "--template", templ, dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    EXPECT_EQ(ParseJson(r)["summary"]["renamed"], 3);
    auto names = FolderNames(dir.path());
    for (const auto& e : expected)
        EXPECT_TRUE(names.count(e)) << e;
    // mutagen still reads the renamed files' tags.
    auto check = testing_support::RunPythonScript(
        *python, dir.path(),
        "import sys, mutagen.id3\nprint(mutagen.id3.ID3(sys.argv[1])['TIT2'].text[0])\n",
        {dir.file("01. Kino - Gruppa krovi (1988, Rock).mp3")});
    // The title is still Cyrillic inside the file: --translit changes the name, not the tag.
    EXPECT_EQ(check.output, "Группа крови\n") << check.errors;
}

TEST(CliRename, FolderTaggedByEyeD3)
{
    SORVANE_REQUIRE_TOOL(eyed3, "eyeD3");
    TempDir dir;
    struct Tagged {
        const char* file;
        std::vector<std::string> args;
        const char* expected; // with template "%4 %1 - %2 - %3 [%6].mp3"
    };
    // eyeD3 writes a version 2 track with two digits ("03"); the template
    // keeps what the tag holds. The ID3v1 track is a number.
    const Tagged files[] = {
        {"v24.mp3",
         {"-a", "Artist", "-A", "Album", "-t", "Title", "-n", "3", "-G", "Rock"},
         "03 Artist - Album - Title [Rock].mp3"},
        {"v23.mp3",
         {"--to-v2.3", "-a", "Other", "-t", "Song", "-n", "12", "-N", "20", "-G", "Jazz"},
         "12 Other -  - Song [Jazz].mp3"},
        {"v1.mp3",
         {"--v1", "-a", "Old", "-A", "Disc", "-t", "Tune", "-n", "5", "-G", "Blues"},
         "5 Old - Disc - Tune [Blues].mp3"},
    };
    for (const auto& f : files) {
        auto mp3 = testing_support::ShortMp3(dir.path(), f.file);
        std::vector<std::string> argv{*eyed3, "--no-color"};
        argv.insert(argv.end(), f.args.begin(), f.args.end());
        argv.push_back(mp3.string());
        auto w = RunCommand(argv);
        ASSERT_EQ(w.exitCode, 0) << w.output << w.errors;
    }
    // %2 is the album. v23.mp3 has none, so both separators stay with nothing between them: "12
    // Other -  - Song [Jazz].mp3". Its track was written as 12 of 20, and only the 12 is used.
    const std::string templ = "%4 %1 - %2 - %3 [%6].mp3";
    auto r = Cli({"--json", "--template", templ, dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r);
    for (const auto& f : files)
        EXPECT_EQ(RowFor(doc, f.file)["newName"], f.expected) << f.file;

    r = Cli({"--apply", "--template", templ, dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    // The line break right after "files" shows that the summary adds nothing about failures.
    EXPECT_NE(r.output.find("Renamed 3 of 3 files\n"), std::string::npos) << r.output;
    std::set<std::string> expected;
    for (const auto& f : files)
        expected.insert(f.expected);
    EXPECT_EQ(FolderNames(dir.path()), expected);
}

} // namespace

namespace {

TEST(CliRename, UnreadableFileIsNeverRenamedAndFailsTheRun)
{
    TempDir dir;
    WriteFile(dir.path() / "good.mp3", ArtistTitle("A", "Good"));
    WriteFile(dir.path() / "locked.mp3", ArtistTitle("A", "Locked"));
    // On POSIX, renaming needs rights on the folder, not on the file, so the system would let this
    // rename through. That locked.mp3 keeps its name is the program's own doing.
    fs::permissions(dir.path() / "locked.mp3", fs::perms::none);
    if (::access(dir.file("locked.mp3").c_str(), R_OK) == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    // The preview comes first because it leaves the folder as it was; after --apply the name
    // good.mp3 is gone.
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "--apply" : "preview");
        std::vector<std::string> args{"--json", dir.path().string()};
        if (apply)
            args.insert(args.begin(), "--apply");
        auto r = Cli(args);
        // An unreadable file gives exit 1 even in a preview, unlike a name that is taken, which
        // leaves a preview at 0.
        EXPECT_EQ(r.exitCode, 1) << r.output << r.errors;
        const Json doc = ParseJson(r);
        const Json locked = RowFor(doc, "locked.mp3");
        EXPECT_EQ(locked["result"], "unreadable");
        EXPECT_NE(locked["reason"].get<std::string>().find("Permission denied"), std::string::npos);
        EXPECT_EQ(doc["summary"]["unreadable"], 1);
        if (apply) {
            // The unreadable file counts as failed as well: of the two files one is renamed and
            // one failed.
            EXPECT_EQ(doc["summary"]["failed"], 1);
            EXPECT_EQ(doc["summary"]["renamed"], 1);
        }
    }
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"A - Good.mp3", "locked.mp3"}));
    auto h = Cli({"--apply", dir.path().string()});
    EXPECT_EQ(h.exitCode, 1);
    // The new name column repeats the old name, as without a readable tag there is no other.
    EXPECT_NE(h.output.find("locked.mp3\tlocked.mp3\t" + dir.path().string() +
                            "/\tunreadable: Permission denied"),
              std::string::npos)
        << h.output;
    // On this further run "A - Good.mp3" already has its name: 0 renamed, 1 unchanged and 1 failed
    // make up the 2 files.
    EXPECT_NE(h.output.find("Renamed 0 of 2 files; 1 unchanged; 1 failed\n"), std::string::npos)
        << h.output;
}

} // namespace

namespace {

// 20 files that all get one new name, and one whose name a file outside the
// job holds: the preview says so row by row and in its summary, in both
// outputs, before anything is renamed.
TEST(CliRename, PreviewWarnsOfNamesTakenAndTemplateMistakes)
{
    TempDir dir;
    // The numbers 100 to 119 have the same length, so order by name is also order by number, and
    // t100.mp3 comes first.
    for (int i = 0; i < 20; ++i)
        WriteFile(dir.path() / ("t" + std::to_string(100 + i) + ".mp3"), ArtistTitle("S", "T"));
    WriteFile(dir.path() / "other.mp3", ArtistTitle("O", "P"));
    fs::create_directory(dir.path() / "O - P.mp3"); // not part of the job
    const std::string prefix = dir.path().string() + "/";

    auto j = Cli({"--json", dir.path().string()});
    ASSERT_EQ(j.exitCode, 0) << j.errors;
    Json doc = ParseJson(j);
    EXPECT_FALSE(RowFor(doc, "t100.mp3").contains("warning")) << "the first row gets the name";
    Json later = RowFor(doc, "t119.mp3");
    EXPECT_EQ(later["warning"], "name taken");
    // takenBy gives the present path of the file that gets the name, not the new name.
    EXPECT_EQ(later["takenBy"], prefix + "t100.mp3");
    Json other = RowFor(doc, "other.mp3");
    EXPECT_EQ(other["warning"], "name taken");
    EXPECT_EQ(other["takenBy"], prefix + "O - P.mp3");
    // 19 of the 20 files with equal tags plus other.mp3; t100.mp3 gets the name and isn't counted.
    EXPECT_EQ(doc["summary"]["nameTaken"], 20);
    EXPECT_EQ(doc["summary"]["wouldFail"], 0);
    // Empty, not missing, when there is nothing to say about the template.
    EXPECT_EQ(doc["summary"]["warnings"], Json::array());

    auto r = Cli({dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.output.find("t119.mp3\tS - T.mp3\t" + prefix + "\tname taken: by " + prefix +
                            "t100.mp3\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Listed 21 files; 20 names taken\n"), std::string::npos) << r.output;
    auto quiet = Cli({"--quiet", dir.path().string()});
    // --quiet drops rows without a warning and keeps the others. The tab and the new name belong
    // to the search, because t100.mp3 alone also stands in the later rows as the holder of the
    // name.
    EXPECT_EQ(quiet.output.find("t100.mp3\tS - T.mp3"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("other.mp3"), std::string::npos) << quiet.output;

    // The template's mistakes: said, and the job still runs as asked.
    auto t = Cli({"--json", "--template", "%1 - %7", dir.path().string()});
    Json tdoc = ParseJson(t);
    // The template has no ".mp3" at its end, so the second warning counts all 21 files.
    EXPECT_EQ(tdoc["summary"]["warnings"],
              Json::array({"\"%7\" in the template is not a placeholder",
                           "21 new names do not end in \".mp3\""}));
    auto applied = Cli({"--apply", "--template", "%3 %1 $x", dir.path().string()});
    EXPECT_EQ(applied.exitCode, 1) << "20 of the renames fail, as foreseen";
    // $x means nothing to the template and goes into the name as it is, after title T and artist
    // S.
    EXPECT_TRUE(fs::exists(dir.path() / "T S $x")) << applied.output;
    // 21 files and the folder "O - P.mp3" make 22; a rename over an existing file would lower the
    // count.
    EXPECT_EQ(FolderNames(dir.path()).size(), 22u) << "nothing lost or replaced";
}

} // namespace
