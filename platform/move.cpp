#include "platform/move.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <string_view>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/path_check.h"
#include "platform/recovery.h"
#include "platform/path_parts.h"
#include "platform/safe_file.h"

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes and reports the close's own failure (a write-back error on NFS
    // shows up only here).
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

Status MoveFailed(int err, const std::string& source, const std::string& target)
{
    return Status::FromErrno(err, "cannot move", source + " to " + target);
}

bool FlagRefused(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// A symbolic link whose text is relative is read from the folder it stands
// in: moved into another folder, it would lead to another file or nowhere.
bool RelativeLinkLeavesItsFolder(const std::string& source, const std::string& target)
{
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char first = '\0';
    if (::readlink(source.c_str(), &first, 1) != 1 || first == '/')
        return false;
    struct stat from {}, to{};
    // A target folder that cannot be reached fails the move itself, with
    // its own reason.
    if (::stat(ParentOf(source).c_str(), &from) != 0 || ::stat(ParentOf(target).c_str(), &to) != 0)
        return false;
    // Across file systems no link is moved at all (see MoveAcross).
    return from.st_dev == to.st_dev && from.st_ino != to.st_ino;
}

} // namespace

namespace move_steps {

int ByRenameNoReplace(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
}

// link() fails with EEXIST instead of replacing.
int ByLink(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

// Claims the name with an exclusive placeholder of ours, then renames over
// our own placeholder: nothing anybody else made is replaced.
int ByPlaceholder(const std::string& from, const std::string& to)
{
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

} // namespace move_steps

namespace {

// Puts `from` at `to`, both on one file system, without replacing anything
// at `to`. Returns 0 or the errno value; on failure `from` is where it was
// and nothing of ours is left at `to`.
int PlaceWithoutReplacing(const std::string& from, const std::string& to)
{
    int err = move_steps::ByRenameNoReplace(from, to);
    // Older kernels and some file systems (NFS, many FUSE ones) refuse the flag.
    if (err == 0 || !FlagRefused(err))
        return err;
    err = move_steps::ByLink(from, to);
    // vfat and the like have no hard links either (EPERM).
    if (err == 0 || (err != EPERM && err != EMLINK && !FlagRefused(err)))
        return err;
    return move_steps::ByPlaceholder(from, to);
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder holds an entry of exactly this name, byte for byte.
// On a file system that folds case, a lookup of "A.mp3" finds "a.mp3"; the
// listing tells the two apart.
bool HasExactName(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return true; // cannot tell: assume it exists, which refuses the move
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A name beside `path` that is free now.
std::string IntermediateName(const std::string& path, unsigned attempt)
{
    const std::string folder = ParentOf(path);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".sorvane-move-%ld-%u", static_cast<long>(::getpid()),
                  attempt);
    return (folder == "/" ? std::string() : folder) + "/" + suffix;
}

int CopyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            const ssize_t put = ::write(to, p, left);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

// Across file systems: a copy in a temporary file beside the target, made
// exclusively, with the source's permissions, owner (where permitted) and
// times, synced, put in place without replacing; only then the source goes.
Result<MoveOutcome> MoveAcross(const std::string& source, const std::string& target,
                               const std::function<void()>& afterCopy)
{
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return MoveFailed(errno, source, target);
    if (!S_ISREG(st.st_mode))
        return Status::Fail("cannot move " + source + " to " + target +
                                ": only regular files can be moved to another file system",
                            EXDEV);

    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return Status::FromErrno(errno, "cannot read", source);

    // The record comes before the copy: a kill at any later point leaves
    // the next run enough to keep exactly one of the two (see
    // platform/recovery.h). Without a record folder the move goes on; a
    // kill can then leave a hidden partial copy, nothing worse.
    platform::MoveRecord plan;
    plan.source = source;
    plan.target = target;
    plan.sourceDevice = static_cast<std::uint64_t>(st.st_dev);
    plan.sourceInode = static_cast<std::uint64_t>(st.st_ino);
    plan.sourceSize = static_cast<std::uint64_t>(st.st_size);
    plan.sourceMtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    plan.sourceCtimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    std::optional<RecoveryRecord> record;
    std::string temp;
    Fd out;
    for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
        temp = TemporaryPathBeside(ParentOf(target), NameOf(target));
        plan.temporary = temp;
        record.reset();
        if (auto made = RecoveryRecord::ForMove(plan))
            record.emplace(std::move(*made));
        out = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            return Status::FromErrno(errno, "cannot create a temporary file beside", target);
    }
    if (out.get() < 0)
        return Status::FromErrno(EEXIST, "cannot create a temporary file beside", target);
    if (record) {
        struct stat made {};
        if (::fstat(out.get(), &made) == 0) {
            plan.tempDevice = static_cast<std::uint64_t>(made.st_dev);
            plan.tempInode = static_cast<std::uint64_t>(made.st_ino);
            (void)record->UpdateMove(plan);
        }
    }

    auto fail = [&](int err, std::string_view what, const std::string& path) -> Status {
        out.reset();
        ::unlink(temp.c_str());
        return Status::FromErrno(err, what, path);
    };

    if (int err = CopyBytes(in.get(), out.get()); err != 0)
        return fail(err, "cannot copy " + source + " to", temp);
    // The owner can only be given by root; without it the copy is ours,
    // which is what a copy made by the user would be too.
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return fail(errno, "cannot set the owner of", temp);
    // A file system without Unix permissions (vfat, exFAT) refuses any mode
    // it cannot store with EPERM, though the copy is ours; its mount options
    // decide the mode there, as for every file on it.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 && errno != EPERM)
        return fail(errno, "cannot set the permissions of", temp);
    if (Status copied = CopyExtendedAttributes(in.get(), out.get(), temp); !copied) {
        out.reset();
        ::unlink(temp.c_str());
        return copied;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0)
        return fail(errno, "cannot set the times of", temp);
    if (::fsync(out.get()) != 0)
        return fail(errno, "cannot write", temp);
    if (int err = out.close(); err != 0)
        return fail(err, "cannot write", temp);
    in.reset();
    if (afterCopy)
        afterCopy();

    if (int err = PlaceWithoutReplacing(temp, target); err != 0) {
        ::unlink(temp.c_str());
        return MoveFailed(err, source, target);
    }
    {
        // Make the new entry durable before the old one goes.
        Fd folder(::open(ParentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0)
            ::fsync(folder.get());
    }
    // The source goes by its name, so the name must still hold what was
    // copied: a tag editor saving the file meanwhile (a new file renamed
    // over it, or a write where it stands) made the copy stale.
    struct stat now {};
    if (::lstat(source.c_str(), &now) != 0 || !SameEntry(now, st) || now.st_size != st.st_size ||
        now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != st.st_ctim.tv_sec || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
        ::unlink(target.c_str());
        return Status::Fail("cannot move " + source + " to " + target +
                                ": another program changed it while it was being copied",
                            EAGAIN);
    }
    if (::unlink(source.c_str()) != 0) {
        // The source stays, so the copy goes: one file, where it was.
        const int err = errno;
        ::unlink(target.c_str());
        return Status::FromErrno(err, "cannot move " + source + " to " + target + ": cannot remove",
                                 source);
    }
    return MoveOutcome::Moved;
}

} // namespace

namespace move_steps {

Result<MoveOutcome> ByCopy(const std::string& source, const std::string& target,
                           const std::function<void()>& afterCopy)
{
    return MoveAcross(source, target, afterCopy);
}

// A rename that changes only letter case on a file system that folds case:
// the target name finds the source itself, so go through a free name.
Result<MoveOutcome> ByIntermediateName(const std::string& source, const std::string& target)
{
    std::string middle;
    int err = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        middle = IntermediateName(source, attempt);
        err = PlaceWithoutReplacing(source, middle);
    }
    if (err != 0)
        return MoveFailed(err, source, target);
    err = PlaceWithoutReplacing(middle, target);
    if (err != 0) {
        // Put the file back under its own name; that name is free, we just left it.
        if (PlaceWithoutReplacing(middle, source) != 0)
            return Status::FromErrno(
                err, "cannot move", source + " to " + target + " (the file is now " + middle + ")");
        return MoveFailed(err, source, target);
    }
    return MoveOutcome::Moved;
}

} // namespace move_steps

Result<MoveOutcome> MoveFile(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty())
        return MoveFailed(ENOENT, source, target);
    if (source == target) {
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0)
            return MoveFailed(errno, source, target);
        return MoveOutcome::AlreadyThere;
    }

