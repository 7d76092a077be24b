#pragma once
// Moving and renaming files without ever replacing an existing file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

struct FileIdentity;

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

// What the plan saw of a file it is to move, to check just before the move
// that the name still holds that file.
struct PlannedSource {
    std::uint64_t inode = 0; // as the listing gave it; 0: not known
    bool isSymlink = false;  // the entry was a symbolic link (moved as a link)
};

// The moves of one job, relative to folders opened once: the chosen folder
// is opened and resolved when the session starts, each target folder when
// the first file goes there (levels entered without following links), and
// each source folder once. Before each move the levels of the target
// folder are checked to be the directories that were opened (a level
// swapped for a link or moved away since is refused), and the source to be
// the file the plan listed: a directory, FIFO or link put in its place is
// not moved. The rename itself is renameat2 on the two folder descriptors,
// without replacing; where that cannot do it (another file system, a file
// system without the flag, a change of letter case only) MoveFile does.
class MoveSession {
public:
    // `base` is the chosen folder; targets must lie under it. An empty base
    // (Rename Files, whose files stay in their own folders) checks no
    // target against a base.
    explicit MoveSession(std::string base);
    ~MoveSession();
    MoveSession(const MoveSession&) = delete;
    MoveSession& operator=(const MoveSession&) = delete;

    // `seen`, when given, receives the source as the session found it just
    // before moving it (left as it is when the move fails before that look).
    [[nodiscard]] Result<MoveOutcome> Move(const std::string& source, const std::string& target,
                                           const PlannedSource& planned = {},
                                           FileIdentity* seen = nullptr);

private:
    struct Level {
        std::string name; // in the level above (the base for the first)
        int fd = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    Status EnterTargetFolder(const std::string& folder);
    Status CheckTargetFolder(const std::string& target) const;
    Status EnterSourceFolder(const std::string& folder);
    void CloseTarget();
    void CloseSource();

    std::string m_base;         // without trailing '/'; "" when none
    std::string m_resolvedBase; // realpath of the base, once
    int m_baseFd = -1;
    Status m_baseError;
    std::string m_targetFolder;
    std::vector<Level> m_levels; // below the base, outermost first
    int m_targetFd = -1;         // the target folder (a level's fd, or the base's, or its own)
    bool m_targetOwnFd = false;
    bool m_targetViaLink = false; // a level is a link inside the base: checked by path
    Status m_targetError;
    std::string m_sourceFolder;
    int m_sourceFd = -1;
    bool m_sourceOwnFd = false;
    bool m_sourceInodesReliable = true;
    Status m_sourceError;
};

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
