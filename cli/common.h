#pragma once
// Pieces every sorvane-cli command shares.

#include <optional>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace CLI {
class App;
class Option;
}

namespace cli {

// Adds --tag-code-page NAME; the value lands in `name`.
CLI::Option* AddTagCodePageOption(CLI::App& cmd, std::string& name);
// The code page named by --tag-code-page, or the locale's default when the
// option was not given. Prints a one-line message and returns nullopt for an
// unknown name (a usage error, exit 2).
std::optional<text::CodePage> ResolveTagCodePage(const std::string& name);

// A path or tag text ready for JSON or the terminal: bytes that are not
// valid UTF-8 become replacement characters.
std::string Printable(std::string_view s);

// Prints "sorvane-cli: MESSAGE" to standard error.
void PrintError(std::string_view message);

} // namespace cli
