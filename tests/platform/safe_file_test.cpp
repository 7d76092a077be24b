/*
 * Checks the two ways of changing an opened file: WriteInPlace puts regions over the existing
 * bytes, and RewriteFile assembles new contents from given bytes and ranges of the old file. The
 * tests open an UpdateFile, apply a change, then compare the bytes, the inode and the folder
 * listing, which together show whether the file was kept or replaced and whether a temporary copy
 * stayed behind. Failures are provoked with small mounts, read-only folders and changes made
 * behind the open file, and must leave the contents found at that moment. The remaining tests
 * cover what opening refuses and reads past the end.
 */
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/read_only.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using platform::ContentPiece;
using platform::RegionWrite;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A view, not a copy: the string must outlive every region or piece built from it, which is why
// callers pass named strings and not temporaries.
std::span<const std::uint8_t> Span(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ASSERT macros return void and cannot be used in a function with a result, so a failed open is
// recorded with EXPECT and the test is then ended by an exception. The opened file is moved out to
// the caller.
platform::UpdateFile OpenOrDie(const std::string& path)
{
    auto f = platform::UpdateFile::Open(path);
    EXPECT_TRUE(f.ok()) << f.error().message;
    if (!f.ok())
        throw std::runtime_error(f.error().message);
    return std::move(*f);
}

// Follows symbolic links, so the number is that of the file holding the bytes. Equal numbers
// before and after mean the same file was changed; different ones mean another took its name.
ino_t Inode(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// Sorted for comparison with a literal list. Hidden names are included, so a leftover temporary
// copy shows up as an extra entry.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteInPlace, RegionsAndLength)
{
    struct Case {
        const char* what;
        std::string before;
        // Pairs of offset and bytes, kept as owned strings here and turned into views for the
        // call.
        std::vector<std::pair<std::uint64_t, std::string>> regions;
        // The final size of the file, which can cut it as well as extend it. In "overwrite and
        // cut", "zz" at 0 gives "zz23456789" and a length of 5 leaves "zz234".
        std::uint64_t newLength;
        std::string after;
    };
    const Case cases[] = {
        {"overwrite at the start", "0123456789", {{0, "ab"}}, 10, "ab23456789"},
        {"overwrite at the end", "0123456789", {{7, "xyz"}}, 10, "0123456xyz"},
        {"append", "0123456789", {{10, "TAG"}}, 13, "0123456789TAG"},
        {"overwrite and append", "0123456789", {{0, "a"}, {10, "b"}}, 11, "a123456789b"},
        {"cut the end", "0123456789", {}, 7, "0123456"},
        {"overwrite and cut", "0123456789", {{0, "zz"}}, 5, "zz234"},
        {"replace the last bytes in place", "0123456789", {{6, "abcd"}}, 10, "012345abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, c.before);
        const ino_t inode = Inode(path);
        platform::UpdateFile file = OpenOrDie(path);
        // The loop below binds by reference, so the views point into the strings of the case
        // itself; a copy made per iteration would be gone before the write.
        std::vector<RegionWrite> regions;
        for (const auto& [at, bytes] : c.regions)
            regions.push_back({at, Span(bytes)});
        platform::Status st = platform::WriteInPlace(file, regions, c.newLength);
        ASSERT_TRUE(st.ok()) << st.message;
        ASSERT_TRUE(file.Close().ok());
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_EQ(Inode(path), inode) << "the same file, not a new one";
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.mp3"});
    }
}

TEST(WriteInPlace, RegionBeyondTheEndIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "0123456789");
    platform::UpdateFile file = OpenOrDie(path);
    const std::string head = "ab";
    const std::string far = "x";
    // The second region starts at 20 in a file of 10 bytes and would leave a hole from 10 to 19.
    // The length of 21 agrees with the region's end, so the hole is the one thing to refuse. The
    // valid first region shows that the refusal covers the whole call.
    std::vector<RegionWrite> regions{{0, Span(head)}, {20, Span(far)}};
    EXPECT_FALSE(platform::WriteInPlace(file, regions, 21).ok());
    EXPECT_EQ(ReadFile(path), "0123456789") << "the first region is put back";
}

TEST(WriteInPlace, FullFileSystemLeavesTheFileAsItWas)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mount, dir.file("small"), "size=64k");
    const std::string path = mount.path() + "/a.mp3";
    const std::string before = std::string(20000, 'a') + std::string(20000, 'b');
    WriteFile(path, before);
    platform::UpdateFile file = OpenOrDie(path);
    const std::string head(100, 'H');
    const std::string tail(200000, 'T'); // more than the file system holds
    // The mount has 65536 bytes: the 40000 of the old file fit, the 240000 asked for do not. The
    // head overwrites existing bytes and needs no new room, so it could succeed before the tail
    // fails and would then have to be undone.
    std::vector<RegionWrite> regions{{0, Span(head)}, {before.size(), Span(tail)}};
    platform::Status st = platform::WriteInPlace(file, regions, before.size() + tail.size());
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.code, ENOSPC) << st.message;
    // The message has to name the file, not just the error.
    EXPECT_NE(st.message.find(path), std::string::npos) << st.message;
    (void)file.Close();
    EXPECT_EQ(ReadFile(path), before);
}

