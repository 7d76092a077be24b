// sorvane-cli: the three bulk jobs of the window, and a tag probe, on the
// same code as the pages.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "cli/commands.h"
#include "cli/completion.h"

int main(int argc, char** argv)
{
    // Output into a closed pipe is a failed write that each command notices
    // and reports, not a signal that kills the tool in the middle of a file.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Sorvane: rename, retag and sort MP3 files by their ID3 tags", "sorvane-cli"};
    app.require_subcommand(1);
    // Wide enough that "--template TEXT=%1 - %3.mp3" keeps two spaces before
    // its text, which help2man needs to tell an option from its description.
    app.get_formatter()->column_width(36);
    app.set_version_flag("--version", std::string("sorvane-cli ") + SORVANE_VERSION);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    int exitCode = 0;
    cli::AddProbeCommand(app, exitCode);
    cli::AddRenameCommand(app, exitCode);
    cli::AddTagsCommand(app, exitCode);
    cli::AddTossCommand(app, exitCode);
    cli::AddRecoverCommand(app, exitCode);
    cli::AddUndoCommand(app, exitCode);
    // Last, so that the script covers every command above.
    app.add_option("--completion", "Print the completion script for SHELL and exit")
        ->option_text("SHELL")
        ->check(CLI::IsMember(cli::CompletionShells()))
        ->each([&app](const std::string& shell) {
            std::cout << cli::CompletionScript(app, shell);
            throw CLI::Success();
        });
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help, --help-all, --version, --completion
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every usage error exits 2, whatever CLI11's own code would be.
        app.exit(e);
        return 2;
    }
    return exitCode;
}
