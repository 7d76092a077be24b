// sorvane-cli tags, run as a program: the options of the Change Tags page,
// usage errors, JSON and human output, failures and exit codes, dry runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tags/probe.h"
#include "tests/support/cli_json.h"
#include "tests/support/id3_bytes.h"
#include "tests/support/read_only.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::CommandResult;
using testing_support::Frame23;
using testing_support::ParseJson;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::SilentMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

// The prefix goes in front of the test's own arguments, so a case that passes --tag-code-page
// itself gives the option twice. The "klingon" case below depends on this: the second value must
// still be checked and refused. The vector is taken by value, so a caller can go on using its own
// list.
CommandResult Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), {SORVANE_CLI, "tags", "--tag-code-page", "windows-1252"});
    return RunCommand(args);
}

// An ID3v2 text frame starts with a byte that names its encoding, and 0 means ISO-8859-1. The byte
// is built with a count because a plain "\0" literal would convert to a string of no length.
// Text("Song") is thus five bytes long.
std::string Text(std::string_view s)
{
    return std::string(1, '\0') + std::string(s);
}

// A version 2.3 tag with room to spare, and an ID3v1 tag.
std::string BothTags()
{
    // The 512 zero bytes are the padding of the ID3v2 tag. Slightly longer values fit into it
    // without moving the audio, which is why edits of this file are expected to report "written"
    // and not "rewritten". Genre 13 in the ID3v1 block agrees with "(13)" in TCON, so both tags
    // start out the same.
    return testing_support::Id3v2Tag(
               3, Frame23("TIT2", Text("Song")) + Frame23("TPE1", Text("Old Artist")) +
                      Frame23("TCON", Text("(13)")) + std::string(512, '\0')) +
           SilentMp3(5) +
           testing_support::Id3v1Block("Song", "Old Artist", "Album", "1999", "", 13, 2);
}

std::string Id3v1Only()
{
    // With no ID3v2 tag in front of the audio, adding one means building a new file, so tests
    // expect "rewritten" here.
    return SilentMp3(5) + testing_support::Id3v1Block("Song", "Old Artist", "", "", "", 17, 1);
}

// What the tests see of a file after a run. The tags start as fresh ones and ProbeTrack fills them
// from the disk, so the checks don't depend on what the program printed.
struct Read {
    int flags = 0;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
};

Read Probe(const fs::path& path)
{
    Read r;
    tags::MpegHeader header;
    // The code page is the one Cli() passes to the program, so ID3v1 bytes are decoded the same
    // way on both sides.
    r.flags =
        tags::ProbeTrack(path.string(), header, r.id3v1, r.id3v2, text::CodePage::Windows1252);
    return r;
}

// Looks an entry up by its path, so tests don't rely on the order of the list. The document must
// have "files".
Json FileEntry(const Json& doc, const std::string& path)
{
    for (const auto& f : doc["files"])
        if (f["path"] == path)
            return f;
    // A missing path gives a JSON null. Indexing the returned value then yields null again, so a
    // comparison with "written" fails as a normal expectation. A check that a key is absent would
    // pass on null, though, so it needs a check of "result" beside it.
    return nullptr;
}

// The cases share one folder, which works only because each of them must leave it unchanged.
TEST(CliTags, UsageErrorsExit2AndTouchNothing)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", BothTags());
    WriteFile(dir.path() / "a.txt", "notes");
    const std::string folder = dir.path().string();
    const std::vector<std::vector<std::string>> cases = {
        {"--year", "19a9", folder},   // the year edit takes digits only
        {"--year", " 1999", folder},  //
        {"--year", "-1", folder},     //
        {"--genre", "Rockk", folder}, // not a genre of the table
        {"--genre", "148", folder},   // past the table
        {"--genre", "(17)", folder},  //
        {"--genre", "Rock", "--clear-genre", folder},
        {"--set-version", "2", folder}, // only 2.3 and 2.4 are written
        {"--set-version", "5", folder}, //
        {"--artist", "A", (dir.path() / "missing").string()},
        {"--artist", "A", (dir.path() / "a.mp3").string(), folder}, // a folder among files
        {"--artist", "A", (dir.path() / "a.mp3").string(), (dir.path() / "a.txt").string()},
        {"--tag-code-page", "klingon", "--artist", "A", folder},
        {"--artist", "A"}, // no folder
        {"--frobnicate", folder},
    };
    for (const auto& args : cases) {
        std::string shown;
        // Quotes around each argument keep a leading space visible in the trace, as in ' 1999'.
        for (const auto& a : args)
            shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const auto r = Cli(args);
        // Exit code 2 is for a command line that can't be run. A file that fails during a run
        // gives 1 instead.
        EXPECT_EQ(r.exitCode, 2) << r.output << r.errors;
        EXPECT_FALSE(r.errors.empty()) << "a usage error says why";
        // Compared byte for byte after every case. This catches a program that starts to write
        // before it has checked all its arguments, for example when a.mp3 is named ahead of the
        // unsuitable a.txt.
        EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), BothTags());
    }
}

