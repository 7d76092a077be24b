#pragma once
// Rename Files without the window: the rows that "Preview" shows (one per
// file found, with the name it would get) and the renames that "Rename"
// carries out. The page and sorvane-cli both call these.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "journal/recorder.h"
#include "pages/common/progress.h"
#include "pages/common/scan_folder.h"
#include "pages/common/target_check.h"
#include "platform/listing.h"
#include "text/codepage.h"
#include "text/shared_text.h"
#include "text/string_list.h"

namespace pages {

inline constexpr std::string_view kDefaultNameStyle = "%1 - %3.mp3";

enum class Recurse { No, Yes };
enum class UseTranslit { No, Yes };

struct RenameOptions {
    std::string folder;
    std::string nameStyle{kDefaultNameStyle};
    Recurse recurse = Recurse::No;
    UseTranslit useTranslit = UseTranslit::No;
    // Files named instead of a folder: when any, these are the rows (in
    // this order) and `folder` is not scanned.
    text::StringList<std::string> files;
    text::TagCodePage tagCodePage = text::CodePage::Windows1252;
    // Stands in for the missing year ("202x"); tests pass a fixed time.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// One row of the list: the file as found and the name it would get.
struct RenameRow {
    std::string file;    // the name's real bytes, as the listing gave them
    std::string newName; // bytes; UTF-8 unless it is the untagged file's own name
    // Set when the file could not be opened: why, for the status line and
    // the row. The row keeps the file's name. A file that opens but holds
    // no tag is no failure.
    std::string readError;
    // The folder prefix, ending in '/': one text for every row of a folder.
    text::SharedText path;
    // What the listing saw, checked again just before the rename.
    std::uint64_t inode = 0;
    int probeFlags = 0; // what ProbeTrack found (tags::kProbe*)
    bool isSymlink = false;
};

struct RenamePreview {
    text::StringList<RenameRow> rows; // in scan order
    ScanSummary scan;
    std::size_t unreadable = 0; // rows with a readError
    // Summary clauses about the template: unknown placeholders, new names
    // without ".mp3".
    text::StringList<std::string> templateWarnings;
    // The rows whose rename would fail, once ForeseeRenameFailures has run.
    ForeseenFailures foreseen;
};

// How a caller learns of the scan's progress; each may be empty.
struct ScanProgress {
    StatusSink status;
    KeepGoing keepGoing;
    // Each row as soon as it is built (the window shows it at once).
    std::function<void(const RenameRow&)> onRow;
};

// The per-file step: probes prefix + entry.name and builds the new name.
// Untagged: the file's own name (transliterated when asked, not cleaned).
// Tagged: the expanded template, cleaned as one file name, transliterated
// when asked, then shortened at a character boundary, keeping its
// extension, when longer than the file system allows (nameMax bytes).
RenameRow BuildNewName(const text::SharedText& prefix, const platform::FolderEntry& entry,
                       const RenameOptions& options, std::size_t nameMax);

// Scans options.folder and builds a row for every file found.
RenamePreview BuildRenameRows(const RenameOptions& options, const ScanProgress& progress = {});

// Marks the rows whose rename would fail, foreseen in the order
// RenameFiles takes them, without changing anything: a new name another
// row takes first or a file holds (one not moving away before the row's
// turn), compared as the folder's file system compares names; an empty or
// unusable new name; a folder whose entries cannot be changed.
void ForeseeRenameFailures(RenamePreview& preview, const KeepGoing& keepGoing = {});

// Unreadable: the file's probe failed, so its name was never built and the
// file is left alone; it counts among the failures.
enum class RenameResult { Renamed, Unchanged, Failed, Unreadable };

// "renamed", "unchanged", "failed", "unreadable".
std::string_view RenameResultName(RenameResult result);

struct RenameOutcome {
    RenameResult result = RenameResult::Unchanged;
    std::string reason; // why it failed; empty otherwise
};

struct RenameRun {
    // One per row tried, in row order; shorter than the rows when stopped.
    // Empty when the outcomes were handed to an OutcomeSink instead.
    text::StringList<RenameOutcome> outcomes;
    std::size_t tried = 0; // rows tried, in row order from the first
    bool stopped = false;
    std::size_t renamed = 0;
    std::size_t unchanged = 0;
    std::size_t failed = 0;     // every row that went wrong, the unreadable ones included
    std::size_t unreadable = 0; // of those, the files that could not be read
};

// Renames every row in its own folder, path + file to path + newName, by
// the rows' bytes; never replaces an existing file (a later row wanting a
// name an earlier one took fails). A new name equal to the old is
// unchanged; one differing only in letter case is renamed. An empty new
// name, or one that is not a plain file name, fails. A row whose file could
// not be read is never renamed: it is Unreadable, with the read error as
// its reason. With a recorder, the renames are written ahead to the journal
// before the first one; a rename the journal cannot record is not done and
// fails. With an OutcomeSink each row's outcome is handed to it as soon as
// the row was tried (with the row's index, in row order) and not kept in
// the run, whose counts still cover it: a caller that prints the rows as
// they go holds no outcome for every file. The renames themselves run on
// worker threads, several folders at once; renames that share a name keep
// their row order, so the outcomes are those of one rename after another.
// keepGoing, the journal's calls and onOutcome stay on the calling thread,
// in row order; after a stop the rows already taken are finished.
using OutcomeSink = std::function<void(std::size_t row, RenameOutcome&& outcome)>;
RenameRun RenameFiles(const text::StringList<RenameRow>& rows, const KeepGoing& keepGoing = {},
                      journal::Recorder* recorder = nullptr, const OutcomeSink& onOutcome = {});

// The status line after a preview: "Listed 120 files; 2 could not be read"
// ("Listed 1 file", "No MP3 files found"), with "; 3 names taken", "; 1
// would fail", "; 1 folder could not be listed" and the template's
// warnings when they apply.
std::string PreviewSummaryText(const RenamePreview& preview);

// The status line after renaming: "Renamed 118 of 120 files; 2 failed",
// counting every row; "; 3 unchanged" and "; stopped" are added when they
// apply.
std::string RenameSummaryText(const RenameRun& run, std::size_t rows);

} // namespace pages
