#include "cli/common.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <sys/stat.h>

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
    // Restart interrupted system calls: the file in hand is finished, and
    // the job stops before the next one.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return [] { return g_interrupted == 0; };
}

bool WasInterrupted() { return g_interrupted != 0; }

int ReportInterrupt(int exitCode)
{
    if (!WasInterrupted())
        return exitCode;
    PrintError("stopped by an interrupt; the files after that point were not touched");
    return kInterruptedExit;
}

} // namespace cli