// One run has to yield three different results, and the failure of c.mp3 must not keep the others
// from being written.
TEST(CliTags, JsonListsEveryFileWithItsResultAndFailureExits1)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", BothTags());   // tags with room: written in place
    WriteFile(dir.path() / "b.mp3", SilentMp3(5)); // no tag: gets a new ID3v2 tag
    WriteFile(dir.path() / "c.mp3", Id3v1Only());  // needs a new ID3v2 tag too, but is read-only
    // A file of the name an older version gave its copies is somebody's:
    // never touched, and no obstacle.
    WriteFile(dir.path() / "b.mp3.tmp", "someone else's file");
    const std::string prefix = dir.path().string() + "/";

    Json doc;
    {
        // The block limits how long c.mp3 is read-only. The second run below needs it writable
        // again, so it must stay outside.
        SORVANE_REQUIRE_READ_ONLY(ro, dir.path().string() + "/c.mp3");
        auto r = Cli({"--artist", "New", "--add-v2", "--json", dir.path().string()});
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        doc = ParseJson(r);
    }
    // Three and not four, because b.mp3.tmp isn't listed. An assertion, since the entries are
    // looked up next.
    ASSERT_EQ(doc["files"].size(), 3u) << doc.dump(2);
    EXPECT_EQ(FileEntry(doc, prefix + "a.mp3")["result"], "written");
    EXPECT_EQ(FileEntry(doc, prefix + "b.mp3")["result"], "rewritten");
    Json c = FileEntry(doc, prefix + "c.mp3");
    EXPECT_EQ(c["result"], "failed");
    ASSERT_TRUE(c.contains("reason"));
    // The reason has to name the file, so that it makes sense when read alone.
    EXPECT_NE(c["reason"].get<std::string>().find("c.mp3"), std::string::npos) << c;
    EXPECT_FALSE(FileEntry(doc, prefix + "a.mp3").contains("reason"));
    // The whole object is compared, so a key added to the summary or dropped from it fails here
    // too. The three results add up to the total: 1 + 1 + 0 + 1 = 3.
    EXPECT_EQ(
        doc["summary"],
        Json({{"total", 3},
                               {"written", 1},
                               {"rewritten", 1},
                               {"untouched", 0},
                               {"failed", 1},
                               {"losses", 0}}));

    EXPECT_EQ(Probe(dir.path() / "a.mp3").id3v2.TPE1, "New");
    EXPECT_EQ(Probe(dir.path() / "b.mp3").id3v2.TPE1, "New");
    EXPECT_EQ(ReadFile(dir.path() / "c.mp3"), Id3v1Only()) << "a failed file stays as it was";
    EXPECT_EQ(ReadFile(dir.path() / "b.mp3.tmp"), "someone else's file");

    // Writable again, the same command succeeds for every file.
    auto r = Cli({"--artist", "New", "--add-v2", "--json", dir.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    doc = ParseJson(r);
    EXPECT_EQ(doc["summary"]["failed"], 0);
    const Read read = Probe(dir.path() / "c.mp3");
    // A tag made from nothing is version 2.4, while the existing 2.3 tag of BothTags() keeps its
    // version unless --set-version is given.
    EXPECT_EQ(read.id3v2.version, 4);
    EXPECT_EQ(read.id3v2.TPE1, "New");
    // The command set only the artist. The title was carried over from the ID3v1 tag into the new
    // ID3v2 tag.
    EXPECT_EQ(read.id3v2.TIT2, "Song");
}

TEST(CliTags, HumanOutputHasALinePerFileAndTheSummary)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", BothTags());
    WriteFile(dir.path() / "b.mp3", SilentMp3(5));
    // Without --add-v2 there is no tag in b.mp3 to hold the album, so the file is left alone. That
    // isn't a failure, and the exit code stays 0.
    const auto r = Cli({"--album", "X", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string prefix = dir.path().string() + "/";
    // Path and result are separated by a tab, and the newline shows that nothing follows the
    // result. The check for b.mp3 leaves the newline out, so more text may follow there.
    EXPECT_NE(r.output.find(prefix + "a.mp3\twritten\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(prefix + "b.mp3\tuntouched"), std::string::npos) << r.output;
    // Results with a count of zero are left out of the sentence, unlike in the JSON summary, which
    // lists them.
    EXPECT_NE(r.output.find("Processed 2 files: 1 written, 1 untouched\n"), std::string::npos)
        << r.output;
}

TEST(CliTags, EmptyTextClearAndBoth)
{
    struct Case {
        std::vector<std::string> args;
        // nullopt means the frame is gone, which is different from a frame that is present with an
        // empty text.
        std::optional<std::string> artist; // TPE1 after
    };
    // When a text and its clear option are both given, clearing wins. Genre is stricter: --genre
    // with --clear-genre is a usage error. The last row checks that editing another field leaves
    // the artist alone.
    const Case cases[] = {
        {{"--artist", "Name"}, "Name"},
        // Given as "", the option sets an empty text, as a ticked Change box
        // with an empty edit does.
        {{"--artist", ""}, ""},
        {{"--clear-artist"}, std::nullopt},
        {{"--artist", "Name", "--clear-artist"}, std::nullopt},
        {{"--album", "Other"}, "Old Artist"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, because the run changes the file.
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", BothTags());
        auto args = c.args;
        args.push_back(dir.path().string());
        const auto r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(Probe(dir.path() / "a.mp3").id3v2.TPE1, c.artist) << args[0];
    }
}

TEST(CliTags, GenreByNameOrNumberAndClear)
{
    struct Case {
        std::vector<std::string> args;
        // The genre byte of the ID3v1 tag, where 255 stands for no genre.
        int id3v1;
        std::optional<std::string> contentType;
    };
    // Names match in any case and are stored in the table's spelling, so "rOcK" becomes 17 in
    // ID3v1 and "Rock" in TCON. A number is turned into its name as well: "17" gives "Rock", not
    // "(17)". The last row doesn't touch the genre, so the old "(13)" stays as it was written.
    const Case cases[] = {
        {{"--genre", "rOcK"}, 17, "Rock"},      {{"--genre", "17"}, 17, "Rock"},
        {{"--genre", "0"}, 0, "Blues"},         {{"--genre", "Hip-Hop"}, 7, "Hip-Hop"},
        {{"--clear-genre"}, 255, std::nullopt}, {{"--artist", "x"}, 13, "(13)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", BothTags());
        auto args = c.args;
        args.push_back(dir.path().string());
        const auto r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const Read read = Probe(dir.path() / "a.mp3");
        // For --clear-genre, args[1] is the folder, since it was appended above. The index is
        // therefore valid in every case.
        EXPECT_EQ(read.id3v1.genre, c.id3v1) << args[1];
        EXPECT_EQ(read.id3v2.TCON, c.contentType) << args[1];
    }
}

TEST(CliTags, EveryFieldOptionReachesItsFrame)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", BothTags());
    // Each option gets a value of its own, so a value that lands in the wrong frame shows up. The
    // version changes in the same run, from 2.3 to 2.4.
    const auto r = Cli({"--artist",      "Ar",        "--album",          "Al",
                        "--title",       "Ti",        "--year",           "1987",
                        "--comment",     "Co",        "--composer",       "Cm",
                        "--orig-artist", "Or",        "--copyright",      "Cp",
                        "--url",         "http://u/", "--encoder",        "En",
                        "--set-version", "4",         dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const Read read = Probe(dir.path() / "a.mp3");
    const auto& t = read.id3v2;
    EXPECT_EQ(t.version, 4);
    EXPECT_EQ(t.TPE1, "Ar");
    EXPECT_EQ(t.TALB, "Al");
    EXPECT_EQ(t.TIT2, "Ti");
    // TDRC is the 2.4 frame for the recording time, and the year is read from its parsed form.
    EXPECT_EQ(t.TDRC.year, 1987);
    ASSERT_EQ(t.comments.size(), 1u);
    EXPECT_EQ(t.comments[0].text, "Co");
    EXPECT_EQ(t.TCOM, "Cm");
    EXPECT_EQ(t.TOPE, "Or");
    EXPECT_EQ(t.TCOP, "Cp");
    ASSERT_EQ(t.userLinks.size(), 1u);
    EXPECT_EQ(t.userLinks[0].value, "http://u/");
    EXPECT_EQ(t.TENC, "En");
    // The same options also reach the ID3v1 tag, where the year is kept as text.
    EXPECT_EQ(read.id3v1.artist, "Ar");
    EXPECT_EQ(read.id3v1.year, "1987");
    EXPECT_EQ(read.id3v1.comment, "Co");
}

TEST(CliTags, DryRunShowsWhatWouldBeWrittenAndTouchesNothing)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "a.mp3", BothTags());
    WriteFile(dir.path() / "sub" / "b.mp3", Id3v1Only());
    // A day in the past, so that even a rewrite with identical bytes would show as a changed time.
    const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(dir.path() / "a.mp3", mtime);
    const std::vector<std::string> base = {"--artist", "New",       "--add-v2", "--genre",
                                           "Rock",     "--recurse", "--dry-run"};

    auto args = base;
    args.push_back("--json");
    args.push_back(dir.path().string());
    auto r = Cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r);
    EXPECT_EQ(doc["dryRun"], true);
    const std::string prefix = dir.path().string() + "/";
    Json a = FileEntry(doc, prefix + "a.mp3");
    // The JSON uses the same result words as a real run, and only "dryRun" tells the two apart.
    // The human output below says "would be written" instead.
    EXPECT_EQ(a["result"], "written");
    EXPECT_EQ(a["id3v2"]["artist"], "New");
    EXPECT_EQ(a["id3v2"]["genre"], "Rock");
    EXPECT_EQ(a["id3v2"]["version"], "2.3");
    EXPECT_EQ(a["id3v1"]["artist"], "New");
    Json b = FileEntry(doc, prefix + "sub/b.mp3");
    EXPECT_EQ(b["result"], "rewritten");
    EXPECT_EQ(b["id3v2"]["version"], "2.4");
    // The preview shows the tag as it would end up, including the title taken from ID3v1.
    EXPECT_EQ(b["id3v2"]["title"], "Song");

    args = base;
    args.push_back(dir.path().string());
    r = Cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.output.find(prefix + "a.mp3\twould be written\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("artist \"New\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Checked 2 files: 1 would be written, 1 would be rewritten"),
              std::string::npos)
        << r.output;

    EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), BothTags());
    EXPECT_EQ(ReadFile(dir.path() / "sub" / "b.mp3"), Id3v1Only());
    EXPECT_EQ(fs::last_write_time(dir.path() / "a.mp3"), mtime);
    // No temporary copy may be left beside the file that would have been rewritten.
    EXPECT_FALSE(fs::exists(dir.path() / "sub" / "b.mp3.tmp"));
}