    if (RelativeLinkLeavesItsFolder(source, target))
        return Status::Fail("cannot move " + source + " to " + target +
                                ": it is a symbolic link relative to its folder, which would "
                                "lead elsewhere from there",
                            EINVAL);

    int err = PlaceWithoutReplacing(source, target);
    if (err == 0)
        return MoveOutcome::Moved;

    if (err == EEXIST) {
        struct stat s {
        }, t{};
        if (::lstat(source.c_str(), &s) == 0 && ::lstat(target.c_str(), &t) == 0 &&
            SameEntry(s, t)) {
            struct stat sp {
            }, tp{};
            const std::string sourceFolder = ParentOf(source);
            const std::string targetFolder = ParentOf(target);
            const bool sameFolder = ::stat(sourceFolder.c_str(), &sp) == 0 &&
                                    ::stat(targetFolder.c_str(), &tp) == 0 && SameEntry(sp, tp);
            if (sameFolder && NameOf(source) == NameOf(target))
                return MoveOutcome::AlreadyThere; // "/m/./a" and "/m/a"
            // One inode under two names is a hard link where the target name
            // is really there; otherwise the file system folded the case.
            if (sameFolder && !HasExactName(targetFolder, NameOf(target)))
                return move_steps::ByIntermediateName(source, target);
        }
        return MoveFailed(EEXIST, source, target);
    }

