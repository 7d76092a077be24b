/*
 * Lists real temporary folders and checks the order, kind and link flag of the entries, along with
 * the error given when a folder cannot be read. The name order and the mp3 pattern are also tested
 * alone, as plain functions on text. One test combines the parts the way a scan would: it lists a
 * folder, enters the directories that IsEnterableDirectory allows and collects the files that
 * MatchesMp3 accepts, on a tree whose links lead back up.
 */
#include "platform/listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Listing, EntriesComeInNameOrderWhateverTheFileSystemsOrder)
{
    TempDir dir;
    // Created out of order, and enough of them that a hashed directory
    // (ext4) returns them in an order of its own.
    std::vector<std::string> names;
    // 37 and 60 have no common factor, so the products hit each number from 0 to 59 once, in the
    // scattered order 0, 37, 14, 51 and so on.
    for (int i = 0; i < 60; ++i)
        names.push_back("track" + std::to_string((i * 37) % 60) + ".mp3");
    // "b.mp3" and "B.mp3" are two files only where the file system tells letter case apart. The
    // last name is a single byte that is not valid UTF-8.
    for (const char* n : {"b.mp3", "B.mp3", "a.mp3", "Zebra", "zeal", "_x", "[y]", "\xC3\xA9t\xC3\xA9",
                          "\xFF"})
        names.push_back(n);
    for (const auto& n : names)
        WriteFile(dir.path() / n, "x");
    // A folder among the files: it has to be sorted in by its name, not placed ahead of them.
    fs::create_directory(dir.path() / "Album");
    names.push_back("Album");
    auto listed = platform::ListFolder(dir.path().string());
    ASSERT_TRUE(listed.ok()) << listed.error().message;

    std::vector<std::string> got;
    for (const auto& e : *listed)
        got.push_back(e.name);
    std::vector<std::string> expected = names;
    // Sorting with NameBefore shows only that the listing uses this order; whether the order is
    // right is left to the literal head below.
    std::sort(expected.begin(), expected.end(), platform::NameBefore);
    EXPECT_EQ(got, expected);
    // The order itself: letters without case, then bytes.
    const std::vector<std::string> head(got.begin(), got.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"[y]", "_x", "a.mp3", "Album", "B.mp3"}));
}

TEST(Listing, NameOrder)
{
    struct Case {
        std::string a, b;
        bool before;
    };
    // Equal names give false, which std::sort requires of its comparison; true there could send it
    // out of bounds.
    const Case cases[] = {
        {"a", "B", true},          // case ignored first
        {"B", "a", false},         //
        {"A", "a", true},          // then the bytes: 'A' is 0x41
        {"a", "A", false},         //
        {"ab", "AB", false},       //
        {"Track2", "track10", false}, // no number sense: '2' after '1'
        {"a", "ab", true},         // a prefix comes first
        {"_", "a", true},          // '_' (0x5F) before the folded letters
        {"[", "a", true},          // '[' (0x5B) too: letters are folded to lower case
        {"z", "\xC3\xA9", true},   // bytes above 0x7F after ASCII
        {"same", "same", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::NameBefore(c.a, c.b), c.before) << c.a << " < " << c.b;
}

TEST(Listing, KindsOfEntries)
{
    TempDir dir;
    WriteFile(dir.path() / "song.mp3", "x");
    fs::create_directory(dir.path() / "x.mp3");
    fs::create_symlink("song.mp3", dir.path() / "link.mp3");
    fs::create_directory_symlink("x.mp3", dir.path() / "dirlink");
    fs::create_symlink("missing.mp3", dir.path() / "broken.mp3");
    // A link to itself cannot be resolved, just as the broken link above cannot. Both must appear
    // as Other entries instead of making the whole listing fail.
    fs::create_symlink("loop", dir.path() / "loop");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);
    WriteFile(dir.path() / "\xFF\xFE name.mp3", "x"); // not UTF-8: the bytes stay

    struct Expected {
        EntryKind kind;
        bool isSymlink;
        bool enterable;
    };
    // The kind is that of the link's target, while isSymlink tells how it was reached. Only a real
    // directory may be entered: "dirlink" is a Directory but not enterable, and "x.mp3" is a
    // folder in spite of its name.
    const std::map<std::string, Expected> expected = {
        {"song.mp3", {EntryKind::File, false, false}},
        {"x.mp3", {EntryKind::Directory, false, true}},
        {"link.mp3", {EntryKind::File, true, false}},
        {"dirlink", {EntryKind::Directory, true, false}},
        {"broken.mp3", {EntryKind::Other, true, false}},
        {"loop", {EntryKind::Other, true, false}},
        {"pipe.mp3", {EntryKind::Other, false, false}},
        {"\xFF\xFE name.mp3", {EntryKind::File, false, false}},
    };

    // The slash at the end must make no difference to the entries.
    auto listed = platform::ListFolder(dir.path().string() + "/");
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    std::set<std::string> seen;
    for (const auto& e : *listed) {
        auto it = expected.find(e.name);
        ASSERT_NE(it, expected.end()) << "unexpected entry " << e.name;
        EXPECT_EQ(e.kind, it->second.kind) << e.name;
        EXPECT_EQ(e.isSymlink, it->second.isSymlink) << e.name;
        EXPECT_EQ(platform::IsEnterableDirectory(e), it->second.enterable) << e.name;
        // Together with the size check after the loop, this proves that each expected entry came
        // exactly once.
        EXPECT_TRUE(seen.insert(e.name).second) << "listed twice: " << e.name;
    }
    EXPECT_EQ(seen.size(), expected.size()); // and no "." or ".."
}

