#pragma once
// The window's answers to --help and --version. They come before the
// toolkit starts, so that they work without a display (help2man reads them
// at build time to write the manual page).

#include <optional>

namespace app {

// Prints the help or the version when the first argument asks for it and
// returns the exit status; nullopt when the window is to start.
std::optional<int> AnswerInfoOption(int argc, char** argv);

} // namespace app
