// sorvane-cli rename: the rows that "Preview" on the Rename Files page shows,
// and with --apply the renames that "Rename" carries out.

#include <CLI/CLI.hpp>
#include <iostream>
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

// The clauses about the template, as the summary's "warnings".
void PutWarnings(JsonOut& out, const text::StringList<std::string>& warnings)
{
    out.Key("warnings");
    out.StartArray();
    for (const std::string& w : warnings)
        out.String(w);
    out.EndArray();
}

// The rows as text or as one JSON object, written row by row: a preview's
// all at once, an --apply's each as soon as it was tried, so that no
// outcome of every file is held.
//
// Text: a header line, then a line per row with its result (quiet: only the
// rows that failed, could not be read or, in a preview, would fail), then
// the summary.
//
// JSON: a row has "path" the file's full path, "file" its name, "newName"
// the name it gets, "folder" the folder it is in (ending in '/'); "result"
// and "reason" once it was tried, or at once for a file that could not be
// read; in a preview, "warning" ("name taken" with "takenBy", the file
// holding the name, or "would fail" with "reason") for a row whose rename
// would fail. Then "summary" and the folders that could not be listed.
class RowPrinter {
public:
    RowPrinter(const pages::RenamePreview& preview, bool applied, bool json, bool quiet)
        : m_preview(preview), m_applied(applied), m_quiet(quiet)
    {
        // Rows printed while the files are renamed share the terminal with
        // the progress line.
        m_clearLine = applied && !json && ::isatty(1) == 1;
        if (json) {
            m_json.emplace();
            m_json->StartObject();
            m_json->Key("rows");
            m_json->StartArray();
        } else if (!quiet) {
            std::cout << "File\tNew name\tPath" << (applied ? "\tResult" : "") << '\n';
        }
    }

    // Row i, with its outcome when it was tried.
    void Row(std::size_t i, const pages::RenameOutcome* outcome)
    {
        const pages::RenameRow& row = m_preview.rows[i];
        const pages::TargetWarning* warning =
            m_applied ? nullptr : m_preview.foreseen.Find(i, m_cursor);
        if (m_json) {
            JsonOut& out = *m_json;
            out.StartObject();
            out.Member("path", row.path + row.file);
            out.Member("file", row.file);
            out.Member("newName", row.newName);
            out.Member("folder", row.path.str());
            if (outcome) {
                out.Member("result", pages::RenameResultName(outcome->result));
                if (!outcome->reason.empty())
                    out.Member("reason", outcome->reason);
            } else if (!row.readError.empty()) {
                out.Member("result", pages::RenameResultName(pages::RenameResult::Unreadable));
                out.Member("reason", row.readError);
            } else if (warning) {
                out.Member("warning", pages::TargetProblemName(warning->problem));
                if (warning->problem == pages::TargetProblem::NameTaken)
                    out.Member("takenBy", warning->takenBy);
                else
                    out.Member("reason", warning->reason);
            }
            out.EndObject();
            return;
        }
        const bool failed = outcome ? outcome->result == pages::RenameResult::Failed
                                    : !row.readError.empty() || warning;
        if (m_quiet && !failed)
            return;
        if (m_clearLine)
            ProgressLine::ClearActive();
        std::cout << Printable(row.file) << '\t' << Printable(row.newName) << '\t'
                  << Printable(row.path);
        if (outcome) {
            std::cout << '\t' << pages::RenameResultName(outcome->result);
            if (!outcome->reason.empty())
                std::cout << ": " << Printable(outcome->reason);
        } else if (!m_applied && !row.readError.empty()) {
            std::cout << "\tunreadable: " << Printable(row.readError);
        } else if (warning) {
            std::cout << '\t' << pages::TargetProblemName(warning->problem) << ": "
                      << Printable(warning->problem == pages::TargetProblem::NameTaken
                                       ? "by " + warning->takenBy
                                       : warning->reason);
        }
        std::cout << '\n';
    }

    // The summary: of the preview, or of the renames when `run` is given.
    void End(const pages::RenameRun* run)
    {
        if (!m_json) {
            std::cout << (run ? pages::RenameSummaryText(*run, m_preview.rows.size())
                              : pages::PreviewSummaryText(m_preview))
                      << '\n';
            return;
        }
        JsonOut& out = *m_json;
        out.EndArray();
        out.Key("summary");
        out.StartObject();
        out.Member("total", m_preview.rows.size());
        if (run) {
            out.Member("renamed", run->renamed);
            out.Member("unchanged", run->unchanged);
            out.Member("failed", run->failed);
            out.Member("unreadable", run->unreadable);
            if (run->stopped)
                out.Member("stopped", true);
        } else {
            out.Member("unreadable", m_preview.unreadable);
            out.Member("nameTaken", m_preview.foreseen.namesTaken);
            out.Member("wouldFail", m_preview.foreseen.wouldFail);
            if (m_preview.scan.stopped)
                out.Member("stopped", true);
            PutWarnings(out, m_preview.templateWarnings);
        }
        out.EndObject();
        StreamFolderErrors(out, m_preview.scan);
        out.EndObject();
        out.Finish();
    }

private:
    const pages::RenamePreview& m_preview;
    bool m_applied = false;
    bool m_quiet = false;
    bool m_clearLine = false;
    std::size_t m_cursor = 0;
    std::optional<JsonOut> m_json;
};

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
        pages::ForeseeRenameFailures(preview, keepGoing);
    pages::RenameRun run;
    if (!options.apply) {
        line.Clear();
        PrintFolderErrors(preview.scan);
        RowPrinter printer(preview, false, options.json, options.quiet);
        for (std::size_t i = 0; i < preview.rows.size(); ++i)
            printer.Row(i, nullptr);
        printer.End(nullptr);
        exitCode = FinishJob(ExitCodeOf(preview.unreadable > 0, preview.scan),
                             pages::PreviewSummaryText(preview));
        return;
    }
    // A stop while the list is built renames nothing.
    std::unique_ptr<journal::JobWriter> jobJournal;
    if (!WasInterrupted()) {
        jobJournal = BeginJournal(journal::JobKind::Rename, paths->folder,
                                  pages::RenameJobOptions(renameOptions));
        if (!jobJournal) {
            exitCode = 1;
            return;
        }
    }
    line.Clear();
    PrintFolderErrors(preview.scan);
    // Each row is printed as soon as it was tried.
    RowPrinter printer(preview, true, options.json, options.quiet);
    if (jobJournal) {
        run = pages::RenameFiles(
            preview.rows, CountingKeepGoing(keepGoing, line, "Renaming", preview.rows.size()),
            jobJournal.get(), [&printer](std::size_t i, pages::RenameOutcome&& outcome) {
                printer.Row(i, &outcome);
            });
        FinishJournal(*jobJournal, run.stopped);
    }
    // Stopped while the list was built: "Renamed 0 of 1572 files; stopped".
    if (WasInterrupted() && run.tried == 0)
        run.stopped = true;
    line.Clear();
    for (std::size_t i = run.tried; i < preview.rows.size(); ++i)
        printer.Row(i, nullptr);
    printer.End(&run);
    // A file that could not be read is a failure after a preview too.
    exitCode = FinishJob(ExitCodeOf(run.failed > 0 || preview.unreadable > 0, preview.scan),
                         pages::RenameSummaryText(run, preview.rows.size()));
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
