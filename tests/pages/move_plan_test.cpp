// The renames and moves a job writes ahead to its journal: planned in runs,
// each run before its first move, in the order the moves are then begun; the
// next run is planned while one is carried out (so that the journal flushes
// it meanwhile), never more than that.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "journal/recorder.h"
#include "pages/common/move_plan.h"
#include "pages/rename/rename_logic.h"
#include "pages/toss/toss_move.h"
#include "pages/toss/toss_plan.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Checks, move by move, what a journal relies on: every move begun was
// planned, in order, and planned moves are begun before the next run.
class PlanChecker final : public journal::Recorder {
public:
    platform::Status PlanMoves(std::span<const journal::MovePlan> moves) override
    {
        EXPECT_LE(moves.size(), pages::kMovePlanRun);
        EXPECT_LT(planned.size() - next, pages::kMovePlanRun)
            << "a run planned while more than one run waits to be begun";
        ++runs;
        for (const auto& m : moves)
            planned.push_back(m.from + " -> " + m.to);
        return platform::Status::Ok();
    }
    platform::Status BeforeMove(const std::string& from, const std::string& to) override
    {
        const std::string move = from + " -> " + to;
        if (next >= planned.size() || planned[next] != move) {
            ADD_FAILURE() << "begun but not planned next: " << move;
            unplanned += 1;
        } else {
            ++next;
        }
        return platform::Status::Ok();
    }
    void AfterMove(const std::string&, const std::string&, journal::StepDone,
                   const platform::FileIdentity*) override
    {
    }
    platform::Status BeforeMakeDirectories(const std::string&, std::string_view) override
    {
        return platform::Status::Ok();
    }
    platform::Status BeforeRemoveFolder(const std::string& folder) override
    {
        return BeforeRemoveFolders(std::span(&folder, 1));
    }
    platform::Status BeforeRemoveFolders(std::span<const std::string> folders) override
    {
        if (refuseRemovals)
            return platform::Status::Fail("the journal cannot be written");
        removalBatches.emplace_back(folders.begin(), folders.end());
        for (const auto& f : folders)
            EXPECT_TRUE(std::filesystem::is_directory(f)) << "recorded after it went: " << f;
        return platform::Status::Ok();
    }
    platform::Status BeforeTagWrite(const tags::TagWritePlan&) override
    {
        return platform::Status::Ok();
    }
    void AfterTagWrite(const std::string&, journal::StepDone) override {}

    std::vector<std::string> planned;
    std::size_t next = 0;
    std::size_t runs = 0;
    std::size_t unplanned = 0;
    std::vector<std::vector<std::string>> removalBatches;
    bool refuseRemovals = false;
};

