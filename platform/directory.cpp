/*
 * Makes and spells directory paths for texts with '\' separators, and asks the file system how
 * long a name may be. CreateDirectoryPath goes over the pieces of its text twice: the first pass
 * only checks them, the second makes each level relative to a descriptor of the level above and
 * then steps into it. NativeDirectoryPath merely joins text, so it neither checks the pieces nor
 * makes anything.
 */
#include "platform/directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Owns one descriptor, -1 meaning none. Assignment swaps, so the descriptor held before is closed
// when the source goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The base without trailing '/', so that joining adds exactly one; "/"
// becomes the empty text.
std::string TrimmedBase(const std::string& base)
{
    std::size_t end = base.size();
    while (end > 0 && base[end - 1] == '/')
        --end;
    return base.substr(0, end);
}

// The pieces of a '\'-separated text; `last` receives the piece after the
// final '\' (the one CreateDirectoryPath leaves alone).
std::vector<std::string_view> Pieces(std::string_view relative, std::string_view* last)
{
    // Empty pieces are kept for the callers to skip: "\A\B" gives "" and "A", with "B" in `last`.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = relative.find('\\', start);
        if (sep == std::string_view::npos) {
            if (last != nullptr)
                *last = relative.substr(start);
            break;
        }
        pieces.push_back(relative.substr(start, sep - start));
        start = sep + 1;
    }
    return pieces;
}

} // namespace

Status MakeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0)
        return Status::FromErrno(errno, "cannot create directory", path);
    return Status::Ok();
}

Status CreateDirectoryPath(const std::string& base, std::string_view relative)
{
    std::string_view last;
    const std::vector<std::string_view> pieces = Pieces(relative, &last);
    // Without a '\' there is nothing to make, and the base is not even opened.
    if (pieces.empty())
        return Status::Ok();

    // The chosen folder is the user's: a link there is followed.
    Fd current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0)
        return Status::FromErrno(errno, "cannot open folder", base);

    // Every level is checked before the first is made, so a refused text
    // leaves nothing behind.
    std::string native = TrimmedBase(base);
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        native += '/';
        native += piece;
        if (piece == "." || piece == "..")
            return Status::Fail("cannot create directory " + native +
                                    ": a name of dots would leave its folder",
                                EINVAL);
        // mkdirat would read a '/' as a step between levels, and c_str() would end the name at a
        // NUL.
        if (piece.find('/') != std::string_view::npos || piece.find('\0') != std::string_view::npos)
            return Status::Fail("cannot create directory " + native +
                                    ": the name holds a '/' or a NUL character",
                                EINVAL);
    }

    native = TrimmedBase(base);
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        const std::string name(piece);
        native += '/';
        native += name;
        // EEXIST may also mean a file or a link; the openat below tells those from a directory.
        if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return Status::FromErrno(errno, "cannot create directory", native);
        // Entered without following a link, so a link planted in the tree
        // (or swapped in after the check) cannot lead the walk elsewhere.
        Fd next(
            ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // Kept because fstatat may overwrite errno. The second look is needed as opening a
            // link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, which does not say that
            // it was a link.
            const int err = errno;
            struct stat st {};
            if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return Status::Fail("cannot enter directory " + native + ": it is a symbolic link",
                                    ELOOP);
            return Status::FromErrno(err, "cannot enter directory", native);
        }
        // `next` now holds the parent's descriptor and closes it at the end of this turn, so a
        // deep path does not pile up open descriptors.
        current = std::move(next);
    }
    return Status::Ok();
}

std::string NativeDirectoryPath(const std::string& base, std::string_view relative)
{
    std::string native = TrimmedBase(base);
    std::string_view last;
    std::vector<std::string_view> pieces = Pieces(relative, &last);
    // The last piece counts here: "\A\B" under /m gives /m/A/B/, while CreateDirectoryPath would
    // make only /m/A.
    pieces.push_back(last);
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        native += '/';
        native += piece;
    }
    native += '/';
    return native;
}

std::size_t NameMax(const std::string& folder)
{
    // pathconf gives -1 both on failure and for no limit, so a folder that does not exist gets
    // 255.
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

std::string FitName(const std::string& folder, std::string_view name, text::KeepExtension keep)
{
    return text::ShortenName(name, NameMax(folder), keep);
}

} // namespace platform
