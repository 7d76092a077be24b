// Toss removes the folders its moves empty while the later moves still
// run. Whatever the plan, the end must be the one of removing them all
// after the last move: no folder a later move leaves or targets may go
// early (it would be made again, or a file would find its folder gone), the
// report and the journal name the same folders, and undo brings every file
// and folder back, also after a stop.

#include "pages/toss/toss_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
using testing_support::TreePaths;
using testing_support::WriteFile;

struct Group {
    std::string from;    // the folder the files come from, relative
    std::string dirText; // where they go
    int count = 1;
    std::string stem;    // their names: stem0.mp3, stem1.mp3 ...
};

struct Fixture {
    std::vector<Group> plan;               // in plan order
    std::vector<std::string> otherFiles;   // files the plan does not move
    std::vector<std::pair<std::string, std::string>> links; // link, its text
};

pages::TossPlan Make(const fs::path& music, const Fixture& fixture)
{
    pages::TossPlan plan;
    for (const Group& g : fixture.plan) {
        fs::create_directories(music / g.from);
        for (int i = 0; i < g.count; ++i) {
            const fs::path file = music / g.from / (g.stem + std::to_string(i) + ".mp3");
            WriteFile(file, (fs::path(g.from) / file.filename()).string());
            struct stat st {};
            ::lstat(file.c_str(), &st);
            pages::TossFile planned;
            planned.SetPath(file.string());
            planned.groupKey = "\\";
            planned.inode = st.st_ino;
            plan.AddFile(g.dirText, std::move(planned));
        }
    }
    for (const std::string& rel : fixture.otherFiles) {
        fs::create_directories((music / rel).parent_path());
        WriteFile(music / rel, rel);
    }
    for (const auto& [link, text] : fixture.links)
        fs::create_directory_symlink(text, music / link);
    return plan;
}

std::vector<std::string> Relative(const fs::path& music, const text::StringList<std::string>& dirs)
{
    std::vector<std::string> rel;
    for (const std::string& d : dirs)
        rel.push_back(d.substr(music.string().size()));
    return rel;
}

