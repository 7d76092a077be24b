// sorvane-cli toss: the directory tree that "Preview" on the Toss Files page
// draws, and with --apply the moves that "Rename" carries out.

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "cli/journal_job.h"
#include "cli/progress.h"
#include "pages/common/job_options.h"
#include "pages/common/home_folder.h"
#include "pages/toss/toss_move.h"
#include "pages/toss/toss_move_early.h"
#include "pages/toss/toss_plan.h"
#include "pages/toss/toss_tree.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

struct TossCommandOptions {
    std::vector<std::string> paths; // one folder, or MP3 files
    std::string dirStyle{pages::kDefaultDirStyle};
    std::string lonely; // empty: "Toss lonely files by" off
    bool translit = false;
    bool recurse = false;
    std::string codePage;
    bool apply = false;
    bool keepEmptyFolders = false;
    bool json = false;
    bool quiet = false;
};

// The items of the page's lonely-field combo, by their index.
const std::map<std::string, pages::LonelyField> kLonelyFields = {
    {"artist", pages::LonelyField::Artist}, {"album", pages::LonelyField::Album},
    {"title", pages::LonelyField::Title},   {"genre", pages::LonelyField::Genre},
    {"year", pages::LonelyField::Year},
};

// Quiet: no tree, only the files that could not be read, the moves that
// failed or (in a preview) would fail, and the summary. The tree, and in a
// preview what would fail; after --apply, the moves follow one by one
// (PrintHumanMove) and then PrintHumanEnd.
void PrintHumanHead(const pages::TossPreview& preview, bool applied, const std::string& folder,
                    bool quiet)
{
    if (!quiet) {
        // Two spaces a level; folder nodes end in '/', which no name built
        // from tags can hold, so they stand apart from files (the root, the
        // chosen folder, as it was given).
        pages::WalkTossTree(preview.plan, folder,
                            [](std::string_view text, pages::TossTreeNode::Kind kind, int depth) {
                                const bool folderNode = kind == pages::TossTreeNode::Kind::Folder;
                                std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ')
                                          << Printable(text)
                                          << (folderNode && depth > 0 ? "/" : "") << '\n';
                            });
    }
    if (applied)
        return;
    for (const auto& e : preview.readErrors)
        std::cout << "unreadable: " << Printable(e.path) << ": " << Printable(e.reason) << '\n';
    // The moves that would fail, in plan order.
    std::size_t at = 0, cursor = 0;
    for (const auto& d : preview.plan.dirs()) {
        if (d.files.empty())
            continue;
        const std::string targetDir = pages::TargetDirectoryOf(folder, d.dir);
        for (const auto& f : d.files) {
            if (const auto* w = preview.foreseen.Find(at++, cursor)) {
                std::cout << pages::TargetProblemName(w->problem) << ": " << Printable(f.path())
                          << " -> " << Printable(targetDir + std::string(f.name))
                          << ": "
                          << Printable(w->problem == pages::TargetProblem::NameTaken
                                           ? "by " + w->takenBy
                                           : w->reason)
                          << '\n';
            }
        }
    }
}

void PrintHumanMove(const pages::TossMove& m, bool quiet)
{
    if (quiet && m.result != pages::TossMoveResult::Failed)
        return;
    std::cout << pages::TossMoveResultName(m.result) << ": " << Printable(m.path);
    if (m.result != pages::TossMoveResult::Unchanged && !m.target.empty())
        std::cout << " -> " << Printable(m.target);
    if (!m.reason.empty())
        std::cout << ": " << Printable(m.reason);
    std::cout << '\n';
}

void PrintHumanEnd(const pages::TossPreview& preview, const pages::TossMoveReport* report)
{
    if (report)
        for (const auto& r : report->removedFolders)
            std::cout << "removed empty folder: " << Printable(r) << '\n';
    std::cout << (report ? pages::MoveSummaryText(*report) : pages::PreviewSummaryText(preview))
              << '\n';
}

// A directory text as the JSON shows it: '/' between levels, rooted at the
// chosen folder ("\\A\\B\\" gives "/A/B/"; "" and "\\" give "/").
std::string DirJson(std::string_view dir)
{
    std::string out = "/";
    for (const std::string& piece : pages::DirectoryPieces(dir))
        out += Printable(piece) + '/';
    return out;
}

