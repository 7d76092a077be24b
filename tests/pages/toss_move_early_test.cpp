// Toss moves files while their plan is still being read; the user must see
// exactly what carrying the plan out afterwards, in plan order, gives: the
// same tree, the same report, and a journal whose undo puts everything back.
// Each case is a small collection where the order of the moves decides who
// gets a name, run both ways on two copies of it.

#include "pages/toss/toss_move_early.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/undo.h"
#include "pages/toss/toss_move.h"
#include "tests/support/test_support.h"
#include "tests/support/toss_tracks.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TrackTags;

// The pointers own nothing: the strings must live until Build has written the files. Literals do;
// the stop test keeps its made-up names in vectors for that reason.
struct Track {
    const char* path; // relative to the chosen folder
    TrackTags tags;
};

struct Link {
    const char* path;   // relative to the chosen folder
    const char* target; // the link's text
};

struct Collection {
    std::vector<const char*> folders; // made first (empty unless tracks go there)
    std::vector<Link> links;
    std::vector<Track> tracks;
};

// The links come last, so no track is written through one and every file lies exactly where its
// path says. Folders that tracks go to need no mention, as writing a track makes them.
void Build(const fs::path& root, const Collection& c)
{
    fs::create_directories(root);
    for (const char* folder : c.folders)
        fs::create_directories(root / folder);
    for (const Track& t : c.tracks)
        testing_support::WriteTaggedTrack(root / t.path, t.tags);
    for (const Link& l : c.links)
        fs::create_directory_symlink(l.target, root / l.path);
}

// What one run left behind: first the state after the job, then the state after its undo. No field
// holds the temporary folder's name, so two copies can be compared.
struct Outcome {
    std::vector<std::string> report; // "result path -> target: reason", the root left out
    std::vector<std::string> removed;
    std::vector<std::string> tree;   // every path after the job
    std::map<std::string, std::size_t> contents; // a hash of each file's bytes
    std::size_t movedEarly = 0;
    bool stopped = false;
    std::vector<std::string> treeAfterUndo;
    std::map<std::string, std::size_t> contentsAfterUndo;
};

// The hashes are only compared with others made in the same run of the program. They show when a
// name holds another file's bytes, which a list of paths would not.
std::map<std::string, std::size_t> Contents(const fs::path& root)
{
    std::map<std::string, std::size_t> out;
    for (const auto& [rel, bytes] : testing_support::RegularFileContents(root))
        out[rel] = std::hash<std::string>()(bytes);
    return out;
}

// With the root /tmp/a/music, the text /tmp/a/music/A/x.mp3 becomes <root>/A/x.mp3. The search
// starts again from the front after each replacement and ends because "<root>" does not contain
// the root itself; an empty root would be found for ever.
std::string Relative(std::string s, const std::string& root)
{
    for (std::size_t at; (at = s.find(root)) != std::string::npos;)
        s.replace(at, root.size(), "<root>");
    return s;
}

