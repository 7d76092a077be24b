// Extended attributes hold what other programs keep about a file outside
// its contents: a file manager's rating and tags, a download's origin, an
// access control list. A file that Sorvane rebuilds as a new file (a tag
// rewrite, a move to another file system) must keep them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "platform/move.h"
#include "platform/safe_file.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Held in a map so that it compares directly with what is read back, in whatever order the file
// system lists the names. The empty value checks that an attribute of length zero is kept rather
// than dropped.
const std::map<std::string, std::string> kAttributes = {
    {"user.baloo.rating", "8"},
    {"user.xdg.tags", "favourite,road trip"},
    {"user.empty", ""},
};

// Sets the attributes; nullopt when the file system takes none.
std::optional<std::string> SetAttributes(const std::string& path)
{
    for (const auto& [name, value] : kAttributes) {
        // The first attribute that cannot be set ends the loop with a reason, which the tests use
        // as their skip message. The empty optional is returned once all of them are set.
        if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            return "cannot set " + name + " on " + path + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

// Collects the "user." attributes only. The system may add others, such as security labels, which
// would upset the comparison with kAttributes.
std::map<std::string, std::string> UserAttributes(const std::string& path)
{
    std::map<std::string, std::string> found;
    // 64 KiB is the most Linux returns for a name list or a single value, so one call each is
    // enough.
    std::vector<char> names(64 * 1024);
    const ssize_t n = ::listxattr(path.c_str(), names.data(), names.size());
    // A failed listing gives -1: the loop does not run, and the empty map then fails the
    // comparison.
    for (ssize_t i = 0; i < n;) {
        // The names lie back to back, each closed by a zero byte where the string stops.
        // "user.empty" has 10 bytes, so the next name starts 11 further on.
        const std::string name(names.data() + i);
        i += static_cast<ssize_t>(name.size()) + 1;
        if (name.rfind("user.", 0) != 0)
            continue;
        std::vector<char> value(64 * 1024);
        const ssize_t len = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // Values carry no closing zero byte, so their length comes from the call; zero is a valid
        // length.
        if (len >= 0)
            found[name] = std::string(value.data(), static_cast<std::size_t>(len));
    }
    return found;
}

TEST(ExtendedAttributes, KeptByATagRewrite)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "old tag|audio");
    if (auto reason = SetAttributes(path))
        GTEST_SKIP() << *reason;
    auto file = platform::UpdateFile::Open(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    const std::string head = "new tag|";
    // The new head replaces the 8 bytes of "old tag|", and the range takes the 5 bytes of "audio"
    // that follow at offset 8. The span only views head, so head has to stay alive during the
    // rewrite.
    const platform::ContentPiece pieces[] = {
        platform::ContentPiece::Bytes(
            std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())),
        platform::ContentPiece::Range(8, 5),
    };
    auto rewritten = platform::RewriteFile(*file, pieces);
    ASSERT_TRUE(rewritten.ok()) << rewritten.error().message;
    // The result must be a new file renamed over the old one; a rewrite in place would keep the
    // attributes without any copying and prove nothing.
    ASSERT_EQ(*rewritten, platform::RewriteMethod::Renamed);
    EXPECT_EQ(ReadFile(path), "new tag|audio");
    EXPECT_EQ(UserAttributes(path), kAttributes);
}

TEST(ExtendedAttributes, KeptByAMoveToAnotherFileSystem)
{
    TempDir dir;
    // A rename cannot cross from one mount to another, so the move has to create a new file and
    // carry the attributes over.
    SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("other"), "size=1m");
    const std::string source = dir.file("a.mp3");
    const std::string target = dir.file("other/a.mp3");
    WriteFile(source, "audio");
    if (auto reason = SetAttributes(source))
        GTEST_SKIP() << *reason;
    auto moved = platform::MoveFile(source, target);
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(ReadFile(target), "audio");
    EXPECT_EQ(UserAttributes(target), kAttributes);
}

} // namespace
