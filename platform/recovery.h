#pragma once
// Records of work that a kill could leave half done, so that the next run
// finishes or undoes it instead of leaving it in the way.
//
// A rewrite or a move to another file system writes a small record before
// it makes its temporary file, and removes it when done. The record names
// the temporary file and, for a hard-linked file whose new contents are
// being copied over it, the file and the contents' length: by then the
// temporary file holds the complete new contents, flushed, and the record
// is flushed too, so a copy-back cut short can always be completed. For a
// move across file systems it names the source, the target and the copy.
//
// Records live in $XDG_STATE_HOME/sorvane/recovery/ (by default
// ~/.local/state/sorvane/recovery/), one file each. A live record is held
// with an flock by the process doing the work, so that a second program
// running at the same moment leaves it alone; the lock goes with the
// process, so a killed run's records are free for the next one.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// The folder of the records; empty when neither XDG_STATE_HOME nor HOME
// names one.
std::string RecoveryFolder();

// A unique name beside `name` in `folder` for a temporary file of ours:
// ".NAME.sorvane-XXXXXX", the name cut at a character when the whole would
// exceed the file system's limit. The name is free when this returns, but
// is claimed only by creating it exclusively.
std::string TemporaryPathBeside(const std::string& folder, std::string_view name);

// Whether a file name has the shape TemporaryPathBeside gives.
bool IsTemporaryName(std::string_view name);

// What a move across file systems is doing, for its record.
struct MoveRecord {
    std::string source;
    std::string target;
    std::string temporary;
    // The source as it was copied: device, inode, size, times in ns.
    std::uint64_t sourceDevice = 0, sourceInode = 0, sourceSize = 0;
    std::int64_t sourceMtimeNs = 0, sourceCtimeNs = 0;
    // The copy, once created; 0 before.
    std::uint64_t tempDevice = 0, tempInode = 0;
};

// One record of unfinished work. Move-only; removes its record when
// destroyed unless Keep() was called (a failure that leaves the work for
// the next run to finish).
class RecoveryRecord {
public:
    // A record that says the temporary file `temporary` may be left over.
    // Fails when the record folder cannot be made or written; callers that
    // can do without a record (a rewrite by rename) go on without one.
    static Result<RecoveryRecord> ForTemporary(const std::string& temporary);
    static Result<RecoveryRecord> ForMove(const MoveRecord& move);
    // An in-place write about to put `regions` (offset, new bytes) into the
    // file `target` (device, inode, its length now) and give it `newLength`:
    // a kill between two of its writes is completed by the next run, which
    // writes them all again.
    static Result<RecoveryRecord> ForInPlace(
        const std::string& target, std::uint64_t device, std::uint64_t inode,
        std::uint64_t oldLength, std::uint64_t newLength,
        const std::vector<std::pair<std::uint64_t, std::string_view>>& regions);

    RecoveryRecord(RecoveryRecord&& other) noexcept;
    RecoveryRecord& operator=(RecoveryRecord&& other) noexcept;
    RecoveryRecord(const RecoveryRecord&) = delete;
    RecoveryRecord& operator=(const RecoveryRecord&) = delete;
    ~RecoveryRecord();

    // The temporary file holds the complete new contents of `target`
    // (device and inode as given), `length` bytes, flushed; from now on a
    // run that finds this record copies them over the file. Flushed before
    // it returns.
    Status MarkCopyBack(const std::string& target, std::uint64_t device, std::uint64_t inode,
                        std::uint64_t length);
    // Adds the copy's identity to a move record (no flush: only a kill, not
    // a power loss, is guarded against for moves).
    Status UpdateMove(const MoveRecord& move);
    // Leaves the record for the next run.
    void Keep();
    // Removes the record now.
    void Finish();

private:
    RecoveryRecord() = default;
    Status Write(const std::string& text, bool flush);

    int m_fd = -1;
    std::string m_path;
    std::string m_temporary;
    bool m_keep = false;
};

// What a recovery pass did: one line per record it acted on, to show the
// user ("completed the interrupted rewrite of /m/a.mp3"), and the records
// it could not act on.
struct RecoveryReport {
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    std::size_t busy = 0; // records held by a run still going on
};

// Finishes or undoes the work of every record that no live process holds:
// completes each copy-back, removes each leftover temporary file of ours,
// and settles each interrupted move so that the file is present exactly
// once (the source when the copy was not in place yet or the source
// changed since; the copy when it was).
RecoveryReport RecoverUnfinished();

} // namespace platform
