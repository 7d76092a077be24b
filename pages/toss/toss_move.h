#pragma once
// Carrying out a toss plan: each target directory is created under the
// chosen folder and every file of it is moved there, keeping its name.

#include <cstddef>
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
};

// "moved", "unchanged", "failed".
std::string_view TossMoveResultName(TossMoveResult result);

struct TossMove {
    std::string path;   // where the file was
    std::string target; // where it was to go (native path)
    TossMoveResult result = TossMoveResult::Failed;
    std::string reason; // why, when it failed
};

struct TossMoveReport {
    text::StringList<TossMove> moves; // in plan order, one per file tried
    std::size_t planned = 0;          // files in the plan
    bool stopped = false;             // keepGoing said stop; later files were not tried

    std::size_t Count(TossMoveResult result) const;
};

// The native target directory of a directory text under `folder`, ending
// in '/': "/m" and "\A\B\" give "/m/A/B/"; "" and "\" give "/m/".
std::string TargetDirectoryOf(const std::string& folder, std::string_view dir);

// Walks the plan in order. For each entry the target is checked to lie
// under `folder` (a link leading out of it is refused) and its directories
// are created; then each file is moved into it without ever replacing a
// file. A failure is that file's alone (a directory that cannot be made
// fails each file of its entry) and the walk goes on. keepGoing is asked
// before each file. With a recorder, the moves are written ahead to the
// journal before the first one, and each directory before it is made; a
// move the journal cannot record is not done and fails.
TossMoveReport MoveTossedFiles(const std::string& folder, const TossPlan& plan,
                               const KeepGoing& keepGoing = {},
                               journal::Recorder* recorder = nullptr);

// The status line after a move: "Moved 230 of 234 files; 4 failed", with
// "; 2 unchanged" for files already in place and "; stopped" when the walk
// was stopped before its end.
std::string MoveSummaryText(const TossMoveReport& report);

} // namespace pages
