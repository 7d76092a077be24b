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

// CheckTargetUnder for the many targets of one job under one folder: the
// folder is resolved once, when the check is made, and each target's
// levels are looked at (and a link among them resolved) when that target
// is checked. The moves themselves are made relative to the folder as it
// was opened at the start, and check each level again just before each
// move (MoveSession), so a level swapped for a link later is refused there.
class TargetUnderCheck {
public:
    explicit TargetUnderCheck(const std::string& base);
    [[nodiscard]] Status Check(const std::string& target) const;

private:
    std::string m_base;
    std::string m_resolvedBase;
    Status m_baseError;
};

// The part of CheckTargetUnder that needs no look at the disk: `target`
// starts with base followed by '/', names something below it, and has no
// component "." or "..".
[[nodiscard]] Status CheckTargetShape(const std::string& base, const std::string& target);

} // namespace platform
