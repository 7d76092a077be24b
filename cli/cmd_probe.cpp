#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

void AddProbeCommand(CLI::App& app, int& exitCode)
{
    auto* cmd = app.add_subcommand("probe", "(not available yet)");
    cmd->callback([&exitCode] {
        PrintError("'probe' is not available yet");
        exitCode = 2;
    });
}

} // namespace cli
