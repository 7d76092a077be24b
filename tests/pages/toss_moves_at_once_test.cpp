// Toss moves many files at once on worker threads; what the user sees must
// be what moving them one after another in plan order would give: the
// report in plan order, the first of two files bound for one name gets it,
// a stop leaves journal and disk in step, and a folder swapped for a link
// meanwhile takes no file with it.

#include "pages/toss/toss_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/undo.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RegularFileContents;
using testing_support::TempDir;
using testing_support::WriteFile;

// Enough files for many runs of moves on several threads.
constexpr int kFiles = 150;

std::string N(const char* stem, int i) { return stem + std::to_string(i) + ".mp3"; }

TEST(TossMovesAtOnce, OutcomesAreThoseOfThePlanOrder)
{
    struct Group {
        const char* dirText;  // where the files go
        const char* from;     // the folder they come from
        const char* stem;     // their names: stem0.mp3, stem1.mp3 ...
    };
    struct Case {
        const char* what;
        std::vector<Group> plan; // in plan order
        // Where each group's files end up ("" = where they were) and their result.
        std::vector<std::pair<const char*, const char*>> outcome;
    };
    const Case cases[] = {
        {"two files of one name from two folders: the first in plan order wins",
         {{"\\A\\", "x", "n"}, {"\\A\\", "y", "n"}},
         {{"A", "moved"}, {"", "failed"}}},
        {"into a name another file leaves later: taken at its turn",
         {{"\\C\\", "B", "t"}, {"\\D\\", "C", "t"}},
         {{"", "failed"}, {"D", "moved"}}},
        {"into a name another file left before: free at its turn",
         {{"\\D\\", "C", "t"}, {"\\C\\", "B", "t"}},
         {{"D", "moved"}, {"C", "moved"}}},
        {"distinct names from many folders",
         {{"\\A\\", "p", "a"}, {"\\B\\", "q", "b"}, {"\\C\\", "r", "c"}},
         {{"A", "moved"}, {"B", "moved"}, {"C", "moved"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        pages::TossPlan plan;
        std::vector<std::string> planOrder;
        std::map<std::string, std::string> expected; // relative path -> content
        std::vector<std::string> results;
        for (std::size_t g = 0; g < c.plan.size(); ++g) {
            const Group& group = c.plan[g];
            for (int i = 0; i < kFiles; ++i) {
                const std::string rel = std::string(group.from) + "/" + N(group.stem, i);
                fs::create_directories(dir.path() / group.from);
                WriteFile(dir.path() / rel, rel);
                plan.AddFile(group.dirText, {dir.file(rel), "\\"});
                planOrder.push_back(dir.file(rel));
                const std::string to = c.outcome[g].first;
                expected[to.empty() ? rel : to + "/" + N(group.stem, i)] = rel;
                results.emplace_back(c.outcome[g].second);
            }
        }
        std::vector<std::string> handed;
        std::vector<std::string> resultsHanded;
        std::set<std::string> vacated;
        const auto report = pages::MoveTossedFiles(
            dir.path().string(), plan, {}, nullptr, nullptr,
            [&](pages::TossMove&& m) {
                handed.push_back(m.path);
                resultsHanded.emplace_back(pages::TossMoveResultName(m.result));
                if (m.result == pages::TossMoveResult::Failed) {
                    EXPECT_NE(m.reason.find("exists"), std::string::npos) << m.reason;
                }
            },
            &vacated);
        EXPECT_EQ(handed, planOrder);
        EXPECT_EQ(resultsHanded, results);
        EXPECT_EQ(report.tried, planOrder.size());
        EXPECT_EQ(RegularFileContents(dir.path()), expected);
    }
}

// Every `kFiles` files of 10 folders go into new folders; the user stops the
// job half way. The journal says exactly what was done: undo puts every file
// back and removes the folders the job made.
TEST(TossMovesAtOnce, AStopLeavesJournalAndDiskInStep)
{
    TempDir temp;
    const fs::path music = temp.path() / "music";
    const std::string journalFolder = temp.file("state/journal");
    pages::TossPlan plan;
    for (int i = 0; i < kFiles * 2; ++i) {
        const std::string rel = "old" + std::to_string(i % 10) + "/" + N("f", i);
        fs::create_directories((music / rel).parent_path());
        WriteFile(music / rel, rel);
        plan.AddFile("\\New" + std::to_string(i % 7) + "\\Sub\\", {(music / rel).string(), "\\"});
    }
    const auto before = testing_support::TreePaths(music);
    const auto contents = RegularFileContents(music);

    journal::JobInfo info;
    info.kind = journal::JobKind::Toss;
    info.folder = music.string();
    auto writer = journal::JobWriter::Begin(journalFolder, info);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    const std::size_t stopAt = kFiles + 7;
    std::size_t asked = 0;
    pages::TossMoveOptions options;
    options.recorder = writer->get();
    pages::TossPreview preview;
    preview.plan = plan;
    const auto report =
        pages::TossFiles(music.string(), preview, [&] { return ++asked <= stopAt; }, options);
    ASSERT_TRUE((*writer)->Finish(journal::JobWriter::Ending::Stopped).ok());
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.tried, stopAt);
    EXPECT_EQ(report.Count(pages::TossMoveResult::Moved), stopAt);
    // The files not taken are where they were.
    std::size_t left = 0;
    for (const auto& [rel, content] : RegularFileContents(music))
        left += rel.rfind("old", 0) == 0 ? 1 : 0;
    EXPECT_EQ(left, plan.fileCount() - stopAt);

    auto undo = journal::UndoJob(journalFolder, (*writer)->info().id);
    ASSERT_TRUE(undo.ok()) << undo.error().message;
    EXPECT_EQ(undo->restored, stopAt);
    EXPECT_EQ(undo->failed + undo->skipped, 0u);
    EXPECT_EQ(RegularFileContents(music), contents);
    EXPECT_EQ(testing_support::TreePaths(music), before);
}

// A target folder moved out of the chosen folder and replaced by a link to
// it while the job runs: no move after the swap may follow the link, even
// one handed to a worker thread before it.
TEST(TossMovesAtOnce, AFolderSwappedForALinkTakesNoFileAfterTheSwap)
{
    TempDir root;
    const fs::path music = root.path() / "music";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    pages::TossPlan plan;
    for (int i = 0; i < kFiles * 2; ++i) {
        const std::string rel = "src" + std::to_string(i % 5) + "/" + N("f", i);
        fs::create_directories((music / rel).parent_path());
        WriteFile(music / rel, rel);
        plan.AddFile("\\A\\B\\", {(music / rel).string(), "\\"});
    }
    const std::size_t swapAt = kFiles;
    std::size_t asked = 0;
    std::vector<pages::TossMove> moves;
    const auto report = pages::MoveTossedFiles(
        music.string(), plan,
        [&] {
            if (++asked == swapAt + 1) {
                fs::rename(music / "A", outside / "A");
                fs::create_directory_symlink(outside / "A", music / "A");
            }
            return true;
        },
        nullptr, nullptr, [&](pages::TossMove&& m) { moves.push_back(std::move(m)); });
    ASSERT_EQ(moves.size(), plan.fileCount());
    std::map<std::string, std::string> movedOut;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const pages::TossMove& m = moves[i];
        const std::string rel = fs::relative(m.path, music).string();
        if (m.result == pages::TossMoveResult::Moved) {
            // Only before the swap, into the folder then in place.
            EXPECT_LT(i, swapAt) << rel;
            movedOut["A/B/" + fs::path(rel).filename().string()] = rel;
        } else {
            EXPECT_EQ(m.result, pages::TossMoveResult::Failed) << rel;
            EXPECT_NE(m.reason.find("replaced or moved meanwhile"), std::string::npos) << m.reason;
            EXPECT_TRUE(fs::exists(m.path)) << rel;
        }
    }
    EXPECT_EQ(RegularFileContents(outside), movedOut);
    (void)report;
}

// A link out of the chosen folder made while the job runs, where later
// target folders are to be made: the chosen folder is resolved once, but
// each target folder is looked at when its turn comes, so none of them is
// made or filled through the link.
TEST(TossMovesAtOnce, ALinkOutMadeDuringTheJobIsRefusedForTheLaterTargets)
{
    TempDir root;
    const fs::path music = root.path() / "music";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    pages::TossPlan plan;
    // Many target folders before those under the link: their directories
    // are not made yet when it appears.
    std::vector<std::pair<std::string, int>> entries;
    for (int e = 0; e < 16; ++e)
        entries.emplace_back("\\A" + std::to_string(e) + "\\", 5);
    entries.emplace_back("\\Out\\Sub\\", 5);
    entries.emplace_back("\\Out\\Sub2\\", 5);
    int n = 0;
    for (const auto& [dirText, count] : entries) {
        for (int i = 0; i < count; ++i, ++n) {
            const std::string rel = "src/" + N("f", n);
            fs::create_directories((music / rel).parent_path());
            WriteFile(music / rel, rel);
            plan.AddFile(dirText, {(music / rel).string(), "\\"});
        }
    }
    std::size_t asked = 0;
    std::vector<pages::TossMove> moves;
    (void)pages::MoveTossedFiles(
        music.string(), plan,
        [&] {
            if (++asked == 2)
                fs::create_directory_symlink(outside, music / "Out");
            return true;
        },
        nullptr, nullptr, [&](pages::TossMove&& m) { moves.push_back(std::move(m)); });
    ASSERT_EQ(moves.size(), plan.fileCount());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i < 16 * 5) {
            EXPECT_EQ(moves[i].result, pages::TossMoveResult::Moved) << moves[i].path;
        } else {
            EXPECT_EQ(moves[i].result, pages::TossMoveResult::Failed) << moves[i].path;
            EXPECT_NE(moves[i].reason.find("leads out of"), std::string::npos) << moves[i].reason;
        }
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

// Target folders made ahead of their moves that share a new level: it is
// written ahead once and made once, and undo takes it away again; when a
// file holds its name, every entry under it fails, naming it, and nothing
// is made.
TEST(TossMovesAtOnce, TargetFoldersSharingANewLevelRecordAndMakeItOnce)
{
    for (const bool fileInTheWay : {false, true}) {
        SCOPED_TRACE(fileInTheWay ? "a file holds the shared name" : "the shared level is new");
        TempDir temp;
        const fs::path music = temp.path() / "music";
        pages::TossPlan plan;
        for (int i = 0; i < 60; ++i) {
            const std::string rel = "src/" + N("f", i);
            fs::create_directories((music / rel).parent_path());
            WriteFile(music / rel, rel);
            plan.AddFile("\\Art\\Album" + std::to_string(i / 10) + "\\", {(music / rel).string(), "\\"});
        }
        if (fileInTheWay)
            WriteFile(music / "Art", "not a folder");
        const auto before = testing_support::TreePaths(music);
        const auto contents = RegularFileContents(music);

        const std::string journalFolder = temp.file("state/journal");
        journal::JobInfo info;
        info.kind = journal::JobKind::Toss;
        info.folder = music.string();
        auto writer = journal::JobWriter::Begin(journalFolder, info);
        ASSERT_TRUE(writer.ok()) << writer.error().message;
        pages::TossMoveOptions options;
        options.recorder = writer->get();
        pages::TossPreview preview;
        preview.plan = plan;
        const auto report = pages::TossFiles(music.string(), preview, {}, options);
        ASSERT_TRUE((*writer)->Finish().ok());

        auto job = journal::ReadJob((*writer)->path());
        ASSERT_TRUE(job.ok()) << job.error().message;
        std::multiset<std::string> madeRecorded;
        for (const journal::Step& step : job->steps)
            if (step.kind == journal::StepKind::MakeDirectory)
                madeRecorded.insert(fs::relative(step.to, music).string());
        if (fileInTheWay) {
            EXPECT_EQ(report.Count(pages::TossMoveResult::Moved), 0u);
            for (const pages::TossMove& m : report.moves)
                EXPECT_NE(m.reason.find((music / "Art").string()), std::string::npos) << m.reason;
            EXPECT_EQ(RegularFileContents(music), contents);
            EXPECT_EQ(testing_support::TreePaths(music), before);
        } else {
            EXPECT_EQ(report.Count(pages::TossMoveResult::Moved), plan.fileCount());
            std::multiset<std::string> expected = {"Art"};
            for (int a = 0; a < 6; ++a)
                expected.insert("Art/Album" + std::to_string(a));
            EXPECT_EQ(madeRecorded, expected);
        }
        auto undo = journal::UndoJob(journalFolder, (*writer)->info().id);
        ASSERT_TRUE(undo.ok()) << undo.error().message;
        EXPECT_EQ(undo->failed + undo->skipped, 0u);
        EXPECT_EQ(RegularFileContents(music), contents);
        EXPECT_EQ(testing_support::TreePaths(music), before);
    }
}

// The first of several new target folders under one new level cannot be
// made (its name is longer than a file system takes): the level is made
// all the same, and the folders after it go there as they would one after
// another.
TEST(TossMovesAtOnce, AFolderThatCannotBeMadeFailsAloneUnderASharedNewLevel)
{
    TempDir temp;
    const fs::path music = temp.path() / "music";
    pages::TossPlan plan;
    for (int i = 0; i < 30; ++i) {
        const std::string rel = "src/" + N("f", i);
        fs::create_directories((music / rel).parent_path());
        WriteFile(music / rel, rel);
        const std::string album = i < 10 ? std::string(300, 'x') : "Album" + std::to_string(i / 10);
        plan.AddFile("\\Art\\" + album + "\\", {(music / rel).string(), "\\"});
    }
    std::vector<pages::TossMove> moves;
    (void)pages::MoveTossedFiles(music.string(), plan, {}, nullptr, nullptr,
                                 [&](pages::TossMove&& m) { moves.push_back(std::move(m)); });
    ASSERT_EQ(moves.size(), 30u);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].result,
                  i < 10 ? pages::TossMoveResult::Failed : pages::TossMoveResult::Moved)
            << i << " " << moves[i].reason;
    }
    EXPECT_TRUE(fs::is_directory(music / "Art" / "Album2"));
}

} // namespace
