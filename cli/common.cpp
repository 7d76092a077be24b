#include "cli/common.h"

#include <CLI/CLI.hpp>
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

} // namespace cli
