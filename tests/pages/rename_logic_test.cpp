/*
 * Writes small MP3 files into a temporary folder, lets a preview work out one row with a new name
 * for each file, and then renames from those same rows. Results are judged twice: by the outcomes
 * and counts the run reports, and by the names and bytes found on disk afterwards. Outcomes are
 * matched to rows by index, so a test must keep the preview's rows unchanged until it has read the
 * outcomes. The check that foresees failures sits between preview and run and writes its findings
 * into the preview. The tests share no state: those that touch the disk make their own folder, the
 * table tests one for each case.
 */
#include "pages/rename/rename_logic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/id3_fixture.h"
#include "tests/support/read_only.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"
#include "text/codepage.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::FolderNames;
using testing_support::Id3Encoding;
using testing_support::Id3v1Block;
using testing_support::Id3v1Fields;
using testing_support::Id3v2Tag;
using testing_support::TaggedMp3;
using testing_support::TempDir;
using testing_support::WriteFile;

// A version 2.3 file with artist and title in Latin-1.
std::string ArtistTitle(const std::string& artist, const std::string& title)
{
    // An empty text is passed on as it stands. The tables further down use this with a template
    // such as "%1.mp3", where the artist alone decides the new name.
    return TaggedMp3(Id3v2Tag(3, {{"TPE1", artist}, {"TIT2", title}}));
}

// Common options for the tests. The date is fixed so that no expected name depends on the day the
// tests run; the track and year case, for instance, expects "200x" for a file whose tag has no
// year. The code page is set here too, and tests with Cyrillic bytes in a tag replace it.
pages::RenameOptions Options(const TempDir& dir, std::string nameStyle = "%1 - %3.mp3")
{
    pages::RenameOptions o;
    o.folder = dir.path().string();
    o.nameStyle = std::move(nameStyle);
    o.tagCodePage = text::CodePage::Windows1252;
    o.now = sys_days{2001y / June / 1};
    return o;
}

// Finds a row by the file's present name, for tests that hold several files and don't want to rely
// on their order. The result points into the preview's own rows: it is null when no row matches,
// is valid only while those rows stay as they are, and gives the row's index when the start of the
// rows is subtracted from it.
const pages::RenameRow* Row(const pages::RenamePreview& p, const std::string& file)
{
    for (const auto& r : p.rows)
        if (r.file == file)
            return &r;
    return nullptr;
}

