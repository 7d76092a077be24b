#pragma once
// Change Tags without the window: the options the page's controls hold, the
// change of one file's tags (ChangeTrackTags) and of every file of a folder.
// The page and sorvane-cli both call these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/recorder.h"
#include "pages/common/progress.h"
#include "pages/common/scan_folder.h"
#include "platform/result.h"
#include "platform/safe_file.h"
#include "tags/tag_loss.h"
#include "tags/tag_records.h"
#include "text/codepage.h"
#include "text/string_list.h"

namespace pages {

// The ten field rows of the page, in the page's order.
enum class ChangeField : std::size_t {
    Artist,
    Album,
    Title,
    Year,
    Comment,
    Composer,
    OrigArtist,
    Copyright,
    Url,
    Encoder,
};
inline constexpr std::size_t kChangeFieldCount = 10;

// One row: Change sets the field to `text` (an empty text gives a present
// but empty field); Clear removes it. Clear runs after Change, so a row with
// both ends up cleared.
struct FieldRule {
    bool change = false;
    bool clear = false;
    std::string text;
};

enum class GenreAction {
    Leave, // "Not specified (Leave)"
    Clear, // "Not specified (Clear)"
    Set,   // a genre of the table
};

struct GenreChoice {
    GenreAction action = GenreAction::Leave;
    std::int32_t number = tags::kNoGenre; // 0 to 147 with Set
};

enum class ChangeMode {
    Write,
    DryRun, // decide and check what would be written; touch nothing
};

// The version a brand-new ID3v2 tag gets when no version is asked for: the
// same as a tag built from an ID3v1 tag.
inline constexpr int kNewTagVersion = 4;

struct ChangeTagsOptions {
    bool addId3v1 = false;         // "Add ID3v1.1 tag if absent"
    bool addId3v2 = false;         // "Add ID3v2 tag if absent"
    std::optional<int> setVersion; // "Set ID3v2 version to": 3 or 4
    std::array<FieldRule, kChangeFieldCount> fields{};
    GenreChoice genre;
    text::TagCodePage tagCodePage = text::CodePage::Windows1252;
    ChangeMode mode = ChangeMode::Write;
    // Files named instead of a folder (ChangeFolderTags then lists these,
    // in this order, and not the folder).
    text::StringList<std::string> files;
    // Files worked on at once by ChangeFolderTags (each flush waits on the
    // disk, so several overlap); 0 picks DiskWorkThreads(), 1 one by one.
    unsigned threads = 0;
    // Writes each file's old tags ahead to the journal (not in a dry run);
    // a file whose step cannot be recorded is not written and fails.
    journal::Recorder* recorder = nullptr;

