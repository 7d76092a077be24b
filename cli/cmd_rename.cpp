// sorvane-cli rename: the rows that "Preview" on the Rename Files page shows,
// and with --apply the renames that "Rename" carries out.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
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
#include "pages/rename/rename_logic.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

struct RenameCommandOptions {
    std::vector<std::string> paths; // one folder, or MP3 files
    std::string nameStyle{pages::kDefaultNameStyle};
    bool recurse = false;
    bool translit = false;
    std::string codePage;
    bool apply = false;
    bool json = false;
    bool quiet = false;
};

// Quiet: only the rows that failed, could not be read or (in a preview)
// would fail, and the summary.
void PrintHuman(const pages::RenamePreview& preview, const pages::RenameRun* run, bool quiet)
{
    if (!quiet)
        std::cout << "File\tNew name\tPath" << (run ? "\tResult" : "") << '\n';
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < preview.rows.size(); ++i) {
        const pages::RenameRow& row = preview.rows[i];
        const pages::TargetWarning* warning = run ? nullptr : preview.foreseen.Find(i, cursor);
        const bool failed = run && i < run->outcomes.size()
                                ? run->outcomes[i].result == pages::RenameResult::Failed
                                : !row.readError.empty() || warning;
        if (quiet && !failed)
            continue;
        std::cout << Printable(row.file) << '\t' << Printable(row.newName) << '\t'
                  << Printable(row.path);
        if (run && i < run->outcomes.size()) {
            const auto& outcome = run->outcomes[i];
            std::cout << '\t' << pages::RenameResultName(outcome.result);
            if (!outcome.reason.empty())
                std::cout << ": " << Printable(outcome.reason);
        } else if (!run && !row.readError.empty()) {
            std::cout << "\tunreadable: " << Printable(row.readError);
        } else if (warning) {
            std::cout << '\t' << pages::TargetProblemName(warning->problem) << ": "
                      << Printable(warning->problem == pages::TargetProblem::NameTaken
                                       ? "by " + warning->takenBy
                                       : warning->reason);
        }
        std::cout << '\n';
    }
    std::cout << (run ? pages::RenameSummaryText(*run, preview.rows.size())
                      : pages::PreviewSummaryText(preview))
              << '\n';
}

// The clauses about the template, as the summary's "warnings".
void PutWarnings(JsonOut& out, const text::StringList<std::string>& warnings)
{
    out.Key("warnings");
    out.StartArray();
    for (const std::string& w : warnings)
        out.String(w);
    out.EndArray();
}

// A row: "path" the file's full path, "file" its name, "newName" the name
// it gets, "folder" the folder it is in (ending in '/'); "result" and
// "reason" once it was tried, or at once for a file that could not be read;
// in a preview, "warning" ("name taken" with "takenBy", the file holding
// the name, or "would fail" with "reason") for a row whose rename would
// fail.
void PrintJson(const pages::RenamePreview& preview, const pages::RenameRun* run)
{
    std::size_t cursor = 0;
    // Written row by row from the rows themselves: no second copy of them.
    JsonOut out;
    out.StartObject();
    out.Key("rows");
    out.StartArray();
    for (std::size_t i = 0; i < preview.rows.size(); ++i) {
        const pages::RenameRow& row = preview.rows[i];
        out.StartObject();
        out.Member("path", row.path + row.file);
        out.Member("file", row.file);
        out.Member("newName", row.newName);
        out.Member("folder", row.path);
        if (run && i < run->outcomes.size()) {
            const auto& outcome = run->outcomes[i];
            out.Member("result", pages::RenameResultName(outcome.result));
            if (!outcome.reason.empty())
                out.Member("reason", outcome.reason);
        } else if (!row.readError.empty()) {
            out.Member("result", pages::RenameResultName(pages::RenameResult::Unreadable));
            out.Member("reason", row.readError);
        } else if (const auto* warning = run ? nullptr : preview.foreseen.Find(i, cursor)) {
            out.Member("warning", pages::TargetProblemName(warning->problem));
            if (warning->problem == pages::TargetProblem::NameTaken)
                out.Member("takenBy", warning->takenBy);
            else
                out.Member("reason", warning->reason);
        }
        out.EndObject();
    }
    out.EndArray();
    out.Key("summary");
    out.StartObject();
    out.Member("total", preview.rows.size());
    if (run) {
        out.Member("renamed", run->renamed);
        out.Member("unchanged", run->unchanged);
        out.Member("failed", run->failed);
        out.Member("unreadable", run->unreadable);
        if (run->stopped)
            out.Member("stopped", true);
    } else {
        out.Member("unreadable", preview.unreadable);
        out.Member("nameTaken", preview.foreseen.namesTaken);
        out.Member("wouldFail", preview.foreseen.wouldFail);
        if (preview.scan.stopped)
            out.Member("stopped", true);
        PutWarnings(out, preview.templateWarnings);
    }
    out.EndObject();
    StreamFolderErrors(out, preview.scan);
    out.EndObject();
    out.Finish();
}