// One file in a folder of its own for each case, so the preview must give exactly one row and the
// new name can be compared byte for byte.
TEST(BuildRenameRows, NewNamesFromTags)
{
    struct Case {
        const char* what;
        std::string nameStyle;
        std::string content;
        pages::UseTranslit translit;
        std::string expected;
    };
    // Two cases share these bytes and differ only in the translit option, so a difference in the
    // new name can come only from that option.
    const std::string cyrillicTag =
        TaggedMp3(Id3v2Tag(4,
                           {{"TPE1", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE"}, // Кино
                            {"TIT2", "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
                                     "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8"}}, // Группа крови
                           Id3Encoding::Utf8));
    // Values are put in first and the whole name is then made usable. "AC/DC" gives "AC DC", and
    // "Who?" gives "Who " before " - ", hence two spaces in a row. A title "/abs" turns into "
    // abs" and loses its leading space because it starts the name. Dots inside stay, so "T.N.T."
    // and ".mp3" meet as two dots. Track "07/12" is cut to "07", and a missing title becomes
    // "Unknown Title". Invisible or direction-changing characters become "_" instead of a space,
    // so they leave a visible mark.
    const std::vector<Case> cases = {
        {"ID3v2 artist and title", "%1 - %3.mp3", ArtistTitle("Artist", "Song"),
         pages::UseTranslit::No, "Artist - Song.mp3"},
        {"ID3v1 only", "%1 - %3.mp3", TaggedMp3("", Id3v1Block({.artist = "A"})),
         pages::UseTranslit::No, "A - Unknown Title.mp3"},
        {"slash in a value becomes a space", "%1 - %3.mp3", ArtistTitle("AC/DC", "T.N.T."),
         pages::UseTranslit::No, "AC DC - T.N.T..mp3"},
        {"backslash in the template becomes a space", "%1\\%3.mp3", ArtistTitle("Artist", "Song"),
         pages::UseTranslit::No, "Artist Song.mp3"},
        {"characters not allowed in names", "%1 - %3.mp3", ArtistTitle("Who?", "A:B*C"),
         pages::UseTranslit::No, "Who  - A B C.mp3"},
        {"track and year", "%4 %5 %3.mp3",
         TaggedMp3(Id3v2Tag(3, {{"TRCK", "07/12"}, {"TIT2", "X"}})), pages::UseTranslit::No,
         "07 200x X.mp3"},
        {"Cyrillic kept without translit", "%1 - %3.mp3", cyrillicTag, pages::UseTranslit::No,
         "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8.mp3"},
        {"Cyrillic with translit", "%1 - %3.mp3", cyrillicTag, pages::UseTranslit::Yes,
         "Kino - Gruppa krovi.mp3"},
        // Sound behaviour: a new name stays visible and shows what it is.
        {"a leading dot would hide the file", "%1 - %3.mp3", ArtistTitle(".38 Special", "Hold On"),
         pages::UseTranslit::No, "_38 Special - Hold On.mp3"},
        {"no leading space", "%3 - pw.mp3", ArtistTitle("A", "/abs"), pages::UseTranslit::No,
         "abs - pw.mp3"},
        {"no trailing space", "%3", ArtistTitle("A", "x y "), pages::UseTranslit::No, "x y"},
        {"a right-to-left override cannot disguise the name", "%3.mp3",
         TaggedMp3(Id3v2Tag(4, {{"TIT2", "song\u202Egpj.exe"}}, Id3Encoding::Utf8)),
         pages::UseTranslit::No, "song_gpj.exe.mp3"},
        {"isolates, C1 controls and BOM", "%3.mp3",
         TaggedMp3(Id3v2Tag(4, {{"TIT2", "\uFEFFa\u2067b\u0085c"}}, Id3Encoding::Utf8)),
         pages::UseTranslit::No, "_a_b_c.mp3"},
        {"UTF-16 tag", "%1 - %3.mp3",
         TaggedMp3(Id3v2Tag(3, {{"TPE1", "Caf\xE9"}, {"TIT2", "Ol\xE9"}}, Id3Encoding::Utf16)),
         pages::UseTranslit::No, "Caf\xC3\xA9 - Ol\xC3\xA9.mp3"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.path() / "in.mp3", c.content);
        auto o = Options(dir, c.nameStyle);
        o.useTranslit = c.translit;
        auto preview = pages::BuildRenameRows(o);
        // Fatal on purpose: the lines below index the first row, which would be out of bounds in
        // an empty preview.
        ASSERT_EQ(preview.rows.size(), 1u) << c.what;
        EXPECT_EQ(preview.rows[0].file, "in.mp3") << c.what;
        EXPECT_EQ(preview.rows[0].newName, c.expected) << c.what;
        EXPECT_EQ(preview.rows[0].path, dir.path().string() + "/") << c.what;
        EXPECT_EQ(preview.unreadable, 0u) << c.what;
    }
}

// The artist's four bytes are valid in both Windows code pages but mean different letters, so the
// expected name comes out only if the option reaches the ID3v1 decoding. The second preview reads
// the same file again, with translit applied to the decoded text.
TEST(BuildRenameRows, TagCodePageDecodesLatinTexts)
{
    TempDir dir;
    // "Кино" in Windows-1251, in an ID3v1 tag.
    WriteFile(dir.path() / "in.mp3",
              TaggedMp3("", Id3v1Block({.title = "X", .artist = "\xCA\xE8\xED\xEE"})));
    auto o = Options(dir, "%1.mp3");
    o.tagCodePage = text::CodePage::Windows1251;
    EXPECT_EQ(pages::BuildRenameRows(o).rows.at(0).newName, "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE.mp3");
    o.useTranslit = pages::UseTranslit::Yes;
    EXPECT_EQ(pages::BuildRenameRows(o).rows.at(0).newName, "Kino.mp3");
}

// Four files without a tag, previewed twice. The template must not touch them at all: "%3" would
// otherwise give them a made-up title and take their extension away.
TEST(BuildRenameRows, FileWithoutTagsKeepsItsName)
{
    TempDir dir;
    WriteFile(dir.path() / "plain.mp3", testing_support::SilentMp3(3)); // audio, no tag
    // Not even audio, yet it can be opened. It shows that "unreadable" is about opening and
    // reading the file, not about finding something in it.
    WriteFile(dir.path() / "junk.mp3", std::string(300, 'z'));          // neither
    // "Песня.mp3" with no tag: kept, or transliterated when asked.
    const std::string song = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3";
    WriteFile(dir.path() / song, testing_support::SilentMp3(3));
    // A name that is not UTF-8 keeps its bytes.
    const std::string latin1 = "\xE9t\xE9.mp3";
    // Byte E9 followed by "t" is not valid UTF-8, so there are no letters to transliterate here.
    // The name must come through unchanged even with translit on, as the last check shows.
    WriteFile(dir.path() / latin1, testing_support::SilentMp3(3));

    // A template without an extension does not strip the untagged names.
    auto o = Options(dir, "%3");
    auto preview = pages::BuildRenameRows(o);
    ASSERT_EQ(preview.rows.size(), 4u);
    for (const auto& row : preview.rows)
        EXPECT_EQ(row.newName, row.file);
    // A file we can open but which holds nothing is still "read".
    EXPECT_EQ(preview.unreadable, 0u);

    // Same folder and same files; the first preview renamed nothing, so the rows can still be
    // looked up by their old names.
    o.useTranslit = pages::UseTranslit::Yes;
    preview = pages::BuildRenameRows(o);
    ASSERT_NE(Row(preview, song), nullptr);
    EXPECT_EQ(Row(preview, song)->newName, "Pesnya.mp3");
    EXPECT_EQ(Row(preview, latin1)->newName, latin1);
}

// The title has 300 letters of two bytes, 600 bytes, against a limit of 255 bytes for the whole
// name. With 4 bytes for ".mp3", 251 remain, which hold 125 whole letters: 250 + 4 = 254.
TEST(BuildRenameRows, LongNameIsShortenedKeepingItsExtension)
{
    TempDir dir;
    std::string title;
    for (int i = 0; i < 300; ++i)
        title += "\xC3\xA9"; // é, two bytes in UTF-8
    WriteFile(dir.path() / "in.mp3", TaggedMp3(Id3v2Tag(4, {{"TIT2", title}}, Id3Encoding::Utf8)));
    auto preview = pages::BuildRenameRows(Options(dir, "%3.mp3"));
    const std::string& name = preview.rows.at(0).newName;
    EXPECT_LE(name.size(), 255u);
    // The lower bound catches a cut that throws away more than it must. Together with the UTF-8
    // check below, it says that the cut falls between two letters and as late as possible.
    EXPECT_GE(name.size(), 250u);
    EXPECT_TRUE(name.ends_with(".mp3")) << name;
    EXPECT_TRUE(text::IsValidUtf8(name));
    // And the file system takes it.
    auto run = pages::RenameFiles(preview.rows);
    // The reason is read only if there is an outcome, because the message is built from the first
    // element and the list could be empty.
    EXPECT_EQ(run.renamed, 1u) << (run.outcomes.empty() ? "" : run.outcomes[0].reason);
    EXPECT_TRUE(fs::exists(dir.path() / name));
}

// The name fits the file system as it is, and only translit makes it too long: each letter grows
// from 2 bytes to 3, so 125 x 3 + 4 = 379. The file has no tag, so this covers the limit for a
// name that doesn't come from the template.
TEST(BuildRenameRows, TransliteratedNameOfAnUntaggedFileStaysWithinTheLimit)
{
    TempDir dir;
    // 125 letters Щ (250 bytes) and ".mp3": 254 bytes, 379 once transliterated.
    std::string name;
    for (int i = 0; i < 125; ++i)
        name += "\xD0\xA9";
    name += ".mp3";
    WriteFile(dir.path() / name, testing_support::SilentMp3(3));
    auto o = Options(dir);
    o.useTranslit = pages::UseTranslit::Yes;
    auto preview = pages::BuildRenameRows(o);
    const std::string& newName = preview.rows.at(0).newName;
    EXPECT_LE(newName.size(), 255u);
    EXPECT_TRUE(newName.starts_with("TSHTSH")) << newName;
    EXPECT_TRUE(newName.ends_with(".mp3")) << newName;
    EXPECT_EQ(pages::RenameFiles(preview.rows).renamed, 1u);
}

// The file has a good tag that would give "A - B.mp3", but it can't be read. The row must keep the
// old name and carry the system's reason, and the summary counts the file both as listed and as
// not read.
TEST(BuildRenameRows, UnreadableFileIsCountedWithItsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    TempDir dir;
    WriteFile(dir.path() / "locked.mp3", ArtistTitle("A", "B"));
    // If this failed, the file would stay readable and the test would check the wrong thing, so it
    // stops here.
    ASSERT_EQ(::chmod(dir.file("locked.mp3").c_str(), 0), 0);
    auto preview = pages::BuildRenameRows(Options(dir));
    ASSERT_EQ(preview.rows.size(), 1u);
    EXPECT_EQ(preview.rows[0].newName, "locked.mp3");
    EXPECT_EQ(preview.unreadable, 1u);
    EXPECT_NE(preview.rows[0].readError.find("Permission denied"), std::string::npos);
    EXPECT_EQ(pages::PreviewSummaryText(preview), "Listed 1 file; 1 could not be read");
}

// Calls the single-file step directly with an entry that was never on disk. That stands for a file
// deleted between listing and reading, which a preview of the whole folder could not show
// reliably.
TEST(BuildNewName, FileGoneSinceTheListingIsAReadError)
{
    TempDir dir;
    platform::FolderEntry entry{"gone.mp3", platform::EntryKind::File, false};
    auto row = pages::BuildNewName(dir.path().string() + "/", entry, Options(dir), 255);
    EXPECT_EQ(row.file, "gone.mp3");
    EXPECT_EQ(row.newName, "gone.mp3");
    EXPECT_NE(row.readError.find("No such file"), std::string::npos) << row.readError;
    // Never renamed, and no success either: it counts as failed.
    auto run = pages::RenameFiles({row});
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].result, pages::RenameResult::Unreadable);
    EXPECT_EQ(run.outcomes[0].reason, row.readError);
    EXPECT_EQ(run.failed, 1u);
    // An unreadable row is counted twice, under "failed" and under "unreadable", but not under
    // "unchanged", although its new name equals its old one. The run must therefore look at the
    // read error before it compares the names. The summary mentions only the failure.
    EXPECT_EQ(run.unreadable, 1u);
    EXPECT_EQ(run.unchanged, 0u);
    EXPECT_EQ(pages::RenameSummaryText(run, 1), "Renamed 0 of 1 file; 1 failed");
}

