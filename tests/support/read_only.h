#pragma once
// Makes a file or folder read-only for one test, in a way that holds even
// for root: the immutable attribute (chattr +i) where the file system has
// it, else write permission taken away, which only binds other users.
// Restored at the end of the scope.

#include <string>

namespace testing_support {

class ReadOnly {
public:
    explicit ReadOnly(std::string path);
    ~ReadOnly();
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    // Whether writing is now refused to this process; reason() says why not.
    bool applied() const { return m_applied; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
    bool m_applied = false;
    bool m_immutable = false;
    unsigned m_mode = 0;
};

} // namespace testing_support

// Declares `var` making `path` read-only, or skips the test with the reason.
#define SORVANE_REQUIRE_READ_ONLY(var, path)                                                       \
    ::testing_support::ReadOnly var(path);                                                         \
    if (!var.applied())                                                                            \
    GTEST_SKIP() << "cannot make " << (path) << " read-only: " << var.reason()
