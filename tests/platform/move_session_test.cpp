// Moves of one job relative to folders opened once: what another program
// changes between the plan and the move is noticed just before the move.

#include "platform/move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Takes down what a later Move compares the source with: the inode number and whether the entry is
// a link. lstat looks at the entry itself, so a link yields its own inode and not that of the file
// it leads to.
platform::PlannedSource Planned(const std::string& path)
{
    // Zeroed first, so a path that cannot be examined gives inode 0 and no link.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {static_cast<std::uint64_t>(st.st_ino), S_ISLNK(st.st_mode)};
}

} // namespace

// In each case another entry stands under the listed name by the time Move runs, and the move must
// fail whatever kind of entry it is. The last case is the hardest, since a regular file took the
// place of a regular file and just the inode number tells them apart.
TEST(MoveSession, SourceReplacedSinceItWasListedIsNotMoved)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> replace;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link", [](const std::string& p) { fs::create_symlink("/etc/passwd", p); }},
        {"another file", [](const std::string& p) { WriteFile(p, "another file"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir.path() / "A");
        const std::string source = dir.file("a.mp3");
        const std::string target = dir.file("A/a.mp3");
        WriteFile(source, "music");
        const platform::PlannedSource planned = Planned(source);
        WriteFile(dir.file("keep"), "x"); // the old inode must not be reused
        // The rename puts the listed file in the place of "keep", so its inode stays in use. Were
        // it freed, the new entry could be given the same number and pass for the planned one.
        fs::rename(source, dir.file("keep"));
        c.replace(source);

        platform::MoveSession session(dir.path().string());
        auto moved = session.Move(source, target, planned);
        ASSERT_FALSE(moved.ok());
        EXPECT_NE(moved.error().message.find(source), std::string::npos) << moved.error().message;
        // symlink_status does not follow links, so even a dangling link under the target name
        // would count as something moved.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "nothing was moved";
        EXPECT_TRUE(fs::exists(fs::symlink_status(source)));
    }
}

// A target folder that was entered, then moved out of the chosen folder and
// replaced by a link to where it went: the next file is refused, not moved
// outside.
TEST(MoveSession, TargetFolderSwappedForALinkOutOfTheFolderIsRefused)
{
    TempDir outside;
    TempDir dir;
    const std::string base = dir.file("music");
    fs::create_directories(base + "/Artist/Album");
    WriteFile(base + "/one.mp3", "one");
    WriteFile(base + "/two.mp3", "two");
    platform::MoveSession session(base);
    // This first move succeeds and takes the session through Artist/Album, so the swaps below hit
    // a folder it has already used.
    auto first = session.Move(base + "/one.mp3", base + "/Artist/Album/one.mp3",
                              Planned(base + "/one.mp3"));
    ASSERT_TRUE(first.ok()) << first.error().message;

    // Swaps the inner folder first and its parent next. In the second round Album itself is
    // untouched inside Artist, so looking at the last level alone would not notice the change.
    for (const char* level : {"Artist/Album", "Artist"}) {
        SCOPED_TRACE(level);
        const std::string swapped = base + "/" + level;
        const std::string away = outside.file("away");
        fs::rename(swapped, away);
        // The link leads to the very folder the session used before. Its inode is the same as
        // ever; what changed is that it now lies outside base.
        fs::create_symlink(away, swapped);
        auto second = session.Move(base + "/two.mp3", base + "/Artist/Album/two.mp3",
                                   Planned(base + "/two.mp3"));
        ASSERT_FALSE(second.ok());
        EXPECT_NE(second.error().message.find("refusing"), std::string::npos)
            << second.error().message;
        EXPECT_EQ(ReadFile(base + "/two.mp3"), "two");
        // Removes the link and not the folder behind it. The name has to be free before the next
        // line, since a directory cannot be renamed over a link.
        fs::remove(swapped);
        fs::rename(away, swapped);
    }
    // Back in place, the same session moves the file.
    auto third = session.Move(base + "/two.mp3", base + "/Artist/Album/two.mp3",
                              Planned(base + "/two.mp3"));
    ASSERT_TRUE(third.ok()) << third.error().message;
    EXPECT_EQ(ReadFile(base + "/Artist/Album/two.mp3"), "two");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(MoveSession, NeverReplacesAndRefusesTargetsOutsideTheFolder)
{
    TempDir dir;
    const std::string base = dir.file("music");
    fs::create_directories(base + "/A");
    WriteFile(base + "/a.mp3", "a");
    WriteFile(base + "/A/a.mp3", "somebody's a");
    // The link leads to the parent of base, so "out/a.mp3", "../a.mp3" and the last target all
    // mean the same file beside base. One check at the end covers the three.
    fs::create_symlink(dir.path(), base + "/out");
    platform::MoveSession session(base);
    // One record serves the four attempts, because a refused move leaves the source and its inode
    // as they were.
    const platform::PlannedSource planned = Planned(base + "/a.mp3");
    const std::string targets[] = {base + "/A/a.mp3", base + "/../a.mp3", base + "/out/a.mp3",
                                   dir.file("a.mp3")};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(session.Move(base + "/a.mp3", target, planned).ok());
    }
    EXPECT_EQ(ReadFile(base + "/A/a.mp3"), "somebody's a");
    EXPECT_EQ(ReadFile(base + "/a.mp3"), "a");
    EXPECT_FALSE(fs::exists(dir.file("a.mp3")));
}