// The plain good case with a subfolder. Three files give three rows; "sub" itself gets no row and
// keeps its name.
TEST(RenameFiles, RenamesWhatThePreviewShows)
{
    TempDir dir;
    WriteFile(dir.path() / "01.mp3", ArtistTitle("Artist", "One"));
    WriteFile(dir.path() / "02.mp3", ArtistTitle("Artist", "Two"));
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "sub" / "03.mp3", ArtistTitle("Artist", "Three"));
    auto o = Options(dir);
    o.recurse = pages::Recurse::Yes;
    auto preview = pages::BuildRenameRows(o);
    ASSERT_EQ(preview.rows.size(), 3u);
    auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(run.renamed, 3u);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(FolderNames(dir.path()),
              (std::set<std::string>{"Artist - One.mp3", "Artist - Two.mp3", "sub"}));
    // A file found in a subfolder stays there.
    EXPECT_EQ(FolderNames(dir.path() / "sub"), (std::set<std::string>{"Artist - Three.mp3"}));
    EXPECT_EQ(pages::RenameSummaryText(run, preview.rows.size()), "Renamed 3 of 3 files");
}

TEST(RenameFiles, SameNewNameTwiceFirstRowWins)
{
    TempDir dir;
    // The text after the tag data leaves the tags alike but makes the files differ, so the
    // contents can later tell which of them got the name.
    const std::string first = ArtistTitle("A", "Same") + "first";
    const std::string second = ArtistTitle("A", "Same") + "second";
    WriteFile(dir.path() / "one.mp3", first);
    WriteFile(dir.path() / "two.mp3", second);
    auto preview = pages::BuildRenameRows(Options(dir));
    ASSERT_EQ(preview.rows.size(), 2u);
    auto run = pages::RenameFiles(preview.rows);
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_EQ(run.outcomes[0].result, pages::RenameResult::Renamed);
    EXPECT_EQ(run.outcomes[1].result, pages::RenameResult::Failed);
    EXPECT_FALSE(run.outcomes[1].reason.empty());
    // The earlier row in scan order got the name; the later one kept its own.
    const std::string& winner = preview.rows[0].file;
    // Winner and loser are taken from the rows, not assumed from the names, so the test holds
    // whichever file the scan lists first.
    const std::string& loser = preview.rows[1].file;
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"A - Same.mp3", loser}));
    EXPECT_EQ(testing_support::ReadFile(dir.path() / "A - Same.mp3"),
              winner == "one.mp3" ? first : second);
    EXPECT_EQ(pages::RenameSummaryText(run, 2), "Renamed 1 of 2 files; 1 failed");
}

