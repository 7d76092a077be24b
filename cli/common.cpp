#include "cli/common.h"

#include "cli/json_out.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>

#include "platform/recovery.h"

namespace cli {

CLI::Option* AddTagCodePageOption(CLI::App& cmd, std::string& name)
{
    return cmd.add_option("--tag-code-page", name,
                          "Code page of ID3v1 texts and 8-bit ID3v2 texts: iso-8859-1 or "
                          "windows-1250 to windows-1258 (default: from the locale)");
}

std::optional<text::CodePage> ResolveTagCodePage(const std::string& name)
{
    if (name.empty())
        return text::DefaultTagCodePage();
    if (auto page = text::CodePageFromName(name))
        return page;
    PrintError("unknown code page '" + name + "' (use iso-8859-1 or windows-1250 to windows-1258)");
    return std::nullopt;
}

std::vector<std::string> TagCodePageNames()
{
    std::vector<std::string> names;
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
    std::cerr << "sorvane-cli: " << message << '\n';
}

bool RequireFolder(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (::stat(folder.c_str(), &st) == 0)
        PrintError("not a folder: " + Printable(folder) +
                   " (give the folder that holds the MP3 files)");
    else
        PrintError("no such folder: " + Printable(folder));
    return false;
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
    for (const auto& e : scan.folderErrors)
        errors.push_back(Printable(e.message));
    doc["folderErrors"] = std::move(errors);
}

void StreamFolderErrors(JsonOut& out, const pages::ScanSummary& scan)
{
    if (scan.folderErrors.empty())
        return;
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

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int sig)
{
    if (g_interrupted) {
        // The second one: the user means it.
        std::signal(sig, SIG_DFL);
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
    std::cout.flush();
    if (!OutputFailed())
        std::fflush(stdout);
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
    for (const auto& note : report.notes)
        PrintError("note: " + Printable(note));
    for (const auto& failure : report.failures)
        PrintError(Printable(failure));
    return report.failures.empty();
}

} // namespace cli
