/*
 * A tmpfs lives as long as the object: m_mounted is set only after mount() succeeds, and the
 * destructor unmounts only then.
 */
#include "tests/support/scratch_mount.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace testing_support {

ScratchMount::ScratchMount(std::string folder, const std::string& options)
    : m_folder(std::move(folder))
{
    ::mkdir(m_folder.c_str(), 0755);
    // A folder that mkdir could not create surfaces here as a failed mount.
    if (::mount("sorvane-test", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        m_reason = std::string("mount: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

ScratchMount::~ScratchMount()
{
    if (!m_mounted)
        return;
    // A busy mount is detached at once and released when its last user closes.
    if (::umount2(m_folder.c_str(), 0) != 0)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool ScratchMount::SetReadOnly(bool readOnly)
{
    // A remount replaces the flags, so those of the first mount are repeated.
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV;
    if (readOnly)
        flags |= MS_RDONLY;
    if (::mount(nullptr, m_folder.c_str(), nullptr, flags, nullptr) != 0) {
        m_reason = std::string("remount: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace testing_support