// The file in the way is part of the job too. Having no tag, it keeps its name and counts as
// unchanged, while the tagged file fails and stays where it was: one failed, one unchanged.
TEST(RenameFiles, ExistingTargetIsNeverReplaced)
{
    TempDir dir;
    WriteFile(dir.path() / "in.mp3", ArtistTitle("A", "B"));
    WriteFile(dir.path() / "A - B.mp3", "precious, no tag");
    auto preview = pages::BuildRenameRows(Options(dir));
    auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(testing_support::ReadFile(dir.path() / "A - B.mp3"), "precious, no tag");
    EXPECT_TRUE(fs::exists(dir.path() / "in.mp3"));
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.unchanged, 1u); // the untagged file keeps its name
    const auto* row = Row(preview, "in.mp3");
    ASSERT_NE(row, nullptr);
    // The row's distance from the start of the rows is its index, and the outcome at that index
    // belongs to it. This works only because the pointer comes from this same preview.
    const auto& outcome = run.outcomes[static_cast<std::size_t>(row - preview.rows.data())];
    EXPECT_EQ(outcome.result, pages::RenameResult::Failed);
    EXPECT_NE(outcome.reason.find("exists"), std::string::npos) << outcome.reason;
}

// The rows are made by hand, since a preview would have replaced a separator or a leading dot
// before the run saw it. The run has to refuse such names itself, and neither the folder nor the
// file's bytes may change.
TEST(RenameFiles, RowsThatCannotBeRenamed)
{
    struct Case {
        const char* what;
        std::string newName;
        pages::RenameResult expected;
        const char* reasonHas;
    };
    const std::vector<Case> cases = {
        {"same name", "in.mp3", pages::RenameResult::Unchanged, ""},
        {"empty name", "", pages::RenameResult::Failed, "empty"},
        {"the folder itself", ".", pages::RenameResult::Failed, "not a usable file name"},
        {"the parent folder", "..", pages::RenameResult::Failed, "not a usable file name"},
        {"a separator", "a/b.mp3", pages::RenameResult::Failed, "not a usable file name"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.path() / "in.mp3", "data");
        pages::RenameRow row;
        row.file = "in.mp3";
        row.newName = c.newName;
        row.path = dir.path().string() + "/";
        auto run = pages::RenameFiles({row});
        ASSERT_EQ(run.outcomes.size(), 1u) << c.what;
        EXPECT_EQ(run.outcomes[0].result, c.expected) << c.what;
        EXPECT_NE(run.outcomes[0].reason.find(c.reasonHas), std::string::npos) << c.what;
        EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"in.mp3"})) << c.what;
        EXPECT_EQ(testing_support::ReadFile(dir.path() / "in.mp3"), "data") << c.what;
    }
}

