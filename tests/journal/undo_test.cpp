#include "journal/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pages/changetags/changetags_logic.h"
#include "pages/rename/rename_logic.h"
#include "pages/toss/toss_move.h"
#include "pages/toss/toss_plan.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr text::CodePage kPage = text::CodePage::Windows1252;

// Every path under the folder with the hash of its content ("<dir>" for a
// directory): names and bytes together.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> all;
    for (const std::string& p : testing_support::TreePaths(root)) {
        const fs::path full = root / p;
        all[p] = fs::is_directory(fs::symlink_status(full))
                     ? "<dir>"
                     : journal::DigestHex(journal::HashBytes(testing_support::ToBytes(ReadFile(full))))
                           .substr(0, 16);
    }
    return all;
}

std::string Song(const std::string& artist, const std::string& album, const std::string& title,
                 std::size_t padding = 0, bool withId3v1 = true)
{
    std::string tag = testing_support::Id3v2Tag(
        3, {{"TPE1", artist}, {"TALB", album}, {"TIT2", title}});
    if (padding > 0) {
        // Grow the declared size to leave zero padding after the frames.
        const std::size_t body = tag.size() - 10 + padding;
        tag += std::string(padding, '\0');
        for (int i = 0; i < 4; ++i)
            tag[6 + i] = static_cast<char>((body >> (7 * (3 - i))) & 0x7f);
    }
    testing_support::Id3v1Fields v1;
    v1.artist = artist;
    v1.title = title;
    return testing_support::TaggedMp3(tag, withId3v1 ? testing_support::Id3v1Block(v1) : "");
}

struct Folder {
    TempDir temp;
    fs::path music = temp.path() / "music";
    std::string journal = temp.file("state/sorvane/journal");

    Folder()
    {
        fs::create_directories(music / "sub");
        WriteFile(music / "a.mp3", Song("Alpha", "First", "One", 512));
        WriteFile(music / "b.mp3", Song("Beta", "Second", "Two", 0, false));
        WriteFile(music / "sub/c.mp3", Song("Alpha", "First", "Three"));
        WriteFile(music / "sub/untagged.mp3", testing_support::SilentMp3(3));
        WriteFile(music / "notes.txt", "not an mp3");
    }
    std::string folder() const { return music.string(); }
};

using Job = std::function<void(Folder&, journal::Recorder&)>;

void RunRename(Folder& f, journal::Recorder& r)
{
    pages::RenameOptions o;
    o.folder = f.folder();
    o.recurse = pages::Recurse::Yes;
    o.tagCodePage = kPage;
    const auto preview = pages::BuildRenameRows(o);
    const auto run = pages::RenameFiles(preview.rows, {}, &r);
    ASSERT_GT(run.renamed, 0u);
}

void RunToss(Folder& f, journal::Recorder& r)
{
    pages::TossOptions o;
    o.tagCodePage = kPage;
    pages::TossScanHooks hooks;
    hooks.recurse = [] { return true; };
    const auto preview = pages::PlanToss(f.folder(), o, hooks);
    const auto report = pages::MoveTossedFiles(f.folder(), preview.plan, {}, &r);
    ASSERT_GT(report.Count(pages::TossMoveResult::Moved), 0u);
}

void RunTags(Folder& f, journal::Recorder& r, bool grow)
{
    pages::ChangeTagsOptions o;
    o.tagCodePage = kPage;
    o.addId3v1 = true;
    o.addId3v2 = true;
    o.Field(pages::ChangeField::Artist) = {true, false, grow ? std::string(3000, 'L') : "Gamma"};
    o.Field(pages::ChangeField::Comment) = {true, false, "changed"};
    o.recorder = &r;
    pages::ChangeTagsHooks hooks;
    hooks.recurse = [] { return true; };
    const auto report = pages::ChangeFolderTags(f.folder(), o, hooks);
    ASSERT_EQ(report.Count(pages::ChangeResult::Failed), 0u);
}