// Each folder's inode, relative path -> inode, links not followed.
std::map<std::string, ino_t> FolderInodes(const fs::path& music)
{
    std::map<std::string, ino_t> inodes;
    for (const std::string& rel : TreePaths(music)) {
        struct stat st {};
        if (::lstat((music / rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            inodes[rel] = st.st_ino;
    }
    return inodes;
}

// Many folders of a few files, each bound for a folder of its own: more
// moves than the worker threads hold at once (16 threads, two runs of 32
// each) and more folders than a batch of removals, so that the first
// folders' outcomes come back and their removal begins before the moves
// after these are handed out.
void AddBetween(std::vector<Group>& plan, const std::string& tag, int folders)
{
    for (int i = 0; i < folders; ++i)
        plan.push_back({tag + std::to_string(i), "\\To" + tag + std::to_string(i) + "\\", 6, "f"});
}

TEST(TossEmptiedFolders, TheEndIsThatOfRemovingThemAfterTheLastMove)
{
    // One plan, in this order: folders the moves leave (some of them left
    // again, or targeted, later), many moves, then the later moves that
    // touch those folders, and more moves.
    Fixture fixture;
    fixture.plan = {
        {"Both/cd", "\\First\\", 5, "a"},     // left early and again late
        {"Again", "\\Away\\", 5, "b"},        // emptied, later a target again
        {"Again2", "\\Away2\\", 5, "c"},      // emptied, later above a target
        {"Real/cd", "\\Away3\\", 5, "d"},     // emptied, later a target through a link
        {"Artist/One", "\\A\\One\\", 5, "e"}, // an artist's albums, then the artist
        {"Artist/Two", "\\A\\Two\\", 5, "f"},
        {"Pictured/Three", "\\A\\Three\\", 5, "g"}, // a picture stays behind
    };
    AddBetween(fixture.plan, "fill", 250);
    for (const Group& g : std::vector<Group>{
             {"Both/cd", "\\Last\\", 5, "h"},
             {"Other", "\\Again\\", 5, "i"},
             {"Other2", "\\Again2\\Deeper\\", 5, "j"},
             {"Other3", "\\Link\\", 5, "k"}}) // refused, as a move would be
        fixture.plan.push_back(g);
    AddBetween(fixture.plan, "more", 100);
    fixture.otherFiles = {"Pictured/Three/cover.jpg"};
    fixture.links = {{"Link", "Real/cd"}};
    // Emptied at some point, and there at the end as the folders they were.
    const std::vector<std::string> mustStay = {"Again", "Again2", "Pictured", "Pictured/Three"};
    {
        TempDir temp;
        // The same plan carried out twice: moves then removal (the way of
        // one after another), and the whole job with the journal.
        const fs::path one = temp.path() / "one";
        const fs::path music = temp.path() / "music";
        const pages::TossPlan planOne = Make(one, fixture);
        const pages::TossPlan plan = Make(music, fixture);
        const auto treeBefore = TreePaths(music);
        const auto contentsBefore = RegularFileContents(music);
        const auto inodesBefore = FolderInodes(music);

        text::StringList<std::string> made;
        pages::TossMoveReport expected = pages::MoveTossedFiles(one.string(), planOne, {}, nullptr, &made);
        pages::RemoveEmptiedFolders(one.string(), made, {}, expected);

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
        const pages::TossMoveReport report = pages::TossFiles(music.string(), preview, {}, options);
        ASSERT_TRUE((*writer)->Finish().ok());

        const std::size_t moved = expected.Count(pages::TossMoveResult::Moved);
        EXPECT_EQ(report.Count(pages::TossMoveResult::Moved), moved);
        EXPECT_EQ(moved, plan.fileCount() - 5);
        EXPECT_EQ(TreePaths(music), TreePaths(one));
        EXPECT_EQ(RegularFileContents(music), RegularFileContents(one));
        EXPECT_EQ(Relative(music, report.removedFolders), Relative(one, expected.removedFolders));
        EXPECT_EQ(pages::MoveSummaryText(report), pages::MoveSummaryText(expected));
        // Not removed and made again: a folder there before and after is
        // the folder it was.
        const auto inodesAfter = FolderInodes(music);
        for (const std::string& stay : mustStay) {
            ASSERT_TRUE(inodesAfter.count(stay)) << stay;
            EXPECT_EQ(inodesAfter.at(stay), inodesBefore.at(stay)) << stay;
        }
        for (const auto& [rel, inode] : inodesAfter) {
            if (inodesBefore.count(rel)) {
                EXPECT_EQ(inode, inodesBefore.at(rel)) << rel;
            }
        }

        // The journal names each removed folder once, and made none of the
        // folders that were there.
        auto job = journal::ReadJob((*writer)->path());
        ASSERT_TRUE(job.ok()) << job.error().message;
        std::multiset<std::string> recordedRemoved;
        for (const journal::Step& step : job->steps) {
            if (step.kind == journal::StepKind::RemoveDirectory)
                recordedRemoved.insert(step.to + '/');
            if (step.kind == journal::StepKind::MakeDirectory) {
                EXPECT_FALSE(inodesBefore.count(step.to.substr(music.string().size() + 1)))
                    << step.to;
            }
        }
        const std::multiset<std::string> listed(report.removedFolders.begin(),
                                                report.removedFolders.end());
        EXPECT_EQ(recordedRemoved, listed);

        auto undo = journal::UndoJob(journalFolder, (*writer)->info().id);
        ASSERT_TRUE(undo.ok()) << undo.error().message;
        EXPECT_EQ(undo->restored, moved);
        EXPECT_EQ(undo->failed + undo->skipped, 0u);
        EXPECT_EQ(TreePaths(music), treeBefore);
        EXPECT_EQ(RegularFileContents(music), contentsBefore);
    }
}

// Stopped half way, after many folders were emptied and removed while the
// moves went on: the folders emptied so far are gone, each recorded, the
// others hold their files, exactly as removing them at the end would leave
// them; undo brings back every file and folder.
TEST(TossEmptiedFolders, AStopLeavesTheFoldersEmptiedSoFarRemovedAndUndoable)
{
    Fixture fixture;
    for (int i = 0; i < 150; ++i)
        fixture.plan.push_back({"Artist" + std::to_string(i / 10) + "/Album" + std::to_string(i),
                                "\\New" + std::to_string(i / 10) + "\\" + std::to_string(i) + "\\",
                                8, "t"});
    const int stopAt = 150 * 8 / 2 + 5;
    TempDir temp;
    const fs::path one = temp.path() / "one";
    const fs::path music = temp.path() / "music";
    const pages::TossPlan planOne = Make(one, fixture);
    const pages::TossPlan plan = Make(music, fixture);
    const auto treeBefore = TreePaths(music);
    const auto contentsBefore = RegularFileContents(music);

    int askedOne = 0;
    text::StringList<std::string> made;
    pages::TossMoveReport expected = pages::MoveTossedFiles(
        one.string(), planOne, [&] { return ++askedOne <= stopAt; }, nullptr, &made);
    pages::RemoveEmptiedFolders(one.string(), made, {}, expected);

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
    int asked = 0;
    const pages::TossMoveReport report =
        pages::TossFiles(music.string(), preview, [&] { return ++asked <= stopAt; }, options);
    ASSERT_TRUE((*writer)->Finish(journal::JobWriter::Ending::Stopped).ok());

    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.tried, static_cast<std::size_t>(stopAt));
    EXPECT_EQ(TreePaths(music), TreePaths(one));
    EXPECT_EQ(Relative(music, report.removedFolders), Relative(one, expected.removedFolders));
    EXPECT_EQ(pages::MoveSummaryText(report), pages::MoveSummaryText(expected));
    // The 75 albums emptied before the stop went, and the 7 artists all of
    // whose albums they were.
    EXPECT_GE(report.removedFolders.size(), 75u + 7u);

    auto job = journal::ReadJob((*writer)->path());
    ASSERT_TRUE(job.ok()) << job.error().message;
    std::multiset<std::string> recordedRemoved;
    for (const journal::Step& step : job->steps)
        if (step.kind == journal::StepKind::RemoveDirectory)
            recordedRemoved.insert(step.to + '/');
    EXPECT_EQ(recordedRemoved,
              std::multiset<std::string>(report.removedFolders.begin(), report.removedFolders.end()));

    auto undo = journal::UndoJob(journalFolder, (*writer)->info().id);
    ASSERT_TRUE(undo.ok()) << undo.error().message;
    EXPECT_EQ(undo->restored, static_cast<std::size_t>(stopAt));
    EXPECT_EQ(undo->failed + undo->skipped, 0u);
    EXPECT_EQ(TreePaths(music), treeBefore);
    EXPECT_EQ(RegularFileContents(music), contentsBefore);
}

} // namespace