// The file has a tag, so its old name is not used as a fallback, and "%2" alone leaves nothing.
// The preview shows the empty name, and it is the run that reports it as a failure.
TEST(RenameFiles, EmptyTemplateResultFailsAndKeepsTheFile)
{
    TempDir dir;
    WriteFile(dir.path() / "in.mp3", ArtistTitle("A", "B"));
    auto preview = pages::BuildRenameRows(Options(dir, "%2")); // no album anywhere
    ASSERT_EQ(preview.rows.at(0).newName, "");
    auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_TRUE(fs::exists(dir.path() / "in.mp3"));
}

// The title ".." used as a whole name would mean the parent folder. The first dot is replaced and
// the second stays, which gives "_.".
TEST(RenameFiles, TitleOfDotsCannotClimbOutOfTheFolder)
{
    TempDir dir;
    fs::create_directory(dir.path() / "music");
    WriteFile(dir.path() / "music" / "in.mp3", ArtistTitle("A", ".."));
    pages::RenameOptions o;
    o.folder = (dir.path() / "music").string();
    o.nameStyle = "%3";
    auto preview = pages::BuildRenameRows(o);
    // The leading dot is made visible, so the name is an ordinary one.
    ASSERT_EQ(preview.rows.at(0).newName, "_.");
    auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(run.renamed, 1u);
    EXPECT_EQ(FolderNames(dir.path() / "music"), (std::set<std::string>{"_."}));
    // The parent is listed as well, to show that nothing was moved up into it.
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"music"}));
}

