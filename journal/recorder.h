#pragma once
// What a job tells its journal, step by step. The jobs (rename, toss, tag
// changes, undo) call these around every change they make to the disk; the
// journal writes each step ahead, so that an undo can tell later, even
// after the program was killed, what was done.
//
// Every Before* call returns only once its record is written and flushed;
// a failure means the step must not be taken, and the message says why
// (the file's result carries it). The tag-write calls may come from several
// threads at once; the others come from one thread, in order.

#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/safe_file.h"
#include "tags/tag_update.h"

namespace journal {

enum class StepDone { Yes, No };

struct MovePlan {
    std::string from;
    std::string to;
    // The file's inode as the job's listing saw it (0: not known): written
    // ahead with the move, so that undo can tell the file after a kill.
    std::uint64_t inode = 0;
};

class Recorder {
public:
    virtual ~Recorder() = default;

    // The renames or moves a job is about to try, in order: recorded
    // together and flushed with one flush, which may go on while the moves
    // planned before them are carried out; BeforeMove for each of them, in
    // the same order, returns once its record is flushed.
    [[nodiscard]] virtual platform::Status PlanMoves(std::span<const MovePlan> moves) = 0;
    [[nodiscard]] virtual platform::Status BeforeMove(const std::string& from,
                                                      const std::string& to) = 0;
    // `moved`: the file as the move found it just before it (what the move
    // looked at anyway; a rename keeps it), or null when not known. Several
    // moves may be begun before the first ends (moves carried out on other
    // threads); they end in the order they began.
    virtual void AfterMove(const std::string& from, const std::string& to, StepDone done,
                           const platform::FileIdentity* moved = nullptr) = 0;

    // The levels of `relative` (a directory text with '\' separators) under
    // `base` that do not exist yet and CreateDirectoryPath is about to make.
    [[nodiscard]] virtual platform::Status BeforeMakeDirectories(const std::string& base,
                                                                 std::string_view relative) = 0;
    // A folder a job emptied and is about to remove.
    [[nodiscard]] virtual platform::Status BeforeRemoveFolder(const std::string& folder) = 0;
    // Several of them, about to be removed in this order: recorded with one
    // flush. A failure means none of them may be removed.
    [[nodiscard]] virtual platform::Status BeforeRemoveFolders(std::span<const std::string> folders)
    {
        for (const std::string& folder : folders)
            if (platform::Status st = BeforeRemoveFolder(folder); !st)
                return st;
        return platform::Status::Ok();
    }

    // Whether waiting for the journal's flushes takes time worth hiding
    // behind more work at once (false where a flush costs nothing, as on
    // tmpfs).
    virtual bool FlushesWait() const { return true; }

    // A tag rewrite: the file as read and the regions about to replace its
    // tag regions (UpdateOptions::beforeTagWrite).
    [[nodiscard]] virtual platform::Status BeforeTagWrite(const tags::TagWritePlan& plan) = 0;
    virtual void AfterTagWrite(const std::string& path, StepDone done) = 0;
};

} // namespace journal
