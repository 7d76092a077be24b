// sorvane-cli undo: the jobs of the journal, and the undo of one of them.

#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "journal/undo.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Lists the jobs of the journal or undoes one of them, as plain text or as JSON. Parsing fills the
// options, and the callback then hands them to the listing or to the undo, whose return value
// becomes the exit code: 2 for a bad request, 1 for a failure, 0 otherwise. The undo picks its job
// first and then lets journal::UndoJob report back through callbacks, so files are printed while
// it runs and the summary follows from its report.
struct UndoCommandOptions {
    bool list = false;
    std::string job;
    bool dryRun = false;
    bool json = false;
};

// "2026-05-03 14:07:31" in local time; the JSON form is UTC.
std::string TimeText(std::int64_t seconds, bool utc)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    // The longer form, "2026-05-03T14:07:31Z", takes 20 characters and a terminator, so 32 leaves
    // room to spare.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

// An empty journal is not an error: it gives an empty list, a total of 0 and exit code 0. Only a
// failed read of the journal gives 1.
int ListJobs(const UndoCommandOptions& options)
{
    auto jobs = journal::ListJobs(journal::DefaultJournalFolder());
    if (!jobs) {
        PrintError(Printable(jobs.error().message));
        return 1;
    }
    if (options.json) {
        Json list = Json::array();
        for (const journal::JobSummary& s : *jobs) {
            Json j{{"id", s.info.id},
                   {"time", TimeText(s.info.time, true)},
                   {"kind", journal::JobKindName(s.info.kind)},
                   {"folder", Printable(s.info.folder)},
                   {"files", s.files},
                   {"undone", s.undone}};
            // "undoneBy", "undoes" and "finished" are written only where they apply, so a reader
            // must take a missing "finished" as true.
            if (s.undone)
                j["undoneBy"] = s.undoneBy;
            if (s.info.kind == journal::JobKind::Undo)
                j["undoes"] = s.info.undoes;
            if (!s.finished)
                j["finished"] = false;
            list.push_back(std::move(j));
        }
        // The total comes from jobs, not from list, whose contents are moved away in this same
        // expression.
        Json doc{{"jobs", std::move(list)}, {"summary", Json{{"total", jobs->size()}}}};
        // With the default error handler dump() throws on text that is not valid UTF-8; replace
        // writes U+FFFD instead.
        std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
        return 0;
    }
    std::cout << "Job\tTime\tKind\tFolder\tFiles\tUndone\n";
    for (const journal::JobSummary& s : *jobs) {
        std::string kind(journal::JobKindName(s.info.kind));
        if (s.info.kind == journal::JobKind::Undo)
            kind += " of " + std::to_string(s.info.undoes);
        // The order of the tests matters: a running job is shown as such before its missing end
        // can make it "interrupted", and an unfinished job that job 7 undid reads "yes, by 7".
        std::cout << s.info.id << '\t' << TimeText(s.info.time, false) << '\t' << kind << '\t'
                  << Printable(s.info.folder) << '\t' << s.files << '\t'
                  << (s.running     ? "running"
                      : s.undone    ? "yes, by " + std::to_string(s.undoneBy)
                      : s.finished  ? std::string("no")
                                    : std::string("no (interrupted)"))
                  << '\n';
    }
    std::cout << (jobs->empty() ? std::string("No jobs in the journal")
                                : std::to_string(jobs->size()) +
                                      (jobs->size() == 1 ? " job" : " jobs"))
              << '\n';
    return 0;
}

