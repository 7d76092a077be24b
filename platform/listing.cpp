/*
 * Reads one folder, without going into its subfolders, into a sorted list of entries, and compares
 * names with ASCII case set aside. ListFolder takes each entry's kind from readdir where it is
 * given and asks fstatat only for unknown types and for links. The finished list is sorted with
 * NameBefore, as readdir promises no order. A failure to open or read the folder gives an error in
 * place of a partial list.
 */
#include "platform/listing.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// closedir also closes the descriptor that fdopendir took over, so nothing else may close it.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

EntryKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    return EntryKind::Other;
}

// What a symbolic link leads to; a broken link or a loop of links (ELOOP)
// is Other, so nobody tries to open or enter it.
EntryKind KindBehindLink(int dirFd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) != 0)
        return EntryKind::Other;
    return KindOfMode(st.st_mode);
}

} // namespace

Result<text::StringList<FolderEntry>> ListFolder(const std::string& folder)
{
    // The folder itself may be a link: it is what the user chose.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::FromErrno(errno, "cannot list", folder);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        // A failed fdopendir leaves the descriptor with us; errno is kept since close may change
        // it.
        const int err = errno;
        ::close(fd);
        return Status::FromErrno(err, "cannot list", folder);
    }
    const int dirFd = ::dirfd(dir.get());

    text::StringList<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // calls of the last turn may have left it set.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0)
                return Status::FromErrno(errno, "cannot list", folder);
            break;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.name = std::string(name);
        // For a link this is the link's own inode, not its target's.
        entry.inode = static_cast<std::uint64_t>(e->d_ino);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems (and some FUSE ones) leave d_type unset.
            struct stat st {};
            if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // removed while we were listing
                // The type could not be found out, so the entry is listed as Other rather than
                // dropped.
                entry.kind = EntryKind::Other;
                text::ListAppend(entries, std::move(entry));
                continue;
            }
            // DT_FIFO covers whatever is left, sockets and devices too; the switch makes it Other.
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO;
        }
        switch (type) {
        case DT_REG:
            entry.kind = EntryKind::File;
            break;
        case DT_DIR:
            entry.kind = EntryKind::Directory;
            break;
        case DT_LNK:
            // The kind is the target's, so a link to a folder shows as Directory; only isSymlink
            // tells a caller that entering it could lead round in a circle.
            entry.isSymlink = true;
            entry.kind = KindBehindLink(dirFd, e->d_name);
            break;
        default:
            entry.kind = EntryKind::Other;
            break;
        }
        text::ListAppend(entries, std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return NameBefore(a.name, b.name);
    });
    return entries;
}

bool NameBefore(std::string_view a, std::string_view b)
{
    const auto fold = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    const std::size_t n = std::min(a.size(), b.size());
    // Digits compare one by one: "Track 10" comes before "Track 2", as '1' is below '2'.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Equal without case: the bytes decide, so the order is total.
    return a < b;
}

bool EndsWithNoCase(std::string_view name, std::string_view suffix)
{
    // Also keeps the subtraction below from wrapping round. An empty suffix matches every name.
    if (name.size() < suffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char a = tail[i];
        char b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Goes by the name alone: "A.MP3" matches, and so does ".mp3" itself.
bool MatchesMp3(std::string_view name)
{
    return EndsWithNoCase(name, ".mp3");
}

} // namespace platform