journal::JobInfo InfoFor(journal::JobKind kind, const Folder& f)
{
    journal::JobInfo info;
    info.kind = kind;
    info.folder = f.folder();
    return info;
}

// Runs `job` journalled and returns its id.
std::uint64_t Journalled(Folder& f, journal::JobKind kind, const Job& job)
{
    auto w = journal::JobWriter::Begin(f.journal, InfoFor(kind, f));
    EXPECT_TRUE(w.ok()) << w.error().message;
    if (!w.ok())
        return 0;
    job(f, **w);
    EXPECT_TRUE((*w)->Finish().ok());
    return (*w)->info().id;
}

TEST(Undo, PutsBackExactNamesAndBytesAfterEachJob)
{
    struct Case {
        const char* what;
        journal::JobKind kind;
        Job job;
    };
    const Case cases[] = {
        {"rename", journal::JobKind::Rename, RunRename},
        {"toss into new directories", journal::JobKind::Toss, RunToss},
        {"tags in place", journal::JobKind::ChangeTags,
         [](Folder& f, journal::Recorder& r) { RunTags(f, r, false); }},
        {"tags that outgrow their room", journal::JobKind::ChangeTags,
         [](Folder& f, journal::Recorder& r) { RunTags(f, r, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const auto before = Snapshot(f.music);
        const std::uint64_t id = Journalled(f, c.kind, c.job);
        ASSERT_NE(Snapshot(f.music), before);

        auto report = journal::UndoJob(f.journal, id);
        ASSERT_TRUE(report.ok()) << report.error().message;
        EXPECT_EQ(report->failed, 0u);
        EXPECT_EQ(report->skipped, 0u);
        EXPECT_GT(report->restored, 0u);
        EXPECT_EQ(Snapshot(f.music), before);

        // The job counts as undone now, and the undo is a job of its own.
        auto jobs = journal::ListJobs(f.journal);
        ASSERT_TRUE(jobs.ok());
        ASSERT_EQ(jobs->size(), 2u);
        EXPECT_TRUE((*jobs)[0].undone);
        EXPECT_EQ((*jobs)[1].info.kind, journal::JobKind::Undo);
        EXPECT_FALSE(journal::PickJobToUndo(f.journal, std::nullopt).ok());
    }
}

TEST(Undo, UndoOfAnUndoDoesTheJobAgain)
{
    for (journal::JobKind kind : {journal::JobKind::Rename, journal::JobKind::Toss,
                                  journal::JobKind::ChangeTags}) {
        SCOPED_TRACE(std::string(journal::JobKindName(kind)));
        Folder f;
        const auto before = Snapshot(f.music);
        const Job job = kind == journal::JobKind::Rename ? Job(RunRename)
                        : kind == journal::JobKind::Toss
                            ? Job(RunToss)
                            : Job([](Folder& f, journal::Recorder& r) { RunTags(f, r, true); });
        const std::uint64_t id = Journalled(f, kind, job);
        const auto after = Snapshot(f.music);
        auto undo = journal::UndoJob(f.journal, id);
        ASSERT_TRUE(undo.ok());
        ASSERT_EQ(Snapshot(f.music), before);
        auto redo = journal::UndoJob(f.journal, undo->undoJob);
        ASSERT_TRUE(redo.ok()) << redo.error().message;
        EXPECT_EQ(redo->failed + redo->skipped, 0u);
        EXPECT_EQ(Snapshot(f.music), after);
        // The job stands again, so it can be undone once more.
        auto again = journal::PickJobToUndo(f.journal, std::nullopt);
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(again->info.id, id);
        ASSERT_TRUE(journal::UndoJob(f.journal, id).ok());
        EXPECT_EQ(Snapshot(f.music), before);
    }
}

TEST(Undo, LeavesChangedFilesAloneAndUndoesTheRest)
{
    Folder f;
    const std::uint64_t id = Journalled(f, journal::JobKind::Rename, RunRename);
    // The renamed files: "Alpha - One.mp3", "Beta - Two.mp3", "sub/Alpha - Three.mp3".
    const fs::path one = f.music / "Alpha - One.mp3";
    const fs::path two = f.music / "Beta - Two.mp3";
    const fs::path three = f.music / "sub/Alpha - Three.mp3";
    ASSERT_TRUE(fs::exists(one) && fs::exists(two) && fs::exists(three));
    WriteFile(one, ReadFile(one) + "x");         // changed since
    WriteFile(f.music / "b.mp3", "a new file"); // a file at an old name

    journal::UndoOptions dry;
    dry.mode = journal::UndoMode::DryRun;
    auto preview = journal::UndoJob(f.journal, id, dry);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->restored, 1u);
    EXPECT_EQ(preview->skipped, 2u);
    EXPECT_TRUE(fs::exists(three)); // a dry run touches nothing

    auto report = journal::UndoJob(f.journal, id);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->restored, 1u);
    EXPECT_EQ(report->skipped, 2u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(journal::UndoSummaryText(*report), "Restored 1 of 3 files; 2 skipped");
    EXPECT_TRUE(fs::exists(one));
    EXPECT_TRUE(fs::exists(two));
    EXPECT_EQ(ReadFile(f.music / "b.mp3"), "a new file");
    EXPECT_TRUE(fs::exists(f.music / "sub/c.mp3"));
    EXPECT_FALSE(fs::exists(three));
}

TEST(Undo, LeavesRetaggedFilesAlone)
{
    Folder f;
    const std::uint64_t id = Journalled(
        f, journal::JobKind::ChangeTags, [](Folder& f, journal::Recorder& r) { RunTags(f, r, false); });
    // Another program changes one file's tags afterwards.
    const std::string changed = Song("Other", "Program", "Wrote this");
    WriteFile(f.music / "b.mp3", changed);
    auto report = journal::UndoJob(f.journal, id);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->skipped, 1u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(ReadFile(f.music / "b.mp3"), changed);
    EXPECT_EQ(ReadFile(f.music / "a.mp3"), Song("Alpha", "First", "One", 512));
}

TEST(Undo, TossMakesRemovedFoldersAgainAndRemovesItsEmptyDirectories)
{
    Folder f;
    const auto before = Snapshot(f.music);
    const std::uint64_t id = Journalled(f, journal::JobKind::Toss, [](Folder& f, journal::Recorder& r) {
        RunToss(f, r);
        // The emptied folder is removed, as a job that prunes does.
        ASSERT_TRUE(fs::is_empty(f.music / "sub"));
        ASSERT_TRUE(r.BeforeRemoveFolder((f.music / "sub").string()).ok());
        fs::remove(f.music / "sub");
    });
    ASSERT_FALSE(fs::exists(f.music / "sub"));
    // Something the user put into a directory the toss made keeps it.
    WriteFile(f.music / "Beta/mine.txt", "mine");
    auto report = journal::UndoJob(f.journal, id);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->failed + report->skipped, 0u);
    EXPECT_TRUE(fs::is_directory(f.music / "sub"));
    EXPECT_TRUE(fs::exists(f.music / "sub/c.mp3"));
    EXPECT_FALSE(fs::exists(f.music / "Alpha"));
    EXPECT_TRUE(fs::exists(f.music / "Beta/mine.txt"));
    auto now = Snapshot(f.music);
    EXPECT_EQ(now.at("a.mp3"), before.at("a.mp3"));
    EXPECT_EQ(now.at("sub/c.mp3"), before.at("sub/c.mp3"));
}

// The moves go ahead with the inode the listing gave and the file's full
// identity comes with each step's mark. A kill loses the marks not yet
// written: undo then knows the file by that inode.
TEST(Undo, MovesWhoseMarksAKillLostAreKnownByTheListedInode)
{
    Folder f;
    auto inodeOf = [](const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return static_cast<std::uint64_t>(st.st_ino);
    };
    const fs::path a = f.music / "a.mp3", b = f.music / "b.mp3", c = f.music / "sub/c.mp3";
    const fs::path newA = f.music / "A.mp3", newB = f.music / "B.mp3", newC = f.music / "sub/C.mp3";
    const std::vector<journal::MovePlan> plan = {{a.string(), newA.string(), inodeOf(a)},
                                                 {b.string(), newB.string(), inodeOf(b)},
                                                 {c.string(), newC.string(), inodeOf(c)}};
    const std::string songB = ReadFile(b);
    // The job runs in a child that dies after two renames, before any mark
    // reached the file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = journal::JobWriter::Begin(f.journal, InfoFor(journal::JobKind::Rename, f));
        if (!w.ok() || !(*w)->PlanMoves(plan).ok())
            ::_exit(1);
        for (int i = 0; i < 2; ++i) {
            if (!(*w)->BeforeMove(plan[i].from, plan[i].to).ok() ||
                ::rename(plan[i].from.c_str(), plan[i].to.c_str()) != 0)
                ::_exit(1);
            (*w)->AfterMove(plan[i].from, plan[i].to, journal::StepDone::Yes);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Another file with the same bytes now stands where b went: made while
    // b's file still exists, so that it cannot get b's inode number back.
    const fs::path standIn = f.music / "stand-in";
    WriteFile(standIn, songB);
    ASSERT_NE(inodeOf(standIn), plan[1].inode);
    fs::rename(standIn, newB);

    auto jobs = journal::ListJobs(f.journal);
    ASSERT_TRUE(jobs.ok() && jobs->size() == 1u);
    EXPECT_FALSE((*jobs)[0].finished);
    const std::uint64_t id = (*jobs)[0].info.id;
    auto read = journal::ReadJob(journal::JobPath(f.journal, id));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->steps.size(), 3u);
    for (const journal::Step& step : read->steps)
        EXPECT_EQ(step.state, journal::StepState::Unmarked);

    for (journal::UndoMode mode : {journal::UndoMode::DryRun, journal::UndoMode::Undo}) {
        journal::UndoOptions options;
        options.mode = mode;
        auto report = journal::UndoJob(f.journal, id, options);
        ASSERT_TRUE(report.ok()) << report.error().message;
        EXPECT_EQ(report->restored, 1u);
        EXPECT_EQ(report->skipped, 1u); // the new file at b's new name
        EXPECT_EQ(report->failed, 0u);
    }
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(newA));
    EXPECT_TRUE(fs::exists(newB));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(c)); // never moved: nothing to do
}