// "dirs": each target with "dir" (as above), "folder" (its native path) and
// "files" (objects with "path"; in a preview, "warning" for a move that
// would fail: "name taken" with "takenBy", or "would fail" with "reason");
// "readErrors": the files that could not be
// read, with "path" and "reason"; after --apply, "moves" with "path",
// "target", "result" and "reason", and "removedFolders". Written entry by
// entry from the plan, and after --apply each move as soon as it was
// tried (PutJsonMove), then PutJsonEnd: no second copy of every file.
void PutJsonHead(JsonOut& out, const pages::TossPreview& preview, bool applied,
                 const std::string& folder)
{
    out.StartObject();
    out.Key("dirs");
    out.StartArray();
    std::size_t at = 0, cursor = 0;
    for (const auto& d : preview.plan.dirs()) {
        if (d.files.empty())
            continue;
        out.StartObject();
        out.Member("dir", DirJson(d.dir));
        out.Member("folder", pages::TargetDirectoryOf(folder, d.dir));
        out.Key("files");
        out.StartArray();
        for (const auto& f : d.files) {
            out.StartObject();
            out.Member("path", f.path());
            if (const auto* w = applied ? nullptr : preview.foreseen.Find(at, cursor)) {
                out.Member("warning", pages::TargetProblemName(w->problem));
                if (w->problem == pages::TargetProblem::NameTaken)
                    out.Member("takenBy", w->takenBy);
                else
                    out.Member("reason", w->reason);
            }
            ++at;
            out.EndObject();
        }
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    if (!preview.readErrors.empty()) {
        out.Key("readErrors");
        out.StartArray();
        for (const auto& e : preview.readErrors) {
            out.StartObject();
            out.Member("path", e.path);
            out.Member("reason", e.reason);
            out.EndObject();
        }
        out.EndArray();
    }
    if (applied) {
        out.Key("moves");
        out.StartArray();
    }
}

void PutJsonMove(JsonOut& out, const pages::TossMove& m)
{
    out.StartObject();
    out.Member("path", m.path);
    if (!m.target.empty())
        out.Member("target", m.target);
    out.Member("result", pages::TossMoveResultName(m.result));
    if (!m.reason.empty())
        out.Member("reason", m.reason);
    out.EndObject();
}

void PutJsonEnd(JsonOut& out, const pages::TossPreview& preview,
                const pages::TossMoveReport* report)
{
    if (report) {
        for (const auto& m : report->moves)
            PutJsonMove(out, m);
        out.EndArray();
        out.Key("removedFolders");
        out.StartArray();
        for (const auto& r : report->removedFolders)
            out.String(r);
        out.EndArray();
    }
    StreamFolderErrors(out, preview.scan);
    out.Key("summary");
    out.StartObject();
    out.Member("total", preview.filesListed);
    if (report) {
        out.Member("moved", report->Count(pages::TossMoveResult::Moved));
        out.Member("unchanged", report->Count(pages::TossMoveResult::Unchanged));
        out.Member("failed", report->Failures());
        out.Member("unreadable", report->Count(pages::TossMoveResult::Unreadable));
        out.Member("foldersRemoved", report->removedFolders.size());
        if (report->stopped)
            out.Member("stopped", true);
    } else {
        out.Member("unreadable", preview.readErrors.size());
        out.Member("nameTaken", preview.foreseen.namesTaken);
        out.Member("wouldFail", preview.foreseen.wouldFail);
        if (preview.scan.stopped)
            out.Member("stopped", true);
        out.Key("warnings");
        out.StartArray();
        for (const std::string& w : preview.templateWarnings)
            out.String(w);
        out.EndArray();
    }
    out.EndObject();
    out.EndObject();
    out.Finish();
}

void RunToss(const TossCommandOptions& options, int& exitCode)
{
    auto page = ResolveTagCodePage(options.codePage);
    if (!page) {
        exitCode = 2;
        return;
    }
    if (options.dirStyle.empty()) {
        PrintError("the directory template is empty");
        exitCode = 2;
        return;
    }
    auto paths = ResolveJobPaths(options.paths);
    if (!paths) {
        exitCode = 2;
        return;
    }
    const std::string& folder = paths->folder;

    pages::TossOptions tossOptions;
    tossOptions.dirStyle = options.dirStyle;
    if (!options.lonely.empty()) {
        tossOptions.tossLonely = true;
        tossOptions.lonelyOrder = static_cast<int>(kLonelyFields.at(options.lonely));
    }
    tossOptions.useTranslit = options.translit;
    tossOptions.tagCodePage = *page;
    tossOptions.files = paths->files;
    if (options.apply)
        (void)RecoverFirst();

    pages::TossScanHooks hooks;
    const bool recurse = options.recurse;
    hooks.recurse = [recurse] { return recurse; };
    hooks.keepGoing = StopOnInterrupt();
    ProgressLine line(ProgressFor(options.json, options.quiet));
    hooks.onListed = [&line](std::size_t found) { line.Listing(found); };

    const bool applied = options.apply;
    std::unique_ptr<journal::JobWriter> jobJournal;
    bool journalFailed = false;
    auto openJournal = [&]() -> journal::JobWriter* {
        if (!jobJournal && !journalFailed) {
            jobJournal = BeginJournal(journal::JobKind::Toss, folder,
                                      pages::TossJobOptions(tossOptions, recurse));
            journalFailed = !jobJournal;
        }
        return jobJournal.get();
    };
    // With --apply, files whose moves cannot turn out otherwise than in
    // plan order are moved while the plan is still being read; the journal
    // is begun with the first of them. Not when lonely files are regrouped
    // after the reading (their places change) nor for files named one by one.
    std::optional<pages::EarlyTossMover> early;
    if (applied && !tossOptions.tossLonely && tossOptions.files.empty()) {
        early.emplace(folder, openJournal);
        hooks.onPlanned = [&early](const pages::TossPlan& plan, std::size_t d, std::size_t f) {
            early->Offer(plan, d, f);
        };
    }
    pages::TossPreview preview = pages::PlanToss(folder, tossOptions, hooks);
    pages::EarlyMoves movedEarly;
    if (early) {
        movedEarly = early->Finish(preview.plan, WasInterrupted());
        early.reset();
    }
    // What --apply would meet, said before anything moves.
    if (!options.apply)
        pages::ForeseeTossFailures(preview, folder, hooks.keepGoing);
    pages::TossMoveReport report;
    // A stop while the plan is made moves nothing more; the files moved
    // while it was read are reported.
    if (journalFailed) {
        exitCode = 1;
        return;
    }
    if (applied && (!WasInterrupted() || preview.plan.movedEarlyCount() > 0)) {
        if (!openJournal()) {
            exitCode = 1;
            return;
        }
    }
    line.Clear();
    PrintFolderErrors(preview.scan);
    std::optional<JsonOut> json;
    if (options.json) {
        json.emplace();
        PutJsonHead(*json, preview, applied, folder);
    } else {
        PrintHumanHead(preview, applied, folder, options.quiet);
    }
    if (jobJournal) {
        pages::TossMoveOptions moveOptions;
        moveOptions.keepEmptyFolders =
            options.keepEmptyFolders ? pages::KeepEmptyFolders::Yes : pages::KeepEmptyFolders::No;
        moveOptions.recorder = jobJournal.get();
        moveOptions.madeEarly = &movedEarly.made;
        // Each move is printed as soon as it was tried; lines printed to
        // the terminal share it with the progress line.
        const bool clearLine = !json && ::isatty(1) == 1;
        moveOptions.onMove = [&](pages::TossMove&& m) {
            if (json) {
                PutJsonMove(*json, m);
            } else {
                if (clearLine)
                    ProgressLine::ClearActive();
                PrintHumanMove(m, options.quiet);
            }
        };
        report = pages::TossFiles(
            folder, preview,
            CountingKeepGoing(hooks.keepGoing, line, "Moving", preview.plan.fileCount()),
            moveOptions);
        FinishJournal(*jobJournal, report.stopped);
    }
    // Stopped while the plan was made: "Moved 0 of 310 files; stopped".
    if (applied && WasInterrupted() && report.tried == 0) {
        report.planned = preview.plan.fileCount() + preview.readErrors.size();
        report.stopped = true;
    }
    line.Clear();
    if (json)
        PutJsonEnd(*json, preview, applied ? &report : nullptr);
    else
        PrintHumanEnd(preview, applied ? &report : nullptr);
    // A file that could not be read is a failure after a preview too.
    exitCode = FinishJob(
        ExitCodeOf(report.Failures() > 0 || !preview.readErrors.empty(), preview.scan),
        applied ? pages::MoveSummaryText(report) : pages::PreviewSummaryText(preview));
}

} // namespace

void AddTossCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<TossCommandOptions>();
    auto* cmd = app.add_subcommand(
        "toss", "Show the directory tree that the MP3 files in FOLDER would be moved into, "
                "built from their tags; move them with --apply");
    cmd->add_option("--template", options->dirStyle,
                    "Directory template, '\\' or '/' between levels: %1 artist, %2 album, "
                    "%3 title, %4 track number, %5 year, %6 genre")
        ->default_str(std::string(pages::kDefaultDirStyle));
    std::vector<std::string> fields;
    for (const auto& [name, field] : kLonelyFields)
        fields.push_back(name);
    cmd->add_option("--lonely", options->lonely,
                    "Regroup files that would be alone in their directory by this field")
        ->check(CLI::IsMember(fields));
    cmd->add_flag("--translit", options->translit,
                  "Transliterate Cyrillic letters in directory names");
    cmd->add_flag("--recurse", options->recurse, "Include the subfolders");
    AddTagCodePageOption(*cmd, options->codePage);
    cmd->add_flag("--apply", options->apply,
                  "Create the directories and move the files (never replacing an existing "
                  "file); without it, only show");
    cmd->add_flag("--keep-empty-folders", options->keepEmptyFolders,
                  "With --apply, keep the folders the moves leave empty (by default they are "
                  "removed, never the chosen folder and never one that holds anything)");
    cmd->add_flag("--json", options->json,
                  "Print one JSON object with \"dirs\", \"moves\" and \"removedFolders\" "
                  "(after --apply) and \"summary\"");
    AddQuietOption(*cmd, options->quiet);
    AddJobPathsArgument(*cmd, options->paths);
    cmd->callback([options, &exitCode] { RunToss(*options, exitCode); });
}

} // namespace cli