TEST(CliTags, SubfoldersOnlyWithRecurse)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "sub" / "b.mp3", BothTags());
    auto r = Cli({"--title", "T", "--json", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // A folder with nothing to do is a success with a total of 0, not an error.
    EXPECT_EQ(ParseJson(r)["summary"]["total"], 0);
    EXPECT_EQ(ReadFile(dir.path() / "sub" / "b.mp3"), BothTags());
    r = Cli({"--title", "T", "--recurse", "--json", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(ParseJson(r)["summary"]["written"], 1);
    EXPECT_EQ(Probe(dir.path() / "sub" / "b.mp3").id3v2.TIT2, "T");
}

TEST(CliTags, NamesThatAreNotUtf8ArePrintable)
{
    TempDir dir;
    // On its own, the byte E9 is not valid UTF-8, yet it can be part of a file name on Linux.
    const std::string name = "caf\xE9.mp3"; // Latin-1 bytes
    WriteFile(dir.path() / name, BothTags());
    const auto r = Cli({"--artist", "New", "--json", dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    Json doc = ParseJson(r);
    ASSERT_EQ(doc["files"].size(), 1u);
    // JSON text has to be UTF-8, so the bad byte is shown as U+FFFD, which is EF BF BD. The
    // printed path therefore can't be used to open the file.
    EXPECT_EQ(doc["files"][0]["path"], dir.path().string() + "/caf\xEF\xBF\xBD.mp3");
    // The file itself is still found and changed under its real bytes.
    EXPECT_EQ(Probe(dir.path() / name).id3v2.TPE1, "New");
}

} // namespace