struct RewriteCase {
    const char* what;
    std::string before;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The old
    // contents come in as the parameter, for cases that need their size.
    std::vector<ContentPiece> (*pieces)(const std::string& before);
    std::string after;
};

// Global because the pieces hold views: a string local to a lambda would be destroyed when it
// returns, before RewriteFile reads the bytes.
std::string gHead = "NEWHEAD";
std::string gTail = "TAIL";

TEST(RewriteFile, ContentsFromPiecesAndTheOldFile)
{
    const RewriteCase cases[] = {
        {"new head before the old middle", "oldhead-AUDIO-oldtail",
         [](const std::string&) {
             // Range takes an offset and a length in the old file: "oldhead-" is 8 bytes, so 5
             // bytes from 8 are "AUDIO".
             return std::vector<ContentPiece>{ContentPiece::Bytes(Span(gHead)),
                                              ContentPiece::Range(8, 5)};
         },
         "NEWHEADAUDIO"},
        {"head, middle and tail", "xxAUDIOyy",
         [](const std::string&) {
             return std::vector<ContentPiece>{ContentPiece::Bytes(Span(gHead)),
                                              ContentPiece::Range(2, 5),
                                              ContentPiece::Bytes(Span(gTail))};
         },
         "NEWHEADAUDIOTAIL"},
        {"the old contents only, shorter", "0123456789",
         [](const std::string&) { return std::vector<ContentPiece>{ContentPiece::Range(3, 4)}; },
         "3456"},
        {"a large middle", std::string(3 << 20, 'm'),
         [](const std::string& b) {
             // The old file is 3145728 bytes. Leaving out the first and adding "TAIL" gives
             // 3145727 + 4 = 3145731, so a long range is moved by one byte as well as copied.
             return std::vector<ContentPiece>{ContentPiece::Range(1, b.size() - 1),
                                              ContentPiece::Bytes(Span(gTail))};
         },
         std::string((3 << 20) - 1, 'm') + "TAIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, c.before);
        ::chmod(path.c_str(), 0640);
        const ino_t inode = Inode(path);
        platform::UpdateFile file = OpenOrDie(path);
        auto pieces = c.pieces(c.before);
        auto result = platform::RewriteFile(file, pieces);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(*result, platform::RewriteMethod::Renamed);
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_NE(Inode(path), inode) << "a new file took the old one's place";
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask keeps the permission and set-ID bits and drops the file type. A replacement is
        // a newly created file, so 0640 has to be carried over to it.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "permissions kept";
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.mp3"}) << "no temporary file left";
    }
}

TEST(RewriteFile, OwnerIsKeptWherePermitted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "0123456789");
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    // Set after chown, because on Linux a change of owner clears the set-group-ID bit of a
    // group-executable file. The rewrite faces the same order when it prepares the replacement.
    ASSERT_EQ(::chmod(path.c_str(), 02754), 0);
    platform::UpdateFile file = OpenOrDie(path);
    std::vector<ContentPiece> pieces{ContentPiece::Range(1, 3)};
    auto result = platform::RewriteFile(file, pieces);
    ASSERT_TRUE(result.ok()) << result.error().message;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 02754u) << "set-group-ID survives the change of owner";
}

