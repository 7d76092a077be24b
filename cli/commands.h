#pragma once
// sorvane-cli's commands. Each Add*Command registers one subcommand on the
// application; its callback does the work and stores the exit status
// (0 all done, 1 some file failed, 2 usage error or missing folder).

namespace CLI {
class App;
}

namespace cli {

void AddProbeCommand(CLI::App& app, int& exitCode);
void AddRenameCommand(CLI::App& app, int& exitCode);
void AddTagsCommand(CLI::App& app, int& exitCode);
void AddTossCommand(CLI::App& app, int& exitCode);
void AddRecoverCommand(CLI::App& app, int& exitCode);
void AddUndoCommand(CLI::App& app, int& exitCode);

} // namespace cli
