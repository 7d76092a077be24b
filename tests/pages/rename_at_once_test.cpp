// Rename Files carries out its renames on worker threads; what the user
// sees must be what renaming one row after another in row order gives: a
// chain of names ends as it would one by one, the first of two rows bound
// for one name gets it, the outcomes come back in row order, and a stop
// leaves journal and disk in step.

#include "pages/rename/rename_logic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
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

// Enough rows for many runs of renames on several threads.
constexpr int kChain = 300;

std::string N(const std::string& stem, int i) { return stem + std::to_string(i) + ".mp3"; }

// A row renaming `folder`/`from` to `to`, with the inode the listing saw.
pages::RenameRow RowFor(const fs::path& folder, const std::string& from, const std::string& to)
{
    pages::RenameRow row;
    row.path = folder.string() + "/";
    row.file = from;
    row.newName = to;
    struct stat st {};
    if (::lstat((folder / from).c_str(), &st) == 0)
        row.inode = static_cast<std::uint64_t>(st.st_ino);
    return row;
}

TEST(RenameFilesAtOnce, OutcomesAreThoseOfTheRowOrder)
{
    struct Rename {
        std::string from;
        std::string to;
        const char* result; // as one rename after another gives it
    };
    struct Case {
        const char* what;
        std::vector<std::string> files;  // there before, each holding its own name
        std::vector<Rename> rows;        // in row order
        std::map<std::string, std::string> after; // name -> the name it had before
    };
    std::vector<Case> cases;
    {
        // n0 -> n1, n1 -> n2, ...: every name is taken at its turn but the last.
        Case c{"a chain whose names are still taken at their turn", {}, {}, {}};
        for (int i = 0; i < kChain; ++i) {
            c.files.push_back(N("n", i));
            c.rows.push_back({N("n", i), N("n", i + 1), i + 1 < kChain ? "failed" : "renamed"});
            c.after[N("n", i)] = N("n", i);
        }
        c.after.erase(N("n", kChain - 1));
        c.after[N("n", kChain)] = N("n", kChain - 1);
        cases.push_back(std::move(c));
    }
    {
        // n299 -> n300, n298 -> n299, ...: each name is left just before.
        Case c{"a chain whose names are left just before their turn", {}, {}, {}};
        for (int i = kChain - 1; i >= 0; --i) {
            c.files.push_back(N("n", i));
            c.rows.push_back({N("n", i), N("n", i + 1), "renamed"});
            c.after[N("n", i + 1)] = N("n", i);
        }
        cases.push_back(std::move(c));
    }
    {
        // a -> t, b -> a, t -> b, each step a hundred rows after the last.
        Case c{"names swapped through a free name", {}, {}, {}};
        const int pairs = 100;
        for (int i = 0; i < pairs; ++i) {
            c.files.push_back(N("a", i));
            c.files.push_back(N("b", i));
            c.after[N("a", i)] = N("b", i);
            c.after[N("b", i)] = N("a", i);
        }
        for (int i = 0; i < pairs; ++i)
            c.rows.push_back({N("a", i), N("t", i), "renamed"});
        for (int i = 0; i < pairs; ++i)
            c.rows.push_back({N("b", i), N("a", i), "renamed"});
        for (int i = 0; i < pairs; ++i)
            c.rows.push_back({N("t", i), N("b", i), "renamed"});
        cases.push_back(std::move(c));
    }
    {
        // x_i -> n_i rows first, y_i -> n_i rows later: the x files win.
        Case c{"two rows bound for one name: the first in row order wins", {}, {}, {}};
        const int names = 150;
        for (int i = 0; i < names; ++i) {
            c.files.push_back(N("x", i));
            c.files.push_back(N("y", i));
            c.after[N("n", i)] = N("x", i);
            c.after[N("y", i)] = N("y", i);
        }
        for (int i = 0; i < names; ++i)
            c.rows.push_back({N("x", i), N("n", i), "renamed"});
        for (int i = 0; i < names; ++i)
            c.rows.push_back({N("y", i), N("n", i), "failed"});
        cases.push_back(std::move(c));
    }
    {
        // A swap without a free name cannot be done one by one either.
        Case c{"a swap with no free name fails both ways", {}, {}, {}};
        const int pairs = 100;
        for (int i = 0; i < pairs; ++i) {
            c.files.push_back(N("p", i));
            c.files.push_back(N("q", i));
            c.after[N("p", i)] = N("p", i);
            c.after[N("q", i)] = N("q", i);
        }
        for (int i = 0; i < pairs; ++i)
            c.rows.push_back({N("p", i), N("q", i), "failed"});
        for (int i = 0; i < pairs; ++i)
            c.rows.push_back({N("q", i), N("p", i), "failed"});
        cases.push_back(std::move(c));
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files)
            WriteFile(dir.path() / f, f);
        // Every row's folder entered before the first rename, as the
        // listing would have seen it.
        text::StringList<pages::RenameRow> rows;
        for (const Rename& r : c.rows)
            rows.push_back(RowFor(dir.path(), r.from, r.to));
        std::vector<std::size_t> order;
        std::vector<std::string> results;
        const auto run = pages::RenameFiles(
            rows, {}, nullptr, [&](std::size_t i, pages::RenameOutcome&& outcome) {
                order.push_back(i);
                results.emplace_back(pages::RenameResultName(outcome.result));
                if (outcome.result == pages::RenameResult::Failed) {
                    EXPECT_NE(outcome.reason.find("File exists"), std::string::npos)
                        << outcome.reason;
                }
            });
        std::vector<std::size_t> rowOrder(rows.size());
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rowOrder[i] = i;
            expected.emplace_back(c.rows[i].result);
        }
        EXPECT_EQ(order, rowOrder);
        EXPECT_EQ(results, expected);
        EXPECT_EQ(run.tried, rows.size());
        EXPECT_FALSE(run.stopped);
        EXPECT_EQ(RegularFileContents(dir.path()), c.after);
    }
}