void RunRename(const RenameCommandOptions& options, int& exitCode)
{
    auto page = ResolveTagCodePage(options.codePage);
    if (!page) {
        exitCode = 2;
        return;
    }
    if (options.nameStyle.empty()) {
        PrintError("the name template is empty");
        exitCode = 2;
        return;
    }
    auto paths = ResolveJobPaths(options.paths);
    if (!paths) {
        exitCode = 2;
        return;
    }

    if (options.apply)
        (void)RecoverFirst();

    pages::RenameOptions renameOptions;
    renameOptions.folder = paths->folder;
    renameOptions.files = paths->files;
    renameOptions.nameStyle = options.nameStyle;
    renameOptions.recurse = options.recurse ? pages::Recurse::Yes : pages::Recurse::No;
    renameOptions.useTranslit = options.translit ? pages::UseTranslit::Yes : pages::UseTranslit::No;
    renameOptions.tagCodePage = *page;
    pages::ScanProgress progress;
    progress.keepGoing = StopOnInterrupt();
    const pages::KeepGoing& keepGoing = progress.keepGoing;
    ProgressLine line(ProgressFor(options.json, options.quiet));
    std::size_t listed = 0;
    progress.onRow = [&](const pages::RenameRow&) { line.Listing(++listed); };

    pages::RenamePreview preview = pages::BuildRenameRows(renameOptions, progress);
    // What --apply would meet, said before anything is renamed.
    if (!options.apply)
        pages::ForeseeRenameFailures(preview);
    pages::RenameRun run;
    // A stop while the list is built renames nothing.
    if (options.apply && !WasInterrupted()) {
        auto jobJournal = BeginJournal(journal::JobKind::Rename, paths->folder,
                                    pages::RenameJobOptions(renameOptions));
        if (!jobJournal) {
            exitCode = 1;
            return;
        }
        run = pages::RenameFiles(
            preview.rows, CountingKeepGoing(keepGoing, line, "Renaming", preview.rows.size()),
            jobJournal.get());
        FinishJournal(*jobJournal, run.stopped);
    }
    // Stopped while the list was built: "Renamed 0 of 1572 files; stopped".
    if (options.apply && WasInterrupted() && run.outcomes.empty())
        run.stopped = true;
    const pages::RenameRun* applied = options.apply ? &run : nullptr;
    line.Clear();

    PrintFolderErrors(preview.scan);
    if (options.json)
        PrintJson(preview, applied);
    else
        PrintHuman(preview, applied, options.quiet);
    // A file that could not be read is a failure after a preview too.
    exitCode = FinishJob(ExitCodeOf(run.failed > 0 || preview.unreadable > 0, preview.scan),
                         applied ? pages::RenameSummaryText(run, preview.rows.size())
                                 : pages::PreviewSummaryText(preview));
}

} // namespace

void AddRenameCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<RenameCommandOptions>();
    auto* cmd = app.add_subcommand(
        "rename",
        "Show the new name of every MP3 file in FOLDER from its tags; rename with --apply");
    cmd->add_option("--template", options->nameStyle,
                    "Name template: %1 artist, %2 album, %3 title, %4 track number, %5 year, "
                    "%6 genre")
        ->default_str(std::string(pages::kDefaultNameStyle));
    cmd->add_flag("--recurse", options->recurse, "Include the subfolders");
    cmd->add_flag("--translit", options->translit, "Transliterate Cyrillic letters in new names");
    AddTagCodePageOption(*cmd, options->codePage);
    cmd->add_flag("--apply", options->apply,
                  "Rename the files (never replacing an existing file); without it, only show");
    cmd->add_flag("--json", options->json, "Print one JSON object with \"rows\" and \"summary\"");
    AddQuietOption(*cmd, options->quiet);
    AddJobPathsArgument(*cmd, options->paths);
    cmd->callback([options, &exitCode] { RunRename(*options, exitCode); });
}

} // namespace cli
