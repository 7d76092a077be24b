/*
 * Carries out toss plans on real files in temporary folders, then compares what lies on disk and
 * what the report says with what is expected. The earlier tests build a plan by hand and pass it
 * to MoveTossedFiles; later ones write tagged tracks, let PlanToss turn them into a preview and
 * hand that to ForeseeTossFailures or TossFiles. The order matters: files first, then the plan,
 * then the forecast, then the moves, as each step works on what the one before left. Many tests
 * know a file by its content, so one that ends under another's name is noticed.
 */
#include "pages/toss/toss_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RegularFileContents;
using testing_support::TempDir;
using testing_support::WriteFile;

// Keeps the order of the report, so the words can be compared with a list in plan order. A file
// the job never reached has no entry and so gives no word.
std::vector<std::string> ResultNames(const pages::TossMoveReport& report)
{
    std::vector<std::string> names;
    for (const auto& m : report.moves)
        names.emplace_back(pages::TossMoveResultName(m.result));
    return names;
}

TEST(MoveTossedFiles, CarriesOutThePlan)
{
    // The results stand in plan order. filesAfter is the whole set of regular files, so a file
    // missing or left over fails the case; an empty directory left behind does not show here.
    struct Case {
        const char* what;
        std::vector<std::string> filesBefore; // each file holds its own relative path
        std::vector<std::string> dirsBefore;
        std::vector<std::pair<std::string, std::string>> plan; // dir text, relative path
        std::vector<std::string> results;
        std::map<std::string, std::string> filesAfter; // relative path -> content
    };
    // The order of the plan matters in the case of a level that exists as a file: a.mp3 and b.mp3
    // need the directory A/B while A is still a file, so both fail, and only then does A itself
    // move to C/A. Its leaving helps neither, because a failed file is not tried again. The last
    // case uses bytes that are not valid UTF-8, which must come through the move unchanged.
    const Case cases[] = {
        {"into new directories", {"a.mp3"}, {}, {{"\\A\\B\\", "a.mp3"}}, {"moved"},
         {{"A/B/a.mp3", "a.mp3"}}},
        {"into an existing directory",
         {"A/other.mp3", "a.mp3"},
         {},
         {{"\\A\\", "a.mp3"}},
         {"moved"},
         {{"A/other.mp3", "A/other.mp3"}, {"A/a.mp3", "a.mp3"}}},
        {"two files of the same name for one directory: the first wins",
         {"x/s.mp3", "y/s.mp3"},
         {},
         {{"\\A\\", "x/s.mp3"}, {"\\A\\", "y/s.mp3"}},
         {"moved", "failed"},
         {{"A/s.mp3", "x/s.mp3"}, {"y/s.mp3", "y/s.mp3"}}},
        {"an untagged file found in a subfolder moves up",
         {"sub/u.mp3"},
         {},
         {{"", "sub/u.mp3"}},
         {"moved"},
         {{"u.mp3", "sub/u.mp3"}}},
        {"backslashes only stand for the chosen folder",
         {"sub/b.mp3"},
         {},
         {{"\\", "sub/b.mp3"}},
         {"moved"},
         {{"b.mp3", "sub/b.mp3"}}},
        {"a file already in its target stays",
         {"A/a.mp3", "u.mp3"},
         {},
         {{"\\A\\", "A/a.mp3"}, {"", "u.mp3"}},
         {"unchanged", "unchanged"},
         {{"A/a.mp3", "A/a.mp3"}, {"u.mp3", "u.mp3"}}},
        {"a target level that exists as a file",
         {"A", "a.mp3", "b.mp3"},
         {},
         {{"\\A\\B\\", "a.mp3"}, {"\\A\\B\\", "b.mp3"}, {"\\C\\", "A"}},
         {"failed", "failed", "moved"},
         {{"C/A", "A"}, {"a.mp3", "a.mp3"}, {"b.mp3", "b.mp3"}}},
        {"a file of that name waits at the target",
         {"A/a.mp3", "x/a.mp3"},
         {},
         {{"\\A\\", "x/a.mp3"}},
         {"failed"},
         {{"A/a.mp3", "A/a.mp3"}, {"x/a.mp3", "x/a.mp3"}}},
        {"an empty directory at the target is no obstacle",
         {"a.mp3"},
         {"A/B"},
         {{"\\A\\B\\", "a.mp3"}},
         {"moved"},
         {{"A/B/a.mp3", "a.mp3"}}},
        {"names keep their bytes",
         {"\xff\xfe.mp3"},
         {},
         {{"\\Ж\\", "\xff\xfe.mp3"}},
         {"moved"},
         {{"Ж/\xff\xfe.mp3", "\xff\xfe.mp3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& d : c.dirsBefore)
            fs::create_directories(dir.path() / d);
        // The content is the path the file had at the start, so {"A/s.mp3", "x/s.mp3"} in
        // filesAfter says which of the two s.mp3 files won the name.
        for (const auto& f : c.filesBefore) {
            fs::create_directories((dir.path() / f).parent_path());
            WriteFile(dir.path() / f, f);
        }
        pages::TossPlan plan;
        for (const auto& [dirText, file] : c.plan)
            plan.AddFile(dirText, {dir.file(file), "\\"});
        const auto report = pages::MoveTossedFiles(dir.path().string(), plan);
        EXPECT_EQ(ResultNames(report), c.results);
        EXPECT_EQ(RegularFileContents(dir.path()), c.filesAfter);
        EXPECT_FALSE(report.stopped);
        // planned counts the files of the plan, whatever became of them, so failures do not lower
        // it.
        EXPECT_EQ(report.planned, c.plan.size());
        for (const auto& m : report.moves) {
            // Holds in both directions: a failed move gives a reason, and a moved or unchanged
            // file has none.
            EXPECT_EQ(m.result == pages::TossMoveResult::Failed, !m.reason.empty()) << m.path;
        }
    }
}

TEST(MoveTossedFiles, FailureReasonsNameTheProblem)
{
    TempDir dir;
    WriteFile(dir.path() / "A", "a file where a directory should go");
    WriteFile(dir.path() / "a.mp3", "a");
    fs::create_directories(dir.path() / "B");
    WriteFile(dir.path() / "B" / "b.mp3", "waiting");
    fs::create_directories(dir.path() / "x");
    WriteFile(dir.path() / "x" / "b.mp3", "b");
    pages::TossPlan plan;
    plan.AddFile("\\A\\Sub\\", {dir.file("a.mp3"), "\\"});
    plan.AddFile("\\B\\", {dir.file("x/b.mp3"), "\\"});
    const auto report = pages::MoveTossedFiles(dir.path().string(), plan);
    // An ASSERT, since the entries are read by index below and a shorter report would be read past
    // its end.
    ASSERT_EQ(report.moves.size(), 2u);
    EXPECT_NE(report.moves[0].reason.find(dir.file("A")), std::string::npos)
        << report.moves[0].reason;
    // The target is filled in for a failed move too, so the report can say where the file was
    // meant to go.
    EXPECT_EQ(report.moves[1].target, dir.file("B/b.mp3"));
    EXPECT_NE(report.moves[1].reason.find(dir.file("B/b.mp3")), std::string::npos)
        << report.moves[1].reason;
    EXPECT_EQ(pages::MoveSummaryText(report), "Moved 0 of 2 files; 2 failed");
}

TEST(MoveTossedFiles, NeverLeavesTheChosenFolder)
{
    // A link inside the chosen folder that leads out of it, and directory
    // texts that try to climb: nothing may be made or moved outside.
    TempDir root;
    // Both folders lie in one temporary root, so a file that climbs out lands where the checks
    // below can see it.
    const fs::path chosen = root.path() / "music";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(chosen);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, chosen / "Link");
    // The first text aims at the linked folder itself, the second needs a new directory behind the
    // link, the third climbs to the neighbour folder by name, and the last two climb to the root.
    // The fourth has no leading backslash, the fifth hides the climb behind a single dot.
    const std::vector<std::string> dirTexts = {"\\Link\\", "\\Link\\Deeper\\", "\\..\\outside\\",
                                               "..\\", "\\.\\..\\"};
    for (const std::string& dirText : dirTexts) {
        SCOPED_TRACE(dirText);
        // Written anew in each round, so every text starts with the file in place even if the
        // round before had moved it.
        WriteFile(chosen / "a.mp3", "a");
        pages::TossPlan plan;
        plan.AddFile(dirText, {(chosen / "a.mp3").string(), "\\"});
        const auto report = pages::MoveTossedFiles(chosen.string(), plan);
        ASSERT_EQ(report.moves.size(), 1u);
        EXPECT_EQ(report.moves[0].result, pages::TossMoveResult::Failed);
        EXPECT_FALSE(report.moves[0].reason.empty());
        // An empty folder rules out both a file moved there and a directory such as Deeper made
        // there before the move failed.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::exists(chosen / "a.mp3"));
        EXPECT_FALSE(fs::exists(root.path() / "a.mp3"));
    }
}

TEST(MoveTossedFiles, ChosenFolderWithTrailingSlash)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "a");
    pages::TossPlan plan;
    plan.AddFile("\\A\\", {dir.file("a.mp3"), "\\"});
    // Only the folder gets the slash; the file's path in the plan is built without it. The target
    // must still come out with single slashes, as the comparison is of text.
    const auto report = pages::MoveTossedFiles(dir.path().string() + "/", plan);
    ASSERT_EQ(report.moves.size(), 1u);
    EXPECT_EQ(report.moves[0].result, pages::TossMoveResult::Moved);
    EXPECT_EQ(report.moves[0].target, dir.file("A/a.mp3"));
    EXPECT_TRUE(fs::exists(dir.path() / "A" / "a.mp3"));
}

