#pragma once
// Toss moves made while the plan is still being read.
//
// Moving a file into another folder takes the file system's rename lock,
// which one job's moves cannot share: they go one at a time, however many
// threads carry them. Made only after the whole plan was read, they add
// their whole time to the reading's. So while the files are read, a file
// whose move cannot turn out otherwise than it would in plan order is
// moved at once, on a thread of its own, and the walk over the plan later
// reports it in its turn (TossFiles, TossFile::movedEarly).
//
// Plan order is entry by entry in the order the scan first found each
// target, each entry's files in scan order, so every file's place is known
// as soon as it is read, and every file placed before it is either read
// already or belongs to an entry that exists already. A file x is moved
// early only when nothing placed before it can meet what the move changes:
// its target name, the name it frees, and the directories made for it.
// - Its entry is the first for its native folder, and neither it nor any
//   entry before it reaches its folder through a link or another mount: the
//   same folder spelt twice would let a file placed before x and read after
//   it aim at x's target.
// - No entry up to x's lies below x's target or below x's own name: those
//   names are levels of directories that an earlier move makes (or cannot).
// - Its own folder is no earlier entry's target folder: a file placed
//   before x and read after it might aim at the name x frees, and find it
//   taken in plan order.
// - No file placed before x and not moved early aims at x's target (such a
//   file was read before x: it may be waiting there for a name some move
//   frees).
// - The directories made for it have no level that could be an MP3 file's
//   name (another file might take that name in plan order), and the folders
//   involved compare names byte for byte (ext4 and the like, no folder marked
//   case-insensitive), on the chosen folder's device.
// - It is a regular file (a link's move depends on its text), and is not in
//   its target already.
// Everything else, and any move tried early that failed (a name taken, say),
// is left to the walk, which tries it in its turn. Each move is written
// ahead to the journal as the walk would (planned in runs, flushed before
// the move, marked after), each directory before it is made, in the order
// they are carried out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal/recorder.h"
#include "pages/toss/toss_plan.h"
#include "text/string_list.h"

namespace pages {

struct EarlyMoves {
    // The files moved, as (entry, file) places of the plan.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
    // The directories made, native, ending in '/' (for the removal of those
    // that end up empty).
    text::StringList<std::string> made;
};

class EarlyTossMover {
public:
    // `openRecorder` gives the job's journal when the first move is about
    // to be written (on the mover's thread); null: the journal could not be
    // begun, and nothing is moved early. Without it, nothing is recorded.
    using OpenRecorder = std::function<journal::Recorder*()>;
    EarlyTossMover(const std::string& folder, OpenRecorder openRecorder);
    ~EarlyTossMover();
    EarlyTossMover(const EarlyTossMover&) = delete;
    EarlyTossMover& operator=(const EarlyTossMover&) = delete;

    // Each file as it is filed, in scan order (TossScanHooks::onPlanned).
    // Only for a plan whose places do not change after the reading (no
    // regrouping of lonely files) and that comes from a scan of the folder.
    void Offer(const TossPlan& plan, std::size_t dir, std::size_t file);

    // Waits for the moves under way; with `stopped`, those not yet begun
    // are left to the walk (which a stop ends at once). Marks the files
    // moved in the plan and returns what was done.
    EarlyMoves Finish(TossPlan& plan, bool stopped);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pages
