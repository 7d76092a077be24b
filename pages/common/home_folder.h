#pragma once
// "~/Music" as a folder text: the shell expands it on a command line, but
// not inside quotes, after "--option=", or in a text typed into the window.

#include <string>
#include <string_view>

namespace pages {

// "~" and a text that starts with "~/" stand for the home folder ($HOME,
// else the password database's entry); any other text, "~user" included,
// is returned as it is.
std::string ExpandHomeFolder(std::string_view folder);

} // namespace pages