// Names shifted along chains and swapped through a free name, as a job
// does when a file's new name is another's old one: moves that share a
// name must be undone in reverse order, or a file finds its old name still
// taken. The chains are interleaved (one step of each in turn) and cross
// folders, so that the undo's moves of one chain fall into different runs
// of its worker threads.
struct ChainJob {
    static constexpr int kChains = 48;
    static constexpr int kLength = 24; // files per chain; the names are one more
    static constexpr int kSwaps = 16;
    TempDir temp;
    fs::path music = temp.path() / "music";
    std::string journal = temp.file("journal");
    std::vector<std::pair<fs::path, fs::path>> moves; // in the job's order

    // Chain c's name k: in one of four folders, so that moves cross them.
    fs::path Name(int c, int k) const
    {
        return music / ("d" + std::to_string((c + k) % 4)) /
               ("c" + std::to_string(c) + "-" + std::to_string(k) + ".mp3");
    }
    fs::path Swap(int i, char side) const
    {
        return music / ("d" + std::to_string(i % 4)) / ("s" + std::to_string(i) + side + ".mp3");
    }
    // Undo's position of chain c's move from name k + 1 back to k.
    static int UndoIndex(int c, int k) { return k * kChains + (kChains - 1 - c); }

    ChainJob()
    {
        for (int d = 0; d < 4; ++d)
            fs::create_directories(music / ("d" + std::to_string(d)));
        for (int c = 0; c < kChains; ++c)
            for (int k = 0; k < kLength; ++k)
                WriteFile(Name(c, k), "chain " + std::to_string(c) + " file " + std::to_string(k));
        for (int i = 0; i < kSwaps; ++i) {
            WriteFile(Swap(i, 'a'), "swap " + std::to_string(i) + " a");
            WriteFile(Swap(i, 'b'), "swap " + std::to_string(i) + " bb");
        }
        // Each chain moves up by one name, the last file first.
        for (int k = kLength - 1; k >= 0; --k)
            for (int c = 0; c < kChains; ++c)
                moves.emplace_back(Name(c, k), Name(c, k + 1));
        for (int i = 0; i < kSwaps; ++i) {
            const fs::path a = Swap(i, 'a'), b = Swap(i, 'b'), t = Swap(i, 't');
            moves.emplace_back(a, t);
            moves.emplace_back(b, a);
            moves.emplace_back(t, b);
        }
    }

