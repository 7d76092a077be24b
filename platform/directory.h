#pragma once
// Making directories under the folder the user chose, and fitting names to
// the file system.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "text/name_clean.h"

namespace platform {

// One directory, mode 0777 less the umask. An existing entry is EEXIST.
[[nodiscard]] Status MakeDirectory(const std::string& path);

// Creates each level of `relative`, a directory text with '\' separators
// (as CleanPathName gives in directory mode), under the native folder
// `base`. Only components followed by a '\' are created: with base /m,
// "\A\B\" creates /m/A and /m/A/B, "\A\B" only /m/A. Empty components are
// skipped, existing directories are entered, and nothing is followed: a
// level that is a symbolic link, a file, "." or ".." stops the walk with a
// failure naming it. Directories are made with mkdirat on descriptors
// opened with O_NOFOLLOW, so a link swapped in meanwhile is not followed
// either. The base itself may be a link (it is the user's choice).
[[nodiscard]] Status CreateDirectoryPath(const std::string& base, std::string_view relative);

// The native path of a directory text under `base`: the components of
// `relative` joined with '/', empty ones skipped, ending in one '/'
// ("/m" and "\A\\B\" give "/m/A/B/"; "" or "\" give "/m/").
std::string NativeDirectoryPath(const std::string& base, std::string_view relative);

// The longest name the file system holding `folder` allows, in bytes
// (pathconf _PC_NAME_MAX; 255 when it cannot say).
std::size_t NameMax(const std::string& folder);

// ShortenName to NameMax(folder).
std::string FitName(const std::string& folder, std::string_view name, text::KeepExtension keep);

} // namespace platform
