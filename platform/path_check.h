#pragma once
// The last step of the guard that keeps tag values from steering a path:
// before anything is created or moved, the target must lie under the
// folder the user chose.

#include <string>

#include "platform/result.h"

namespace platform {

// `target` (a native path) lies under the folder `base`: it starts with
// base followed by '/', none of the components after base is "." or "..",
// and no component that exists on disk is a symbolic link leading out of
// base (a link is resolved and must land under base, the base resolved
// too). Components that do not exist yet pass: CreateDirectoryPath makes
// them without following links. Fails with a message naming the target.
[[nodiscard]] Status CheckTargetUnder(const std::string& base, const std::string& target);

// The part of CheckTargetUnder that needs no look at the disk: `target`
// starts with base followed by '/', names something below it, and has no
// component "." or "..".
[[nodiscard]] Status CheckTargetShape(const std::string& base, const std::string& target);

} // namespace platform
