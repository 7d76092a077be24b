#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

void AddRenameCommand(CLI::App& app, int& exitCode)
{
    auto* cmd = app.add_subcommand("rename", "(not available yet)");
    cmd->callback([&exitCode] {
        PrintError("'rename' is not available yet");
        exitCode = 2;
    });
}

} // namespace cli
