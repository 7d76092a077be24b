/*
 * Runs directory creation against real temporary trees and checks the path and name helpers that
 * go with it. The creation tests prepare a tree, pass a base and a backslash-separated relative
 * path, and look at the returned status, the error text or what then exists on disk. Refusals are
 * compared with a listing taken beforehand, so a partly created path counts as a failure. The last
 * tests join such paths into native ones and shorten a name until the file system accepts it.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_listing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TreePaths;
using testing_support::WriteFile;

TEST(CreateDirectoryPath, CreatesEachLevelFollowedByABackslash)
{
    struct Case {
        std::string relative;
        std::vector<std::string> tree;
    };
    // A level is created when its closing backslash is reached: "\A\B" makes A, but B has none
    // behind it. Names made of dots and blanks, such as ". ." and "...x", are ordinary names; only
    // exactly "." and ".." are refused further down.
    const Case cases[] = {
        {"\\A\\B\\", {"A", "A/B"}},
        {"\\A\\B", {"A"}}, // the last component is created only with a '\' behind it
        {"A\\B\\", {"A", "A/B"}},
        {"\\\\A\\\\\\B\\\\", {"A", "A/B"}}, // empty components are skipped
        {"", {}},
        {"\\", {}},
        {"A", {}},
        {"\\Жук\\Live 1975\\", {"Жук", "Жук/Live 1975"}},
        {"\\ \\. .\\...x\\", {" ", " /. .", " /. ./...x"}},
        {"\\a/b\\", {}}, // refused: see the failures below
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string base = dir.file("base");
        fs::create_directory(base);
        const platform::Status st = platform::CreateDirectoryPath(base, c.relative);
        // The name with a slash is expected to fail, so only its empty tree is checked here.
        if (c.relative != "\\a/b\\") {
            ASSERT_TRUE(st.ok()) << c.relative << ": " << st.message;
        }
        EXPECT_EQ(TreePaths(base), c.tree) << "relative '" << c.relative << "'";
        // The one extra path is the base itself. For "\A\B\" that makes 2 + 1 = 3; a directory
        // created next to the base would raise the count.
        EXPECT_EQ(TreePaths(dir.path()).size(), c.tree.size() + 1) << "created outside the base";
    }
}

TEST(CreateDirectoryPath, ExistingLevelsAreEnteredAndTheBaseMayEndInASlash)
{
    TempDir dir;
    fs::create_directories(dir.path() / "A" / "keep");
    WriteFile(dir.path() / "A" / "keep" / "song.mp3", "x");
    // The first round creates B inside the existing A; the second finds both levels present and
    // has to succeed as well. The song under A/keep shows that entering a level leaves its
    // contents alone.
    for (int round = 0; round < 2; ++round) {
        const platform::Status st =
            platform::CreateDirectoryPath(dir.path().string() + "/", "\\A\\B\\");
        ASSERT_TRUE(st.ok()) << st.message;
    }
    EXPECT_EQ(TreePaths(dir.path()),
              (std::vector<std::string>{"A", "A/B", "A/keep", "A/keep/song.mp3"}));
}

TEST(CreateDirectoryPath, TheChosenFolderMayBeALink)
{
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink("real", dir.path() / "chosen");
    // The base itself is followed when it is a link. Links among the levels below it are refused
    // with ELOOP, as the next test shows.
    const platform::Status st = platform::CreateDirectoryPath(dir.file("chosen"), "\\A\\");
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_TRUE(fs::is_directory(dir.path() / "real" / "A"));
}

TEST(CreateDirectoryPath, RefusesWhatWouldLeaveOrCannotBeEntered)
{
    struct Case {
        std::string relative;
        int code;
        std::string named; // the failing level, relative to the base
    };
    // For "\A\.\" the bad component comes second, yet A must not be left behind. The 300-byte name
    // exceeds the 255 bytes a component may have; "/xxxx" matches just its start in the message.
    const Case cases[] = {
        {"\\..\\x\\", EINVAL, "/.."},
        {"\\A\\.\\", EINVAL, "/A/."},
        {"\\out\\x\\", ELOOP, "/out"}, // a link leading outside
        {"\\in\\x\\", ELOOP, "/in"},   // even a link that stays inside is not followed
        {"\\file.mp3\\x\\", ENOTDIR, "/file.mp3"},
        {"\\a/b\\", EINVAL, "/a/b"},
        {"\\" + std::string(300, 'x') + "\\", ENAMETOOLONG, "/xxxx"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path base = dir.path() / "base";
        fs::create_directories(base / "inside");
        fs::create_directory(dir.path() / "outside");
        fs::create_directory_symlink("../outside", base / "out");
        fs::create_directory_symlink("inside", base / "in");
        WriteFile(base / "file.mp3", "x");
        // The listing covers the whole temporary directory, not just the base, so a level created
        // through the link into "outside" would show up as a difference.
        const auto before = TreePaths(dir.path());

        const platform::Status st = platform::CreateDirectoryPath(base.string(), c.relative);
        ASSERT_FALSE(st.ok()) << c.relative;
        EXPECT_EQ(st.code, c.code) << st.message;
        EXPECT_NE(st.message.find(base.string() + c.named), std::string::npos) << st.message;
        EXPECT_EQ(TreePaths(dir.path()), before) << "created something for '" << c.relative << "'";
    }
}

TEST(CreateDirectoryPath, MissingBaseFailsNamingIt)
{
    TempDir dir;
    // The base has to exist beforehand: it is not created along with the levels below it.
    const platform::Status st = platform::CreateDirectoryPath(dir.file("missing"), "\\A\\");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code, ENOENT);
    EXPECT_NE(st.message.find(dir.file("missing")), std::string::npos) << st.message;
}

TEST(CreateDirectoryPath, ReadOnlyFileSystemRefusesEvenRoot)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("ro"), "size=1m");
    // A has to be made while the mount is still writable. The call then enters A and fails at B,
    // the first level to be created, which is why the message must name "/A/B". A read-only mount
    // stops root too, unlike permission bits.
    fs::create_directory(dir.path() / "ro" / "A");
    ASSERT_TRUE(mnt.SetReadOnly(true)) << mnt.reason();
    const platform::Status st = platform::CreateDirectoryPath(dir.file("ro"), "\\A\\B\\");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code, EROFS);
    EXPECT_NE(st.message.find(dir.file("ro") + "/A/B"), std::string::npos) << st.message;
}

TEST(CreateDirectoryPath, FolderWithoutWritePermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes any folder whatever its permissions; "
                        "ReadOnlyFileSystemRefusesEvenRoot covers the refusal";
    TempDir dir;
    fs::create_directory(dir.path() / "closed");
    // Read and execute permission let the folder be opened and entered, so what fails is the
    // creation of A inside it.
    fs::permissions(dir.path() / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    const platform::Status st = platform::CreateDirectoryPath(dir.file("closed"), "\\A\\");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code, EACCES);
}

TEST(MakeDirectory, CreatesOneWithTheUmaskApplied)
{
    TempDir dir;
    // The umask belongs to the whole process. The three calls therefore run first and the old mask
    // is put back before any assertion can leave the test early.
    const mode_t old = ::umask(027);
    const platform::Status made = platform::MakeDirectory(dir.file("new"));
    const platform::Status again = platform::MakeDirectory(dir.file("new"));
    // Only one level is made per call: the parent "no" is missing, so this ends in ENOENT.
    const platform::Status deep = platform::MakeDirectory(dir.file("no/such"));
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.message;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
    // A requested mode of 0777 without the bits of 027 leaves 0750.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(again.code, EEXIST);
    EXPECT_EQ(again.message, "cannot create directory " + dir.file("new") + ": File exists");
    EXPECT_EQ(deep.code, ENOENT);
}

TEST(NativeDirectoryPath, JoinsComponentsUnderTheBase)
{
    struct Case {
        std::string base, relative, expected;
    };
    // Each result ends in exactly one slash, even for an empty relative path. Slashes at the end
    // of the base collapse, so "/m//" acts like "/m" and "/" gives "/A/" rather than "//A/".
    const Case cases[] = {
        {"/m", "\\A\\B\\", "/m/A/B/"},
        {"/m/", "\\A\\B\\", "/m/A/B/"},
        {"/m//", "A\\\\B", "/m/A/B/"},
        {"/m", "", "/m/"},
        {"/m", "\\", "/m/"},
        {"/", "\\A\\", "/A/"},
        {"/m", "\\Жук\\ x \\", "/m/Жук/ x /"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::NativeDirectoryPath(c.base, c.relative), c.expected)
            << c.base << " + " << c.relative;
}

TEST(FitName, ShortenedNameCanBeCreatedWhereTheLongOneCannot)
{
    TempDir dir;
    // The numbers below rest on this limit, which comes from the file system that holds the
    // temporary directory.
    EXPECT_EQ(platform::NameMax(dir.path().string()), 255u);
    // The limit counts bytes, not letters: 150 letters of two bytes plus ".mp3" are 304 bytes in
    // only 154 characters.
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "Ж"; // 300 bytes
    longName += ".mp3";
    EXPECT_EQ(platform::MakeDirectory(dir.path().string() + "/" + longName).code, ENAMETOOLONG);

    const std::string fitted =
        platform::FitName(dir.path().string(), longName, text::KeepExtension::Yes);
    EXPECT_LE(fitted.size(), 255u);
    // Keeping ".mp3" leaves 251 bytes for the rest. Two-byte letters fill 250 of them, 125
    // letters, for a total of 254; a smaller size would mean that more was cut than needed.
    EXPECT_GE(fitted.size(), 254u);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".mp3");
    WriteFile(dir.path() / fitted, "x");
    EXPECT_TRUE(fs::exists(dir.path() / fitted));
    // A name that already fits comes back unchanged.
    EXPECT_EQ(platform::FitName(dir.path().string(), "short.mp3", text::KeepExtension::Yes),
              "short.mp3");
}

} // namespace
