#pragma once
// Toss Files planning: every file's target directory from the directory
// template, the files gathered by target directory in the order the scan
// found them, and the regrouping of files that would be alone in theirs.
//
// A directory text is relative to the chosen folder and uses '\' as its
// separator ("\Artist\Album\"); the empty text, and a text of backslashes
// only, stand for the chosen folder itself. Only the move turns a directory
// text into a native path.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>

#include "pages/common/name_template.h"
#include "pages/common/progress.h"
#include "pages/common/scan_folder.h"
#include "pages/common/target_check.h"
#include "platform/listing.h"
#include "tags/tag_records.h"
#include "text/codepage.h"
#include "text/shared_text.h"
#include "text/string_list.h"

namespace pages {

inline constexpr std::string_view kDefaultDirStyle = "\\%1\\%2";

// The fields of "Toss lonely files by", in the order of that combo box;
// TossOptions::lonelyOrder holds the combo index.
enum class LonelyField : int { Artist = 0, Album = 1, Title = 2, Genre = 3, Year = 4 };

struct TossFile {
    // The file's path as found is its folder prefix (ending in '/', or
    // empty) and its name bytes. The files listed in one folder share one
    // copy of the prefix: a plan of a hundred thousand files would
    // otherwise hold the prefix that many times.
    text::SharedText folder;
    std::string name;
    std::string groupKey; // the lonely-file key, a directory text ending in '\'
    // What the listing saw, checked again just before the move.
    std::uint64_t inode = 0;
    bool isSymlink = false;
    // Moved already, while the plan was still being read (see
    // EarlyTossMover): the walk reports it in its turn and moves it no more.
    bool movedEarly = false;

    TossFile() = default;
    TossFile(std::string_view path, std::string key, std::uint64_t inode = 0, bool isSymlink = false)
        : groupKey(std::move(key)), inode(inode), isSymlink(isSymlink)
    {
        SetPath(path);
    }

    std::string path() const { return folder + name; }
    // Splits `path` after its last '/' into folder and name.
    void SetPath(std::string_view path);
};

struct TossDir {
    std::string dir;                  // the target directory text
    text::StringList<TossFile> files; // in the order they were added
};

struct TossOptions {
    std::string dirStyle{kDefaultDirStyle};
    // Index of the field whose value is every file's group key (LonelyField);
    // any other value, -1 included, gives the empty key ("\" once cleaned).
    // The key is taken whether or not tossLonely is on.
    int lonelyOrder = -1;
    bool tossLonely = false;  // regroup lonely files after the scan
    bool useTranslit = false; // transliterate directory texts and keys
    // Files named instead of the chosen folder's scan (each under the chosen
    // folder); when any, the folder is not scanned.
    text::StringList<std::string> files;
    text::TagCodePage tagCodePage = text::CodePage::Windows1252;
    // The longest component the target file system takes; 0 asks the file
    // system of the chosen folder (PlanToss does; elsewhere 0 means 255).
    std::size_t maxNameBytes = 0;
    // Stands in for a missing year ("202x"); tests pass a fixed time.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// Where one file goes.
struct TossTarget {
    std::string dir;      // "" for a file without tags
    std::string groupKey; // "\" when the chosen field gave nothing
};

// The target of a file whose probe gave `probeFlags` and the two tags. A
// file with neither tag goes to the chosen folder (dir "") with key "\".
// Otherwise the template is expanded with '/' and '\' in each tag value
// made spaces (a value never adds or climbs a level; a '/' typed in the
// template counts as '\'), cleaned as a directory text, transliterated when
// asked, every component cut to maxNameBytes at a character boundary and
// every component of dots only made "_". The key goes through the same
// steps, so that it compares with directory texts.
TossTarget TargetForTrack(const TossOptions& options, int probeFlags, const tags::Id3v1Tag& id3v1,
                          const tags::Id3v2Tag& id3v2);

// Hashes a text and looks it up by std::string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// TargetForTrack for the files of one scan: the template is prepared once,
// and a cleaned directory text or key is remembered, since the same artist
// and album come back file after file. Gives what TargetForTrack gives.
class TossTargetBuilder {
public:
    explicit TossTargetBuilder(TossOptions options);
    const TossOptions& options() const { return m_options; }
    TossTarget Target(int probeFlags, const tags::Id3v1Tag& id3v1, const tags::Id3v2Tag& id3v2);

private:
    const std::string& Finish(std::string_view expanded);

    TossOptions m_options;
    std::string m_template; // the directory template with '/' made '\'
    TemplateOptions m_templateOptions;
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> m_finished;
};

// The page's directory list with the lookups that planning needs. Entries
// keep the order in which they were created, files the order in which they
// were added. Lookups go through indexes but answer as a walk from the
// first entry would.
class TossPlan {
public:
    const text::StringList<TossDir>& dirs() const { return m_dirs; }
    bool empty() const { return m_dirs.empty(); }
    std::size_t fileCount() const;