    // Runs the moves as a journalled job (written ahead with the listed
    // inodes, each marked with the file as moved) and returns its id.
    std::uint64_t Run()
    {
        journal::JobInfo info;
        info.kind = journal::JobKind::Toss;
        info.folder = music.string();
        auto w = journal::JobWriter::Begin(journal, info);
        EXPECT_TRUE(w.ok());
        if (!w.ok())
            return 0;
        std::vector<journal::MovePlan> plan;
        for (const auto& [from, to] : moves) {
            struct stat st {};
            // A later move may take a file no longer at its name yet: 0.
            plan.push_back({from.string(), to.string(),
                            ::lstat(from.c_str(), &st) == 0 ? st.st_ino : 0});
        }
        EXPECT_TRUE((*w)->PlanMoves(plan).ok());
        for (const auto& [from, to] : moves) {
            EXPECT_TRUE((*w)->BeforeMove(from.string(), to.string()).ok());
            EXPECT_EQ(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE), 0)
                << from << " -> " << to;
            const auto moved = journal::EntryIdentity(to.string());
            (*w)->AfterMove(from.string(), to.string(), journal::StepDone::Yes,
                            moved ? &*moved : nullptr);
        }
        EXPECT_TRUE((*w)->Finish().ok());
        return (*w)->info().id;
    }
};