    if (err == EXDEV) {
        // Refuse early when the name is taken: no copy made in vain. The
        // final step refuses too, so a file that appears meanwhile is safe.
        struct stat t {};
        if (::lstat(target.c_str(), &t) == 0)
            return MoveFailed(EEXIST, source, target);
        return MoveAcross(source, target, {});
    }
    return MoveFailed(err, source, target);
}

// ---- MoveSession -------------------------------------------------------------

namespace move_detail {

// A directory held open by descriptor, closed with its last user.
struct HeldFolder {
    int fd = -1;
    explicit HeldFolder(int f) : fd(f) {}
    ~HeldFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
};

// Where a folder stands and how its file system compares names.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool exactNames = false; // names compared byte for byte
};

struct TargetFolder {
    struct Level {
        std::string name; // in the level above (the base for the first)
        std::shared_ptr<HeldFolder> folder;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    std::string base; // the session's, without trailing '/'
    std::string path; // the folder, as the targets name it
    std::shared_ptr<HeldFolder> baseFolder;
    std::vector<Level> levels; // below the base, outermost first
    std::shared_ptr<HeldFolder> folder; // the target folder itself
    bool viaLink = false; // a level is a link inside the base: checked by path
    FolderIdentity identity;
};

struct SourceFolder {
    std::shared_ptr<HeldFolder> folder;
    bool inodesReliable = true;
    FolderIdentity identity;
};

} // namespace move_detail

