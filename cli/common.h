#pragma once
// Pieces every sorvane-cli command shares.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/common/scan_folder.h"
#include "text/codepage.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace cli {

// Adds --tag-code-page NAME; the value lands in `name`.
CLI::Option* AddTagCodePageOption(CLI::App& cmd, std::string& name);
// The tag code page named by --tag-code-page, else by the environment
// variable SORVANE_TAG_CODE_PAGE, else Automatic; Automatic falls back on
// the locale's page. Prints a one-line message and returns nullopt for an
// unknown name (a usage error, exit 2).
std::optional<text::TagCodePage> ResolveTagCodePage(const std::string& name);
// Every name --tag-code-page takes, canonical spelling, for completion.
std::vector<std::string> TagCodePageNames();

// A path or tag text ready for JSON or the terminal: bytes that are not
// valid UTF-8 become replacement characters.
std::string Printable(std::string_view s);

// Prints "sorvane-cli: MESSAGE" to standard error.
void PrintError(std::string_view message);

// True when `folder` is a directory; otherwise prints "no such folder:
// FOLDER" or, for a file, "not a folder: FOLDER ..." and answers false (a
// usage error, exit 2).
bool RequireFolder(const std::string& folder);

// Adds --quiet: only errors and the summary.
CLI::Option* AddQuietOption(CLI::App& cmd, bool& quiet);
// Adds the FOLDER or FILE... arguments of a job (see ResolveJobPaths).
CLI::Option* AddJobPathsArgument(CLI::App& cmd, std::vector<std::string>& paths);

// What a job works on: one folder, or MP3 files named one by one.
struct JobPaths {
    // The folder; for named files the one that holds them all (their own
    // folder when they share one), under which Toss builds its tree.
    std::string folder;
    text::StringList<std::string> files; // empty for a folder
};
// The FOLDER or FILE... arguments of rename, tags and toss: one folder, or
// existing regular files named *.mp3 (a file named twice counts once).
// Anything else prints a one-line message and gives nullopt (exit 2).
std::optional<JobPaths> ResolveJobPaths(const std::vector<std::string>& args);

// Each folder the scan could not list, as an error line.
void PrintFolderErrors(const pages::ScanSummary& scan);
// "folderErrors" in a command's JSON document, when the scan had any.
void PutFolderErrors(nlohmann::ordered_json& doc, const pages::ScanSummary& scan);
// The same into a document being written.
void StreamFolderErrors(class JsonOut& out, const pages::ScanSummary& scan);

// 1 when a file failed or a folder could not be listed, else 0.
int ExitCodeOf(bool fileFailed, const pages::ScanSummary& scan);

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a lost ssh
// session) stop a job between two files rather than in the middle of one,
// where a rewrite's temporary file or a half-copied move would be left
// behind. A second signal ends the program at once. The handler does not
// restart system calls: one blocked on a file that never answers returns,
// and the job stops there. SIGPIPE is ignored, so output into a closed pipe
// fails as a write instead of killing the tool; the returned KeepGoing then
// stops the job too (see OutputFailed).
pages::KeepGoing StopOnInterrupt();
bool WasInterrupted();
// Standard output could not be written (a closed pipe, a full disk).
bool OutputFailed();
// Exit status of a command that an interrupt stopped.
inline constexpr int kInterruptedExit = 130;
// Says on standard error that the job was stopped, and returns
// kInterruptedExit; returns `exitCode` unchanged when no interrupt came.
int ReportInterrupt(int exitCode);
// The end of every job: flushes standard output; when an interrupt stopped
// the job, says so (130); when standard output failed, prints `summary` on
// standard error instead, since nobody reads the output any more (1);
// otherwise returns `exitCode`.
int FinishJob(int exitCode, std::string_view summary);

// Finishes what a killed run left half done (see platform/recovery.h)
// before a job changes anything, and says so on standard error, one line
// per file. Returns false when something could not be recovered.
bool RecoverFirst();

} // namespace cli