TEST(RewriteFile, SymbolicLinkIsFollowedAndStays)
{
    TempDir dir;
    fs::create_directory(dir.path() / "music");
    fs::create_directory(dir.path() / "links");
    const std::string target = dir.file("music/real.mp3");
    const std::string link = dir.file("links/song.mp3");
    WriteFile(target, "0123456789");
    // A relative target is resolved from the folder of the link, here "links", not from the
    // working directory.
    fs::create_symlink("../music/real.mp3", link);
    platform::UpdateFile file = OpenOrDie(link);
    // Compared in canonical form, as the path of the temporary folder may itself run through a
    // link.
    EXPECT_EQ(file.realPath(), fs::canonical(target).string());
    EXPECT_EQ(platform::TemporaryPathFor(file).rfind(fs::canonical(target).parent_path().string() +
                                                     "/.real.mp3.sorvane-",
                                                 0),
              0u)
        << "the copy is made beside the file itself, not beside the link";
    std::vector<ContentPiece> pieces{ContentPiece::Bytes(Span(gHead)), ContentPiece::Range(0, 3)};
    auto result = platform::RewriteFile(file, pieces);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(fs::is_symlink(link));
    // read_symlink gives the stored text unresolved, so a link recreated with an absolute path
    // would fail here.
    EXPECT_EQ(fs::read_symlink(link), "../music/real.mp3");
    EXPECT_EQ(ReadFile(target), "NEWHEAD012");
    EXPECT_EQ(Names(dir.path() / "music"), std::vector<std::string>{"real.mp3"});
    EXPECT_EQ(Names(dir.path() / "links"), std::vector<std::string>{"song.mp3"});
}

TEST(RewriteFile, HardLinksKeepSharingTheFile)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    const std::string other = dir.file("b.mp3");
    WriteFile(path, "0123456789");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const ino_t inode = Inode(path);
    // Both rounds work on one file, and the order matters: the first grows it from 10 to 5010
    // bytes, and the second takes 4 bytes at 5000 of that result, which are "0123".
    for (const char* what : {"grows", "shrinks"}) {
        SCOPED_TRACE(what);
        platform::UpdateFile file = OpenOrDie(path);
        std::string big(5000, 'G');
        std::vector<ContentPiece> grows{ContentPiece::Bytes(Span(big)), ContentPiece::Range(0, 10)};
        std::vector<ContentPiece> shrinks{ContentPiece::Range(5000, 4)};
        auto result = platform::RewriteFile(file, std::string(what) == "grows" ? grows : shrinks);
        ASSERT_TRUE(result.ok()) << result.error().message;
        // With two names on one inode, a rename would give "a.mp3" the new bytes and leave "b.mp3"
        // with the old ones. The contents are therefore copied back into the existing file.
        EXPECT_EQ(*result, platform::RewriteMethod::CopiedBack);
        EXPECT_EQ(Inode(path), inode);
        EXPECT_EQ(ReadFile(other), ReadFile(path)) << "both names see the new contents";
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    }
    EXPECT_EQ(ReadFile(path), "0123");
}

// Files of the name an older version gave its copies ("NAME.tmp") are
// somebody's: never opened, followed or removed, and no obstacle either.
TEST(RewriteFile, OldTemporaryNamesAreNotTouched)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    const std::string victim = dir.file("victim");
    WriteFile(path, "0123456789");
    WriteFile(victim, "keep me");
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        // Does nothing in the first round, when the name is absent. In the second it clears the
        // plain file so that the link can be made.
        fs::remove(path + ".tmp");
        if (link)
            fs::create_symlink(victim, path + ".tmp");
        else
            WriteFile(path + ".tmp", "somebody's data");
        platform::UpdateFile file = OpenOrDie(path);
        EXPECT_TRUE(platform::CheckRewritePossible(file).ok());
        std::vector<ContentPiece> pieces{ContentPiece::Range(0, 3)};
        auto result = platform::RewriteFile(file, pieces);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(ReadFile(path), "012");
        // Puts the ten bytes back, so the second round starts from the same contents as the first.
        WriteFile(path, "0123456789");
        EXPECT_EQ(ReadFile(victim), "keep me");
        // Through the link this would read the victim's bytes, which are checked above.
        if (!link) {
            EXPECT_EQ(ReadFile(path + ".tmp"), "somebody's data");
        }
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.mp3", "a.mp3.tmp", "victim"}));
    }
}

TEST(RewriteFile, FullFileSystemRemovesTheCopy)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mount, dir.file("small"), "size=128k");
    const std::string path = mount.path() + "/a.mp3";
    const std::string before(80000, 'a'); // a second copy does not fit
    WriteFile(path, before);
    platform::UpdateFile file = OpenOrDie(path);
    // The new contents need 80007 bytes beside the 80000 already there. Together that is 160007,
    // and the mount holds 131072.
    std::vector<ContentPiece> pieces{ContentPiece::Bytes(Span(gHead)),
                                     ContentPiece::Range(0, before.size())};
    auto result = platform::RewriteFile(file, pieces);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ENOSPC) << result.error().message;
    EXPECT_EQ(ReadFile(path), before);
    // The unfinished copy must go after the failure, or it would keep the little space that was
    // left.
    EXPECT_EQ(Names(mount.path()), std::vector<std::string>{"a.mp3"});
}