// Rows and plans of files that are not there: each move is planned and
// begun, then fails, which is all the journal sees of it.
TEST(MovePlan, RenamesArePlannedInRunsAheadOfTheirMoves)
{
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    const std::size_t count = 2 * pages::kMovePlanRun + 7;
    text::StringList<pages::RenameRow> rows;
    std::size_t wouldMove = 0;
    for (std::size_t i = 0; i < count; ++i) {
        pages::RenameRow row;
        row.path = folder;
        row.file = "f" + std::to_string(i) + ".mp3";
        // Every fifth name is unchanged, every seventh file unreadable:
        // neither is planned.
        row.newName = i % 5 == 0 ? row.file : "g" + std::to_string(i) + ".mp3";
        if (i % 7 == 0)
            row.readError = "cannot open";
        if (row.newName != row.file && row.readError.empty())
            ++wouldMove;
        rows.push_back(row);
    }
    PlanChecker journal;
    std::vector<std::size_t> handed;
    const pages::RenameRun run = pages::RenameFiles(
        rows, {}, &journal,
        [&](std::size_t i, pages::RenameOutcome&&) { handed.push_back(i); });
    EXPECT_EQ(journal.unplanned, 0u);
    EXPECT_EQ(journal.planned.size(), wouldMove);
    EXPECT_EQ(journal.next, wouldMove);
    EXPECT_GE(journal.runs, 2u);
    // The outcomes were handed on, one per row in row order, and not kept.
    EXPECT_TRUE(run.outcomes.empty());
    ASSERT_EQ(handed.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(handed[i], i);
    EXPECT_EQ(run.tried, count);
    EXPECT_EQ(run.renamed + run.unchanged + run.failed, count);
}

TEST(MovePlan, TossMovesArePlannedInRunsAheadOfTheirMoves)
{
    TempDir dir;
    const std::string folder = dir.path().string();
    pages::TossPlan plan;
    const std::size_t count = pages::kMovePlanRun + 300;
    std::size_t wouldMove = 0;
    for (std::size_t i = 0; i < count; ++i) {
        pages::TossFile file;
        // Files of the last directory are in it already: not planned.
        const char* target = i < count / 3 ? "\\A\\" : i < count - 100 ? "\\B\\C\\" : "\\D\\";
        file.SetPath(folder + (i < count - 100 ? "/" : "/D/") + "f" + std::to_string(i) + ".mp3");
        if (i < count - 100)
            ++wouldMove;
        plan.AddFile(target, file);
    }
    PlanChecker journal;
    std::vector<std::string> handed;
    std::set<std::string> vacated;
    const pages::TossMoveReport report = pages::MoveTossedFiles(
        folder, plan, {}, &journal, nullptr,
        [&](pages::TossMove&& m) { handed.push_back(m.path); }, &vacated);
    EXPECT_EQ(journal.unplanned, 0u);
    EXPECT_EQ(journal.planned.size(), wouldMove);
    EXPECT_EQ(journal.next, wouldMove);
    EXPECT_GE(journal.runs, 2u);
    // Handed on in plan order, counted, not kept.
    EXPECT_TRUE(report.moves.empty());
    ASSERT_EQ(handed.size(), count);
    std::size_t k = 0;
    for (const auto& d : plan.dirs())
        for (const auto& f : d.files)
            EXPECT_EQ(handed[k++], f.path());
    EXPECT_EQ(report.tried, count);
    EXPECT_EQ(report.Count(pages::TossMoveResult::Unchanged), 100u);
    EXPECT_EQ(report.Failures(), wouldMove) << "no file was there to move";
    EXPECT_TRUE(vacated.empty()) << "nothing moved, so no folder was left";
}

// Moves handed on as they go (nothing kept in the report) still leave the
// folders they emptied known: those are recorded before any of them goes,
// deepest first, and removed; a journal that cannot record them leaves
// them all.
TEST(MovePlan, FoldersEmptiedByMovesHandedOnAreRecordedThenRemoved)
{
    for (const bool refuse : {false, true}) {
        TempDir dir;
        const std::string m = dir.path().string();
        pages::TossPreview preview;
        for (const char* from : {"/X/Y/a.mp3", "/X/Z/b.mp3", "/W/c.mp3", "/V/U/T/d.mp3"}) {
            std::filesystem::create_directories(std::filesystem::path(m + from).parent_path());
            testing_support::WriteFile(m + from, "x");
            pages::TossFile file;
            file.SetPath(m + from);
            preview.plan.AddFile("\\A\\", file);
        }
        PlanChecker journal;
        journal.refuseRemovals = refuse;
        pages::TossMoveOptions options;
        options.recorder = &journal;
        std::vector<std::string> moved;
        options.onMove = [&](pages::TossMove&& move) { moved.push_back(move.target); };
        const pages::TossMoveReport report = pages::TossFiles(m, preview, {}, options);
        ASSERT_EQ(report.Count(pages::TossMoveResult::Moved), 4u);
        EXPECT_EQ(moved.size(), 4u);
        if (refuse) {
            // Not recorded, not removed.
            EXPECT_TRUE(report.removedFolders.empty());
            EXPECT_TRUE(std::filesystem::is_directory(m + "/X/Y"));
            continue;
        }
        std::vector<std::string> recorded;
        for (const auto& batch : journal.removalBatches)
            recorded.insert(recorded.end(), batch.begin(), batch.end());
        const std::vector<std::string> deepestFirst = {m + "/V/U/T/", m + "/V/U/", m + "/X/Y/",
                                                       m + "/X/Z/",   m + "/V/",   m + "/W/",
                                                       m + "/X/"};
        EXPECT_EQ(recorded, deepestFirst);
        EXPECT_EQ(report.removedFolders.size(), 7u);
        for (const char* gone : {"/V", "/W", "/X"})
            EXPECT_FALSE(std::filesystem::exists(m + gone)) << gone;
        EXPECT_TRUE(std::filesystem::exists(m + "/A/d.mp3"));
    }
}

} // namespace
