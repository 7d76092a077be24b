#include "pages/common/target_check.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// FNV-1a over the bytes, a to z folded when asked: a folder's few
// thousand names spread well, and the table checks every match anyway.
std::uint64_t DefaultNameHash(std::string_view name, bool foldCase)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : name) {
        if (foldCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return h;
}

// Whether the folder takes `a` and `b` as one name. Only a to z are folded:
// a folder that folds other letters too is taken as stricter than it is,
// never as more lenient.
bool SameName(bool foldCase, std::string_view a, std::string_view b)
{
    if (!foldCase)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::size_t TargetCheck::NameTable::Start(std::uint32_t folder, std::uint64_t hash,
                                          std::size_t mask)
{
    // The name hash may be weak in its low bits (or, in tests, constant):
    // mixed with the folder and spread over all bits.
    std::uint64_t x = hash ^ (static_cast<std::uint64_t>(folder) * 0x9e3779b97f4a7c15ull);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & mask;
}

void TargetCheck::NameTable::Grow()
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.at == kEmpty)
            continue;
        std::size_t i = Start(s.folder, s.hash, mask);
        while (m_slots[i].at != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

void TargetCheck::NameTable::Add(std::uint32_t folder, std::uint64_t hash, std::size_t at)
{
    if (at >= kEmpty)
        throw std::length_error("too many files for one check");
    // At most four fifths full: a look that finds nothing, the common
    // case, walks a few slots.
    if ((m_used + 1) * 5 > m_slots.size() * 4)
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = Start(folder, hash, mask);
    while (m_slots[i].at != kEmpty)
        i = (i + 1) & mask;
    m_slots[i] = Slot{hash, folder, static_cast<std::uint32_t>(at)};
    ++m_used;
}

template <typename Same>
std::optional<std::size_t> TargetCheck::NameTable::Find(std::uint32_t folder, std::uint64_t hash,
                                                        const Same& same) const
{
    if (m_slots.empty())
        return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Start(folder, hash, mask); m_slots[i].at != kEmpty; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.hash == hash && s.folder == folder && same(s.at))
            return s.at;
    }
    return std::nullopt;
}

TargetCheck::TargetCheck(PlaceOf placeOf, std::string base, NameHash hash)
    : m_placeOf(std::move(placeOf)), m_hash(hash ? hash : DefaultNameHash),
      m_base(WithoutSlash(base))
{
    // The chosen folder is resolved once for the whole check.
    if (!m_base.empty())
        m_under.emplace(m_base);
}

TargetCheck::Folder& TargetCheck::FolderOf(std::string_view folder)
{
    auto it = m_folders.find(folder);
    if (it != m_folders.end())
        return it->second;
    it = m_folders.emplace(std::string(folder), Folder{}).first;
    Folder& f = it->second;
    f.id = static_cast<std::uint32_t>(m_folders.size() - 1);
    const std::string& name = it->first;
    const std::string path = WithoutSlash(folder);

    if (m_under && path != m_base) {
        // A folder reached through a link out of the chosen folder is
        // refused by the move; say so now.
        if (platform::Status st = m_under->Check(name); !st.ok()) {
            f.problem = st.message;
            return f;
        }
    }
    struct stat st {};
    std::string existing = path; // the deepest level there is
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            f.problem = "cannot make folder " + name + ": a file of that name is in the way";
            return f;
        }
        f.exists = true;
    } else if (m_base.empty()) {
        f.problem = "cannot use folder " + name + ": " + Why(errno);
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
                f.problem = "cannot make folder " + name + ": " + existing +
                            " is in the way and is not a folder";
                return f;
            }
            break;
        }
    }
    // Moving into a folder (or making one in it) writes its entries.
    if (::faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        f.problem = (f.exists ? "cannot change folder " : "cannot make folder ") + name + ": " +
                    Why(errno);
        return f;
    }
    f.foldsCase =
        existing != "/" && LookupFoldsCase(platform::ParentOf(existing), platform::NameOf(existing));
    return f;
}

TargetWarning TargetCheck::Foresee(std::size_t at, std::string_view sourceFolder,
                                   std::string_view sourceName, std::uint64_t inode,
                                   const std::string& folder, std::string_view name,
                                   bool sourceFolderTakesMoves)
{
    TargetWarning w;
    w.at = at;
    if (sourceFolder.empty())
        sourceFolder = "./";

    Folder& from = FolderOf(sourceFolder);
    // The folder's own name in its parent may tell nothing (no letters, or
    // the root of a mount): the file itself is a second witness.
    if (!from.probedWithFile && from.exists) {
        from.probedWithFile = true;
        if (!from.foldsCase && !from.touched)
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

    const std::uint64_t hash = m_hash(name, to.foldsCase);
    const auto taken = m_taken.Find(to.id, hash, [&](std::size_t place) {
        return SameName(to.foldsCase, m_placeOf(place).targetName, name);
    });
    if (taken) {
        const MoveAt holder = m_placeOf(*taken);
        w.problem = TargetProblem::NameTaken;
        w.takenBy.reserve(holder.sourceFolder.size() + holder.sourceName.size());
        w.takenBy.append(holder.sourceFolder).append(holder.sourceName);
        return w;
    }
    if (to.exists) {
        const std::string target = folder + std::string(name);
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            // The same file under other letters (a change of case only on a
            // folder that folds case) is the file itself.
            const bool itself = (inode != 0 && static_cast<std::uint64_t>(st.st_ino) == inode) ||
                                (&from == &to && SameName(to.foldsCase, sourceName, name));
            const auto freed =
                itself ? std::nullopt : m_freed.Find(to.id, hash, [&](std::size_t place) {
                    return SameName(to.foldsCase, m_placeOf(place).sourceName, name);
                });
            if (!itself && !freed) {
                w.problem = TargetProblem::NameTaken;
                w.takenBy = target;
                return w;
            }
        }
    }
    m_taken.Add(to.id, hash, at);
    to.touched = true;
    if (sourceFolderTakesMoves || &from == &to) {
        m_freed.Add(from.id, m_hash(sourceName, from.foldsCase), at);
        from.touched = true;
    }
    return w;
}

} // namespace pages