TEST(Undo, ChainsAndSwapsOfNamesComeBackInReverseOrderOnWorkerThreads)
{
    ChainJob j;
    const auto before = Snapshot(j.music);
    const std::uint64_t id = j.Run();
    const auto after = Snapshot(j.music);
    ASSERT_NE(after, before);

    // The dry run checks one file after another: the undo's results, file
    // by file, must be the same.
    journal::UndoOptions dry;
    dry.mode = journal::UndoMode::DryRun;
    auto preview = journal::UndoJob(j.journal, id, dry);
    ASSERT_TRUE(preview.ok());
    std::vector<std::string> onFile;
    journal::UndoOptions options;
    options.onFile = [&](const journal::UndoFile& file) { onFile.push_back(file.from); };
    auto report = journal::UndoJob(j.journal, id, options);
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(report->skipped, 0u);
    EXPECT_EQ(report->restored, j.moves.size());
    EXPECT_EQ(Snapshot(j.music), before);
    ASSERT_EQ(preview->files.size(), report->files.size());
    for (std::size_t i = 0; i < report->files.size(); ++i) {
        EXPECT_EQ(report->files[i].from, preview->files[i].from);
        EXPECT_EQ(report->files[i].result, preview->files[i].result);
    }
    // Reported as they come, newest first, and marked in that order in the
    // undo's own journal.
    ASSERT_EQ(onFile.size(), j.moves.size());
    auto undo = journal::ReadJob(journal::JobPath(j.journal, report->undoJob));
    ASSERT_TRUE(undo.ok());
    std::size_t at = j.moves.size();
    for (const journal::Step& step : undo->steps) {
        if (step.kind != journal::StepKind::Move)
            continue;
        ASSERT_GT(at, 0u);
        --at;
        EXPECT_EQ(onFile[j.moves.size() - 1 - at], j.moves[at].second.string());
        EXPECT_EQ(step.from, j.moves[at].second.string());
        EXPECT_EQ(step.to, j.moves[at].first.string());
        EXPECT_EQ(step.state, journal::StepState::Done) << step.from;
    }
    EXPECT_EQ(at, 0u);

    // The undo undone: the chains move up again, in the job's order.
    auto redo = journal::UndoJob(j.journal, report->undoJob);
    ASSERT_TRUE(redo.ok());
    EXPECT_EQ(redo->restored, j.moves.size());
    EXPECT_EQ(Snapshot(j.music), after);
}

