#include "platform/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <optional>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/file_attributes.h"
#include "platform/recovery.h"
#include "text/codepage.h"

namespace platform {

namespace {

// Chunk for copying audio when the kernel cannot copy for us.
constexpr std::size_t kCopyChunk = 1 << 20;

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    id.ctimeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    id.ctimeNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.mode = static_cast<std::uint32_t>(st.st_mode);
    id.uid = static_cast<std::uint32_t>(st.st_uid);
    id.gid = static_cast<std::uint32_t>(st.st_gid);
    return id;
}

std::string DirectoryOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes until everything is written; a regular file normally takes it in
// one call, but a signal or a nearly full disk can cut a write short.
// writeSome(done) writes from byte `done` on and answers as write(2) does.
template <typename WriteSome>
Status WriteInFull(std::size_t size, const std::string& path, WriteSome writeSome)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = writeSome(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::FromErrno(errno, "cannot write", path);
        }
        if (n == 0)
            return Status::FromErrno(ENOSPC, "cannot write", path);
        done += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                  const std::string& path)
{
    return WriteInFull(bytes.size(), path, [&](std::size_t done) {
        return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(offset + done));
    });
}

Status WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path)
{
    return WriteInFull(bytes.size(), path, [&](std::size_t done) {
        return ::write(fd, bytes.data() + done, bytes.size() - done);
    });
}

Status ReadAllAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out, const std::string& path)
{
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::FromErrno(errno, "cannot read", path);
        }
        if (n == 0)
            return Status::Fail("cannot read " + path + ": the file ends early", EIO);
        done += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status Truncate(int fd, std::uint64_t length, const std::string& path)
{
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return Status::FromErrno(errno, "cannot change the length of", path);
    }
    return Status::Ok();
}

Status SyncData(int fd, const std::string& path)
{
    if (::fdatasync(fd) != 0)
        return Status::FromErrno(errno, "cannot flush", path);
    return Status::Ok();
}

Status SyncAll(int fd, const std::string& path)
{
    if (::fsync(fd) != 0)
        return Status::FromErrno(errno, "cannot flush", path);
    return Status::Ok();
}

Status CloseFd(int& fd, const std::string& path)
{
    if (fd < 0)
        return Status::Ok();
    int rc = ::close(fd);
    int err = errno;
    fd = -1;
    // EINTR from close leaves the descriptor closed on Linux; the data was
    // already flushed by the sync before it.
    if (rc != 0 && err != EINTR)
        return Status::FromErrno(err, "cannot close", path);
    return Status::Ok();
}

// A rename is only durable once the folder that holds the names is synced.
// Some file systems cannot sync a folder (EINVAL); that is no failure.
Status SyncDirectory(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::FromErrno(errno, "cannot open folder", dir);
    Status st;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        st = Status::FromErrno(errno, "cannot flush folder", dir);
    ::close(fd);
    return st;
}

// Copies `length` bytes from src at `from` to the end of dst. The kernel
// copies where it can (no trip through user memory, or a shared extent);
// otherwise through a buffer.
Status CopyRange(int src, std::uint64_t from, std::uint64_t length, int dst,
                 const std::string& srcPath, const std::string& dstPath)
{
    std::uint64_t left = length;
    auto srcOff = static_cast<off_t>(from);
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        ssize_t n = ::copy_file_range(src, &srcOff, dst, nullptr, want, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == ETXTBSY) {
                kernelCopy = false;
                break;
            }
            // ENOSPC, EIO and the like: the destination is at fault.
            return Status::FromErrno(errno, "cannot write", dstPath);
        }
        if (n == 0)
            return Status::Fail("cannot read " + srcPath + ": the file ends early", EIO);
        left -= static_cast<std::uint64_t>(n);
    }
    if (left == 0)
        return Status::Ok();
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk)));
    auto pos = static_cast<std::uint64_t>(srcOff);
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        Status st = ReadAllAt(src, pos, std::span(buffer.data(), want), srcPath);
        if (!st)
            return st;
        st = WriteAll(dst, std::span<const std::uint8_t>(buffer.data(), want), dstPath);
        if (!st)
            return st;
        pos += want;
        left -= want;
    }
    return Status::Ok();
}