// Names must be compared byte by byte here. A comparison that ignores letter case would report the
// row as unchanged, or would take the file itself for one standing in its way.
TEST(RenameFiles, LetterCaseOnlyChangeIsRenamed)
{
    TempDir dir;
    WriteFile(dir.path() / "artist - song.mp3", ArtistTitle("Artist", "Song"));
    auto preview = pages::BuildRenameRows(Options(dir));
    auto run = pages::RenameFiles(preview.rows);
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].result, pages::RenameResult::Renamed) << run.outcomes[0].reason;
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"Artist - Song.mp3"}));
}

// The old name must reach the rename call with its bytes intact. If byte E9 were converted or
// replaced on the way, the call would look for a file that doesn't exist.
TEST(RenameFiles, NameThatIsNotUtf8IsRenamedByItsBytes)
{
    TempDir dir;
    const std::string latin1 = "caf\xE9.mp3";
    WriteFile(dir.path() / latin1, ArtistTitle("A", "B"));
    auto preview = pages::BuildRenameRows(Options(dir));
    ASSERT_EQ(preview.rows.at(0).file, latin1);
    auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(run.renamed, 1u);
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"A - B.mp3"}));
}

// Both sources of a name in one run: the untagged file has its own name transliterated, the other
// its tag texts after decoding from Windows-1251. In "Tshi" only the first letter is a capital
// because a small letter follows, whereas a row of capitals gives "TSH" each time.
TEST(RenameFiles, CyrillicNamesWithTranslit)
{
    TempDir dir;
    const std::string song = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"; // Песня.mp3, no tag
    WriteFile(dir.path() / song, testing_support::SilentMp3(3));
    WriteFile(dir.path() / "t.mp3",
              TaggedMp3(Id3v2Tag(3, {{"TPE1", "\xC6\xF3\xEA"}, {"TIT2", "\xD9\xE8"}}), ""));
    auto o = Options(dir);
    o.tagCodePage = text::CodePage::Windows1251; // Жук, Щи
    o.useTranslit = pages::UseTranslit::Yes;
    auto run = pages::RenameFiles(pages::BuildRenameRows(o).rows);
    EXPECT_EQ(run.renamed, 2u);
    EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"Pesnya.mp3", "Zhuk - Tshi.mp3"}));
}

// The callback says yes once and then no. The first row is renamed, and the second is not started
// and gets no outcome. The summary therefore needs the number of rows as an argument: one outcome,
// but "1 of 2 files".
TEST(RenameFiles, StopBeforeTheFirstRenameTouchesNothing)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", ArtistTitle("A", "1"));
    WriteFile(dir.path() / "b.mp3", ArtistTitle("A", "2"));
    auto preview = pages::BuildRenameRows(Options(dir));
    int asked = 0;
    auto run = pages::RenameFiles(preview.rows, [&] { return ++asked <= 1; });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.renamed, 1u);
    EXPECT_EQ(pages::RenameSummaryText(run, 2), "Renamed 1 of 2 files; stopped");
}

