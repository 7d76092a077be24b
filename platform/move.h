#pragma once
// Moving and renaming files without ever replacing an existing file.

#include <cstdint>
#include <functional>
#include <memory>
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

// Whether the open folder `folderFd` compares names byte for byte: a file
// system known to (ext4, btrfs, xfs, tmpfs, f2fs, zfs), unless the folder
// is marked case-insensitive. When that cannot be told, it is taken not to.
[[nodiscard]] bool ComparesNamesExactly(int folderFd);

// What the plan saw of a file it is to move, to check just before the move
// that the name still holds that file.
struct PlannedSource {
    std::uint64_t inode = 0; // as the listing gave it; 0: not known
    bool isSymlink = false;  // the entry was a symbolic link (moved as a link)
};

namespace move_detail {
struct HeldFolder;
struct TargetFolder;
struct SourceFolder;
} // namespace move_detail

// A move whose folders a MoveSession has entered: what is left of it (the
// checks just before the rename, and the rename) may be carried out on any
// thread, several prepared moves at once. It keeps the folders it needs
// open, also after the session has moved on to others.
class PreparedMove {
public:
    // Each level of the target folder is checked to be still the directory
    // entered, the source to be the file the plan listed, then the file is
    // moved without replacing, exactly as MoveSession::Move does.
    [[nodiscard]] Result<MoveOutcome> Carry(FileIdentity* seen = nullptr) const;

    // A last look by the caller: `accept` is given the source as Carry's
    // own look finds it just before the rename (null when that look fails:
    // nothing there), after the target folder's levels were checked; a
    // failure it returns is Carry's result and nothing is moved. Undo uses
    // it to see that a file is still as the job left it with the same look
    // that precedes the rename.
    using SourceCheck = std::function<Status(const FileIdentity* found)>;
    [[nodiscard]] Result<MoveOutcome> Carry(FileIdentity* seen, const SourceCheck& accept) const;

    // The two names the move touches, each as a hash of its folder's
    // identity (device and inode) and, in a folder known to compare names
    // byte for byte, the name itself; in any other folder (one that folds
    // letter case or normalises names, or whose file system is not known)
    // the folder alone. Moves that share neither hash cannot change each
    // other's outcome, so they may run at once in any order; moves that
    // share one must run in their order. (Two different names may share a
    // hash, which orders moves that need not be.)
    std::uint64_t SourceName() const { return m_sourceName; }
    std::uint64_t TargetName() const { return m_targetName; }

private:
    friend class MoveSession;
    Result<MoveOutcome> CarryChecked(FileIdentity* seen, const SourceCheck* accept) const;
    std::shared_ptr<const move_detail::TargetFolder> m_target;
    std::shared_ptr<const move_detail::SourceFolder> m_source;
    std::string m_sourcePath;
    std::string m_targetPath;
    PlannedSource m_planned;
    std::uint64_t m_sourceName = 0;
    std::uint64_t m_targetName = 0;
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
// A session is used from one thread; the moves it prepares may be carried
// out on others.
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
    // Prepare, then Carry at once.
    [[nodiscard]] Result<MoveOutcome> Move(const std::string& source, const std::string& target,
                                           const PlannedSource& planned = {},
                                           FileIdentity* seen = nullptr);

    // The first half of Move, on the session's thread: the target's shape
    // is checked and its folder and the source's entered (each opened once
    // for a run of moves that share it). Fails as Move would for those steps.
    [[nodiscard]] Result<PreparedMove> Prepare(const std::string& source, const std::string& target,
                                               const PlannedSource& planned = {});

private:
    Status EnterTargetFolder(const std::string& folder);
    Status EnterSourceFolder(const std::string& folder);

    std::string m_base;         // without trailing '/'; "" when none
    std::string m_resolvedBase; // realpath of the base, once
    std::shared_ptr<move_detail::HeldFolder> m_baseFolder;
    Status m_baseError;
    std::string m_targetFolder;
    std::shared_ptr<const move_detail::TargetFolder> m_target;
    Status m_targetError;
    std::string m_sourceFolder;
    std::shared_ptr<const move_detail::SourceFolder> m_source;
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