    FieldRule& Field(ChangeField f) { return fields[static_cast<std::size_t>(f)]; }
    const FieldRule& Field(ChangeField f) const { return fields[static_cast<std::size_t>(f)]; }
};

// The year edit takes digits only, and so does every caller: an empty text
// or one made of the digits 0 to 9.
bool IsYearText(std::string_view text);

// The genre named (case of a to z ignored) or numbered (0 to 147) by `text`;
// nullopt for anything else.
std::optional<std::int32_t> GenreFromText(std::string_view text);

enum class ChangeResult {
    Written,   // the tags were written where they stand
    Rewritten, // the file was rebuilt through a temporary copy
    Untouched, // nothing was written: the file has no tag and none is to be added
    Failed,    // nothing was changed; the reason says why
};

// "written", "rewritten", "untouched", "failed".
std::string_view ChangeResultName(ChangeResult result);

// What ChangeTrackTags did to one file (in a dry run: what it would do).
struct TrackChange {
    std::string path;
    ChangeResult result = ChangeResult::Untouched;
    std::string reason; // why it failed, or why it was left untouched
    int probeFlags = 0; // what ProbeTrack found (tags::kProbe*)
    // The tags handed to the file update, as changed; nullopt: no tag of
    // that kind (the file had none and none was added).
    std::optional<tags::Id3v1Tag> id3v1;
    std::optional<tags::Id3v2Tag> id3v2;
    // What the write dropped or could not store, each with its reason: the
    // frames a version change could not carry, then the ID3v1 texts stored
    // with '?' or cut. Empty for a file that failed (nothing was stored).
    std::vector<tags::TagLoss> losses;
};

// Which tags the file is to carry after ApplyTagChanges: the kinds it had,
// and the kinds an "Add" option asks for.
struct AppliedChanges {
    bool writeId3v1 = false;
    bool writeId3v2 = false;
    // Frames a version change could not carry and left out, and ID3v1
    // texts the conversion from ID3v2 had to cut.
    std::vector<tags::TagLoss> losses;
};

// Applies the options to the records of one file as read (`probeFlags` are
// ProbeTrack's): the missing tag added from the other, the version set, the
// Change rules, the genre choice, then the Clear rules. Both records are
// changed even when only one will be written.
AppliedChanges ApplyTagChanges(const ChangeTagsOptions& options, int probeFlags,
                               tags::Id3v1Tag& id3v1, tags::Id3v2Tag& id3v2);

// Probes the file, applies the options and hands the tags to
// UpdateTrackTags. A file that has neither tag, with both "Add" options
// off, is not opened for writing.
TrackChange ChangeTrackTags(const std::string& path, const ChangeTagsOptions& options);
// The same, with the file's identity as taken just before (a failed stat
// included), so that the update can tell whether the file changed after
// this step read it; the file is read once.
TrackChange ChangeTrackTags(const std::string& path, const ChangeTagsOptions& options,
                            const platform::Result<platform::FileIdentity>& before);

// What one file of a folder ended as, kept for the summary and the list of
// reasons.
struct ChangedFile {
    std::string path;
    ChangeResult result = ChangeResult::Untouched;
    std::string reason;
    std::vector<tags::TagLoss> losses; // as TrackChange::losses
};

struct ChangeTagsReport {
    // In scan order, one per file tried; without the files a caller took
    // from ChangeTagsHooks::onFile when it asked to keep none
    // (keepFiles false), which are only counted.
    text::StringList<ChangedFile> files;
    ScanSummary scan;
    bool stopped = false; // keepGoing said stop; later files were not tried
    ChangeMode mode = ChangeMode::Write;
    std::size_t counted[4] = {};  // the files not kept, by ChangeResult
    std::size_t countedLossy = 0; // of those, the files with losses

    // Files tried, kept or counted.
    std::size_t Tried() const;
    std::size_t Count(ChangeResult result) const;
    // Files whose write dropped or could not store something.
    std::size_t FilesWithLosses() const;
};

// How a caller follows a folder's processing; each may be empty.
struct ChangeTagsHooks {
    RecurseFlag recurse; // empty: the chosen folder only
    // The status line: each folder's prefix while it is listed, "" after
    // it, then each file's path while it is processed, "" at the end.
    StatusSink status;
    KeepGoing keepGoing; // asked between two files, while listing and processing
    // Each file's change as soon as it is done, records and all.
    std::function<void(const TrackChange&)> onFile;
    // False: the report keeps no ChangedFile, only the counts (a caller
    // that prints each file from onFile holds nothing of every file).
    bool keepFiles = true;
    // The number of files found so far, as each is listed (for a progress
    // line).
    std::function<void(std::size_t found)> onListed;
};

// Lists every MP3 file of `folder` first, then changes the files, several
// at once on worker threads (options.threads); onFile, status and keepGoing
// are called on the calling thread, and onFile and the report follow list
// order. Two paths to one file are never changed at once: the later waits
// for the earlier. When keepGoing says stop, the files already started are
// finished and reported, and no other is started. A file that fails does
// not stop the others. An empty folder text processes nothing.
ChangeTagsReport ChangeFolderTags(std::string_view folder, const ChangeTagsOptions& options,
                                  const ChangeTagsHooks& hooks = {});

// The status line after processing: "Processed 120 files: 117 written,
// 1 untouched, 2 failed" (counts that are 0 left out), "No MP3 files
// found", with "; 1 folder could not be listed" and "; stopped" when they
// apply. A dry run says "Checked" ("Checked 3 files: 2 would be written,
// 1 would be rewritten").
std::string ChangeSummaryText(const ChangeTagsReport& report);

} // namespace pages
