// A move to another file system copies the file and then removes the
// source by its name. Another program may save the file meanwhile (a tag
// editor writes a new file and renames it over the old one, or writes in
// place): the source must then stay, since the copy holds the old contents.

#include "platform/move.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(MoveAcross, SourceSavedDuringTheCopyStaysAndNoCopyIsLeft)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("other"), "size=1m");
    const std::string source = dir.file("a.mp3");
    const std::string target = dir.file("other/a.mp3");
    struct Case {
        const char* what;
        std::function<void()> save; // what the other program does
        std::string saved;          // the source's contents after it
    };
    const Case cases[] = {
        {"a new file renamed over it",
         [&] {
             WriteFile(dir.path() / "a.mp3.new", "new contents");
             ASSERT_EQ(std::rename(dir.file("a.mp3.new").c_str(), source.c_str()), 0);
         },
         "new contents"},
        {"written where it stands",
         [&] { WriteFile(source, "longer, newer contents"); },
         "longer, newer contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(source, "old contents");
        auto moved = platform::move_steps::ByCopy(source, target, c.save);
        EXPECT_FALSE(moved.ok());
        if (!moved.ok()) {
            EXPECT_NE(moved.error().message.find(source), std::string::npos)
                << moved.error().message;
        }
        EXPECT_EQ(ReadFile(source), c.saved);
        EXPECT_TRUE(fs::is_empty(dir.path() / "other")) << "a copy of the old contents was left";
        fs::remove(target);
    }
}

TEST(MoveAcross, UnchangedSourceArrivesWhole)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("other"), "size=1m");
    WriteFile(dir.path() / "a.mp3", "contents");
    auto moved = platform::move_steps::ByCopy(dir.file("a.mp3"), dir.file("other/a.mp3"), {});
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(ReadFile(dir.path() / "other/a.mp3"), "contents");
    EXPECT_FALSE(fs::exists(dir.path() / "a.mp3"));
}

} // namespace