// Plans and moves the collection under `root`: with `early`, as
// sorvane-cli toss --apply does (moves while reading); without, the plan is
// read whole first. `stopAfter`: the reading stops after listing that many
// files.
Outcome Toss(const fs::path& root, const std::string& dirStyle, bool early,
             std::optional<std::size_t> stopAfter = std::nullopt)
{
    // The journal lies beside the music folder, not in it, so neither the scan nor the tree
    // listings meet its files.
    const std::string folder = (root / "music").string();
    const std::string journalFolder = (root / "journal").string();
    std::unique_ptr<journal::JobWriter> writer;
    // Begins the journal job on the first call and gives the same writer after that. The early
    // mover and the later TossFiles thus record into one job, and a single undo covers both. Null
    // if the job cannot begin.
    auto open = [&]() -> journal::Recorder* {
        if (!writer) {
            journal::JobInfo info;
            info.kind = journal::JobKind::Toss;
            info.folder = folder;
            auto begun = journal::JobWriter::Begin(journalFolder, info);
            if (!begun.ok())
                return nullptr;
            writer = std::move(*begun);
        }
        return writer.get();
    };
    pages::TossOptions options;
    options.dirStyle = dirStyle;
    pages::TossScanHooks hooks;
    hooks.recurse = [] { return true; };
    std::size_t read = 0;
    std::size_t asked = 0;
    if (stopAfter)
        hooks.keepGoing = [&] { return ++asked <= *stopAfter; };
    std::optional<pages::EarlyTossMover> mover;
    if (early) {
        mover.emplace(folder, open);
        hooks.onPlanned = [&](const pages::TossPlan& plan, std::size_t d, std::size_t f) {
            ++read;
            mover->Offer(plan, d, f);
        };
    } else {
        hooks.onPlanned = [&](const pages::TossPlan&, std::size_t, std::size_t) { ++read; };
    }
    pages::TossPreview preview = pages::PlanToss(folder, options, hooks);
    pages::EarlyMoves moved;
    // PlanToss has returned, so the plan grows no more; the mover is told whether the reading was
    // cut short. Without a mover, moved stays empty.
    if (mover)
        moved = mover->Finish(preview.plan, preview.scan.stopped);
    Outcome out;
    out.movedEarly = moved.moved.size();
    pages::TossMoveOptions moveOptions;
    // Opens the job if no early move has done so. In the run without a mover this is the first
    // call, and writer, used further down, would otherwise still be null.
    moveOptions.recorder = open();
    moveOptions.madeEarly = &moved.made;
    const bool stopped = preview.scan.stopped;
    // After a stopped scan the answer is no from the first question on, so files still waiting are
    // not moved and the report holds just what moved early.
    const auto report = pages::TossFiles(folder, preview, [&] { return !stopped; }, moveOptions);
    EXPECT_TRUE(writer->Finish(stopped ? journal::JobWriter::Ending::Stopped
                                       : journal::JobWriter::Ending::Complete)
                    .ok());
    out.stopped = report.stopped;
    const std::string base = folder;
    // A line reads "moved <root>/0/x.mp3 -> <root>/A/x.mp3: ". With no reason it still ends in a
    // colon and a space, which the stop test counts on when it cuts out the target.
    for (const pages::TossMove& m : report.moves)
        out.report.push_back(std::string(pages::TossMoveResultName(m.result)) + " " +
                             Relative(m.path, base) + " -> " + Relative(m.target, base) + ": " +
                             Relative(m.reason, base));
    for (const std::string& r : report.removedFolders)
        out.removed.push_back(Relative(r, base));
    out.tree = testing_support::TreePaths(folder);
    out.contents = Contents(folder);
    auto undo = journal::UndoJob(journalFolder, writer->info().id);
    EXPECT_TRUE(undo.ok()) << (undo.ok() ? "" : undo.error().message);
    if (undo.ok()) {
        EXPECT_EQ(undo->failed, 0u);
    }
    out.treeAfterUndo = testing_support::TreePaths(folder);
    out.contentsAfterUndo = Contents(folder);
    return out;
}

TrackTags Artist(const char* artist) { return {artist, "", "", "", ""}; }
TrackTags ArtistAlbum(const char* artist, const char* album) { return {artist, album, "", "", ""}; }

