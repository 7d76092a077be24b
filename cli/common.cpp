#include "cli/common.h"

#include <CLI/CLI.hpp>
#include <iostream>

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
    PrintError("unknown code page '" + name +
               "' (use iso-8859-1 or windows-1250 to windows-1258)");
    return std::nullopt;
}

std::string Printable(std::string_view s) { return text::ToValidUtf8(s); }

void PrintError(std::string_view message)
{
    std::cerr << "sorvane-cli: " << message << '\n';
}

} // namespace cli
