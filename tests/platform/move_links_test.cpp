// Moving a symbolic link: the link itself moves, and it must still lead to
// the file it led to before.

#include "platform/move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(MoveLink, LinkKeepsLeadingToItsFileOrStays)
{
    struct Case {
        const char* what;
        bool relative;      // the link's text is relative to its folder
        const char* target; // where the link is to go, under the temp folder
        bool moves;
    };
    const Case cases[] = {
        // "../lib/song.mp3" read from m/A/ would lead to m/lib/song.mp3.
        {"relative link into another folder", true, "m/A/link.mp3", false},
        {"relative link renamed in its folder", true, "m/renamed.mp3", true},
        {"relative link, its folder named another way", true, "m/./renamed.mp3", true},
        {"absolute link into another folder", false, "m/A/link.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.path() / "lib");
        fs::create_directories(dir.path() / "m/A");
        WriteFile(dir.path() / "lib/song.mp3", "audio");
        const fs::path linkText =
            c.relative ? fs::path("../lib/song.mp3") : dir.path() / "lib/song.mp3";
        const std::string link = dir.file("m/link.mp3");
        fs::create_symlink(linkText, link);
        const std::string target = dir.file(c.target);

        auto moved = platform::MoveFile(link, target);
        EXPECT_EQ(moved.ok(), c.moves) << (moved.ok() ? "moved" : moved.error().message);
        const std::string now = c.moves ? target : link;
        ASSERT_TRUE(fs::is_symlink(now));
        EXPECT_EQ(fs::read_symlink(now), linkText);
        EXPECT_EQ(ReadFile(now), "audio") << "the link leads to its file";
        if (!c.moves) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            EXPECT_NE(moved.error().message.find(link), std::string::npos);
        }
    }
}

} // namespace
