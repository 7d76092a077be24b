#include "pages/rename/rename_logic.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "pages/common/count_text.h"
#include "pages/common/move_plan.h"
#include "pages/common/name_template.h"
#include "pages/common/ordered_work.h"
#include "pages/common/read_error.h"
#include "pages/common/template_check.h"
#include "platform/directory.h"
#include "platform/keyed_work.h"
#include "platform/move.h"
#include "tags/probe.h"
#include "text/name_clean.h"
#include "text/path_guard.h"
#include "text/translit.h"

namespace pages {

RenameRow BuildNewName(const text::SharedText& prefix, const platform::FolderEntry& entry,
                       const RenameOptions& options, std::size_t nameMax)
{
    RenameRow row;
    row.file = entry.name;
    row.path = prefix;
    row.inode = entry.inode;
    row.isSymlink = entry.isSymlink;

    const std::string fullPath = prefix + entry.name;
    tags::MpegHeader header;
    tags::Id3v1Tag id3v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag id3v2 = tags::NewId3v2Tag();
    // A name needs the fields only: no picture is read.
    row.probeFlags = tags::ProbeTrack(fullPath, header, id3v1, id3v2, options.tagCodePage,
                                      tags::FrameBodies::TextOnly);
    if (row.probeFlags == 0)
        row.readError = ReadErrorFor(fullPath);

    const bool transliterate = options.useTranslit == UseTranslit::Yes;
    if ((row.probeFlags & (tags::kProbeId3v1 | tags::kProbeId3v2)) == 0) {
        // No tag: the file keeps its own name, bytes and all. Transliterated,
        // it can outgrow the limit (Щ, two bytes, gives Tsh).
        row.newName = transliterate ? text::ShortenName(text::TransliterateName(entry.name),
                                                        nameMax, text::KeepExtension::Yes)
                                    : entry.name;
        return row;
    }

    TemplateOptions templateOptions;
    templateOptions.now = options.now;
    std::string name = ExpandTemplate(options.nameStyle, id3v1, id3v2, templateOptions).text;
    // File mode turns '/' and '\' into spaces: a renamed file never leaves
    // its folder.
    name = text::CleanPathName(name, text::CleanMode::File);
    if (transliterate)
        name = text::TransliterateName(name);
    // Transliteration can lengthen a name (Щ gives SHCH), so the cut comes
    // after it; a cut can leave a space at the end, so the name is made
    // visible once more.
    name = text::MakeNameVisible(name);
    row.newName =
        text::MakeNameVisible(text::ShortenName(name, nameMax, text::KeepExtension::Yes));
    return row;
}

RenamePreview BuildRenameRows(const RenameOptions& options, const ScanProgress& progress)
{
    RenamePreview preview;
    // The name limit belongs to the file system of each folder; folders
    // come in runs, so one look per folder.
    std::string limitFolder;
    std::size_t nameMax = 255;
    // The rows of a folder share one copy of its prefix.
    text::SharedText folder;

    // Several files are read at once (a folder not yet in the page cache
    // waits on the disk for each); the rows still come in scan order.
    OrderedStream<RenameRow> rows(ScanReadOptions(), [&](RenameRow&& built) {
        RenameRow& row = text::ListAppend(preview.rows, std::move(built));
        if (!row.readError.empty())
            ++preview.unreadable;
        if (progress.onRow)
            progress.onRow(row);
    });
    ScanCallbacks callbacks;
    callbacks.perFile = [&](const std::string& prefix, const platform::FolderEntry& entry) {
        if (prefix != limitFolder) {
            limitFolder = prefix;
            nameMax = platform::NameMax(prefix);
            folder = prefix;
        }
        rows.Submit([&options, folder, entry, nameMax] {
            return BuildNewName(folder, entry, options, nameMax);
        });
    };
    const bool recurse = options.recurse == Recurse::Yes;
    callbacks.recurse = [recurse] { return recurse; };
    callbacks.status = progress.status;
    callbacks.keepGoing = progress.keepGoing;
    preview.scan = ScanFolderOrFiles(options.folder, options.files, callbacks);
    rows.Finish();

    preview.templateWarnings = TemplateWarnings(options.nameStyle);
    // Only names built from tags: a file without tags keeps its own name.
    std::size_t withoutEnding = 0;
    for (const RenameRow& row : preview.rows)
        if ((row.probeFlags & (tags::kProbeId3v1 | tags::kProbeId3v2)) != 0 &&
            !HasMp3Ending(row.newName))
            ++withoutEnding;
    if (withoutEnding > 0)
        preview.templateWarnings.push_back(NoMp3EndingText(withoutEnding));
    return preview;
}

void ForeseeRenameFailures(RenamePreview& preview, const KeepGoing& keepGoing)
{
    preview.foreseen = {};
    const auto& rows = preview.rows;
    TargetCheck check([&rows](std::size_t at) {
        const RenameRow& row = rows[at];
        return MoveAt{row.path, row.file, row.newName};
    });
    for (std::size_t i = 0; i < preview.rows.size(); ++i) {
        if (!ShouldContinue(keepGoing)) {
            preview.foreseen.stopped = true;
            break;
        }
        const RenameRow& row = preview.rows[i];
        if (!row.readError.empty() || row.newName == row.file)
            continue;
        TargetWarning warning;
        if (row.newName.empty()) {
            warning.problem = TargetProblem::WouldFail;
            warning.reason = "the new name is empty";
        } else if (!text::IsPlainFileName(row.newName)) {
            warning.problem = TargetProblem::WouldFail;
            warning.reason = "\"" + text::ToValidUtf8(row.newName) + "\" is not a usable file name";
        } else {
            warning = check.Foresee(i, row.path, row.file, row.inode, row.path, row.newName);
        }
        warning.at = i;
        preview.foreseen.Add(std::move(warning));
    }
}

std::string_view RenameResultName(RenameResult result)
{
    switch (result) {
    case RenameResult::Renamed:
        return "renamed";
    case RenameResult::Unchanged:
        return "unchanged";
    case RenameResult::Failed:
        return "failed";
    case RenameResult::Unreadable:
        return "unreadable";
    }
    return "failed";
}

namespace {

// Rows whose rename is tried: read, a new name that differs and is a plain
// file name.
bool WouldRename(const RenameRow& row)
{
    return row.readError.empty() && row.newName != row.file && !row.newName.empty() &&
           text::IsPlainFileName(row.newName);
}

// The renames go to the worker threads in runs of at most this many rows
// of one folder, in row order, each run carried out in order on one
// thread: one hand-over (and at most one thread woken) per run. A rename
// holds its folder's lock in the kernel, so the runs of one folder also
// follow one another (they share the folder's key): threads renaming in
// one folder would only contend for it, which costs processor time and
// gains nothing; different folders go at once.
constexpr std::size_t kRowsPerRun = 32;
// Runs handed out and not yet reported, per worker thread.
constexpr std::size_t kRunsPerThread = 2;

// A row and what became of it.
struct Carried {
    std::size_t row = 0;
    RenameOutcome outcome;
    bool begun = false; // written ahead: its journal step gets a mark
    journal::MovePlan move; // the two paths, once begun
    platform::FileIdentity seen; // the file as the rename found it
    std::optional<platform::PreparedMove> prepared; // to be carried out
};

using RowRun = std::vector<Carried>;

RenameResult ResultOf(const platform::Result<platform::MoveOutcome>& moved)
{
    if (!moved)
        return RenameResult::Failed;
    return *moved == platform::MoveOutcome::AlreadyThere ? RenameResult::Unchanged
                                                         : RenameResult::Renamed;
}

} // namespace

RenameRun RenameFiles(const text::StringList<RenameRow>& rows, const KeepGoing& keepGoing,
                      journal::Recorder* recorder, const OutcomeSink& onOutcome)
{
    RenameRun run;
    if (!onOutcome)
        run.outcomes.reserve(rows.size());
    platform::Status journalStatus;
    // The renames are written ahead in runs of kMovePlanRun: the first just
    // before its first rename, each later one as soon as the run before it
    // has begun, so that the journal flushes it while those renames go on
    // (a rename waits only for its own record's flush). At most two runs'
    // paths are held, never those of every file.
    struct Planned {
        std::size_t row = 0;
        journal::MovePlan move; // the two paths, made once for the journal and the rename
    };
    std::deque<Planned> planned;  // in row order
    std::size_t plannedUpTo = 0; // rows before this are in the journal's plan
    auto planFrom = [&](std::size_t first) {
        std::vector<journal::MovePlan> plan;
        std::vector<std::size_t> planRows;
        std::size_t i = first;
        for (; i < rows.size() && plan.size() < kMovePlanRun; ++i) {
            if (WouldRename(rows[i])) {
                plan.push_back(
                    {rows[i].path + rows[i].file, rows[i].path + rows[i].newName, rows[i].inode});
                planRows.push_back(i);
            }
        }
        plannedUpTo = i;
        if (plan.empty())
            return;
        journalStatus = recorder->PlanMoves(plan);
        for (std::size_t n = 0; n < plan.size(); ++n)
            planned.push_back({planRows[n], std::move(plan[n])});
    };
    // This thread walks the rows: it asks keepGoing, writes each rename
    // ahead and enters each folder (opened once; every rename is relative
    // to it) in row order, and takes the outcomes back in that order,
    // marking each in the journal and counting and handing it on. The
    // checks just before each rename and the rename run on worker threads,
    // renames in different folders at once. Renames that share a name (a
    // chain a -> b, b -> c; two rows bound for one name) keep their order,
    // so every outcome is the one the renames would have one after another.
    platform::MoveSession session("");
    auto deliver = [&](RowRun&& done) {
        for (Carried& c : done) {
            if (recorder && c.begun)
                recorder->AfterMove(c.move.from, c.move.to,
                                    c.outcome.result == RenameResult::Renamed
                                        ? journal::StepDone::Yes
                                        : journal::StepDone::No,
                                    &c.seen);
            switch (c.outcome.result) {
            case RenameResult::Renamed:
                ++run.renamed;
                break;
            case RenameResult::Unchanged:
                ++run.unchanged;
                break;
            case RenameResult::Failed:
                ++run.failed;
                break;
            case RenameResult::Unreadable:
                ++run.failed;
                ++run.unreadable;
                break;
            }
            ++run.tried;
            if (onOutcome)
                onOutcome(c.row, std::move(c.outcome));
            else
                run.outcomes.push_back(std::move(c.outcome));
        }
    };
    const unsigned threads = DiskWorkThreads();
    auto carry = [](Carried& c) {
        if (!c.prepared)
            return;
        auto moved = c.prepared->Carry(&c.seen);
        c.prepared.reset();
        c.outcome.result = ResultOf(moved);
        if (!moved)
            c.outcome.reason = std::move(moved.error().message);
    };
    platform::KeyedRuns<Carried> runs(threads, std::size_t{threads} * kRunsPerThread, carry,
                                      deliver);
    const std::string* runFolder = nullptr; // the run's rows' folder, as they name it
    auto handOut = [&] {
        if (runs.empty())
            return;
        // The folder's text, a key beside the names: it only orders runs,
        // so two texts for one folder cost nothing but overlap.
        runs.HandOut(std::hash<std::string>{}(*runFolder) ^ 0x5bd1e9955bd1e995ull);
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const RenameRow& row = rows[index];
        if (!ShouldContinue(keepGoing)) {
            run.stopped = true;
            break;
        }
        if (recorder && journalStatus.ok()) {
            if (index >= plannedUpTo)
                planFrom(index);
            else if (plannedUpTo < rows.size() && planned.size() < kMovePlanRun)
                planFrom(plannedUpTo);
        }
        if (!runs.empty() && row.path != *runFolder)
            handOut();
        runFolder = &row.path.str();
        Carried& c = runs.Add();
        c.row = index;
        RenameOutcome& outcome = c.outcome;
        auto renameRow = [&](journal::MovePlan&& move) {
            if (platform::Status st = !journalStatus.ok() ? journalStatus
                                      : recorder ? recorder->BeforeMove(move.from, move.to)
                                                 : platform::Status::Ok();
                !st) {
                outcome.result = RenameResult::Failed;
                outcome.reason = st.message;
                return;
            }
            c.begun = recorder != nullptr;
            auto prepared = session.Prepare(move.from, move.to, {row.inode, row.isSymlink});
            if (recorder)
                c.move = std::move(move);
            if (!prepared) {
                outcome.result = RenameResult::Failed;
                outcome.reason = std::move(prepared.error().message);
                return;
            }
            runs.Key(prepared->SourceName());
            runs.Key(prepared->TargetName());
            c.prepared.emplace(std::move(*prepared));
        };
        if (!planned.empty() && planned.front().row == index) {
            // Checked when it was planned: a rename to try.
            renameRow(std::move(planned.front().move));
            planned.pop_front();
        } else if (!row.readError.empty()) {
            // Its name came from no tag: renaming it would say "done" for a
            // file nobody read.
            outcome.result = RenameResult::Unreadable;
            outcome.reason = row.readError;
        } else if (row.newName == row.file) {
            outcome.result = RenameResult::Unchanged;
        } else if (row.newName.empty()) {
            outcome.result = RenameResult::Failed;
            outcome.reason = "the new name is empty";
        } else if (!text::IsPlainFileName(row.newName)) {
            // "." and ".." would name the folder itself or its parent.
            outcome.result = RenameResult::Failed;
            outcome.reason = "\"" + text::ToValidUtf8(row.newName) + "\" is not a usable file name";
        } else {
            renameRow({row.path + row.file, row.path + row.newName, row.inode});
        }
        if (runs.size() >= kRowsPerRun)
            handOut();
    }
    handOut();
    // A stop takes no further row; the renames of the rows taken already
    // (at most the window's runs) are finished and counted.
    runs.Finish();
    return run;
}

std::string PreviewSummaryText(const RenamePreview& preview)
{
    std::string s;
    if (preview.rows.empty())
        s = "No MP3 files found";
    else
        s = "Listed " + CountText(preview.rows.size(), "file", "files");
    if (preview.unreadable > 0)
        s += "; " + std::to_string(preview.unreadable) + " could not be read";
    s += ForeseenText(preview.foreseen);
    s += FolderErrorsText(preview.scan);
    for (const std::string& warning : preview.templateWarnings)
        s += "; " + warning;
    if (preview.scan.stopped || preview.foreseen.stopped)
        s += "; stopped";
    return s;
}

std::string RenameSummaryText(const RenameRun& run, std::size_t rows)
{
    std::string s =
        "Renamed " + std::to_string(run.renamed) + " of " + CountText(rows, "file", "files");
    if (run.unchanged > 0)
        s += "; " + std::to_string(run.unchanged) + " unchanged";
    if (run.failed > 0)
        s += "; " + std::to_string(run.failed) + " failed";
    if (run.stopped)
        s += "; stopped";
    return s;
}

} // namespace pages
