#include "app/command_line.h"

#include <cstdio>
#include <string_view>

namespace app {

namespace {

// help2man turns the "Options:" block into the manual page's OPTIONS and the
// indented lines below it into entries, so the layout is kept plain.
constexpr const char* kHelp =
    "Usage: sorvane [OPTIONS] [FOLDER]\n"
    "Sorvane: rename, retag and sort the MP3 files of a folder by their ID3 tags.\n"
    "\n"
    "The window has four tabs: Rename Files, Change Tags, Toss Files and About.\n"
    "Given a FOLDER, it opens with that folder in \"Path:\"; a folder dropped on\n"
    "the window is taken the same way. The same jobs run without a desktop in\n"
    "sorvane-cli.\n"
    "\n"
    "Options:\n"
    "  -h, --help       Print this help message and exit\n"
    "  --version        Print the version and exit\n";

} // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("sorvane %s\n", SORVANE_VERSION);
            return 0;
        }
        // Whatever follows "--" is a folder, never an option.
        if (arg == "--")
            break;
    }
    return std::nullopt;
}

} // namespace app
