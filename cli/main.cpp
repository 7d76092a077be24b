// sorvane-cli: the three bulk jobs of the window, and a tag probe, on the
// same code as the pages.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/common.h"

namespace {

// "probe, rename, tags, toss or recover": the commands, as registered.
std::string CommandNames(const CLI::App& app)
{
    std::string names;
    const auto subs = app.get_subcommands({});
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (i > 0)
            names += i + 1 == subs.size() ? " or " : ", ";
        names += subs[i]->get_name();
    }
    return names;
}

// The first word that is neither an option nor an option's value must name a
// command. CLI11 would only say "A subcommand is required" for a misspelt
// one.
bool NamesUnknownCommand(const CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty() || arg.front() == '-') {
            // "--completion bash": the word after an option that takes a
            // value is that value.
            const CLI::Option* opt = app.get_option_no_throw(std::string(arg));
            if (arg.find('=') == std::string_view::npos && opt != nullptr && opt->get_type_size() > 0)
                ++i;
            continue;
        }
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == arg)
                return false;
        cli::PrintError("unknown command '" + cli::Printable(arg) + "' (use " +
                        CommandNames(app) + "; see sorvane-cli --help)");
        return true;
    }
    return false;
}

// CLI11's words, on one line after "sorvane-cli:", with the command they
// concern and where its options are described.
void PrintUsageError(const CLI::App& app, const CLI::ParseError& e)
{
    std::string command;
    for (const CLI::App* sub : app.get_subcommands())
        command = sub->get_name();
    std::string message = e.what();
    if (message == "A subcommand is required")
        message = "give a command: " + CommandNames(app);
    if (!message.empty() && message.front() >= 'A' && message.front() <= 'Z' &&
        (message.size() < 2 || !(message[1] >= 'A' && message[1] <= 'Z')))
        message.front() = static_cast<char>(message.front() - 'A' + 'a');
    const std::string help =
        command.empty() ? "sorvane-cli --help" : "sorvane-cli " + command + " --help";
    cli::PrintError((command.empty() ? std::string() : command + ": ") + message + " (see " + help +
                    ")");
}

} // namespace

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
    if (NamesUnknownCommand(app, argc, argv))
        return 2;
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help, --help-all, --version, --completion
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every usage error exits 2, whatever CLI11's own code would be.
        PrintUsageError(app, e);
        return 2;
    }
    return exitCode;
}
