#pragma once
// Shell completion for sorvane-cli, written from the command-line parser
// itself: every command and option the program knows is completed, with
// the values its checks accept, so the scripts cannot fall behind --help.

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// The shells a script can be written for: "bash", "zsh", "fish".
std::vector<std::string> CompletionShells();

// The completion script for `shell` (one of CompletionShells()).
std::string CompletionScript(const CLI::App& app, std::string_view shell);

} // namespace cli
