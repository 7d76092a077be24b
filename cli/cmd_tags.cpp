#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

void AddTagsCommand(CLI::App& app, int& exitCode)
{
    auto* cmd = app.add_subcommand("tags", "(not available yet)");
    cmd->callback([&exitCode] {
        PrintError("'tags' is not available yet");
        exitCode = 2;
    });
}

} // namespace cli