int RunUndo(const UndoCommandOptions& options)
{
    std::optional<std::uint64_t> wanted;
    if (!options.job.empty()) {
        // std::stoull alone would accept "-1" and wrap it, and ignore the tail of "12x". Digits
        // only rules out both, and 18 of them stay below 2^64, so it cannot throw out_of_range
        // either.
        if (options.job.find_first_not_of("0123456789") != std::string::npos ||
            options.job.size() > 18) {
            PrintError("not a job number: " + Printable(options.job));
            return 2;
        }
        wanted = std::stoull(options.job);
    }
    const std::string folder = journal::DefaultJournalFolder();
    // With no number given, wanted is empty and the choice is left to PickJobToUndo. Picking comes
    // before the recovery, so a run with nothing to undo ends without starting one.
    auto picked = journal::PickJobToUndo(folder, wanted);
    if (!picked) {
        PrintError(Printable(picked.error().message));
        // A job the user named counts as a bad argument (2); finding none by default is a plain
        // failure (1).
        return wanted ? 2 : 1;
    }

    // A killed run's half-done rewrite or copy is finished first, so that
    // undo finds each file whole.
    if (!options.dryRun)
        (void)RecoverFirst();
    journal::UndoOptions undo;
    undo.mode = options.dryRun ? journal::UndoMode::DryRun : journal::UndoMode::Undo;
    undo.keepGoing = StopOnInterrupt();
    // The JSON document is written as the undo goes: its head once the undo
    // has begun, each file as it is done, the summary at the end.
    std::optional<JsonOut> json;
    if (options.json) {
        // json stays empty until this runs, so an undo that fails before it starts leaves no
        // half-written document. The "files" array opened here stays open for onFile and is closed
        // after UndoJob returns.
        undo.onStart = [&json](const journal::UndoReport& r) {
            json.emplace();
            json->StartObject();
            json->Member("job", r.job);
            if (r.undoJob)
                json->Member("undoJob", r.undoJob);
            json->Member("kind", journal::JobKindName(r.info.kind));
            json->Member("folder", Printable(r.info.folder));
            if (r.dryRun)
                json->Member("dryRun", true);
            json->Key("files");
            json->StartArray();
        };
        undo.onFile = [&json](const journal::UndoFile& f) {
            json->StartObject();
            json->Member("path", Printable(f.path));
            if (f.from != f.path)
                json->Member("from", Printable(f.from));
            json->Member("result", journal::UndoResultName(f.result));
            if (!f.reason.empty())
                json->Member("reason", Printable(f.reason));
            json->EndObject();
        };
    } else {
        undo.onFile = [&options](const journal::UndoFile& f) {
            // A dry run reports Restored for a file it has only checked, so that one result is
            // reworded; the others keep their names.
            std::cout << (options.dryRun && f.result == journal::UndoResult::Restored
                              ? std::string("would restore")
                              : std::string(journal::UndoResultName(f.result)))
                      << '\t' << Printable(f.path);
            if (f.from != f.path)
                std::cout << "\t(from " << Printable(f.from) << ')';
            if (!f.reason.empty())
                std::cout << ": " << Printable(f.reason);
            std::cout << '\n';
        };
    }
    // The id comes from picked, since wanted may be empty.
    auto report = journal::UndoJob(folder, picked->info.id, undo);
    if (!report) {
        PrintError(Printable(report.error().message) + "; nothing was changed");
        return 1;
    }
    if (json) {
        // Closes the array that onStart opened; "summary" can only then be added as a key of the
        // outer object.
        json->EndArray();
        json->Key("summary");
        json->StartObject();
        json->Member("total", report->files.size());
        json->Member("restored", report->restored);
        json->Member("skipped", report->skipped);
        json->Member("failed", report->failed);
        if (report->stopped)
            json->Member("stopped", true);
        json->EndObject();
        json->EndObject();
        json->Finish();
    } else {
        std::cout << "Job " << report->job << " (" << journal::JobKindName(report->info.kind)
                  << ", " << Printable(report->info.folder) << "): "
                  << journal::UndoSummaryText(*report) << '\n';
    }
    std::cout.flush();
    // Skipped files count as well: 9 restored and 1 skipped gives 1, in a dry run too.
    // ReportInterrupt has the last word on the code.
    return ReportInterrupt(report->skipped + report->failed > 0 ? 1 : 0);
}

} // namespace

void AddUndoCommand(CLI::App& app, int& exitCode)
{
    // CLI11 keeps references to these fields and fills them after this function has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<UndoCommandOptions>();
    auto* cmd = app.add_subcommand(
        "undo", "Undo the last job that renamed, moved or retagged files (or job JOB); "
                "--list shows the jobs of the journal");
    cmd->add_flag("--list", options->list,
                  "List the jobs (id, time, kind, folder, files changed, undone or not)");
    cmd->add_flag("--dry-run", options->dryRun,
                  "Check every file and show what would be restored; change nothing");
    cmd->add_flag("--json", options->json,
                  "Print one JSON object: \"jobs\" with --list, else \"files\"; and \"summary\"");
    cmd->add_option("job", options->job, "The job to undo (default: the last one not undone)");
    cmd->callback([options, &exitCode] {
        // Refused rather than ignored, so nobody takes a listing for an undo or a check. --json
        // goes with either form.
        if (options->list && (!options->job.empty() || options->dryRun)) {
            PrintError("--list takes no job and no --dry-run");
            exitCode = 2;
            return;
        }
        exitCode = options->list ? ListJobs(*options) : RunUndo(*options);
    });
}

} // namespace cli
