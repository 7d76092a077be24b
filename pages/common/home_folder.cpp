/*
 * Swaps a leading "~" for the home folder by joining texts, without looking at whether the
 * resulting folder exists.
 */
#include "pages/common/home_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pages {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

} // namespace

std::string ExpandHomeFolder(std::string_view folder)
{
    if (folder != "~" && folder.substr(0, 2) != "~/")
        return std::string(folder);
    std::string home = HomeFolder();
    // With no home known the "~" stays, so "~/Music" does not turn into "/Music".
    if (home.empty())
        return std::string(folder);
    // "~/" on a home of "/" must not give "//".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string rest(folder.substr(1));
    // The rest brings its own slash: "~/Music" gives "/Music", while a bare "~" falls through and
    // gives "/".
    if (home == "/" && !rest.empty())
        return rest;
    return home + rest;
}

} // namespace pages
