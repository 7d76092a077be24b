#pragma once
// Moving and renaming files without ever replacing an existing file.

#include <functional>
#include <string>

#include "platform/result.h"

namespace platform {

enum class MoveOutcome {
    Moved,
    AlreadyThere, // source and target name the same directory entry
};

// Moves the file `source` to the path `target`; when a file (or anything
// else) exists at `target` already, fails with EEXIST and both stay as they
// were. Falls back, where the file system refuses renameat2's
// RENAME_NOREPLACE, to link and unlink, then to an exclusive placeholder
// renamed over; across file systems copies to a temporary file beside the
// target, syncs it, puts it in place without replacing and only then
// removes the source. A rename that changes only letter case works on file
// systems that fold case too. A symbolic link is moved as a link, but one
// whose text is relative only within its own folder. On failure the source
// is where it was and nothing of ours is left at the target; the message
// names both paths.
[[nodiscard]] Result<MoveOutcome> MoveFile(const std::string& source, const std::string& target);

} // namespace platform

namespace platform::move_steps {

// The ways MoveFile puts a file at a free name on one file system, in the
// order it tries them; each returns 0 or the errno value, never replaces,
// and leaves the source where it was on failure. Callers use MoveFile; these
// are declared so that each way can be checked on a file system where the
// kernel would never need it.
int ByRenameNoReplace(const std::string& from, const std::string& to);
int ByLink(const std::string& from, const std::string& to);
int ByPlaceholder(const std::string& from, const std::string& to);
// The move to another file system: a copy beside the target, put in place
// without replacing, then the source removed. `afterCopy`, when given, runs
// once the copy is complete (tests change the source there).
Result<MoveOutcome> ByCopy(const std::string& source, const std::string& target,
                           const std::function<void()>& afterCopy);
// The rename of a letter-case change on a file system that folds case: to
// a free name beside the source, then to the target; back again when the
// second step fails.
Result<MoveOutcome> ByIntermediateName(const std::string& source, const std::string& target);

} // namespace platform::move_steps
