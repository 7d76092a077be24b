#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

void AddTossCommand(CLI::App& app, int& exitCode)
{
    auto* cmd = app.add_subcommand("toss", "(not available yet)");
    cmd->callback([&exitCode] {
        PrintError("'toss' is not available yet");
        exitCode = 2;
    });
}

} // namespace cli