TEST(RewriteFile, ReadOnlyFolder)
{
    TempDir dir;
    fs::create_directory(dir.path() / "ro");
    const std::string path = dir.file("ro/a.mp3");
    WriteFile(path, "0123456789");
    // Comes after the file is written, since no name can be created in the folder from here on.
    SORVANE_REQUIRE_READ_ONLY(ro, dir.file("ro"));
    platform::UpdateFile file = OpenOrDie(path); // the file itself is writable
    // A rewrite needs a new name in the folder, so write access to the file alone is not enough.
    // The check reports this before any contents are prepared.
    EXPECT_FALSE(platform::CheckRewritePossible(file).ok());
    std::vector<ContentPiece> pieces{ContentPiece::Range(0, 3)};
    auto result = platform::RewriteFile(file, pieces);
    ASSERT_FALSE(result.ok());
    // The error names the temporary path, the one that could not be created, and not the song.
    EXPECT_NE(result.error().message.find("/ro/.a.mp3.sorvane-"), std::string::npos)
        << result.error().message;
    EXPECT_EQ(ReadFile(path), "0123456789");
    EXPECT_EQ(Names(dir.path() / "ro"), std::vector<std::string>{"a.mp3"});
}

TEST(UpdateFileOpen, Refusals)
{
    TempDir dir;
    WriteFile(dir.file("a.mp3"), "x");
    fs::create_directory(dir.path() / "folder.mp3");
    // Opening one end of a pipe can wait for the other, and nothing opens the other end here: an
    // Open that blocks would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"missing", dir.file("none.mp3"), ENOENT},
        {"a folder", dir.file("folder.mp3"), EISDIR},
        {"a pipe, without blocking", dir.file("pipe.mp3"), EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = platform::UpdateFile::Open(c.path);
        ASSERT_FALSE(f.ok());
        EXPECT_EQ(f.error().code, c.code) << f.error().message;
        EXPECT_NE(f.error().message.find(c.path), std::string::npos) << f.error().message;
    }
}

TEST(UpdateFileOpen, ReadOnlyFile)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "x");
    SORVANE_REQUIRE_READ_ONLY(ro, path);
    auto f = platform::UpdateFile::Open(path);
    ASSERT_FALSE(f.ok());
    // Two codes are accepted because permission bits give EACCES, while an immutable file gives
    // EPERM.
    EXPECT_TRUE(f.error().code == EACCES || f.error().code == EPERM) << f.error().message;
}

TEST(CheckUnchanged, NoticesChangesAndReplacement)
{
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"appended", [](const std::string& p) { WriteFile(p, "0123456789 and more"); }},
        {"removed", [](const std::string& p) { fs::remove(p); }},
        {"replaced",
         [](const std::string& p) {
             // The replacement has the same bytes and length, so comparing contents or size would
             // miss it; the path now leads to another inode.
             WriteFile(p + ".other", "0123456789");
             fs::rename(p + ".other", p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("a.mp3");
        WriteFile(path, "0123456789");
        platform::UpdateFile file = OpenOrDie(path);
        // The check must pass before the change, otherwise the failure below would prove nothing
        // about the change.
        EXPECT_TRUE(file.CheckUnchanged(file.identity()).ok());
        c.change(path);
        EXPECT_FALSE(file.CheckUnchanged(file.identity()).ok());
        // A rewrite of a file that changed under us does not happen.
        std::vector<ContentPiece> pieces{ContentPiece::Bytes(Span(gHead))};
        EXPECT_FALSE(platform::RewriteFile(file, pieces).ok());
        // In the "removed" case the folder must stay empty: the rewrite may not bring the file
        // back either.
        EXPECT_EQ(Names(dir.path()).size(), fs::exists(path) ? 1u : 0u) << "no temporary file left";
        if (fs::exists(path)) {
            // "NEWHEAD" is 7 bytes long, so a rewrite that went ahead would show in exactly these.
            // Both surviving cases still begin with "0123456".
            EXPECT_EQ(ReadFile(path).substr(0, 7), "0123456")
                << "the new file is not ours to write";
        }
    }
}

TEST(ReadAt, ShortFileIsAFailure)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "0123");
    platform::UpdateFile file = OpenOrDie(path);
    std::uint8_t buf[8];
    EXPECT_TRUE(file.ReadAt(0, std::span(buf, 4)).ok());
    // Four bytes from offset 2 would end at 6 in a file of 4. Two bytes are there to read, but a
    // partial read counts as a failure, so callers need not check a length.
    EXPECT_FALSE(file.ReadAt(2, std::span(buf, 4)).ok());
}

} // namespace
