#pragma once
// Foreseeing, before anything moves, which renames and moves of a job would
// fail. Moves never replace a file and run one after another in the job's
// order, so a move fails when, at its turn, its name is held: by a file that
// is not part of the job, by a file of the job that has not moved away yet
// (or never will), or by a file an earlier move of the job put there. The
// check walks the job in that order and looks at the disk, keeping track of
// the names the job has freed and taken so far; it changes nothing.
//
// A job may hold hundreds of thousands of files, and the caller keeps each
// one's paths already: the check keeps no copy of a path or a name. Each
// name freed or taken is kept as its folder, a hash of the name and the
// move's place in the job; the caller tells the check, through PlaceOf,
// what the move at a place is, and every hash that matches is checked
// against the real name, so two names that share a hash never mistake one
// for the other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_check.h"
#include "text/string_list.h"

namespace pages {

enum class TargetProblem {
    None,
    NameTaken, // another file holds the name at the move's turn
    WouldFail, // the target cannot be made: a folder in the way, no permission
};

// "name taken", "would fail" (None gives "").
std::string_view TargetProblemName(TargetProblem problem);

struct TargetWarning {
    std::size_t at = 0; // the row (Rename) or the file's place in plan order (Toss)
    TargetProblem problem = TargetProblem::None;
    std::string takenBy; // NameTaken: the full path of the file holding the name
    std::string reason;  // WouldFail: why
};

// The rows or files of a preview that would fail, in job order.
struct ForeseenFailures {
    text::StringList<TargetWarning> warnings;
    std::size_t namesTaken = 0;
    std::size_t wouldFail = 0;
    bool stopped = false; // the check was stopped before the last row or file

    void Add(TargetWarning warning);
    // The warning of row or file `at`, nullptr when it has none; `next` is a
    // cursor for callers that ask in increasing order (start it at 0).
    const TargetWarning* Find(std::size_t at, std::size_t& next) const;
};

// A move the check was asked about earlier, as its caller keeps it: the
// same texts Foresee was given for it.
struct MoveAt {
    std::string_view sourceFolder; // native, ending in '/'
    std::string_view sourceName;
    std::string_view targetName;
};

class TargetCheck {
public:
    // The move at a place the check was asked about (with Foresee) earlier.
    using PlaceOf = std::function<MoveAt(std::size_t at)>;
    // A name's hash; names the folder takes as one (same letters but for
    // the case of a to z, when `foldCase`) must hash alike.
    using NameHash = std::uint64_t (*)(std::string_view name, bool foldCase);

    // `base`: the chosen folder under which missing target folders are made
    // (Toss Files); empty when every target folder exists (Rename Files).
    // `hash`: for tests; the default is a 64-bit hash of the bytes.
    explicit TargetCheck(PlaceOf placeOf, std::string base = {}, NameHash hash = nullptr);

    // The move at place `at` of the job of `sourceName` in `sourceFolder`
    // (native, ending in '/'; the inode the listing saw) into `folder`
    // (native, ending in '/') under `name`, foreseen at its turn; when no
    // problem is found it is counted as done, so later moves see its name
    // taken and its old name free. A folder that does not exist yet is one
    // the job will make under the base. Places are asked about in
    // increasing order, each once. `sourceFolderTakesMoves` false: no move
    // of the job goes into the source folder, so the name it frees there is
    // never asked about and not kept.
    TargetWarning Foresee(std::size_t at, std::string_view sourceFolder,
                          std::string_view sourceName, std::uint64_t inode,
                          const std::string& folder, std::string_view name,
                          bool sourceFolderTakesMoves = true);

private:
    struct Folder {
        std::uint32_t id = 0;
        bool exists = false;
        bool foldsCase = false;
        bool probedWithFile = false; // a file of the folder was asked about its case
        bool touched = false;        // a name of it was freed or taken
        std::string problem; // why nothing can be put into it; "" when fine
    };

    // Names freed or taken, by folder and name hash, with the place of the
    // move that freed or took each: open addressing, linear probing.
    class NameTable {
    public:
        void Add(std::uint32_t folder, std::uint64_t hash, std::size_t at);
        // Calls `same(at)` for each entry of the folder and hash until it
        // says true; the place found, or nullopt.
        template <typename Same>
        std::optional<std::size_t> Find(std::uint32_t folder, std::uint64_t hash,
                                        const Same& same) const;

    private:
        struct Slot {
            std::uint64_t hash = 0;
            std::uint32_t folder = 0;
            std::uint32_t at = kEmpty;
        };
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
        static std::size_t Start(std::uint32_t folder, std::uint64_t hash, std::size_t mask);
        void Grow();

        std::vector<Slot> m_slots;
        std::size_t m_used = 0;
    };

    Folder& FolderOf(std::string_view folder);

    PlaceOf m_placeOf;
    NameHash m_hash;
    std::string m_base;
    std::optional<platform::TargetUnderCheck> m_under;
    std::map<std::string, Folder, std::less<>> m_folders;
    NameTable m_taken; // names the job has put into a folder so far
    NameTable m_freed; // names of files that moved away from a folder
};

} // namespace pages