namespace {

constexpr long kOverlayMagic = 0x794c7630; // overlayfs: d_ino need not be st_ino

std::uint64_t Dev(const struct stat& st) { return static_cast<std::uint64_t>(st.st_dev); }
std::uint64_t Ino(const struct stat& st) { return static_cast<std::uint64_t>(st.st_ino); }

bool RenameFlagRefused(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// File systems whose folders compare names byte for byte unless a folder
// is marked case-insensitive (ext4, f2fs and tmpfs know such folders).
bool ComparesBytes(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x9123683E: // btrfs
    case 0x58465342: // xfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
        return true;
    default:
        return false;
    }
}

constexpr unsigned kCasefoldFlag = 0x40000000; // FS_CASEFOLD_FL

bool ExactNames(int fd, long fsType)
{
    if (!ComparesBytes(fsType))
        return false;
    unsigned flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        return (flags & kCasefoldFlag) == 0;
    // A file system without the flags has no case-insensitive folders.
    return errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS;
}

// The folder's device and inode, and whether it compares names byte for
// byte; when that cannot be told, it is taken not to.
move_detail::FolderIdentity IdentityOf(int fd, const struct statfs* known)
{
    move_detail::FolderIdentity id;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return id;
    id.device = Dev(st);
    id.inode = Ino(st);
    struct statfs fs {};
    if (known == nullptr) {
        if (::fstatfs(fd, &fs) != 0)
            return id;
        known = &fs;
    }
    id.exactNames = ExactNames(fd, static_cast<long>(known->f_type));
    return id;
}

std::uint64_t NameHash(const move_detail::FolderIdentity& folder, std::string_view name)
{
    // FNV-1a over the folder's identity and, where names are exact, the name.
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 8; ++i)
        mix(static_cast<unsigned char>(folder.device >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        mix(static_cast<unsigned char>(folder.inode >> (8 * i)));
    if (folder.exactNames) {
        mix('/');
        for (char c : name)
            mix(static_cast<unsigned char>(c));
    }
    return h;
}

} // namespace

bool ComparesNamesExactly(int folderFd)
{
    struct statfs fs {};
    return ::fstatfs(folderFd, &fs) == 0 && ExactNames(folderFd, static_cast<long>(fs.f_type));
}

MoveSession::MoveSession(std::string base)
{
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    m_base = std::move(base);
    if (m_base.empty())
        return;
    // The chosen folder is the user's: a link there is followed, once.
    const int fd = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_baseError = Status::FromErrno(errno, "cannot open folder", m_base);
        return;
    }
    m_baseFolder = std::make_shared<move_detail::HeldFolder>(fd);
    char* real = ::realpath(m_base.c_str(), nullptr);
    if (real == nullptr) {
        m_baseError = Status::FromErrno(errno, "cannot resolve folder", m_base);
        return;
    }
    m_resolvedBase = real;
    std::free(real);
}

MoveSession::~MoveSession() = default;

Status MoveSession::EnterTargetFolder(const std::string& folder)
{
    m_target.reset();
    m_targetFolder = folder;
    auto target = std::make_shared<move_detail::TargetFolder>();
    target->base = m_base;
    target->path = folder;
    target->baseFolder = m_baseFolder;
    auto finish = [&](std::shared_ptr<move_detail::HeldFolder> held) {
        target->folder = std::move(held);
        target->identity = IdentityOf(target->folder->fd, nullptr);
        m_target = std::move(target);
        return Status::Ok();
    };
    if (m_base.empty()) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Status::FromErrno(errno, "cannot open folder", folder);
        return finish(std::make_shared<move_detail::HeldFolder>(fd));
    }
    if (folder == m_base)
        return finish(m_baseFolder);
    std::shared_ptr<move_detail::HeldFolder> current = m_baseFolder;
    std::string walked = m_base;
    std::size_t start = m_base.size() + 1;
    while (start < folder.size()) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        const std::string name = folder.substr(start, slash - start);
        start = slash + 1;
        if (name.empty())
            continue;
        walked += '/';
        walked += name;
        // Entered without following a link: the descriptor is the directory
        // that the name held at this moment, and stays so.
        const int fd =
            ::openat(current->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            if (::fstatat(current->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                // A link inside the chosen folder is allowed, one leading out
                // of it never; such a target is checked by its path before
                // each move, as the link may change.
                char* real = ::realpath(walked.c_str(), nullptr);
                const std::string resolved = real ? real : "";
                std::free(real);
                const bool under = !resolved.empty() &&
                                   (m_resolvedBase == "/" || resolved == m_resolvedBase ||
                                    resolved.rfind(m_resolvedBase + "/", 0) == 0);
                if (!under)
                    return Status::Fail("refusing " + folder + ": the link " + walked +
                                            " leads out of " + m_base,
                                        EPERM);
                target->viaLink = true;
                target->levels.clear();
                const int own = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (own < 0)
                    return Status::FromErrno(errno, "cannot open folder", folder);
                return finish(std::make_shared<move_detail::HeldFolder>(own));
            }
            return Status::FromErrno(err, "cannot open folder", walked);
        }
        auto held = std::make_shared<move_detail::HeldFolder>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return Status::FromErrno(errno, "cannot check folder", walked);
        target->levels.push_back({name, held, Dev(st), Ino(st)});
        current = std::move(held);
    }
    return finish(std::move(current));
}