TEST(MoveTossedFiles, EntriesThatStandForTheSameDirectory)
{
    TempDir dir;
    WriteFile(dir.path() / "1.mp3", "1");
    WriteFile(dir.path() / "2.mp3", "2");
    pages::TossPlan plan;
    plan.AddFile("X\\", {dir.file("1.mp3"), "\\"});
    // AppendDir gives the plan a second entry with the text X\, and AppendFile puts the file into
    // that one. When its turn comes the directory X exists already, made for 1.mp3, and that must
    // not count as a failure.
    plan.AppendFile(plan.AppendDir("X\\"), {dir.file("2.mp3"), "\\"});
    const auto report = pages::MoveTossedFiles(dir.path().string(), plan);
    EXPECT_EQ(ResultNames(report), (std::vector<std::string>{"moved", "moved"}));
    EXPECT_EQ(RegularFileContents(dir.path()),
              (std::map<std::string, std::string>{{"X/1.mp3", "1"}, {"X/2.mp3", "2"}}));
}

TEST(MoveTossedFiles, StopsBetweenTwoFiles)
{
    TempDir dir;
    WriteFile(dir.path() / "1.mp3", "1");
    WriteFile(dir.path() / "2.mp3", "2");
    pages::TossPlan plan;
    plan.AddFile("\\A\\", {dir.file("1.mp3"), "\\"});
    plan.AddFile("\\B\\", {dir.file("2.mp3"), "\\"});
    int asked = 0;
    // The question is put before each file: the first answer is yes (1 < 2), so 1.mp3 moves; the
    // second is no (2 < 2), so the job ends before anything is done for 2.mp3.
    const auto report =
        pages::MoveTossedFiles(dir.path().string(), plan, [&asked] { return ++asked < 2; });
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(ResultNames(report), std::vector<std::string>{"moved"});
    EXPECT_TRUE(fs::exists(dir.path() / "2.mp3"));
    // Directories are made when a file's turn comes, not for the whole plan beforehand, so a stop
    // leaves no empty B.
    EXPECT_FALSE(fs::exists(dir.path() / "B"));
    // The total stays that of the plan, 2, though the report has one entry.
    EXPECT_EQ(pages::MoveSummaryText(report), "Moved 1 of 2 files; stopped");
}