// Compares the file at `path` (open as fd) with what the pieces say it holds.
Status VerifyContents(int fd, const std::string& path, int srcFd, const std::string& srcPath,
                      std::span<const ContentPiece> pieces)
{
    std::vector<std::uint8_t> got(kCopyChunk);
    std::vector<std::uint8_t> want(kCopyChunk);
    std::uint64_t pos = 0;
    for (const auto& piece : pieces) {
        std::uint64_t length = piece.fromFile ? piece.length : piece.bytes.size();
        std::uint64_t done = 0;
        while (done < length) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyChunk));
            Status st = ReadAllAt(fd, pos + done, std::span(got.data(), n), path);
            if (!st)
                return st;
            const std::uint8_t* expected = nullptr;
            if (piece.fromFile) {
                st = ReadAllAt(srcFd, piece.from + done, std::span(want.data(), n), srcPath);
                if (!st)
                    return st;
                expected = want.data();
            } else {
                expected = piece.bytes.data() + done;
            }
            if (std::memcmp(got.data(), expected, n) != 0)
                return Status::Fail("cannot rewrite " + srcPath + ": the copy in " + path +
                                        " does not read back as written",
                                    EIO);
            done += n;
        }
        pos += length;
    }
    return Status::Ok();
}

} // namespace

bool FileIdentity::SameState(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           mtimeSec == other.mtimeSec && mtimeNsec == other.mtimeNsec &&
           ctimeSec == other.ctimeSec && ctimeNsec == other.ctimeNsec;
}

Result<FileIdentity> StatFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Status::FromErrno(errno, "cannot open", path);
    if (!S_ISREG(st.st_mode))
        return Status::Fail("cannot open " + path + ": not a regular file", EINVAL);
    return IdentityOf(st);
}

Result<UpdateFile> UpdateFile::Open(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Status::FromErrno(errno, "cannot open for writing", path);
    UpdateFile file;
    file.m_fd = fd;
    file.m_path = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Status::FromErrno(errno, "cannot open", path);
    if (!S_ISREG(st.st_mode))
        return Status::Fail("cannot open " + path + ": not a regular file", EINVAL);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.m_identity = IdentityOf(st);
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return Status::FromErrno(errno, "cannot resolve", path);
    file.m_realPath = real;
    std::free(real);
    return file;
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_realPath(std::move(other.m_realPath)), m_identity(other.m_identity)
{
}

UpdateFile& UpdateFile::operator=(UpdateFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_realPath = std::move(other.m_realPath);
        m_identity = other.m_identity;
    }
    return *this;
}

UpdateFile::~UpdateFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status UpdateFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    return ReadAllAt(m_fd, offset, out, m_path);
}

Status UpdateFile::CheckUnchanged(const FileIdentity& expected) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return Status::FromErrno(errno, "cannot check", m_path);
    if (st.st_nlink == 0) {
        struct stat byName {};
        if (::stat(m_realPath.c_str(), &byName) == 0)
            return Status::Fail("cannot update " + m_path + ": it was replaced meanwhile", EAGAIN);
        return Status::Fail("cannot update " + m_path + ": it was removed meanwhile", ENOENT);
    }
    if (!IdentityOf(st).SameState(expected))
        return Status::Fail("cannot update " + m_path + ": another program changed it meanwhile",
                            EAGAIN);
    // The name must still lead to the file we hold open: a file removed or
    // replaced under us is not ours to write.
    struct stat byName {};
    if (::stat(m_realPath.c_str(), &byName) != 0)
        return Status::FromErrno(errno, "cannot update", m_path);
    if (byName.st_dev != st.st_dev || byName.st_ino != st.st_ino)
        return Status::Fail("cannot update " + m_path + ": it was replaced meanwhile", EAGAIN);
    return Status::Ok();
}