// Each file is looked at just before its own move back, not when the undo
// takes it in hand: a file changed after the job, or while the undo runs
// (after the undo prepared its move), is left alone, and the rest of its
// chain then finds its old name taken, exactly as one move after another
// would.
TEST(Undo, AFileChangedSinceTheJobStaysAndTheRestOfItsChainToo)
{
    ChainJob j;
    const std::uint64_t id = j.Run();
    const int changedChain = 5, changedAt = 10;  // changed before the undo
    const int lateChain = 30, lateAt = 6;        // changed while it runs
    const fs::path changed = j.Name(changedChain, changedAt + 1);
    const fs::path late = j.Name(lateChain, lateAt + 1);
    WriteFile(changed, ReadFile(changed) + " changed");
    int asked = 0;
    bool lateChanged = false;
    journal::UndoOptions options;
    options.keepGoing = [&] {
        // Asked before the next file is taken in hand: the move back of
        // `late` was prepared and waits in its run for a worker thread.
        if (asked++ == ChainJob::UndoIndex(lateChain, lateAt) + 1) {
            std::ofstream out(late, std::ios::app);
            lateChanged = out.good() && static_cast<bool>(out << " late");
        }
        return true;
    };
    auto report = journal::UndoJob(j.journal, id, options);
    ASSERT_TRUE(report.ok());
    ASSERT_TRUE(lateChanged);
    const std::size_t skipped =
        (ChainJob::kLength - changedAt) + (ChainJob::kLength - lateAt);
    EXPECT_EQ(report->skipped, skipped);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(report->restored, j.moves.size() - skipped);
    for (const auto& [c, k, extra] :
         {std::tuple{changedChain, changedAt, " changed"}, std::tuple{lateChain, lateAt, " late"}}) {
        SCOPED_TRACE(c);
        // Below the changed file the chain is back; from it up, as the job left it.
        for (int n = 0; n < k; ++n)
            EXPECT_EQ(ReadFile(j.Name(c, n)),
                      "chain " + std::to_string(c) + " file " + std::to_string(n));
        EXPECT_FALSE(fs::exists(j.Name(c, k)));
        EXPECT_EQ(ReadFile(j.Name(c, k + 1)),
                  "chain " + std::to_string(c) + " file " + std::to_string(k) + extra);
        for (int n = k + 2; n <= ChainJob::kLength; ++n)
            EXPECT_EQ(ReadFile(j.Name(c, n)),
                      "chain " + std::to_string(c) + " file " + std::to_string(n - 1));
    }
    // Every other chain is back whole.
    for (int c = 0; c < ChainJob::kChains; ++c) {
        if (c == changedChain || c == lateChain)
            continue;
        EXPECT_FALSE(fs::exists(j.Name(c, ChainJob::kLength))) << c;
    }
    std::size_t reasons = 0;
    for (const journal::UndoFile& file : report->files)
        if (file.result == journal::UndoResult::Skipped)
            reasons += file.reason.find("has changed since the job") != std::string::npos;
    EXPECT_EQ(reasons, 2u);
}