TEST(Listing, Mp3PatternIgnoresCaseOfTheExtension)
{
    struct Case {
        const char* name;
        bool matches;
    };
    // The dot is part of the pattern, so "mp3" and "amp3" fail, while ".mp3" passes with nothing
    // before it. The name has to end there: a blank after the extension is enough to fail.
    const Case cases[] = {
        {"song.mp3", true}, {"SONG.MP3", true}, {"a.Mp3", true},   {".mp3", true},
        {"a.b.mp3", true},  {"a.mp3x", false},  {"a.mp", false},   {"mp3", false},
        {"a.mp3 ", false},  {"amp3", false},    {"a.m p3", false}, {"", false},
        {"Жук.MP3", true},  {"a.mp4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MatchesMp3(c.name), c.matches) << c.name;
}

// A walk that enters only what IsEnterableDirectory allows ends on a tree
// whose links point back up, and sees each real directory once.
TEST(Listing, WalkThroughLinkLoopsEnds)
{
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    // A relative link is resolved from the folder that holds it, so from a/b this leads to the top
    // of the tree.
    fs::create_directory_symlink("../..", dir.path() / "a" / "b" / "up");
    fs::create_directory_symlink(".", dir.path() / "self");
    fs::create_directory_symlink(dir.path(), dir.path() / "a" / "root");
    WriteFile(dir.path() / "a" / "b" / "deep.mp3", "x");

    std::vector<std::string> visited;
    std::vector<std::string> files;
    std::vector<std::string> stack = {dir.path().string()};
    while (!stack.empty()) {
        // Three folders are expected, so 100 is well out of reach of a correct walk and turns an
        // endless one into a failure instead of a hang.
        ASSERT_LT(visited.size(), 100u) << "the walk does not end";
        // Copied, not referenced, because pop_back destroys the element and the name is still
        // needed for the paths below.
        const std::string folder = stack.back();
        stack.pop_back();
        visited.push_back(folder);
        auto listed = platform::ListFolder(folder);
        ASSERT_TRUE(listed.ok()) << listed.error().message;
        for (const auto& e : *listed) {
            // A link to a directory takes neither branch: it is not enterable, and its kind is not
            // File.
            if (platform::IsEnterableDirectory(e))
                stack.push_back(folder + "/" + e.name);
            else if (e.kind == EntryKind::File && platform::MatchesMp3(e.name))
                files.push_back(folder + "/" + e.name);
        }
    }
    // The top, a and a/b. Following "up", "self" or "root" would add visits and find deep.mp3
    // again under a longer path.
    EXPECT_EQ(visited.size(), 3u);
    EXPECT_EQ(files, std::vector<std::string>{(dir.path() / "a" / "b" / "deep.mp3").string()});
}

TEST(Listing, FailuresNameTheFolderAndTheReason)
{
    TempDir dir;
    WriteFile(dir.path() / "file.mp3", "x");
    struct Case {
        std::string folder;
        int code;
        std::string reason;
    };
    // An empty folder name is an error and does not stand for the current directory. The search
    // for the name in the message succeeds trivially there, so that case rests on the code and the
    // reason.
    const Case cases[] = {
        {dir.file("missing"), ENOENT, "No such file or directory"},
        {dir.file("file.mp3"), ENOTDIR, "Not a directory"},
        {"", ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto listed = platform::ListFolder(c.folder);
        ASSERT_FALSE(listed.ok()) << c.folder;
        EXPECT_EQ(listed.error().code, c.code) << c.folder;
        EXPECT_NE(listed.error().message.find(c.folder), std::string::npos)
            << listed.error().message;
        EXPECT_NE(listed.error().message.find(c.reason), std::string::npos)
            << listed.error().message;
    }
}

TEST(Listing, UnreadableFolderFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads any folder whatever its permissions";
    TempDir dir;
    fs::create_directory(dir.path() / "closed");
    // Without any permission even the owner cannot open the folder. Root would get through, hence
    // the skip above.
    fs::permissions(dir.path() / "closed", fs::perms::none);
    auto listed = platform::ListFolder(dir.file("closed"));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().code, EACCES);
}

} // namespace