Status UpdateFile::Close()
{
    return CloseFd(m_fd, m_path);
}

Status WriteInPlace(UpdateFile& file, std::span<const RegionWrite> regions, std::uint64_t newLength)
{
    const std::string& path = file.path();
    const int fd = file.fd();
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return Status::FromErrno(errno, "cannot check", path);
    const auto oldLength = static_cast<std::uint64_t>(before.st_size);
    // The regions were computed from the file as it was opened; bytes that
    // another program appended since would be cut by the new length.
    if (oldLength != file.identity().size)
        return Status::Fail("cannot update " + path + ": another program changed its length "
                            "meanwhile",
                            EAGAIN);

    // A kill between two of the writes below (or inside a write of several
    // pages) would leave a tag half new; the record lets the next run write
    // them all again. Without a record folder the write goes on.
    std::optional<RecoveryRecord> record;
    {
        std::vector<std::pair<std::uint64_t, std::string_view>> planned;
        for (const auto& r : regions)
            planned.emplace_back(r.offset,
                                 std::string_view(reinterpret_cast<const char*>(r.bytes.data()),
                                                  r.bytes.size()));
        if (auto made = RecoveryRecord::ForInPlace(file.realPath(), file.identity().device,
                                                   file.identity().inode, oldLength, newLength,
                                                   planned))
            record.emplace(std::move(*made));
    }

    // What each step replaced, so that a failure can put it back.
    struct Undo {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Undo> undo;
    bool lengthChanged = false;

    auto rollBack = [&](Status failure) {
        // Best effort: the first failure is what the caller hears about.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (void)WriteAllAt(fd, it->offset, it->bytes, path);
        if (lengthChanged || newLength != oldLength) {
            struct stat now {};
            if (::fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) != oldLength)
                (void)Truncate(fd, oldLength, path);
        }
        (void)::fdatasync(fd);
        return failure;
    };

    // Regions that reach past the end go first: they need new room, the one
    // thing that fails on a healthy disk, and undoing them is a truncation.
    std::vector<const RegionWrite*> order;
    for (const auto& r : regions)
        order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [&](const RegionWrite* a, const RegionWrite* b) {
        bool aGrows = a->offset + a->bytes.size() > oldLength;
        bool bGrows = b->offset + b->bytes.size() > oldLength;
        return aGrows && !bGrows;
    });

    for (const RegionWrite* r : order) {
        if (r->bytes.empty())
            continue;
        if (r->offset > oldLength)
            return rollBack(
                Status::Fail("cannot write " + path + ": region beyond the end", EINVAL));
        std::uint64_t overlap = std::min<std::uint64_t>(
            r->bytes.size(), oldLength > r->offset ? oldLength - r->offset : 0);
        if (overlap > 0) {
            Undo u{r->offset, std::vector<std::uint8_t>(static_cast<std::size_t>(overlap))};
            Status st = ReadAllAt(fd, r->offset, u.bytes, path);
            if (!st)
                return rollBack(st);
            undo.push_back(std::move(u));
        }
        if (r->offset + r->bytes.size() > oldLength)
            lengthChanged = true;
        Status st = WriteAllAt(fd, r->offset, r->bytes, path);
        if (!st)
            return rollBack(st);
    }

    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return rollBack(Status::FromErrno(errno, "cannot check", path));
    const auto currentLength = static_cast<std::uint64_t>(now.st_size);
    std::uint64_t expectedLength = oldLength;
    for (const auto& r : regions)
        if (!r.bytes.empty())
            expectedLength = std::max<std::uint64_t>(expectedLength, r.offset + r.bytes.size());
    if (currentLength != expectedLength)
        // Somebody appended while we wrote: cutting now would drop their bytes.
        return rollBack(Status::Fail("cannot update " + path +
                                         ": another program changed its length meanwhile",
                                     EAGAIN));
    if (newLength != currentLength) {
        if (newLength < oldLength) {
            // Keep the bytes that the cut removes.
            std::uint64_t keepFrom = newLength;
            Undo u{keepFrom,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(oldLength - keepFrom))};
            Status st = ReadAllAt(fd, keepFrom, u.bytes, path);
            if (!st)
                return rollBack(st);
            undo.push_back(std::move(u));
        }
        lengthChanged = true;
        Status st = Truncate(fd, newLength, path);
        if (!st)
            return rollBack(st);
    }

    Status st = SyncData(fd, path);
    if (!st)
        return rollBack(st);
    return Status::Ok();
}

