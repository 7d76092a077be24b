// sorvane-cli: the three bulk jobs of the window, and a tag probe, on the
// same code as the pages.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv)
{
    // Output into a closed pipe is a failed write that each command notices
    // and reports, not a signal that kills the tool in the middle of a file.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Sorvane: rename, retag and sort MP3 files by their ID3 tags", "sorvane-cli"};
    app.require_subcommand(1);
    int exitCode = 0;
    cli::AddProbeCommand(app, exitCode);
    cli::AddRenameCommand(app, exitCode);
    cli::AddTagsCommand(app, exitCode);
    cli::AddTossCommand(app, exitCode);
    cli::AddRecoverCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every usage error exits 2, whatever CLI11's own code would be.
        app.exit(e);
        return 2;
    }
    return exitCode;
}