// An undo stopped half way (Escape), or killed with moves of its worker
// threads under way and its marks not written, leaves the job partly
// undone: undoing it again takes back exactly the rest, through the same
// chains of names, and only then does the job count as undone.
TEST(Undo, AnUndoStoppedOrKilledHalfWayIsFinishedByTheNextUndo)
{
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "stopped");
        ChainJob j;
        const auto before = Snapshot(j.music);
        const std::uint64_t id = j.Run();
        const std::size_t stopAt = 500;
        std::size_t asked = 0;
        bool refusedMeanwhile = false;
        journal::UndoOptions options;
        options.keepGoing = [&] {
            if (asked == 10 && !kill) {
                // A second undo of the job while this one runs is refused.
                auto second = journal::UndoJob(j.journal, id);
                refusedMeanwhile = !second.ok() && second.error().code == EBUSY;
            }
            if (asked++ < stopAt)
                return true;
            if (kill)
                ::_exit(0); // as SIGKILL would: nothing more is written
            return false;
        };
        if (kill) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                (void)journal::UndoJob(j.journal, id, options);
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            auto first = journal::UndoJob(j.journal, id, options);
            ASSERT_TRUE(first.ok());
            EXPECT_TRUE(first->stopped);
            EXPECT_TRUE(refusedMeanwhile);
            EXPECT_EQ(first->restored, stopAt);
            EXPECT_EQ(first->failed + first->skipped, 0u);
        }
        ASSERT_NE(Snapshot(j.music), before);
        auto listed = journal::ListJobs(j.journal);
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_FALSE((*listed)[0].undone);
        // Undo again, without naming a job, takes this one and the rest of it.
        auto picked = journal::PickJobToUndo(j.journal, std::nullopt);
        ASSERT_TRUE(picked.ok()) << picked.error().message;
        EXPECT_EQ(picked->info.id, id);
        auto rest = journal::UndoJob(j.journal, id);
        ASSERT_TRUE(rest.ok()) << rest.error().message;
        EXPECT_EQ(rest->failed, 0u);
        EXPECT_EQ(rest->skipped, 0u);
        if (!kill) {
            EXPECT_EQ(rest->restored, j.moves.size() - stopAt);
        }
        EXPECT_EQ(Snapshot(j.music), before);
        listed = journal::ListJobs(j.journal);
        ASSERT_TRUE(listed.ok());
        EXPECT_TRUE((*listed)[0].undone);
        EXPECT_EQ((*listed)[0].undoneBy, rest->undoJob);
        EXPECT_FALSE(journal::PickJobToUndo(j.journal, std::nullopt).ok());
    }
}

// Part of a stopped undo done again by a stopped undo of that undo: the
// next undo of the job takes back what stands done, the files done again
// included.
TEST(Undo, APartlyUndoneUndoCountsForWhatItDidAgain)
{
    ChainJob j;
    const auto before = Snapshot(j.music);
    const std::uint64_t id = j.Run();
    auto stopAfter = [](std::size_t files) {
        auto asked = std::make_shared<std::size_t>(0);
        journal::UndoOptions options;
        options.keepGoing = [asked, files] { return (*asked)++ < files; };
        return options;
    };
    auto undo = journal::UndoJob(j.journal, id, stopAfter(500));
    ASSERT_TRUE(undo.ok());
    ASSERT_EQ(undo->restored, 500u);
    // The undo's newest steps are the moves it never came to: passed over.
    auto redo = journal::UndoJob(j.journal, undo->undoJob, stopAfter(j.moves.size() - 500 + 200));
    ASSERT_TRUE(redo.ok());
    ASSERT_EQ(redo->restored, 200u);
    auto rest = journal::UndoJob(j.journal, id);
    ASSERT_TRUE(rest.ok()) << rest.error().message;
    EXPECT_EQ(rest->failed + rest->skipped, 0u);
    EXPECT_EQ(rest->restored, j.moves.size() - 300);
    EXPECT_EQ(Snapshot(j.music), before);
}

TEST(Undo, NamedJobsAndWhatCannotBeUndone)
{
    Folder f;
    EXPECT_EQ(journal::PickJobToUndo(f.journal, std::nullopt).error().message, "no job to undo");
    const std::uint64_t id = Journalled(f, journal::JobKind::Rename, RunRename);
    EXPECT_EQ(journal::PickJobToUndo(f.journal, 999).error().message, "no job 999 in the journal");
    ASSERT_TRUE(journal::UndoJob(f.journal, id).ok());
    EXPECT_NE(journal::PickJobToUndo(f.journal, id).error().message.find("undone already"),
              std::string::npos);
}

} // namespace
