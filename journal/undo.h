#pragma once
// Undoing a job of the journal: renames and moves back in reverse order,
// never replacing a file; tags back to their old bytes; directories the job
// made removed when empty again, folders it removed made again. A file
// that is no longer as the job left it is left alone and reported. The
// undo is a job of the journal in its turn, so it can be undone too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "platform/result.h"

namespace journal {

enum class UndoResult { Restored, Skipped, Failed };

// "restored", "skipped", "failed".
std::string_view UndoResultName(UndoResult result);

struct UndoFile {
    std::string path; // where the file is to be back (its old path)
    std::string from; // where the job left it (the same for a tag change)
    UndoResult result = UndoResult::Restored;
    std::string reason; // why it was skipped or failed
};

enum class UndoMode {
    Undo,
    DryRun, // check every file and say what would be done; touch nothing
};

struct UndoReport;

struct UndoOptions {
    UndoMode mode = UndoMode::Undo;
    Limits limits;
    // Asked between two files; false stops the undo there.
    std::function<bool()> keepGoing;
    // Each file's result as soon as it is known.
    std::function<void(const UndoFile&)> onFile;
    // Once the undo has begun (its own job, when it has one, is in the
    // journal) and before the first file: the report without files, so
    // that a listing can start.
    std::function<void(const UndoReport&)> onStart;
};

struct UndoReport {
    std::uint64_t job = 0;     // the job undone
    std::uint64_t undoJob = 0; // the undo's own job (0 in a dry run)
    JobInfo info;              // the job undone
    std::vector<UndoFile> files;
    bool stopped = false;
    bool dryRun = false;
    std::size_t restored = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
};

// The job `wanted` names, or with none the newest job that is neither an
// undo nor undone already; fails with a message when there is none, when it
// is still running, or when it was undone already.
platform::Result<JobSummary> PickJobToUndo(const std::string& journalFolder,
                                           std::optional<std::uint64_t> wanted);

// Undoes job `id`. Fails before touching anything when the job cannot be
// read or the undo's own journal cannot be written.
platform::Result<UndoReport> UndoJob(const std::string& journalFolder, std::uint64_t id,
                                     const UndoOptions& options = {});

// "Restored 118 of 120 files; 1 skipped; 1 failed" ("Would restore ..." in a
// dry run; "; stopped" when stopped; "Nothing to undo" for no file).
std::string UndoSummaryText(const UndoReport& report);

} // namespace journal
