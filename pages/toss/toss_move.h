#pragma once
// Carrying out a toss plan: each target directory is created under the
// chosen folder and every file of it is moved there, keeping its name.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "journal/recorder.h"
#include "pages/common/progress.h"
#include "pages/toss/toss_plan.h"
#include "text/string_list.h"

namespace pages {

enum class TossMoveResult {
    Moved,
    Unchanged, // the file is in its target directory already
    Failed,
    Unreadable, // the file could not be read, so it was not moved; a failure
};

// "moved", "unchanged", "failed", "unreadable".
std::string_view TossMoveResultName(TossMoveResult result);

struct TossMove {
    std::string path;   // where the file was
    std::string target; // where it was to go (native path)
    TossMoveResult result = TossMoveResult::Failed;
    std::string reason; // why, when it failed
};

struct TossMoveReport {
    // In plan order, one per file tried; empty when the moves were handed
    // to TossMoveOptions::onMove instead.
    text::StringList<TossMove> moves;
    // The moves handed on, by TossMoveResult; Count includes them.
    std::size_t handedOn[4] = {};
    std::size_t tried = 0;            // files tried, the unreadable ones included
    std::size_t planned = 0;          // files in the plan, and those that could not be read
    bool stopped = false;             // keepGoing said stop; later files were not tried
    // Folders removed after the moves, deepest first, as native paths
    // ending in '/': those the moves emptied and those made for targets
    // that then received nothing.
    text::StringList<std::string> removedFolders;

    std::size_t Count(TossMoveResult result) const;
    // Failed and Unreadable together: every file that went wrong.
    std::size_t Failures() const;
};

enum class KeepEmptyFolders { No, Yes };

struct TossMoveOptions {
    // Yes keeps the folders the moves emptied (directories made for
    // targets that received nothing are removed all the same).
    KeepEmptyFolders keepEmptyFolders = KeepEmptyFolders::No;
    // Where each step is written ahead (the job's journal); none: no record.
    journal::Recorder* recorder = nullptr;
    // When given, each move is handed here as soon as it was tried, in plan
    // order, and the report keeps only its count: a caller that prints the
    // moves as they go holds no record of every file.
    std::function<void(TossMove&& move)> onMove;
    // The directories made for the files moved while the plan was read
    // (EarlyMoves::made): removed after the moves when they end up empty,
    // as those the walk makes.
    const text::StringList<std::string>* madeEarly = nullptr;
};

// The native target directory of a directory text under `folder`, ending
// in '/': "/m" and "\A\B\" give "/m/A/B/"; "" and "\" give "/m/".
std::string TargetDirectoryOf(const std::string& folder, std::string_view dir);

// Walks the plan in order. For each entry the target is checked to lie
// under `folder` (a link leading out of it is refused) and its directories
// are created; then each file is moved into it without ever replacing a
// file. A failure is that file's alone (a directory that cannot be made
// fails each file of its entry) and the walk goes on. keepGoing is asked
// before each file; after a stop, the moves of the files already taken
// are finished. The renames run on worker threads, several at once, and
// their outcomes come back in plan order, as they would one after another
// (moves that share a name keep their order). With a recorder, the moves
// are written ahead to the journal before the first one, and each
// directory before it is made; a move the journal cannot record is not
// done and fails. `made`, when given,
// receives each directory the walk created (native, ending in '/').
// `onMove`, when given, takes each move instead of the report (see
// TossMoveOptions::onMove); the folders that moved files left are then
// added to `vacated`, when given, for RemoveEmptiedFolders.
TossMoveReport MoveTossedFiles(const std::string& folder, const TossPlan& plan,
                               const KeepGoing& keepGoing = {},
                               journal::Recorder* recorder = nullptr,
                               text::StringList<std::string>* made = nullptr,
                               const std::function<void(TossMove&&)>& onMove = {},
                               std::set<std::string>* vacated = nullptr);

// Marks the files of the preview's plan whose move would fail, foreseen in
// the order MoveTossedFiles takes them, without changing anything: a name
// in the target folder that an earlier file of the plan takes or that a
// file holds at the move's turn (compared as that folder's file system
// compares names), a target folder that cannot be made (a file in the way,
// a link out of the chosen folder, no permission), a folder the file
// cannot leave. Files already in their target are not moves.
void ForeseeTossFailures(TossPreview& preview, const std::string& folder,
                         const KeepGoing& keepGoing = {});

// The whole job after "Rename": MoveTossedFiles on the preview's plan, the
// files that could not be read reported as Unreadable (never moved), then
// RemoveEmptiedFolders. Unless options keep them, the folders the moves
// empty are removed while the later moves run, in batches (each written
// ahead to the journal with one flush, as RemoveEmptiedFolders does), once
// no later move of the plan leaves or targets them or a folder below them;
// the rest after the moves. The result is the one of removing them all
// after the last move, and removedFolders lists them as that would.
TossMoveReport TossFiles(const std::string& folder, const TossPreview& preview,
                         const KeepGoing& keepGoing = {}, const TossMoveOptions& options = {});

// After the moves of `report`: removes, deepest first, each folder under
// `folder` that a move emptied (the folder a moved file came from, then
// its parents) unless options keep them, and each directory made for a
// target that is empty now. Never the chosen folder itself, never a folder
// that still holds anything (rmdir refuses those). `made` are the native
// directories the moves created, ending in '/'; `vacated` the folders that
// moved files left and that report.moves does not show (the moves were
// handed on). With options.recorder, each removal is recorded first; one it
// cannot record is not done. Adds what it removed to report.removedFolders.
void RemoveEmptiedFolders(const std::string& folder, const text::StringList<std::string>& made,
                          const TossMoveOptions& options, TossMoveReport& report,
                          const std::set<std::string>& vacated = {});

// The status line after a move: "Moved 230 of 234 files; 4 failed", with
// "; 2 unchanged" for files already in place, "; 3 empty folders removed"
// and "; stopped" when the walk was stopped before its end. Files that
// could not be read count as failed.
std::string MoveSummaryText(const TossMoveReport& report);

} // namespace pages