    // The first entry, in list order, whose dir equals `text` (length 0) or
    // begins with its first `length` bytes; nullptr when there is none.
    // Bytes are compared as they are: letter case matters. The pointer is
    // good until the plan next changes.
    const TossDir* FindTossDir(std::string_view text, std::size_t length) const;

    // Files `file` under the first entry whose dir equals `dir`, creating
    // that entry at the end when there is none; returns that entry's index.
    std::size_t AddFile(std::string_view dir, TossFile file);

    // Appends an entry even when one with the same text exists already (the
    // lonely-file rule does that); returns its index.
    std::size_t AppendDir(std::string dir);
    void AppendFile(std::size_t dirIndex, TossFile file);

    // Takes out every entry that holds exactly one file and returns those
    // files in list order; the other entries keep their order.
    text::StringList<TossFile> TakeLonelyFiles();

    // True when some entry's dir begins with `prefix` (every dir does when
    // the prefix is empty and the plan is not).
    bool AnyDirBeginsWith(std::string_view prefix) const;
    // Index of the first entry whose dir equals `dir`.
    std::optional<std::size_t> FirstDirEqualTo(std::string_view dir) const;

    // Marks file `file` of entry `dir` as moved while the plan was read.
    void MarkMovedEarly(std::size_t dir, std::size_t file);
    // How many files are so marked.
    std::size_t movedEarlyCount() const { return m_movedEarly; }

private:
    void IndexDir(std::size_t index);
    void Reindex();

    text::StringList<TossDir> m_dirs;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> m_firstByText;
    // Every dir text with its number of entries, in byte order, so that the
    // texts that begin with a prefix stand together from lower_bound on.
    std::map<std::string, std::size_t, std::less<>> m_texts;
    std::size_t m_movedEarly = 0;
};

// The lonely files while they are regrouped, with their keys counted.
class LonelyFiles {
public:
    explicit LonelyFiles(text::StringList<TossFile> files);
    const text::StringList<TossFile>& files() const { return m_files; }
    text::StringList<TossFile> Take() { return std::move(m_files); }

    // The number of lonely files whose key equals `key` byte for byte, the
    // asking file included.
    std::size_t CountLonely(std::string_view key) const;

private:
    text::StringList<TossFile> m_files;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> m_counts;
};

// Every file alone in its entry is taken out and filed again by its key,
// in the order the lonely files were found:
// - a key that two or more lonely files share: the first entry equal to
//   the key, or a new one at the end;
// - a key of its own, when some entry (as the list stands then) begins
//   with the key: a new entry with the key at the end, even when one equal
//   to it exists (both stand for the same directory);
// - otherwise the first entry with the empty text, or a new one.
// Entries of two or more files keep their place and their files.
void GroupLonelyFiles(TossPlan& plan);

// The file's name in a path: the part after the last '/'.
std::string_view FileNameOf(std::string_view path);

// Probes the file prefix + entry.name and files it under its target, as
// the page's per-file step; returns the probe's flags (0: the file could
// not be opened or holds nothing the probe knows). A file that could not
// be opened is not planned at all (it is never moved): its reason goes to
// `readError` when that is given.
int BuildTargetDir(TossPlan& plan, TossTargetBuilder& targets, const std::string& prefix,
                   const platform::FolderEntry& entry, std::string* readError = nullptr);

struct TossScanHooks {
    RecurseFlag recurse; // empty: the chosen folder only
    StatusSink status;   // empty: no status line
    KeepGoing keepGoing; // empty: never stops
    // The number of files found so far, as each is listed (for a progress
    // line).
    std::function<void(std::size_t found)> onListed;
    // Each file as it is filed, in scan order, on the planning thread:
    // the plan as it stands, the file's entry and its index there. Before
    // the lonely files are regrouped, so these places are final only
    // without that regrouping.
    std::function<void(const TossPlan& plan, std::size_t dir, std::size_t file)> onPlanned;
};

// A file that could not be opened: it is left out of the plan, stays where
// it is and counts as failed. One that opens but holds nothing the probe
// knows is no failure: it goes to the chosen folder like any file without
// tags.
struct TossReadError {
    std::string path;
    std::string reason;
};

struct TossPreview {
    TossPlan plan;
    std::size_t filesListed = 0;
    text::StringList<TossReadError> readErrors;
    ScanSummary scan;
    // Summary clauses about the template (unknown placeholders).
    text::StringList<std::string> templateWarnings;
    // The files whose move would fail, by their place in plan order, once
    // ForeseeTossFailures has run.
    ForeseenFailures foreseen;
};

// The plan "Preview" draws: the scan with BuildTargetDir as its step, then
// GroupLonelyFiles when options.tossLonely is on.
TossPreview PlanToss(std::string_view folder, const TossOptions& options,
                     const TossScanHooks& hooks = {});

// The status line after planning: "Listed 12 files in 4 directories"
// ("No MP3 files found"), with "; 2 could not be read", "; 3 names taken",
// "; 1 would fail", "; 1 folder could not be listed", the template's
// warnings and "; stopped" when they apply. Entries that stand for
// the same directory count once.
std::string PreviewSummaryText(const TossPreview& preview);

} // namespace pages
