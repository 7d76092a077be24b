#include "platform/file_attributes.h"

#include <cerrno>
#include <linux/limits.h>
#include <string_view>
#include <sys/types.h>
#include <sys/xattr.h>
#include <vector>

namespace platform {

namespace {

// An attribute that cannot be had here: the file system keeps none or not
// this kind, only a privileged process may set it (security.*, trusted.*),
// or it is larger than this file system allows.
bool LeftOut(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES || err == E2BIG ||
           err == ERANGE;
}

} // namespace

Status CopyExtendedAttributes(int from, int to, const std::string& toPath)
{
    // The kernel caps a list of names and a value at these sizes, so one
    // buffer of each holds whatever is there.
    std::vector<char> names(XATTR_LIST_MAX);
    const ssize_t listed = ::flistxattr(from, names.data(), names.size());
    if (listed < 0)
        return LeftOut(errno)
                   ? Status::Ok()
                   : Status::FromErrno(errno, "cannot list the extended attributes for", toPath);
    if (listed == 0)
        return Status::Ok();

    std::vector<char> value(XATTR_SIZE_MAX);
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
        const std::string_view name(names.data() + at);
        at += name.size() + 1;
        const std::string key(name);
        const ssize_t got = ::fgetxattr(from, key.c_str(), value.data(), value.size());
        if (got < 0) {
            if (errno == ENODATA || LeftOut(errno))
                continue; // removed meanwhile, or not ours to read
            return Status::FromErrno(errno, "cannot read the extended attribute " + key + " for",
                                     toPath);
        }
        if (::fsetxattr(to, key.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
            !LeftOut(errno))
            return Status::FromErrno(errno, "cannot set the extended attribute " + key + " of",
                                     toPath);
    }
    return Status::Ok();
}

} // namespace platform
