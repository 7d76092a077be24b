#include "pages/common/target_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_check.h"
#include "platform/path_parts.h"

namespace pages {

namespace {

// A native folder without its trailing '/' ("/" stays "/").
std::string WithoutSlash(std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return std::string(folder);
}

bool HasAsciiLetter(std::string_view name)
{
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

std::string SwapAsciiCase(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string FoldAscii(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether looking up `name` in `folder` (native, no trailing '/') finds
// the same entry under its letters in the other case, as on vfat, exFAT
// and ext4 folders made case-insensitive. Nothing is created: the probe
// uses an entry known to be there. False when it cannot tell.
bool LookupFoldsCase(const std::string& folder, std::string_view name)
{
    if (!HasAsciiLetter(name))
        return false;
    const std::string prefix = folder == "/" ? std::string("/") : folder + '/';
    struct stat exact {}, swapped{};
    if (::lstat((prefix + std::string(name)).c_str(), &exact) != 0)
        return false;
    return ::lstat((prefix + SwapAsciiCase(name)).c_str(), &swapped) == 0 &&
           SameEntry(exact, swapped);
}

std::string Why(int err) { return std::strerror(err); }

} // namespace

std::string_view TargetProblemName(TargetProblem problem)
{
    switch (problem) {
    case TargetProblem::None:
        return "";
    case TargetProblem::NameTaken:
        return "name taken";
    case TargetProblem::WouldFail:
        return "would fail";
    }
    return "";
}

void ForeseenFailures::Add(TargetWarning warning)
{
    if (warning.problem == TargetProblem::NameTaken)
        ++namesTaken;
    else if (warning.problem == TargetProblem::WouldFail)
        ++wouldFail;
    else
        return;
    warnings.push_back(std::move(warning));
}

const TargetWarning* ForeseenFailures::Find(std::size_t at, std::size_t& next) const
{
    while (next < warnings.size() && warnings[next].at < at)
        ++next;
    return next < warnings.size() && warnings[next].at == at ? &warnings[next] : nullptr;
}

TargetCheck::TargetCheck(std::string base) : m_base(WithoutSlash(base)) {}

std::string TargetCheck::Key(const Folder& f, std::string_view name) const
{
    // Only a to z are folded: a folder that folds other letters too is
    // taken as stricter than it is, never as more lenient.
    return f.foldsCase ? FoldAscii(name) : std::string(name);
}

TargetCheck::Folder& TargetCheck::FolderOf(const std::string& folder)
{
    auto it = m_folders.find(folder);
    if (it != m_folders.end())
        return it->second;
    Folder& f = m_folders[folder];
    const std::string path = WithoutSlash(folder);

    if (!m_base.empty() && path != m_base) {
        // A folder reached through a link out of the chosen folder is
        // refused by the move; say so now.
        if (platform::Status st = platform::CheckTargetUnder(m_base, folder); !st.ok()) {
            f.problem = st.message;
            return f;
        }
    }
    struct stat st {};
    std::string existing = path; // the deepest level there is
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            f.problem = "cannot make folder " + folder + ": a file of that name is in the way";
            return f;
        }
        f.exists = true;
    } else if (m_base.empty()) {
        f.problem = "cannot use folder " + folder + ": " + Why(errno);
        return f;
    } else {
        // Levels that are missing are made by the job: the deepest one there
        // must be a folder that takes new entries.
        while (existing != m_base && existing != "/") {
            existing = platform::ParentOf(existing);
            struct stat up {};
            if (::lstat(existing.c_str(), &up) != 0)
                continue;
            if (::stat(existing.c_str(), &up) != 0 || !S_ISDIR(up.st_mode)) {
                f.problem = "cannot make folder " + folder + ": " + existing +
                            " is in the way and is not a folder";
                return f;
            }
            break;
        }
    }
    // Moving into a folder (or making one in it) writes its entries.
    if (::faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        f.problem = (f.exists ? "cannot change folder " : "cannot make folder ") + folder + ": " +
                    Why(errno);
        return f;
    }
    f.foldsCase =
        existing != "/" && LookupFoldsCase(platform::ParentOf(existing), platform::NameOf(existing));
    return f;
}

TargetWarning TargetCheck::Foresee(const std::string& source, std::uint64_t inode,
                                   const std::string& folder, std::string_view name)
{
    TargetWarning w;
    const auto slash = source.rfind('/');
    const std::string sourceFolder =
        slash == std::string::npos ? std::string("./") : source.substr(0, slash + 1);
    const std::string_view sourceName =
        slash == std::string::npos ? std::string_view(source) : std::string_view(source).substr(slash + 1);

    Folder& from = FolderOf(sourceFolder);
    // The folder's own name in its parent may tell nothing (no letters, or
    // the root of a mount): the file itself is a second witness.
    if (!from.probedWithFile && from.exists) {
        from.probedWithFile = true;
        if (!from.foldsCase && from.taken.empty() && from.freed.empty())
            from.foldsCase = LookupFoldsCase(WithoutSlash(sourceFolder), sourceName);
    }
    if (!from.problem.empty()) {
        w.problem = TargetProblem::WouldFail;
        w.reason = from.problem;
        return w;
    }
    Folder& to = FolderOf(folder);
    if (!to.problem.empty()) {
        w.problem = TargetProblem::WouldFail;
        w.reason = to.problem;
        return w;
    }

    const std::string key = Key(to, name);
    if (auto taken = to.taken.find(key); taken != to.taken.end()) {
        w.problem = TargetProblem::NameTaken;
        w.takenBy = taken->second;
        return w;
    }
    if (to.exists) {
        const std::string target = folder + std::string(name);
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            // The same file under other letters (a change of case only on a
            // folder that folds case) is the file itself.
            const bool itself = (inode != 0 && static_cast<std::uint64_t>(st.st_ino) == inode) ||
                                (&from == &to && Key(to, sourceName) == key);
            if (!itself && to.freed.find(key) == to.freed.end()) {
                w.problem = TargetProblem::NameTaken;
                w.takenBy = target;
                return w;
            }
        }
    }
    to.taken.emplace(key, source);
    from.freed.insert(Key(from, sourceName));
    return w;
}

} // namespace pages