namespace {

Status CheckTargetLevels(const move_detail::TargetFolder& t, const std::string& target)
{
    if (t.viaLink)
        return CheckTargetUnder(t.base, target);
    // Each level must still be the directory that was entered, under its
    // name: one moved away (out of the chosen folder, say) and replaced by
    // a link would otherwise take the file with it.
    int parent = t.baseFolder ? t.baseFolder->fd : -1;
    for (const auto& l : t.levels) {
        struct stat st {};
        if (::fstatat(parent, l.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            Dev(st) != l.device || Ino(st) != l.inode)
            return Status::Fail("refusing " + target + ": the folder " + t.path +
                                    " was replaced or moved meanwhile",
                                EPERM);
        parent = l.folder->fd;
    }
    return Status::Ok();
}

} // namespace

Status MoveSession::EnterSourceFolder(const std::string& folder)
{
    m_source.reset();
    m_sourceFolder = folder;
    auto source = std::make_shared<move_detail::SourceFolder>();
    bool identified = false;
    if (m_target && folder == m_targetFolder && !m_target->viaLink) {
        source->folder = m_target->folder;
        source->identity = m_target->identity;
        identified = true;
    } else if (folder == m_base && m_baseFolder) {
        source->folder = m_baseFolder;
    } else {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Status::FromErrno(errno, "cannot open folder", folder);
        source->folder = std::make_shared<move_detail::HeldFolder>(fd);
    }
    struct statfs fs {};
    const bool known = ::fstatfs(source->folder->fd, &fs) == 0;
    source->inodesReliable = !(known && static_cast<long>(fs.f_type) == kOverlayMagic);
    if (!identified)
        source->identity = IdentityOf(source->folder->fd, known ? &fs : nullptr);
    m_source = std::move(source);
    return Status::Ok();
}

Result<PreparedMove> MoveSession::Prepare(const std::string& source, const std::string& target,
                                          const PlannedSource& planned)
{
    if (!m_baseError.ok())
        return m_baseError;
    if (source.empty() || target.empty())
        return MoveFailed(ENOENT, source, target);
    if (!m_base.empty()) {
        // The shape first: under the base, no component of dots.
        if (Status st = CheckTargetShape(m_base, target); !st)
            return st;
    }
    const std::string targetFolder = ParentOf(target);
    const std::string sourceFolder = ParentOf(source);
    // The source folder may share the target's descriptor: enter the
    // target first, then the source. A folder that could not be entered is
    // tried again by the next move.
    if (targetFolder != m_targetFolder || !m_target)
        m_targetError = EnterTargetFolder(targetFolder);
    if (!m_targetError.ok())
        return m_targetError;
    if (sourceFolder != m_sourceFolder || !m_source)
        m_sourceError = EnterSourceFolder(sourceFolder);
    if (!m_sourceError.ok())
        return m_sourceError;

    PreparedMove move;
    move.m_target = m_target;
    move.m_source = m_source;
    move.m_sourcePath = source;
    move.m_targetPath = target;
    move.m_planned = planned;
    move.m_sourceName = NameHash(m_source->identity, NameOf(source));
    move.m_targetName = NameHash(m_target->identity, NameOf(target));
    return move;
}

Result<MoveOutcome> MoveSession::Move(const std::string& source, const std::string& target,
                                      const PlannedSource& planned, FileIdentity* seen)
{
    auto prepared = Prepare(source, target, planned);
    if (!prepared.ok())
        return prepared.error();
    return prepared->Carry(seen);
}

Result<MoveOutcome> PreparedMove::Carry(FileIdentity* seen) const
{
    return CarryChecked(seen, nullptr);
}

Result<MoveOutcome> PreparedMove::Carry(FileIdentity* seen, const SourceCheck& accept) const
{
    return CarryChecked(seen, accept ? &accept : nullptr);
}

Result<MoveOutcome> PreparedMove::CarryChecked(FileIdentity* seen, const SourceCheck* accept) const
{
    const std::string& source = m_sourcePath;
    const std::string& target = m_targetPath;
    if (Status st = CheckTargetLevels(*m_target, target); !st)
        return st;

    const int sourceFd = m_source->folder->fd;
    const int targetFd = m_target->folder->fd;
    const std::string sourceName = NameOf(source);
    const std::string targetName = NameOf(target);
    struct stat st {};
    if (::fstatat(sourceFd, sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        if (accept != nullptr) {
            if (Status refused = (*accept)(nullptr); !refused)
                return refused;
        }
        return MoveFailed(err, source, target);
    }
    FileIdentity own;
    if (seen == nullptr && accept != nullptr)
        seen = &own;
    if (seen != nullptr) {
        seen->device = static_cast<std::uint64_t>(st.st_dev);
        seen->inode = static_cast<std::uint64_t>(st.st_ino);
        seen->size = static_cast<std::uint64_t>(st.st_size);
        seen->mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        seen->mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
        seen->ctimeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
        seen->ctimeNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
        seen->links = static_cast<std::uint64_t>(st.st_nlink);
        seen->mode = static_cast<std::uint32_t>(st.st_mode);
        seen->uid = static_cast<std::uint32_t>(st.st_uid);
        seen->gid = static_cast<std::uint32_t>(st.st_gid);
    }
    if (accept != nullptr) {
        if (Status refused = (*accept)(seen); !refused)
            return refused;
    }
    // The name must still hold the file that was planned.
    const PlannedSource& planned = m_planned;
    const bool known = planned.inode != 0 || planned.isSymlink;
    if ((known && S_ISLNK(st.st_mode) != planned.isSymlink) ||
        (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)))
        return Status::Fail("cannot move " + source + ": it is no longer the " +
                                (planned.isSymlink ? "link" : "file") +
                                " that was listed (something else was put in its place)",
                            EAGAIN);
    if (planned.inode != 0 && m_source->inodesReliable && !planned.isSymlink &&
        Ino(st) != planned.inode)
        return Status::Fail("cannot move " + source +
                                ": another file was put in its place since it was listed",
                            EAGAIN);
    if (source == target)
        return MoveOutcome::AlreadyThere;
    if (S_ISLNK(st.st_mode))
        return MoveFile(source, target); // its text decides whether it may move

    if (::renameat2(sourceFd, sourceName.c_str(), targetFd, targetName.c_str(),
                    RENAME_NOREPLACE) == 0)
        return MoveOutcome::Moved;
    const int err = errno;
    // Another file system, a file system without the flag, a name taken
    // (perhaps by the file itself, under a name differing in case): the
    // path-based move knows each case.
    // MoveFile works by path: the levels were checked a moment ago.
    if (err == EXDEV || err == EEXIST || RenameFlagRefused(err))
        return MoveFile(source, target);
    return MoveFailed(err, source, target);
}

} // namespace platform
