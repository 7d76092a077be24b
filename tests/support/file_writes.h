#pragma once
// Counts how often a file is saved while a piece of code runs, as the kernel
// sees it. QSettings saves through QSaveFile: a new file written aside and
// then linked in under the name (the first save) or renamed over it (every
// later one). A plain open and close is not counted: QSettings does that to
// the file before each save without writing it. Header only, for the
// window's tests; Linux inotify.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// The number of times `file` was created or replaced while `action` ran;
// -1 when its folder cannot be watched.
inline int CountFileWrites(const std::filesystem::path& file, const std::function<void()>& action)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    const std::string folder = file.parent_path().string();
    if (inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        close(fd);
        return -1;
    }
    action();
    const std::string name = file.filename().string();
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* eventName = buffer + at + sizeof(inotify_event);
            if (event.len > 0 && name == eventName)
                ++writes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    close(fd);
    return writes;
}

} // namespace testing_support