// What a preview foresees is what "Rename" then meets: the rows marked are
// exactly the rows whose rename fails, each with the file that holds its
// name.
TEST(ForeseeRenameFailures, MarksExactlyTheRowsThatThenFail)
{
    // Each case is checked against two things: the expected warnings, and the failures of a real
    // run on the same folder.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // name, content
        std::vector<std::string> dirs;                           // subfolders there already
        std::string nameStyle;
        // file -> "name taken:" and the name of the holder, or "would fail"
        std::map<std::string, std::string> expected;
    };
    // Content without a tag makes a file keep its name, which lets a case place a holder inside
    // the job.
    const std::string untagged = "no tag at all";
    // What counts is who holds a name at the row's turn. With a -> z and then b -> a, the name
    // "a.mp3" is free when the second row comes. With a -> b and then b -> c, "b.mp3" is still
    // there when the first row comes, so only that row is marked. When several files want one new
    // name, the holder is given by its present name: both b and c point to "a.mp3", not to "S -
    // T.mp3".
    const std::vector<Case> cases = {
        {"one new name for three files: the first in order gets it",
         {{"a.mp3", ArtistTitle("S", "T")}, {"b.mp3", ArtistTitle("S", "T")},
          {"c.mp3", ArtistTitle("S", "T")}},
         {},
         "%1 - %3.mp3",
         {{"b.mp3", "name taken:a.mp3"}, {"c.mp3", "name taken:a.mp3"}}},
        {"a file outside the job holds the name (a folder of that name)",
         {{"a.mp3", ArtistTitle("S", "T")}},
         {"S - T.mp3"},
         "%1 - %3.mp3",
         {{"a.mp3", "name taken:S - T.mp3"}}},
        {"a file of the job that keeps its name holds it",
         {{"S - T.mp3", untagged}, {"x.mp3", ArtistTitle("S", "T")}},
         {},
         "%1 - %3.mp3",
         {{"x.mp3", "name taken:S - T.mp3"}}},
        {"a name freed by an earlier rename is free",
         {{"a.mp3", ArtistTitle("z", "")}, {"b.mp3", ArtistTitle("a", "")}},
         {},
         "%1.mp3",
         {}},
        {"a name whose file moves away only later is still held at the row's turn",
         {{"a.mp3", ArtistTitle("b", "")}, {"b.mp3", ArtistTitle("c", "")}},
         {},
         "%1.mp3",
         {{"a.mp3", "name taken:b.mp3"}}},
        {"names that differ in letter case are two names on this file system",
         {{"a.mp3", ArtistTitle("X", "")}, {"b.mp3", ArtistTitle("x", "")}},
         {},
         "%1.mp3",
         {}},
        {"a change of letter case only is no conflict",
         {{"song.mp3", ArtistTitle("Song", "")}},
         {},
         "%1.mp3",
         {}},
        {"an empty new name",
         {{"a.mp3", ArtistTitle("S", "T")}},
         {},
         "%2",
         {{"a.mp3", "would fail"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, content] : c.files)
            WriteFile(dir.path() / name, content);
        for (const auto& d : c.dirs)
            fs::create_directory(dir.path() / d);
        auto preview = pages::BuildRenameRows(Options(dir, c.nameStyle));
        // Needs the finished rows and adds its warnings to the same preview. It must come before
        // the run, while the disk still is as the preview saw it.
        pages::ForeseeRenameFailures(preview);
        std::map<std::string, std::string> foreseen;
        for (const auto& w : preview.foreseen.warnings) {
            const auto& row = preview.rows[w.at];
            // A warning knows its row only by index. It is turned into words keyed by file name,
            // so one map comparison covers the file, the kind of problem and the holder.
            foreseen[row.file] = w.problem == pages::TargetProblem::NameTaken
                                     ? "name taken:" + fs::path(w.takenBy).filename().string()
                                     : std::string(pages::TargetProblemName(w.problem));
            if (w.problem == pages::TargetProblem::NameTaken) {
                EXPECT_EQ(fs::path(w.takenBy).parent_path(), dir.path()) << c.what;
            }
        }
        EXPECT_EQ(foreseen, c.expected) << c.what;

        // The check has renamed nothing, so the run starts from the state that was judged and can
        // confirm or refute each warning.
        const auto run = pages::RenameFiles(preview.rows);
        std::set<std::string> failed, warned;
        for (std::size_t i = 0; i < run.outcomes.size(); ++i)
            if (run.outcomes[i].result == pages::RenameResult::Failed)
                failed.insert(preview.rows[i].file);
        for (const auto& [file, word] : foreseen)
            warned.insert(file);
        // Equality works both ways: a failure nobody foresaw breaks the test just as a warning
        // without a failure does.
        EXPECT_EQ(warned, failed) << c.what;
    }
}

// Three files want the same name and the callback allows two checks. The first row takes the name,
// the second is marked, and the third is left open. The summary must say "stopped", or one warning
// would read as the full result.
TEST(ForeseeRenameFailures, StoppedCheckSaysSo)
{
    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        WriteFile(dir.path() / name, ArtistTitle("S", "T"));
    auto preview = pages::BuildRenameRows(Options(dir));
    int asked = 0;
    pages::ForeseeRenameFailures(preview, [&asked] { return ++asked <= 2; });
    EXPECT_TRUE(preview.foreseen.stopped);
    ASSERT_EQ(preview.foreseen.warnings.size(), 1u); // b.mp3; c.mp3 was never checked
    EXPECT_EQ(preview.rows[preview.foreseen.warnings[0].at].file, "b.mp3");
    EXPECT_EQ(pages::PreviewSummaryText(preview), "Listed 3 files; 1 name taken; stopped");
}

