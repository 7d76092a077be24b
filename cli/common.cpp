/*
 * Holds the steps that surround a job's real work: settling the code page and the paths,
 * recovering, watching for signals and reporting. The checks of user input print their own error
 * line and answer false or nullopt, so a caller has nothing to add but the exit status. The signal
 * handler and WasInterrupted share one flag. FinishJob reads that flag and the state of standard
 * output to choose the final status, so it belongs after the job's last output.
 */
#include "cli/common.h"

#include "cli/json_out.h"
#include "cli/progress.h"
#include "pages/common/home_folder.h"
#include "platform/listing.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/recovery.h"

namespace cli {

CLI::Option* AddTagCodePageOption(CLI::App& cmd, std::string& name)
{
    return cmd.add_option("--tag-code-page", name,
                          "Code page of ID3v1 texts and 8-bit ID3v2 texts: auto, iso-8859-1 "
                          "or windows-1250 to windows-1258 (default: $SORVANE_TAG_CODE_PAGE, "
                          "else auto: decided for each file, the locale's page when in doubt)");
}

std::optional<text::TagCodePage> ResolveTagCodePage(const std::string& name)
{
    std::string given = name;
    const char* from = "--tag-code-page";
    // An empty name counts as an option not given, and an empty environment variable as unset.
    // `from` remembers which source the error message must name.
    if (given.empty()) {
        const char* env = std::getenv("SORVANE_TAG_CODE_PAGE");
        if (env == nullptr || *env == '\0')
            return text::TagCodePage::Automatic(text::DefaultTagCodePage());
        given = env;
        from = "SORVANE_TAG_CODE_PAGE";
    }
    if (auto page = text::TagCodePageFromName(given, text::DefaultTagCodePage()))
        return page;
    PrintError(std::string(from) + ": unknown code page '" + Printable(given) +
               "' (use auto, iso-8859-1 or windows-1250 to windows-1258)");
    return std::nullopt;
}

std::vector<std::string> TagCodePageNames()
{
    std::vector<std::string> names = {"auto"};
    // Counts through the enumerators by number, so the pages from Iso8859_1 to Windows1258 must
    // stay consecutive and in this order.
    for (auto page = text::CodePage::Iso8859_1; page <= text::CodePage::Windows1258;
         page = static_cast<text::CodePage>(static_cast<int>(page) + 1))
        names.emplace_back(text::CodePageName(page));
    return names;
}

std::string Printable(std::string_view s)
{
    return text::ToValidUtf8(s);
}

void PrintError(std::string_view message)
{
    // The progress line goes first, or the message would run on from it. The text is written as it
    // stands, so bytes of a path need Printable before they get here.
    ProgressLine::ClearActive();
    std::cerr << "sorvane-cli: " << message << '\n';
}

bool RequireFolder(const std::string& folder)
{
    struct stat st {};
    // stat follows links, so a link to a folder passes.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (::stat(folder.c_str(), &st) == 0)
        PrintError("not a folder: " + Printable(folder) +
                   " (give the folder that holds the MP3 files)");
    else
        PrintError("no such folder: " + Printable(folder));
    return false;
}

CLI::Option* AddQuietOption(CLI::App& cmd, bool& quiet)
{
    return cmd.add_flag("--quiet", quiet,
                        "Print only errors and the summary, and no progress line");
}

CLI::Option* AddJobPathsArgument(CLI::App& cmd, std::vector<std::string>& paths)
{
    // Named after what it takes: the completion scripts offer folders and
    // MP3 files for it.
    return cmd.add_option("FOLDER_OR_FILES", paths, "One folder of MP3 files, or MP3 files")
        ->required();
}

namespace {

// The folder part of a path as written, "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at index 0 is the root itself; cutting there would leave an empty path.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The deepest folder that holds all of `folders` (absolute, resolved).
std::string CommonFolder(const std::vector<std::string>& folders)
{
    // The list must not be empty, since the climb starts from its first folder.
    std::string common = folders.front();
    for (const auto& f : folders) {
        // Climbs one level at a time until `common` is f or a parent of it. The slash test stops
        // half names from matching: for /m/a and /m/ab/c the character after the prefix is b, so
        // `common` climbs to /m.
        while (common != "/" && common != "." &&
               !(f == common || (f.size() > common.size() && f.compare(0, common.size(), common) == 0 &&
                                 f[common.size()] == '/')))
            common = FolderOf(common);
    }
    return common;
}

} // namespace

std::optional<JobPaths> ResolveJobPaths(const std::vector<std::string>& given)
{
    std::vector<std::string> args;
    for (const auto& a : given)
        args.push_back(pages::ExpandHomeFolder(a));
    JobPaths job;
    struct stat st {};
    // A lone argument that is a folder or cannot be found is treated as a folder, so RequireFolder
    // words the error. A lone existing file goes on to the loop.
    if (args.size() == 1 && (::stat(args[0].c_str(), &st) != 0 || S_ISDIR(st.st_mode))) {
        if (!RequireFolder(args[0]))
            return std::nullopt;
        job.folder = args[0];
        return job;
    }
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> lexical, resolved;
    for (const std::string& path : args) {
        if (::stat(path.c_str(), &st) != 0) {
            PrintError("no such file or folder: " + Printable(path));
            return std::nullopt;
        }
        if (S_ISDIR(st.st_mode)) {
            PrintError(Printable(path) + " is a folder: give one folder, or MP3 files");
            return std::nullopt;
        }
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The name is tested as given while stat has followed links: a link x.mp3 to a regular
        // file passes, a FIFO of that name does not.
        if (!S_ISREG(st.st_mode) || !platform::MatchesMp3(name)) {
            PrintError("not an MP3 file: " + Printable(path) + " (the name must end in .mp3)");
            return std::nullopt;
        }
        // Device and inode identify the file, so a.mp3 and ./a.mp3, or two hard links, give one
        // entry under the first spelling.
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        job.files.push_back(path);
        lexical.push_back(FolderOf(path));
        // realpath allocates its result, hence the free. When it fails, the folder stays as
        // written.
        char* real = ::realpath(lexical.back().c_str(), nullptr);
        resolved.push_back(real ? real : lexical.back());
        std::free(real);
    }
    // Compares the spellings, so m/a.mp3 and m/b.mp3 keep the folder as the user wrote it, "m".
    // With m/a.mp3 and ./m/b.mp3 the spellings differ and the resolved paths decide.
    const bool oneFolder = std::all_of(lexical.begin(), lexical.end(),
                                       [&](const std::string& f) { return f == lexical.front(); });
    job.folder = oneFolder ? lexical.front() : CommonFolder(resolved);
    return job;
}

void PrintFolderErrors(const pages::ScanSummary& scan)
{
    for (const auto& e : scan.folderErrors)
        PrintError(Printable(e.message));
}

void PutFolderErrors(nlohmann::ordered_json& doc, const pages::ScanSummary& scan)
{
    if (scan.folderErrors.empty())
        return;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    // nlohmann's dump throws on invalid UTF-8 by default, so the text is repaired before it is
    // stored.
    for (const auto& e : scan.folderErrors)
        errors.push_back(Printable(e.message));
    doc["folderErrors"] = std::move(errors);
}

void StreamFolderErrors(JsonOut& out, const pages::ScanSummary& scan)
{
    if (scan.folderErrors.empty())
        return;
    // Writes a key, so `out` must be inside an open object. JsonOut::String repairs invalid UTF-8
    // itself.
    out.Key("folderErrors");
    out.StartArray();
    for (const auto& e : scan.folderErrors)
        out.String(e.message);
    out.EndArray();
}

int ExitCodeOf(bool fileFailed, const pages::ScanSummary& scan)
{
    return (fileFailed || !scan.folderErrors.empty()) ? 1 : 0;
}

namespace {

// The type a signal handler may write portably; one flag serves all three signals, so SIGTERM
// after SIGINT counts as the second.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int sig)
{
    if (g_interrupted) {
        // The second one: the user means it.
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its handler runs, so this one stays pending and ends the
        // program when the handler returns.
        std::raise(sig);
        return;
    }
    g_interrupted = 1;
}

} // namespace

pages::KeepGoing StopOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read or an open that blocks (a hung network mount, a
    // FIFO put in a file's place) returns EINTR, so the file in hand fails
    // and the job stops before the next one instead of waiting for ever.
    // Loops that finish a write in hand still retry on EINTR.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return [] { return g_interrupted == 0 && !OutputFailed(); };
}

bool WasInterrupted() { return g_interrupted != 0; }

bool OutputFailed()
{
    // Both layers are asked because JsonOut can write to a FILE directly, and std::cout would not
    // show that failure. Both error states stay set until cleared.
    return std::cout.fail() || std::ferror(stdout) != 0;
}

int ReportInterrupt(int exitCode)
{
    if (!WasInterrupted())
        return exitCode;
    PrintError("stopped by an interrupt; the files after that point were not touched");
    return kInterruptedExit;
}

int FinishJob(int exitCode, std::string_view summary)
{
    // Buffered output may fail only when it is flushed, so this comes before the question whether
    // output failed.
    std::cout.flush();
    if (!OutputFailed())
        std::fflush(stdout);
    // An interrupt outranks failed output: the status is then 130 and the summary is not printed.
    if (WasInterrupted())
        return ReportInterrupt(exitCode);
    if (OutputFailed()) {
        PrintError("cannot write to standard output; stopped: " + std::string(summary));
        return 1;
    }
    return exitCode;
}

bool RecoverFirst()
{
    const platform::RecoveryReport report = platform::RecoverUnfinished();
    // Notes are printed but leave the result true; a single failure makes it false.
    for (const auto& note : report.notes)
        PrintError("note: " + Printable(note));
    for (const auto& failure : report.failures)
        PrintError(Printable(failure));
    return report.failures.empty();
}

} // namespace cli