// Chains of renames in ten folders with a real journal; the user stops the
// job part way. Exactly the rows tried are renamed, and undo puts every
// file back under its old name, the chains unwound in reverse.
TEST(RenameFilesAtOnce, AStopLeavesJournalAndDiskInStep)
{
    TempDir temp;
    const fs::path music = temp.path() / "music";
    const std::string journalFolder = temp.file("state/journal");
    constexpr int kFolders = 10;
    constexpr int kLinks = 30;
    text::StringList<pages::RenameRow> rows;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = music / ("album " + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kLinks; ++i)
            WriteFile(folder / N("n", i), std::to_string(f) + "/" + std::to_string(i));
    }
    // The folders in turn, each folder's chain from its free end: every
    // row takes the name its neighbour left just before.
    for (int i = kLinks - 1; i >= 0; --i)
        for (int f = 0; f < kFolders; ++f)
            rows.push_back(
                RowFor(music / ("album " + std::to_string(f)), N("n", i), N("n", i + 1)));
    const auto before = testing_support::TreePaths(music);
    const auto contents = RegularFileContents(music);

    journal::JobInfo info;
    info.kind = journal::JobKind::Rename;
    info.folder = music.string();
    auto writer = journal::JobWriter::Begin(journalFolder, info);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    const std::size_t stopAt = 157;
    std::size_t asked = 0;
    const auto run = pages::RenameFiles(rows, [&] { return ++asked <= stopAt; }, writer->get());
    ASSERT_TRUE((*writer)->Finish(journal::JobWriter::Ending::Stopped).ok());
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.tried, stopAt);
    EXPECT_EQ(run.renamed, stopAt);
    ASSERT_EQ(run.outcomes.size(), stopAt);
    // The rows not taken kept their names: each folder's chain stops where
    // the stop came, the names below it untouched.
    std::size_t moved = 0;
    for (const auto& [rel, content] : RegularFileContents(music)) {
        const std::string name = fs::path(rel).filename().string();
        const std::string from = content.substr(content.find('/') + 1);
        moved += name != N("n", std::stoi(from)) ? 1 : 0;
    }
    EXPECT_EQ(moved, stopAt);

    auto undo = journal::UndoJob(journalFolder, (*writer)->info().id);
    ASSERT_TRUE(undo.ok()) << undo.error().message;
    EXPECT_EQ(undo->restored, stopAt);
    EXPECT_EQ(undo->failed + undo->skipped, 0u);
    EXPECT_EQ(RegularFileContents(music), contents);
    EXPECT_EQ(testing_support::TreePaths(music), before);
}

} // namespace
