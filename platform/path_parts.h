#pragma once
// The folder and the name of a native path: the parts before and after
// its last '/' ('\' is an ordinary character of a name on Linux).

#include <string>

namespace platform {

// "." for a bare name, "/" for a name in the root.
inline std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

inline std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace platform