TEST(TossMoveEarly, OutcomesAreThoseOfThePlanOrder)
{
    struct Case {
        const char* what;
        const char* dirStyle;
        Collection collection;
        std::size_t leastEarly; // files that must have moved while reading
    };
    // The scan reads folders in name order ("0" < "1" < "B" < "m" < "z").
    const Case cases[] = {
        {"two files for one name in one entry: the one read first gets it",
         "\\%1",
         {{}, {}, {{"0/x.mp3", Artist("A")}, {"1/x.mp3", Artist("A")}, {"2/y.mp3", Artist("B")}}},
         2},
        {"one folder spelt twice, through a link: the file placed first gets the name, though "
         "read last",
         "\\%1",
         {{"A"},
          {{"L", "A"}},
          {{"0/q.mp3", Artist("A")}, {"1/x.mp3", Artist("L")}, {"2/x.mp3", Artist("A")}}},
         1},
        {"a file leaving a name that a file placed before it and read after it aims at",
         "\\%1",
         {{}, {}, {{"0/p.mp3", Artist("B")}, {"B/x.mp3", Artist("C")}, {"z/x.mp3", Artist("B")}}},
         1},
        {"a chain: each name is left only after the file aiming at it had its turn",
         "\\%1",
         {{},
          {},
          {{"0/p.mp3", Artist("C")},
           {"B/x.mp3", Artist("C")},
           {"C/x.mp3", Artist("D")},
           {"D/x.mp3", Artist("E")}}},
         1},
        {"a name held by a file read before, that leaves it later in plan order",
         "\\%1",
         {{}, {}, {{"1/p.mp3", Artist("C")}, {"C/x.mp3", Artist("D")}, {"m/x.mp3", Artist("C")}}},
         1},
        {"a name freed early, that a file placed first waits for and a later one could take",
         "\\%1",
         {{},
          {},
          {{"0/w.mp3", Artist("D")},
           {"1/x.mp3", Artist("C")},
           {"C/x.mp3", Artist("D")},
           {"m/x.mp3", Artist("C")}}},
         2},
        {"a directory named like an MP3 file, a name a file placed before takes",
         "\\%1",
         {{}, {}, {{"0/a.mp3", {}}, {"1/f.mp3", Artist("x.mp3")}, {"2/x.mp3", {}}}},
         1},
        {"a target name that the folders of an entry placed before pass through",
         "\\%1",
         {{}, {}, {{"0/a.mp3", Artist("x.mp3")}, {"1/x.mp3", {}}, {"2/b.mp3", Artist("x.mp3")}}},
         0},
        {"a file's own name, a level of an entry placed before",
         "\\%1\\%2",
         {{},
          {},
          {{"0/a.mp3", ArtistAlbum("C", "x.mp3")},
           {"C/x.mp3", ArtistAlbum("D", "E")},
           {"q/r.mp3", ArtistAlbum("D", "E")}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir earlyRoot;
        TempDir walkRoot;
        Build(earlyRoot.path() / "music", c.collection);
        Build(walkRoot.path() / "music", c.collection);
        const auto before = testing_support::TreePaths(walkRoot.path() / "music");
        const auto beforeContents = Contents(walkRoot.path() / "music");
        const Outcome early = Toss(earlyRoot.path(), c.dirStyle, true);
        const Outcome walk = Toss(walkRoot.path(), c.dirStyle, false);
        // Without this floor, a mover that never moves a file early would pass the comparisons
        // below.
        EXPECT_GE(early.movedEarly, c.leastEarly);
        EXPECT_EQ(walk.movedEarly, 0u);
        EXPECT_EQ(early.report, walk.report);
        EXPECT_EQ(early.removed, walk.removed);
        EXPECT_EQ(early.tree, walk.tree);
        EXPECT_EQ(early.contents, walk.contents);
        EXPECT_EQ(early.treeAfterUndo, before);
        EXPECT_EQ(early.contentsAfterUndo, beforeContents);
        EXPECT_EQ(walk.treeAfterUndo, before);
    }
}

// Stopped while the plan is read: the files moved by then are reported (in
// plan order, the job stopped), the others stay where they were, and undo
// puts the moved ones back and removes the folders made for them.
TEST(TossMoveEarly, AStopWhileReadingReportsWhatMovedAndUndoTakesItBack)
{
    TempDir root;
    Collection c;
    std::vector<std::string> paths;
    std::vector<std::string> artists;
    // 240 files over six folders and five artists: number 7 is old1/t7.mp3 by Artist 2. The number
    // makes each file name unique, so no two files want one name and no move has to fail.
    for (int i = 0; i < 240; ++i) {
        paths.push_back("old" + std::to_string(i % 6) + "/t" + std::to_string(i) + ".mp3");
        artists.push_back("Artist " + std::to_string(i % 5));
    }
    // A second loop, because c_str() pointers taken while the vectors still grow could dangle
    // after a reallocation.
    for (std::size_t i = 0; i < paths.size(); ++i)
        c.tracks.push_back({paths[i].c_str(), Artist(artists[i].c_str())});
    Build(root.path() / "music", c);
    const auto before = testing_support::TreePaths(root.path() / "music");
    const auto contents = Contents(root.path() / "music");
    const Outcome out = Toss(root.path(), "\\%1", true, 150);
    EXPECT_TRUE(out.stopped);
    EXPECT_GT(out.movedEarly, 0u);
    EXPECT_EQ(out.report.size(), out.movedEarly);
    std::size_t atTarget = 0;
    for (const std::string& line : out.report) {
        EXPECT_EQ(line.rfind("moved ", 0), 0u) << line;
        const std::string target = line.substr(line.find(" -> ") + 4);
        // From "<root>/Artist 2/t7.mp3: " this drops the 7 characters of "<root>/" and the 2 at
        // the end, leaving Artist 2/t7.mp3, the form of the keys in contents.
        const std::string rel = target.substr(7, target.size() - 7 - 2); // "<root>/" ... ": "
        atTarget += out.contents.count(rel);
    }
    EXPECT_EQ(atTarget, out.movedEarly);
    std::size_t stayed = 0;
    // The new folders are called Artist 0 to Artist 4, so a path starting with "old" is a file
    // that did not move. Stayed and moved must add up to 240: no file lost, none doubled.
    for (const auto& [rel, content] : out.contents)
        stayed += rel.rfind("old", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stayed + out.movedEarly, paths.size());
    EXPECT_EQ(out.treeAfterUndo, before);
    EXPECT_EQ(out.contentsAfterUndo, contents);
}

} // namespace