TEST(ForeseeRenameFailures, FolderThatCannotBeChanged)
{
    TempDir dir;
    fs::create_directory(dir.path() / "locked");
    WriteFile(dir.path() / "locked" / "a.mp3", ArtistTitle("S", "T"));
    pages::RenameOptions options = Options(dir);
    options.folder = (dir.path() / "locked").string();
    // Renaming changes the folder's entries, so it is the folder that is locked and not the file.
    // The file has to be written before this line. The guard is declared after the temporary
    // folder and is therefore destroyed before it.
    testing_support::ReadOnly readOnly((dir.path() / "locked").string());
    if (!readOnly.applied())
        GTEST_SKIP() << readOnly.reason();
    auto preview = pages::BuildRenameRows(options);
    pages::ForeseeRenameFailures(preview);
    ASSERT_EQ(preview.foreseen.warnings.size(), 1u);
    EXPECT_EQ(preview.foreseen.warnings[0].problem, pages::TargetProblem::WouldFail);
    EXPECT_NE(preview.foreseen.warnings[0].reason.find("locked"), std::string::npos);
    const auto run = pages::RenameFiles(preview.rows);
    EXPECT_EQ(run.failed, 1u);
}

// The second file has no tag and keeps a name ending in ".mp3", so with "%1 - %3" just one of the
// two names is counted. ".MP3" is accepted as well, and an unknown placeholder is quoted as it was
// written.
TEST(BuildRenameRows, TemplateWarnings)
{
    struct Case {
        const char* nameStyle;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"%1 - %3.mp3", {}},
        {"%1 - %3.MP3", {}},
        {"%1 - %3", {"1 new name does not end in \".mp3\""}},
        {"%7 %3.mp3", {"\"%7\" in the template is not a placeholder"}},
        {"$artist - %3.mp3", {"\"$artist\" in the template is not a placeholder"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", ArtistTitle("S", "T"));
        WriteFile(dir.path() / "untagged.mp3", "no tag: keeps its name");
        const auto preview = pages::BuildRenameRows(Options(dir, c.nameStyle));
        // Copied through its iterators into a plain vector, so that it can be compared with the
        // expected list directly.
        EXPECT_EQ(std::vector<std::string>(preview.templateWarnings.begin(),
                                           preview.templateWarnings.end()),
                  c.expected)
            << c.nameStyle;
    }
}

// Fills in the counts by hand and needs no disk. Parts that are zero are left out, the others keep
// a fixed order, and "file" or "files" follows the total: "1 of 1 file", but "0 of 0 files".
TEST(RenameSummary, Texts)
{
    struct Case {
        std::size_t rows, renamed, unchanged, failed;
        bool stopped;
        const char* expected;
    };
    const Case cases[] = {
        {120, 118, 0, 2, false, "Renamed 118 of 120 files; 2 failed"},
        {1, 1, 0, 0, false, "Renamed 1 of 1 file"},
        {0, 0, 0, 0, false, "Renamed 0 of 0 files"},
        {5, 2, 3, 0, false, "Renamed 2 of 5 files; 3 unchanged"},
        {5, 1, 1, 1, true, "Renamed 1 of 5 files; 1 unchanged; 1 failed; stopped"},
    };
    for (const auto& c : cases) {
        pages::RenameRun run;
        run.renamed = c.renamed;
        run.unchanged = c.unchanged;
        run.failed = c.failed;
        run.stopped = c.stopped;
        EXPECT_EQ(pages::RenameSummaryText(run, c.rows), c.expected);
    }
    // One preview is filled step by step, and the text is checked after each stage. The rows stay
    // blank because only their number matters here.
    pages::RenamePreview preview;
    EXPECT_EQ(pages::PreviewSummaryText(preview), "No MP3 files found");
    preview.rows.resize(3);
    preview.scan.folderErrors.push_back(platform::Status::Fail("x"));
    EXPECT_EQ(pages::PreviewSummaryText(preview), "Listed 3 files; 1 folder could not be listed");
    // Both rows name the same holder and still count as "2 names taken": the summary counts the
    // rows affected, not the files in their way.
    preview.foreseen.Add({0, pages::TargetProblem::NameTaken, "/m/a.mp3", ""});
    preview.foreseen.Add({1, pages::TargetProblem::NameTaken, "/m/a.mp3", ""});
    preview.foreseen.Add({2, pages::TargetProblem::WouldFail, "", "why"});
    // The warning's own text goes into the summary unchanged, as the last part after the counts.
    preview.templateWarnings.push_back("3 new names do not end in \".mp3\"");
    EXPECT_EQ(pages::PreviewSummaryText(preview),
              "Listed 3 files; 2 names taken; 1 would fail; 1 folder could not be listed; 3 new "
              "names do not end in \".mp3\"");
}

} // namespace
