/*
 * Turns the CLI11 parser into a completion script, returned as one string. Describe and
 * Subcommands first flatten the application and its subcommands into CommandSpec and OptionSpec
 * values, which know nothing of any shell. Bash, Zsh and Fish then print those values in their
 * shell's own syntax, and CompletionScript picks among them. The bash script finds the subcommand
 * itself and switches on it, the zsh one leaves the parsing to _arguments, and the fish one is a
 * list of rules with conditions. What may follow an option is decided once, in Describe, so a
 * change there reaches all three scripts.
 */
#include "cli/completion.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "cli/common.h"
#include "tags/genres.h"

namespace cli {

namespace {

// What a word after an option or in a positional place may be.
enum class Complete {
    Nothing, // a flag: no value follows
    Text,    // free text: nothing to offer
    Words,   // one of `values`
    Files,   // any file
    // A folder, or a file named .mp3. The switches over `positional` end in a default branch, so a
    // new kind added here offers nothing until each shell gets a case for it.
    Mp3OrFolder,
    Folders,
};

struct OptionSpec {
    // Long names come before short ones; Describe and FishCommand rely on the first.
    std::vector<std::string> names; // "--apply", "-h"
    std::string description;
    Complete value = Complete::Nothing;
    // Filled exactly when `value` is Words.
    std::vector<std::string> values;
};

struct CommandSpec {
    std::string name; // empty for the program itself
    std::string description;
    std::vector<OptionSpec> options;
    Complete positional = Complete::Nothing;
};

// The set a CLI::IsMember check accepts, as its description in the type
// name shows it: "TEXT:{album,artist,genre}".
std::vector<std::string> MemberValues(const std::string& typeName)
{
    std::vector<std::string> values;
    const auto open = typeName.find(":{");
    if (open == std::string::npos)
        return values;
    const auto close = typeName.find('}', open);
    if (close == std::string::npos)
        return values;
    // In the example above ":{" is at 4 and "}" at 24, so 18 characters are taken from index 6.
    // Values must hold no comma or closing brace, as these end a value or the list.
    std::stringstream list(typeName.substr(open + 2, close - open - 2));
    for (std::string v; std::getline(list, v, ',');)
        if (!v.empty())
            values.push_back(v);
    return values;
}

// Positionals are named after what they take: "folder", "files", or
// "paths" (a folder or MP3 files).
Complete PositionalKind(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool folder = lower.find("folder") != std::string::npos;
    const bool file = lower.find("file") != std::string::npos || lower.find("path") != std::string::npos;
    // FOLDER_OR_FILES contains both words, so it fails this test and becomes Mp3OrFolder below, as
    // does "paths". "files" and names with none of the words end as Files.
    if (folder && !file)
        return Complete::Folders;
    if (folder || lower.find("path") != std::string::npos)
        return Complete::Mp3OrFolder;
    return Complete::Files;
}

OptionSpec Describe(const CLI::Option& opt)
{
    OptionSpec spec;
    // The long names must be added first: the comparisons with --genre and --tag-code-page look at
    // the front, and a short alias there would hide them.
    for (const auto& l : opt.get_lnames())
        spec.names.push_back("--" + l);
    for (const auto& s : opt.get_snames())
        spec.names.push_back("-" + s);
    spec.description = opt.get_description();
    // A flag expects no values, so it keeps Complete::Nothing and an empty list.
    if (opt.get_expected_max() == 0)
        return spec;
    spec.value = Complete::Text;
    const std::string& primary = spec.names.front();
    if (primary == "--genre") {
        for (std::string_view g : tags::GenreNames())
            spec.values.emplace_back(g);
    } else if (primary == "--tag-code-page") {
        spec.values = TagCodePageNames();
    } else {
        spec.values = MemberValues(opt.get_type_name());
    }
    // An option whose type name lists no set stays Text: the shell knows that a value follows but
    // has none to offer.
    if (!spec.values.empty())
        spec.value = Complete::Words;
    return spec;
}

CommandSpec Describe(const CLI::App& app)
{
    CommandSpec spec;
    // The program itself goes by no command name.
    spec.name = app.get_parent() ? app.get_name() : std::string();
    spec.description = app.get_description();
    for (const CLI::Option* opt : app.get_options()) {
        // An option that has a dashed name as well as a place by position is described by its
        // dashed names. A command keeps one positional kind; with several positionals the last one
        // counts.
        if (opt->get_positional() && !opt->nonpositional()) {
            spec.positional = PositionalKind(opt->get_name());
            continue;
        }
        spec.options.push_back(Describe(*opt));
    }
    return spec;
}

std::vector<CommandSpec> Subcommands(const CLI::App& app)
{
    std::vector<CommandSpec> out;
    // The filter matters: without one, CLI11 returns the subcommands found on the parsed command
    // line instead of all that are registered.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        out.push_back(Describe(*sub));
    return out;
}

// One line of a description, for the shells that show them.
std::string Short(const std::string& description)
{
    std::string s = description.substr(0, description.find('\n'));
    if (s.size() > 90) {
        s.resize(s.rfind(' ', 87));
        s += "...";
    }
    return s;
}

// A word in single quotes for bash, zsh and fish alike.
std::string Quote(std::string_view s)
{
    std::string out = "'";
    for (char c : s) {
        // A single-quoted word cannot hold a single quote, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string Joined(const std::vector<std::string>& words, char separator)
{
    std::string out;
    for (const auto& w : words) {
        if (!out.empty())
            out += separator;
        out += w;
    }
    return out;
}

// ---- bash ----------------------------------------------------------------

void BashCommand(std::ostream& out, const CommandSpec& cmd, const std::vector<CommandSpec>& subs)
{
    // The script's cmd variable is empty until a subcommand is found, so the program's own branch
    // matches "".
    out << "    " << (cmd.name.empty() ? "\"\"" : cmd.name) << ")\n";
    out << "        case $prev in\n";
    for (const auto& opt : cmd.options) {
        // A flag gets no branch, so the word after it is completed like any other.
        if (opt.value == Complete::Nothing)
            continue;
        out << "        " << Joined(opt.names, '|') << ")\n";
        if (opt.value == Complete::Words) {
            // One value a line, so that names with spaces stay whole;
            // -o filenames makes readline quote them.
            out << "            compopt -o filenames\n";
            out << "            local IFS=$'\\n'\n";
            out << "            COMPREPLY=($(compgen -W " << Quote(Joined(opt.values, '\n'))
                << " -- \"$cur\"))\n";
        }
        // Returns for free text too; otherwise the word after such an option would be offered
        // files or commands.
        out << "            return ;;\n";
    }
    out << "        esac\n";
    std::vector<std::string> names;
    for (const auto& opt : cmd.options)
        names.insert(names.end(), opt.names.begin(), opt.names.end());
    out << "        if [[ $cur == -* ]]; then\n";
    out << "            COMPREPLY=($(compgen -W " << Quote(Joined(names, ' ')) << " -- \"$cur\"))\n";
    out << "            return\n";
    out << "        fi\n";
    // Before a subcommand the plain words are the command names; after one they are what its
    // positional takes.
    if (cmd.name.empty()) {
        std::vector<std::string> commands;
        for (const auto& s : subs)
            commands.push_back(s.name);
        out << "        COMPREPLY=($(compgen -W " << Quote(Joined(commands, ' '))
            << " -- \"$cur\"))\n";
    } else {
        switch (cmd.positional) {
        case Complete::Folders:
            out << "        _filedir -d\n";
            break;
        case Complete::Mp3OrFolder:
            out << "        _filedir mp3\n";
            break;
        case Complete::Files:
            out << "        _filedir\n";
            break;
        default:
            break;
        }
    }
    out << "        ;;\n";
}

std::string Bash(const CLI::App& app)
{
    const CommandSpec top = Describe(app);
    const std::vector<CommandSpec> subs = Subcommands(app);
    std::vector<std::string> commands;
    for (const auto& s : subs)
        commands.push_back(s.name);
    std::ostringstream out;
    out << "# bash completion for sorvane-cli (written by sorvane-cli --completion bash)\n";
    out << "_sorvane_cli()\n{\n";
    out << "    local cur prev words cword\n";
    // This helper of the bash-completion package fills cur, prev, words and cword, which the rest
    // of the script reads.
    out << "    _init_completion || return\n";
    out << "    local cmd='' i\n";
    // Stops at the first command name before the cursor. The word still being typed is left out,
    // so a half-typed command is completed by the program's own branch.
    out << "    for ((i = 1; i < cword; i++)); do\n";
    out << "        case ${words[i]} in\n";
    out << "        " << Joined(commands, '|') << ")\n";
    out << "            cmd=${words[i]}\n";
    out << "            break ;;\n";
    out << "        esac\n";
    out << "    done\n";
    out << "    case $cmd in\n";
    BashCommand(out, top, subs);
    for (const auto& s : subs)
        BashCommand(out, s, subs);
    out << "    esac\n";
    out << "} &&\n";
    out << "    complete -F _sorvane_cli sorvane-cli\n";
    return out.str();
}

// ---- zsh -----------------------------------------------------------------

// Text inside the [...] of an _arguments spec, itself inside single quotes.
std::string ZshDescription(const std::string& description)
{
    std::string out;
    // Shortens before escaping, so the cut cannot fall between a backslash and its character. A
    // bare bracket could end the description early, and a colon separates the fields of a spec.
    for (char c : Short(description)) {
        if (c == '[' || c == ']' || c == '\\' || c == ':')
            out += '\\';
        out += c;
    }
    return out;
}

std::string ZshFunctionName(const std::string& command, const std::string& option)
{
    // The command is part of the name so that the same option of two commands gets two functions:
    // rename and --tag-code-page give _sorvane-cli_rename_tagcodepage.
    std::string name = "_sorvane-cli_" + command + "_";
    for (char c : option)
        if (c != '-')
            name += c;
    return name;
}

void ZshArguments(std::ostream& out, const CommandSpec& cmd, std::ostream& helpers)
{
    // -s lets single-letter options be stacked, and -S ends options at a bare "--". Each line
    // written here ends in a backslash, so the call needs a last line without one.
    out << "    _arguments -s -S \\\n";
    for (const auto& opt : cmd.options) {
        for (const auto& name : opt.names) {
            std::string spec = name;
            // The equals sign lets zsh take the value either in the same word after it or as the
            // next word.
            if (opt.value != Complete::Nothing && name.rfind("--", 0) == 0)
                spec += '=';
            spec += "[" + ZshDescription(opt.description) + "]";
            if (opt.value == Complete::Text) {
                spec += ":value: ";
            } else if (opt.value == Complete::Words) {
                const std::string fn = ZshFunctionName(cmd.name.empty() ? "top" : cmd.name, name);
                spec += ":value:" + fn;
                // Helpers go to their own stream because they must stand outside the function
                // whose case branch is being written. compadd takes the array element by element,
                // so a value with spaces stays whole.
                helpers << fn << "() {\n    local -a values\n    values=(";
                for (const auto& v : opt.values)
                    helpers << "\n        " << Quote(v);
                helpers << "\n    )\n    compadd -a values\n}\n\n";
            }
            out << "        " << Quote(spec) << " \\\n";
        }
    }
    switch (cmd.positional) {
    case Complete::Folders:
        out << "        '*:folder:_files -/'\n";
        break;
    case Complete::Mp3OrFolder:
        // (#i) ignores the case of the ending, and (-.) keeps regular files and links to them.
        out << "        '*:folder or MP3 file:_files -g \"*.(#i)mp3(-.)\"'\n";
        break;
    case Complete::Files:
        out << "        '*:file:_files'\n";
        break;
    default:
        // The blank line ends the continued command. Without it the last backslash would pull the
        // ret=$? that Zsh writes next into the call as an argument.
        out << "        \n";
        break;
    }
}

std::string Zsh(const CLI::App& app)
{
    const CommandSpec top = Describe(app);
    const std::vector<CommandSpec> subs = Subcommands(app);
    std::ostringstream helpers;
    std::ostringstream body;
    body << "_sorvane-cli() {\n";
    body << "    local curcontext=$curcontext state line ret=1\n";
    body << "    typeset -A opt_args\n";
    body << "    _arguments -C \\\n";
    for (const auto& opt : top.options) {
        for (const auto& name : opt.names) {
            std::string spec = name;
            if (opt.value != Complete::Nothing && name.rfind("--", 0) == 0)
                spec += '=';
            spec += "[" + ZshDescription(opt.description) + "]";
            // The program's own options carry their values inline, with a space between them, so
            // they need no helper function.
            if (opt.value == Complete::Words)
                spec += ":value:(" + Joined(opt.values, ' ') + ")";
            else if (opt.value == Complete::Text)
                spec += ":value: ";
            body << "        " << Quote(spec) << " \\\n";
        }
    }
    body << "        '1:command:->command' \\\n";
    // The double colon narrows the words array to the remaining arguments, so $words[1] in the
    // argument state is the subcommand.
    body << "        '*::argument:->argument' && ret=0\n";
    body << "    case $state in\n";
    body << "    command)\n";
    body << "        local -a commands\n";
    body << "        commands=(";
    for (const auto& s : subs)
        body << "\n            " << Quote(s.name + ":" + Short(s.description));
    body << "\n        )\n";
    body << "        _describe -t commands 'sorvane-cli command' commands && ret=0\n";
    body << "        ;;\n";
    body << "    argument)\n";
    body << "        curcontext=${curcontext%:*:*}:sorvane-cli-$words[1]:\n";
    body << "        case $words[1] in\n";
    for (const auto& s : subs) {
        body << "        " << s.name << ")\n";
        std::ostringstream args;
        ZshArguments(args, s, helpers);
        std::string text = args.str();
        // Indent the _arguments call to the case branch.
        std::string indented;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            indented += "        " + line + "\n";
        body << indented;
        // Must directly follow the _arguments call, since a command in between would replace its
        // status.
        body << "            ret=$?\n";
        body << "            ;;\n";
    }
    body << "        esac\n";
    body << "        ;;\n";
    body << "    esac\n";
    body << "    return ret\n";
    body << "}\n";
    std::ostringstream out;
    out << "#compdef sorvane-cli\n";
    out << "# zsh completion for sorvane-cli (written by sorvane-cli --completion zsh)\n\n";
    out << helpers.str();
    out << body.str();
    // Autoloaded, the file runs as the body of the first call and so must call the function it has
    // just defined. Sourced, it registers that function with compdef.
    out << "\nif [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n";
    out << "    _sorvane-cli \"$@\"\nelse\n    compdef _sorvane-cli sorvane-cli\nfi\n";
    return out.str();
}

// ---- fish ----------------------------------------------------------------

// A word in single quotes for fish, where a backslash escapes a quote.
std::string FishQuote(std::string_view s)
{
    std::string out = "'";
    for (char c : s) {
        // Inside single quotes fish reads a backslash before a quote or another backslash as an
        // escape, so both need one.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

void FishCommand(std::ostream& out, const CommandSpec& cmd, const std::string& condition)
{
    for (const auto& opt : cmd.options) {
        std::string values;
        if (opt.value == Complete::Words) {
            // A function a list, so that values with spaces stay whole.
            values = "__sorvane_cli_" + (cmd.name.empty() ? std::string("top") : cmd.name) + "_" +
                     opt.names.front().substr(2);
            for (char& c : values)
                if (c == '-')
                    c = '_';
            out << "function " << values << "\n    printf '%s\\n'";
            for (const auto& v : opt.values)
                out << ' ' << FishQuote(v);
            out << "\nend\n";
        }
        out << "complete -c sorvane-cli -n " << FishQuote(condition);
        // All names go into one rule: --quiet adds "-l quiet", and a short -q would add "-s q".
        for (const auto& name : opt.names)
            out << (name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1));
        // -x says that a value must follow and that files are not offered for it. A flag gets
        // neither -x nor -a.
        if (opt.value == Complete::Words)
            out << " -x -a '(" << values << ")'";
        else if (opt.value == Complete::Text)
            out << " -x";
        out << " -d " << FishQuote(Short(opt.description)) << '\n';
    }
    switch (cmd.positional) {
    case Complete::Folders:
        out << "complete -c sorvane-cli -n " << FishQuote(condition)
            << " -x -a '(__fish_complete_directories (commandline -ct))'\n";
        break;
    case Complete::Mp3OrFolder:
        out << "complete -c sorvane-cli -n " << FishQuote(condition)
            << " -x -a '(__fish_complete_suffix .mp3)'\n";
        break;
    case Complete::Files:
        // -F brings file completion back, which Fish switches off for the whole program.
        out << "complete -c sorvane-cli -n " << FishQuote(condition) << " -F\n";
        break;
    default:
        break;
    }
}

std::string Fish(const CLI::App& app)
{
    const CommandSpec top = Describe(app);
    const std::vector<CommandSpec> subs = Subcommands(app);
    std::vector<std::string> names;
    for (const auto& s : subs)
        names.push_back(s.name);
    std::ostringstream out;
    out << "# fish completion for sorvane-cli (written by sorvane-cli --completion fish)\n";
    // Switches off fish's default file names; the positional rules bring paths back where a
    // command takes them.
    out << "complete -c sorvane-cli -f\n";
    // This condition holds until a subcommand is given, so the program's own options are offered
    // before it and not after.
    FishCommand(out, top, "__fish_use_subcommand");
    for (const auto& s : subs)
        out << "complete -c sorvane-cli -n __fish_use_subcommand -a " << s.name << " -d "
            << FishQuote(Short(s.description)) << '\n';
    for (const auto& s : subs)
        FishCommand(out, s, "__fish_seen_subcommand_from " + s.name);
    return out.str();
}

} // namespace

// These names must match the comparisons in CompletionScript; a new shell needs an entry in both.
std::vector<std::string> CompletionShells() { return {"bash", "zsh", "fish"}; }

std::string CompletionScript(const CLI::App& app, std::string_view shell)
{
    if (shell == "bash")
        return Bash(app);
    if (shell == "zsh")
        return Zsh(app);
    if (shell == "fish")
        return Fish(app);
    // An unknown shell gives an empty script and no message.
    return {};
}

} // namespace cli
