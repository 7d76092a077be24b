#pragma once
// Foreseeing, before anything moves, which renames and moves of a job would
// fail. Moves never replace a file and run one after another in the job's
// order, so a move fails when, at its turn, its name is held: by a file that
// is not part of the job, by a file of the job that has not moved away yet
// (or never will), or by a file an earlier move of the job put there. The
// check walks the job in that order and looks at the disk, keeping track of
// the names the job has freed and taken so far; it changes nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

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

class TargetCheck {
public:
    // `base`: the chosen folder under which missing target folders are made
    // (Toss Files); empty when every target folder exists (Rename Files).
    explicit TargetCheck(std::string base = {});

    // The move of `source` (the inode the listing saw) into `folder`
    // (native, ending in '/') under `name`, foreseen at its turn; when no
    // problem is found it is counted as done, so later moves see its name
    // taken and its old name free. A folder that does not exist yet is one
    // the job will make under the base.
    TargetWarning Foresee(const std::string& source, std::uint64_t inode,
                          const std::string& folder, std::string_view name);

private:
    struct Folder {
        bool exists = false;
        bool foldsCase = false;
        bool probedWithFile = false; // a file of the folder was asked about its case
        std::string problem; // why nothing can be put into it; "" when fine
        // Names the job has put here so far (folded when the folder folds
        // case), with the file that took each.
        std::map<std::string, std::string, std::less<>> taken;
        // Names of files that moved away from here.
        std::set<std::string, std::less<>> freed;
    };

    Folder& FolderOf(const std::string& folder);
    std::string Key(const Folder& f, std::string_view name) const;

    std::string m_base;
    std::map<std::string, Folder, std::less<>> m_folders;
};

} // namespace pages