std::string TemporaryPathFor(const UpdateFile& file)
{
    const std::string& real = file.realPath();
    const std::size_t slash = real.rfind('/');
    return TemporaryPathBeside(DirectoryOf(real),
                               slash == std::string::npos ? real : real.substr(slash + 1));
}

Status CheckRewritePossible(const UpdateFile& file, std::uint64_t newSize)
{
    std::string dir = DirectoryOf(file.realPath());
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return Status::FromErrno(errno, "cannot create a temporary file in", dir);
    if (newSize > 0) {
        // The copy exists beside the file until it takes its place, so the
        // file system needs room for all of it.
        struct statvfs vfs {};
        if (::statvfs(dir.c_str(), &vfs) == 0 && vfs.f_frsize > 0) {
            const std::uint64_t available =
                static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
            if (available < newSize)
                return Status::Fail("cannot rewrite " + file.path() + ": the copy needs " +
                                        std::to_string(newSize) + " bytes and " + dir +
                                        " has only " + std::to_string(available) + " free",
                                    ENOSPC);
        }
    }
    return Status::Ok();
}

Result<RewriteMethod> RewriteFile(UpdateFile& file, std::span<const ContentPiece> pieces)
{
    const std::string& path = file.path();
    const std::string dir = DirectoryOf(file.realPath());
    const FileIdentity& original = file.identity();

    // The record comes first, so that a kill at any later point leaves
    // nothing the next run does not know about. A rewrite by rename can do
    // without one (a leftover copy is then all a kill can leave); the copy
    // back over a hard-linked file cannot, and asks for it again below.
    std::string tmp;
    int out = -1;
    std::optional<RecoveryRecord> record;
    Status recordFailure;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        tmp = TemporaryPathFor(file);
        record.reset();
        if (auto made = RecoveryRecord::ForTemporary(tmp))
            record.emplace(std::move(*made));
        else
            recordFailure = made.error();
        // O_EXCL: a file that already has the name is somebody's data; it is
        // never opened, truncated or removed.
        out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0 && errno != EEXIST)
            return Status::FromErrno(errno, "cannot create", tmp);
    }
    if (out < 0)
        return Status::Fail("cannot rewrite " + path + ": no free temporary name beside it", EEXIST);

    bool keepTemporary = false;
    auto fail = [&](Status failure) -> Result<RewriteMethod> {
        if (out >= 0)
            ::close(out);
        out = -1;
        if (!keepTemporary)
            ::unlink(tmp.c_str());
        else if (record)
            record->Keep(); // the next run completes the copy
        return failure;
    };

    // Owner first: changing it clears set-user-ID bits that chmod then sets.
    // Only root may give a file away; others keep what they can (the group,
    // when they belong to it).
    if (::fchown(out, original.uid, original.gid) != 0 &&
        ::fchown(out, static_cast<uid_t>(-1), original.gid) != 0) {
        // Neither: the copy keeps our owner and group, as any new file would.
    }
    // EPERM on a copy of our own: a file system without Unix permissions
    // (vfat, exFAT), whose mount options decide every file's mode.
    if (::fchmod(out, static_cast<mode_t>(original.mode & 07777)) != 0 && errno != EPERM)
        return fail(Status::FromErrno(errno, "cannot set the permissions of", tmp));
    if (Status st = CopyExtendedAttributes(file.fd(), out, tmp); !st)
        return fail(st);

    std::uint64_t total = 0;
    for (const auto& piece : pieces) {
        Status st;
        if (piece.fromFile) {
            st = CopyRange(file.fd(), piece.from, piece.length, out, path, tmp);
            total += piece.length;
        } else {
            st = WriteAll(out, piece.bytes, tmp);
            total += piece.bytes.size();
        }
        if (!st)
            return fail(st);
    }
    if (Status st = SyncAll(out, tmp); !st)
        return fail(st);
    struct stat written {};
    if (::fstat(out, &written) != 0)
        return fail(Status::FromErrno(errno, "cannot check", tmp));
    if (static_cast<std::uint64_t>(written.st_size) != total)
        return fail(
            Status::Fail("cannot rewrite " + path + ": " + tmp + " has the wrong length", EIO));

    // A new file that does not carry the owner and group would hand the
    // user's file to us (another user's group-writable file): keep the
    // file itself and copy the contents over it instead.
    const bool ownerKept = written.st_uid == original.uid && written.st_gid == original.gid;

    if (Status st = file.CheckUnchanged(original); !st)
        return fail(st);

    if (original.links <= 1 && ownerKept) {
        if (Status st = CloseFd(out, tmp); !st)
            return fail(st);
        if (::rename(tmp.c_str(), file.realPath().c_str()) != 0)
            return fail(Status::FromErrno(errno, "cannot replace", path));
        // The rename happened: the file holds its new contents whatever the
        // folder sync says.
        (void)SyncDirectory(dir);
        return RewriteMethod::Renamed;
    }

    // Several names share this file, or it must keep its owner: a rename
    // would leave the other names with the old contents, or give the file
    // to us. Verify the copy, record it, then copy it over the file.
    if (!record)
        return fail(Status::Fail("cannot rewrite " + path + " safely: " + recordFailure.message,
                                 recordFailure.code));
    if (Status st = CloseFd(out, tmp); !st)
        return fail(st);
    out = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0)
        return fail(Status::FromErrno(errno, "cannot read back", tmp));
    if (Status st = VerifyContents(out, tmp, file.fd(), path, pieces); !st)
        return fail(st);
    // The complete new contents are flushed in the copy; once the record
    // says so, a copy cut short by a kill or a crash is completed by the
    // next run.
    if (Status st = record->MarkCopyBack(file.realPath(), original.device, original.inode, total);
        !st)
        return fail(st);
    if (Status st = file.CheckUnchanged(original); !st)
        return fail(st);
    const int fd = file.fd();
    if (total > original.size) {
        // Claim the room first, so that running out of space cannot strike
        // halfway through the copy.
        int rc = ::fallocate(fd, 0, static_cast<off_t>(original.size),
                             static_cast<off_t>(total - original.size));
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            Status st = Status::FromErrno(errno, "cannot write", path);
            (void)Truncate(fd, original.size, path);
            return fail(st);
        }
    }
    // From here on the old contents are being overwritten; should that fail,
    // the new contents stay in the temporary file and the record.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(total, kCopyChunk)));
    std::uint64_t pos = 0;
    while (pos < total) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(total - pos, buffer.size()));
        Status st = ReadAllAt(out, pos, std::span(buffer.data(), n), tmp);
        if (st)
            st = WriteAllAt(fd, pos, std::span<const std::uint8_t>(buffer.data(), n), path);
        if (!st) {
            keepTemporary = true;
            return fail(
                Status::Fail(st.message + "; its new contents are kept in " + tmp, st.code));
        }
        pos += n;
    }
    Status st = Truncate(fd, total, path);
    if (st)
        st = SyncAll(fd, path);
    if (!st) {
        keepTemporary = true;
        return fail(Status::Fail(st.message + "; its new contents are kept in " + tmp, st.code));
    }
    ::close(out);
    out = -1;
    // The file holds its new contents; a temporary name that cannot be
    // removed now is no reason to call the update failed.
    (void)::unlink(tmp.c_str());
    (void)SyncDirectory(dir);
    record->Finish();
    return original.links > 1 ? RewriteMethod::CopiedBack : RewriteMethod::CopiedBackKeepingOwner;
}

} // namespace platform
