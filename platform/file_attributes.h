#pragma once
// Extended attributes carried over when a file is rebuilt as a new one (a
// tag rewrite through a temporary copy, a move to another file system).

#include <string>

#include "platform/result.h"

namespace platform {

// Copies every extended attribute of the open file `from` to the open file
// `to`: what other programs keep about a file besides its contents (a file
// manager's rating and tags, a download's origin, an access control list).
// One that the target's file system or our rights do not take is left out,
// as the owner is where it cannot be given; any other failure is reported
// and names `toPath`.
[[nodiscard]] Status CopyExtendedAttributes(int from, int to, const std::string& toPath);

} // namespace platform
