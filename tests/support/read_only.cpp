/*
 * Two ways of refusing writes sit behind one object. The constructor picks by effective user id
 * and records in m_applied and m_immutable what took effect, and the destructor undoes just that.
 * A failed step leaves m_applied false and its cause in m_reason.
 */
#include "tests/support/read_only.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

bool SetImmutable(const std::string& path, bool on, std::string& reason)
{
    // Reading rights are enough to open a folder too, and O_NONBLOCK keeps a FIFO without a writer
    // from hanging the test.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::string("open: ") + std::strerror(errno);
        return false;
    }
    // Read first, so that setting or clearing one bit keeps the other attributes.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Taken before close(), which may overwrite errno.
    if (!ok)
        reason = std::string("immutable attribute: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

} // namespace

ReadOnly::ReadOnly(std::string path) : m_path(std::move(path))
{
    if (::geteuid() == 0) {
        // Root writes through any permission bits; only the attribute stops it.
        m_immutable = SetImmutable(m_path, true, m_reason);
        m_applied = m_immutable;
        if (!m_applied)
            m_reason += " (running as root, so permissions alone would not do)";
        return;
    }
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        m_reason = std::string("stat: ") + std::strerror(errno);
        return;
    }
    // Drops the file type bits; 0644 becomes 0444 below, and the destructor restores 0644.
    m_mode = st.st_mode & 07777;
    if (::chmod(m_path.c_str(), m_mode & ~0222u) != 0) {
        m_reason = std::string("chmod: ") + std::strerror(errno);
        return;
    }
    m_applied = true;
}

ReadOnly::~ReadOnly()
{
    if (!m_applied)
        return;
    std::string ignored;
    if (m_immutable)
        SetImmutable(m_path, false, ignored);
    else
        ::chmod(m_path.c_str(), m_mode);
}

} // namespace testing_support
