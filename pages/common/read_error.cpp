#include "pages/common/read_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pages {

std::string ReadErrorFor(const std::string& path)
{
    // O_NONBLOCK: the scan hands out regular files only, but one may have
    // been swapped for a fifo since; opening that must not hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

} // namespace pages
