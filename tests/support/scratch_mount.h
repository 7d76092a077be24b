#pragma once
// A small tmpfs mounted for one test, for what only a second file system
// shows: moves across file systems, a full disk, a read-only folder that
// even root cannot write. Mounting needs root (or CAP_SYS_ADMIN); where it
// is refused the test skips with the reason.

#include <string>

namespace testing_support {

class ScratchMount {
public:
    // Mounts a tmpfs at `folder` (created when missing) with the given
    // options ("size=1m"). Check mounted() before use.
    ScratchMount(std::string folder, const std::string& options);
    ~ScratchMount(); // unmounts, lazily if something still holds it
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; } // why mounting failed
    const std::string& path() const { return m_folder; }
    // Makes the mount read-only (or writable again); false with reason() set
    // when the kernel refuses.
    bool SetReadOnly(bool readOnly);

private:
    std::string m_folder;
    std::string m_reason;
    bool m_mounted = false;
};

} // namespace testing_support

// Declares `var` as a ScratchMount at `folder`, or skips the test.
#define SORVANE_REQUIRE_SCRATCH_MOUNT(var, folder, options)                                        \
    ::testing_support::ScratchMount var((folder), (options));                                      \
    if (!var.mounted())                                                                            \
    GTEST_SKIP() << "cannot mount a tmpfs for this test (" << var.reason()                         \
                 << "); it needs root or CAP_SYS_ADMIN"