TEST(MoveTossedFiles, SummaryText)
{
    struct Case {
        std::vector<pages::TossMoveResult> results;
        std::size_t planned;
        const char* expected;
    };
    using R = pages::TossMoveResult;
    // The word file or files follows the planned number, not the moved one. Counts of zero are
    // left out, and unchanged comes before failed wherever the results stood in the report.
    const Case cases[] = {
        {{}, 0, "Moved 0 of 0 files"},
        {{R::Moved}, 1, "Moved 1 of 1 file"},
        {{R::Moved, R::Failed, R::Moved}, 3, "Moved 2 of 3 files; 1 failed"},
        {{R::Unchanged, R::Moved, R::Failed, R::Failed}, 4,
         "Moved 1 of 4 files; 1 unchanged; 2 failed"},
    };
    for (const Case& c : cases) {
        pages::TossMoveReport report;
        report.planned = c.planned;
        // The paths are fillers, as the summary needs just the results and the planned number. The
        // reason is set for failures alone, as in a real report.
        for (R r : c.results)
            report.moves.push_back({"p", "t", r, r == R::Failed ? "why" : ""});
        EXPECT_EQ(pages::MoveSummaryText(report), c.expected);
    }
}

// The whole road on disk: tagged files, the scan with recursion, lonely
// grouping, the moves, and a second run that finds everything in place.
TEST(PlanToss, ScanGroupAndMove)
{
    using testing_support::WriteTaggedTrack;
    struct Case {
        const char* what;
        std::string dirStyle;
        std::map<std::string, std::string> expected; // relative path -> original path
    };
    // b.mp3 and sub/c.mp3 are each alone in their album, and the leading backslash decides where
    // b.mp3 goes: with \%1\%2 it ends in the chosen folder, with %1\%2 in X, the artist it shares
    // with the Album1 tracks. sub/c.mp3, whose artist has no other track, ends in the chosen
    // folder both times. The slash in AC/DC would split a path, so the directory is called AC DC.
    const Case cases[] = {
        {"default template",
         "\\%1\\%2",
         {{"X/Album1/a1.mp3", "a1.mp3"},
          {"X/Album1/a2.mp3", "a2.mp3"},
          {"AC DC/Live/ac1.mp3", "sub/ac1.mp3"},
          {"AC DC/Live/ac2.mp3", "sub/ac2.mp3"},
          {"b.mp3", "b.mp3"},
          {"c.mp3", "sub/c.mp3"},
          {"u.mp3", "sub/u.mp3"}}},
        {"template starting with a placeholder",
         "%1\\%2",
         {{"X/Album1/a1.mp3", "a1.mp3"},
          {"X/Album1/a2.mp3", "a2.mp3"},
          {"AC DC/Live/ac1.mp3", "sub/ac1.mp3"},
          {"AC DC/Live/ac2.mp3", "sub/ac2.mp3"},
          {"X/b.mp3", "b.mp3"},
          {"c.mp3", "sub/c.mp3"},
          {"u.mp3", "sub/u.mp3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::map<std::string, testing_support::TrackTags> tracks = {
            {"a1.mp3", {"X", "Album1", "One", "", ""}},
            {"a2.mp3", {"X", "Album1", "Two", "", ""}},
            {"b.mp3", {"X", "Album2", "Three", "", ""}},
            {"sub/c.mp3", {"Y", "Solo", "Four", "", ""}},
            {"sub/u.mp3", {}},
            {"sub/ac1.mp3", {"AC/DC", "Live", "Five", "", ""}},
            {"sub/ac2.mp3", {"AC/DC", "Live", "Six", "", ""}},
        };
        // Each file is known by its bytes (the titles differ).
        std::map<std::string, std::string> originOf;
        // Relies on TaggedTrackBytes giving the same bytes that WriteTaggedTrack puts on disk for
        // equal tags; otherwise no file would be recognised.
        for (const auto& [rel, tags] : tracks) {
            WriteTaggedTrack(dir.path() / rel, tags);
            originOf[testing_support::TaggedTrackBytes(tags)] = rel;
        }
        // Maps each path now on disk to the path the file had at first. Bytes that match no track
        // give "?", so a file altered on its way fails the comparison as well.
        auto where = [&] {
            std::map<std::string, std::string> found;
            for (const auto& [rel, bytes] : RegularFileContents(dir.path()))
                found[rel] = originOf.count(bytes) ? originOf.at(bytes) : "?";
            return found;
        };
        pages::TossOptions options;
        options.dirStyle = c.dirStyle;
        options.lonelyOrder = static_cast<int>(pages::LonelyField::Artist);
        options.tossLonely = true;
        pages::TossScanHooks hooks;
        // The yes lets the scan enter sub, where four of the seven tracks lie.
        hooks.recurse = [] { return true; };
        const auto preview = pages::PlanToss(dir.path().string(), options, hooks);
        EXPECT_EQ(preview.filesListed, tracks.size());
        EXPECT_TRUE(preview.readErrors.empty());
        const auto report = pages::MoveTossedFiles(dir.path().string(), preview.plan);
        EXPECT_EQ(report.Count(pages::TossMoveResult::Failed), 0u);
        EXPECT_EQ(where(), c.expected);

        // Planned again, every file is where the plan wants it.
        const auto again = pages::PlanToss(dir.path().string(), options, hooks);
        const auto second = pages::MoveTossedFiles(dir.path().string(), again.plan);
        // The lonely files count here too: grouping them again from their new places must lead to
        // the same directories, or a second run would shuffle them about.
        EXPECT_EQ(second.Count(pages::TossMoveResult::Unchanged), tracks.size());
        EXPECT_EQ(where(), c.expected);
    }
}

// What a preview foresees is what "Rename" then meets: the files marked are
// exactly the files whose move fails.
TEST(ForeseeTossFailures, MarksExactlyTheFilesThatThenFail)
{
    using testing_support::TrackTags;
    struct Case {
        const char* what;
        std::map<std::string, TrackTags> tracks; // relative path -> tags
        std::vector<std::string> otherFiles;     // not MP3 files of the job
        std::string dirStyle;
        // relative path -> "name taken:" and the holder's relative path, or "would fail"
        std::map<std::string, std::string> expected;
        // Empty means no link, which lets the other cases leave the field out.
        std::string linkOut = {}; // a link of this name to a folder outside
    };
    // In the case of the freed name, A/s.mp3 goes to B before y/s.mp3 has its turn, so A/s.mp3 is
    // free by then and nothing is foreseen, though the name is taken when the forecast is made.
    // The forecast must follow the moves in plan order, not just look at the disk. The last case
    // expects file names that differ in letter case to be two names, so it needs a file system
    // that keeps them apart.
    const std::vector<Case> cases = {
        {"two files of one name for one directory",
         {{"x/s.mp3", {"A", "", "One", "", ""}}, {"y/s.mp3", {"A", "", "Two", "", ""}}},
         {},
         "\\%1",
         {{"y/s.mp3", "name taken:x/s.mp3"}}},
        {"a name held outside the job (a folder of that name)",
         {{"s.mp3", {"A", "", "One", "", ""}}},
         {"A/s.mp3/x"},
         "\\%1",
         {{"s.mp3", "name taken:A/s.mp3"}}},
        {"a file that stays in its directory holds the name",
         {{"A/s.mp3", {"A", "", "One", "", ""}}, {"y/s.mp3", {"A", "", "Two", "", ""}}},
         {},
         "\\%1",
         {{"y/s.mp3", "name taken:A/s.mp3"}}},
        {"a name freed by an earlier move is free",
         {{"A/s.mp3", {"B", "", "One", "", ""}}, {"y/s.mp3", {"A", "", "Two", "", ""}}},
         {},
         "\\%1",
         {}},
        {"a file in the way of a directory",
         {{"s.mp3", {"A", "Album", "One", "", ""}}},
         {"A"},
         "\\%1\\%2",
         {{"s.mp3", "would fail"}}},
        {"a directory that is a link out of the chosen folder",
         {{"s.mp3", {"A", "", "One", "", ""}}},
         {},
         "\\%1",
         {{"s.mp3", "would fail"}},
         "A"},
        {"letter case makes another name here",
         {{"x/s.mp3", {"A", "", "One", "", ""}}, {"y/S.mp3", {"A", "", "Two", "", ""}}},
         {},
         "\\%1",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [rel, tags] : c.tracks)
            testing_support::WriteTaggedTrack(dir.path() / rel, tags);
        for (const auto& rel : c.otherFiles) {
            fs::create_directories((dir.path() / rel).parent_path());
            WriteFile(dir.path() / rel, "not part of the job");
        }
        TempDir outside;
        if (!c.linkOut.empty())
            fs::create_directory_symlink(outside.path(), dir.path() / c.linkOut);
        const std::string folder = dir.path().string();
        pages::TossOptions options;
        options.dirStyle = c.dirStyle;
        pages::TossScanHooks hooks;
        hooks.recurse = [] { return true; };
        pages::TossPreview preview = pages::PlanToss(folder, options, hooks);
        // Has to run before TossFiles: it adds its warnings to the preview while the files are
        // still in their old places.
        pages::ForeseeTossFailures(preview, folder);

        // The files in plan order, as the warnings count them.
        std::vector<std::string> inOrder;
        // A warning names its file by a position counted through the directories in order and the
        // files within each. With two files in the first directory, position 2 is the first file
        // of the second.
        for (const auto& d : preview.plan.dirs())
            for (const auto& f : d.files)
                inOrder.push_back(fs::relative(f.path(), dir.path()).string());
        std::map<std::string, std::string> foreseen;
        for (const auto& w : preview.foreseen.warnings)
            foreseen[inOrder.at(w.at)] =
                w.problem == pages::TargetProblem::NameTaken
                    ? "name taken:" + fs::relative(w.takenBy, dir.path()).string()
                    : std::string(pages::TargetProblemName(w.problem));
        EXPECT_EQ(foreseen, c.expected);

        const auto report = pages::TossFiles(folder, preview);
        std::set<std::string> failed, warned;
        for (const auto& m : report.moves)
            if (m.result == pages::TossMoveResult::Failed)
                failed.insert(fs::relative(m.path, dir.path()).string());
        for (const auto& [file, word] : foreseen)
            warned.insert(file);
        // Comparing the sets checks both sides at once: no file is marked that then moves, and
        // none fails without having been marked.
        EXPECT_EQ(warned, failed);
    }
}

TEST(PlanToss, PreviewSummaryText)
{
    TempDir dir;
    testing_support::WriteTaggedTrack(dir.path() / "a.mp3", {"A", "B", "T", "", ""});
    testing_support::WriteTaggedTrack(dir.path() / "b.mp3", {"A", "C", "T", "", ""});
    WriteFile(dir.path() / "junk.mp3", "not audio at all");
    WriteFile(dir.path() / "locked.mp3", "");
    // Nobody but a privileged user can open the file now. For such a user the permission bits do
    // not count, so the checks on the read error are left out when access() still says yes.
    fs::permissions(dir.path() / "locked.mp3", fs::perms::none);
    const bool canStillOpen = ::access((dir.path() / "locked.mp3").c_str(), R_OK) == 0; // root
    pages::TossOptions options;
    auto preview = pages::PlanToss(dir.path().string(), options);
    EXPECT_EQ(preview.filesListed, 4u);
    if (!canStillOpen) {
        ASSERT_EQ(preview.readErrors.size(), 1u);
        EXPECT_EQ(preview.readErrors[0].path, dir.file("locked.mp3"));
        // The three directories are A\B, A\C and the chosen folder itself, which takes the two
        // files without usable tags. The unreadable file is counted among the 4 as well.
        EXPECT_EQ(pages::PreviewSummaryText(preview),
                  "Listed 4 files in 3 directories; 1 could not be read");
    }
    // The file holding nothing known is no failure: it goes to the folder.
    const pages::TossDir* here = preview.plan.FindTossDir("", 0);
    ASSERT_NE(here, nullptr);
    // The count holds whether or not the locked file could be opened: unread, or read and found
    // empty, it is placed here beside junk.mp3.
    EXPECT_EQ(here->files.size(), 2u);

    // A folder that does not exist gives an empty plan and a line in the summary, not an
    // exception.
    const auto missing = pages::PlanToss((dir.path() / "nowhere").string(), options);
    EXPECT_EQ(missing.filesListed, 0u);
    EXPECT_TRUE(missing.plan.empty());
    EXPECT_EQ(pages::PreviewSummaryText(missing),
              "No MP3 files found; 1 folder could not be listed");
}

} // namespace

namespace {

// The tree is compared as a whole, directories included, so an empty folder left behind shows. The
// removed list is ordered, because a folder can only go once the ones inside it are gone.
struct TidyCase {
    const char* what;
    std::vector<std::pair<std::string, testing_support::TrackTags>> tracks;
    std::vector<std::string> otherFiles; // not MP3 files: they keep a folder
    std::string vanishes;                // removed after planning, before the moves
    pages::KeepEmptyFolders keep = pages::KeepEmptyFolders::No;
    std::vector<std::string> after;   // every path under the folder
    std::vector<std::string> removed; // relative, in the order removed
};

} // namespace

TEST(TossFiles, RemovesTheFoldersItEmptiedAndTheDirectoriesNobodyGot)
{
    using pages::KeepEmptyFolders;
    const testing_support::TrackTags ab{"A", "B", "t", "", ""};
    // Every track has the tags A and B, so under the default options it aims at A/B. Where a.mp3
    // has vanished, A and A/B are made for it, its move fails, and both are removed again, the
    // deeper first. Keeping empty folders does not spare them: that choice covers folders the
    // moves emptied, not directories made in vain. With A/notes.txt there beforehand, A was not
    // made by the job, and only A/B goes.
    const TidyCase cases[] = {
        {"an album folder and its artist folder, emptied, go deepest first",
         {{"Old/Album/a.mp3", ab}, {"Old/Album/b.mp3", ab}},
         {},
         "",
         KeepEmptyFolders::No,
         {"A", "A/B", "A/B/a.mp3", "A/B/b.mp3"},
         {"Old/Album/", "Old/"}},
        {"a folder that holds anything else stays",
         {{"Old/Album/a.mp3", ab}},
         {"Old/Album/cover.jpg"},
         "",
         KeepEmptyFolders::No,
         {"A", "A/B", "A/B/a.mp3", "Old", "Old/Album", "Old/Album/cover.jpg"},
         {}},
        {"kept when asked",
         {{"Old/Album/a.mp3", ab}},
         {},
         "",
         KeepEmptyFolders::Yes,
         {"A", "A/B", "A/B/a.mp3", "Old", "Old/Album"},
         {}},
        {"directories made for a file whose move failed are removed again",
         {{"a.mp3", ab}},
         {},
         "a.mp3",
         KeepEmptyFolders::No,
         {},
         {"A/B/", "A/"}},
        {"even when empty folders are kept",
         {{"a.mp3", ab}},
         {},
         "a.mp3",
         KeepEmptyFolders::Yes,
         {},
         {"A/B/", "A/"}},
        {"a directory that was there before stays",
         {{"a.mp3", ab}},
         {"A/notes.txt"},
         "a.mp3",
         KeepEmptyFolders::No,
         {"A", "A/notes.txt"},
         {"A/B/"}},
    };
    for (const TidyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.path().string();
        for (const auto& [rel, tags] : c.tracks)
            testing_support::WriteTaggedTrack(dir.path() / rel, tags);
        for (const auto& rel : c.otherFiles) {
            fs::create_directories((dir.path() / rel).parent_path());
            WriteFile(dir.path() / rel, "x");
        }
        pages::TossScanHooks hooks;
        hooks.recurse = [] { return true; };
        const pages::TossPreview preview = pages::PlanToss(folder, pages::TossOptions{}, hooks);
        // Removed only now, so that the plan still names the file and its move fails at the last
        // step.
        if (!c.vanishes.empty())
            fs::remove(dir.path() / c.vanishes);
        pages::TossMoveOptions options;
        options.keepEmptyFolders = c.keep;
        const pages::TossMoveReport report = pages::TossFiles(folder, preview, {}, options);
        EXPECT_EQ(testing_support::TreePaths(dir.path()), c.after);
        std::vector<std::string> removed;
        // Cuts off the folder and the slash after it; the slash at the end of a removed folder
        // stays, as in Old/Album/.
        for (const std::string& r : report.removedFolders)
            removed.push_back(r.substr(folder.size() + 1));
        EXPECT_EQ(removed, c.removed);
        EXPECT_TRUE(fs::is_directory(dir.path())) << "the chosen folder is never removed";
    }
}

TEST(TossFiles, NeverRemovesTheChosenFolder)
{
    TempDir dir;
    const std::string folder = dir.path().string();
    pages::TossMoveReport report;
    pages::TossMove move;
    move.path = folder + "/gone.mp3"; // it left the chosen folder, which is empty now
    move.result = pages::TossMoveResult::Moved;
    report.moves.push_back(move);
    // Puts the chosen folder forward in two ways, as the place the moved file left and as an entry
    // of the list, both times empty and spelt with a slash at the end. The report is read for its
    // moves and would also take the names of removed folders.
    pages::RemoveEmptiedFolders(folder + "/", {folder + "/"}, {}, report);
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(report.removedFolders.empty());
}
