/*
 * Exercises platform::MoveFile and the single steps in platform::move_steps on real files in
 * temporary folders. A test builds a small tree, attempts a move and compares the returned outcome
 * or errno with what is then on disk. Names lists a whole folder, so a leftover temporary file
 * shows up as an extra entry. A refused move must leave both the source and whatever held the
 * target name as they were. Moves between file systems need a scratch mount or /dev/shm, and the
 * test that uses OtherFileSystem skips itself if it finds neither.
 */
#include "platform/move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::MoveOutcome;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Lists one level of a folder, names starting with a dot included, so hidden temporaries are seen
// too. The iterator gives no fixed order; sorting by bytes lets callers compare with a literal
// list, in which "." comes before capitals and capitals before small letters.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& s, const std::string& part)
{
    return s.find(part) != s.npos;
}

TEST(Move, RenamesAndMovesIntoAnotherFolder)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteFile(dir.path() / "a.mp3", "audio A");
    // Kept to compare inode numbers after both moves: a rename keeps the inode, a copy would get a
    // new one.
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("a.mp3").c_str(), &before), 0);

    auto renamed = platform::MoveFile(dir.file("a.mp3"), dir.file("b.mp3"));
    ASSERT_TRUE(renamed.ok()) << renamed.error().message;
    EXPECT_EQ(*renamed, MoveOutcome::Moved);
    auto moved = platform::MoveFile(dir.file("b.mp3"), dir.file("sub/Жук.mp3"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;

    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_EQ(ReadFile(dir.path() / "sub" / "Жук.mp3"), "audio A");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("sub/Жук.mp3").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino); // one file system: renamed, not copied
}

// Runs the same move against five kinds of entry under the target name. A plain existence check
// that follows links would miss the dangling one, and a plain rename would silently replace the
// files and links, so each must give EEXIST.
TEST(Move, NeverReplacesWhatIsThere)
{
    struct Case {
        const char* what;
        void (*make)(const fs::path& target);
    };
    const Case cases[] = {
        {"a file", [](const fs::path& t) { WriteFile(t, "other"); }},
        {"an empty file", [](const fs::path& t) { WriteFile(t, ""); }},
        {"a directory", [](const fs::path& t) { fs::create_directory(t); }},
        {"a link to a file",
         [](const fs::path& t) {
             WriteFile(t.parent_path() / "elsewhere", "other");
             // The link's text is relative, so it is read from the link's own folder and finds the
             // file written just above.
             fs::create_symlink("elsewhere", t);
         }},
        {"a dangling link", [](const fs::path& t) { fs::create_symlink("nowhere", t); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", "source");
        const fs::path target = dir.path() / "b.mp3";
        c.make(target);
        // Taken after make, so the list already holds the target and, in the link case,
        // "elsewhere". An extra or missing name afterwards is the move's doing.
        const auto before = Names(dir.path());
        // The type of the entry itself: a link is reported as a link even if it leads nowhere.
        const auto type = fs::symlink_status(target).type();

        auto moved = platform::MoveFile(dir.file("a.mp3"), target.string());
        ASSERT_FALSE(moved.ok()) << c.what;
        EXPECT_EQ(moved.error().code, EEXIST) << c.what;
        EXPECT_TRUE(Contains(moved.error().message, dir.file("a.mp3")) &&
                    Contains(moved.error().message, target.string()) &&
                    Contains(moved.error().message, "File exists"))
            << moved.error().message;
        EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), "source") << c.what;
        EXPECT_EQ(fs::symlink_status(target).type(), type) << c.what;
        // Contents are compared just for regular files, since a directory or a dangling link
        // cannot be read. The type check above covers those.
        if (type == fs::file_type::regular) {
            EXPECT_NE(ReadFile(target), "source") << c.what;
        }
        EXPECT_EQ(Names(dir.path()), before) << c.what << ": something was left behind";
    }
}

// Calls each way of placing a file directly, so all three are tested whichever of them the system
// at hand would lead MoveFile to use. They return 0 or an errno value, unlike MoveFile with its
// result object.
TEST(Move, EachFallbackRefusesToReplaceAndCleansUp)
{
    struct Step {
        const char* name;
        int (*place)(const std::string&, const std::string&);
    };
    const Step steps[] = {
        {"renameat2", platform::move_steps::ByRenameNoReplace},
        {"link", platform::move_steps::ByLink},
        {"placeholder", platform::move_steps::ByPlaceholder},
    };
    for (const auto& s : steps) {
        TempDir dir;
        WriteFile(dir.path() / "a.mp3", "source");
        WriteFile(dir.path() / "taken.mp3", "taken");

        // The refusals come first because they must leave a.mp3 in place; the successful move at
        // the end of the round uses it up.
        EXPECT_EQ(s.place(dir.file("a.mp3"), dir.file("taken.mp3")), EEXIST) << s.name;
        EXPECT_EQ(ReadFile(dir.path() / "taken.mp3"), "taken") << s.name;
        EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), "source") << s.name;

        // A source that is gone leaves no placeholder behind.
        EXPECT_EQ(s.place(dir.file("gone.mp3"), dir.file("free.mp3")), ENOENT) << s.name;
        // Compares the whole folder, so an empty free.mp3 made to hold the name would be caught.
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.mp3", "taken.mp3"})) << s.name;

        EXPECT_EQ(s.place(dir.file("a.mp3"), dir.file("free.mp3")), 0) << s.name;
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"free.mp3", "taken.mp3"})) << s.name;
        EXPECT_EQ(ReadFile(dir.path() / "free.mp3"), "source") << s.name;
    }
}

TEST(Move, LetterCaseOnlyRename)
{
    TempDir dir;
    WriteFile(dir.path() / "queen - song.mp3", "x");
    auto moved = platform::MoveFile(dir.file("queen - song.mp3"), dir.file("Queen - Song.MP3"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(*moved, MoveOutcome::Moved);
    // Compares the exact spelling. Asking whether the new name exists would not do on a file
    // system that folds case, where the old spelling would answer as well.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Queen - Song.MP3"});
}

// What a letter-case rename does where the file system folds case (no
// such file system can be mounted here, so the step is checked by itself).
TEST(Move, IntermediateNameStepLeavesOnlyTheTarget)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    // Someone's file under the first intermediate name stays untouched.
    const std::string squatter = ".sorvane-move-" + std::to_string(::getpid()) + "-0";
    // The name holds this process's id, so the step runs into it on its own first try and has to
    // pick another.
    WriteFile(dir.path() / squatter, "theirs");
    auto moved = platform::move_steps::ByIntermediateName(dir.file("a.mp3"), dir.file("A.mp3"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    // The squatter sorts first because "." comes before "A". A second name of that pattern in the
    // list would be an intermediate name left behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{squatter, "A.mp3"}));
    EXPECT_EQ(ReadFile(dir.path() / squatter), "theirs");

    WriteFile(dir.path() / "taken.mp3", "taken");
    auto refused =
        platform::move_steps::ByIntermediateName(dir.file("A.mp3"), dir.file("taken.mp3"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    // The source must be found under A.mp3 again, not under an intermediate name, when the target
    // turns out to be taken.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{squatter, "A.mp3", "taken.mp3"}));
    EXPECT_EQ(ReadFile(dir.path() / "taken.mp3"), "taken");
}

// Two names of one inode that differ only in case are a hard link on a
// file system that keeps case, not a folded name: the target is there.
TEST(Move, HardLinkUnderTheOtherCaseIsNotReplaced)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    // Gives both names the same inode, so equal inode numbers alone must not be taken for one
    // entry. The folder really holds two names here, and both must survive.
    fs::create_hard_link(dir.path() / "a.mp3", dir.path() / "A.mp3");
    auto moved = platform::MoveFile(dir.file("a.mp3"), dir.file("A.mp3"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EEXIST);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"A.mp3", "a.mp3"}));
}

// Other spellings of the source's own path count as success with AlreadyThere. The target exists,
// so without telling these apart from a foreign file the answer would be EEXIST.
TEST(Move, SameEntryIsAlreadyThere)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    const std::string cases[] = {dir.file("a.mp3"), dir.path().string() + "/./a.mp3",
                                 dir.path().string() + "//a.mp3"};
    for (const auto& target : cases) {
        auto moved = platform::MoveFile(dir.file("a.mp3"), target);
        ASSERT_TRUE(moved.ok()) << target << ": " << moved.error().message;
        EXPECT_EQ(*moved, MoveOutcome::AlreadyThere) << target;
        EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), "x");
    }
}

TEST(Move, MissingSourceOrFolderFailsWithTheReason)
{
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    struct Case {
        std::string source, target;
        int code;
    };
    // The second case names one missing file twice: it must fail with ENOENT and not pass as
    // AlreadyThere. The last one uses a regular file as a folder, which gives ENOTDIR instead.
    const Case cases[] = {
        {dir.file("vanished.mp3"), dir.file("b.mp3"), ENOENT},
        {dir.file("vanished.mp3"), dir.file("vanished.mp3"), ENOENT},
        {dir.file("a.mp3"), dir.file("no/such/folder/b.mp3"), ENOENT},
        {dir.file("a.mp3"), "", ENOENT},
        {dir.file("a.mp3"), dir.file("a.mp3/b.mp3"), ENOTDIR},
    };
    for (const auto& c : cases) {
        auto moved = platform::MoveFile(c.source, c.target);
        ASSERT_FALSE(moved.ok()) << c.source << " -> " << c.target;
        EXPECT_EQ(moved.error().code, c.code) << moved.error().message;
        EXPECT_TRUE(Contains(moved.error().message, c.source)) << moved.error().message;
    }
    // Looked at once after the loop: no failed case may have made b.mp3 or the missing folders.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a.mp3"});
}

TEST(Move, TargetFolderWithoutWritePermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes any folder whatever its permissions; "
                        "ReadOnlyFileSystemRefusesEvenRoot covers the refusal";
    TempDir dir;
    WriteFile(dir.path() / "a.mp3", "x");
    fs::create_directory(dir.path() / "closed");
    // Read and search permission stay, so names in the folder can be looked up and it is the
    // missing write permission that makes the move fail.
    fs::permissions(dir.path() / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    auto moved = platform::MoveFile(dir.file("a.mp3"), dir.file("closed/a.mp3"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EACCES);
    EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), "x");
}

TEST(Move, ReadOnlyFileSystemRefusesEvenRoot)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("ro"), "size=1m");
    WriteFile(dir.path() / "ro" / "a.mp3", "x");
    fs::create_directory(dir.path() / "ro" / "sub");
    // Must come after the file and the folder are made, as nothing can be created once the mount
    // is read-only. Both paths lie on this one mount, so the failure is EROFS and not EXDEV.
    ASSERT_TRUE(mnt.SetReadOnly(true)) << mnt.reason();
    auto moved = platform::MoveFile(dir.file("ro/a.mp3"), dir.file("ro/sub/a.mp3"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, EROFS) << moved.error().message;
    EXPECT_EQ(ReadFile(dir.path() / "ro" / "a.mp3"), "x");
    EXPECT_TRUE(fs::is_empty(dir.path() / "ro" / "sub"));
}

// Contents that depend on the position, so a chunk lost or written at the wrong offset changes the
// result. Bytes 0, 1 and 2 are 0, 131 and 6 (262 & 0xFF). The i / 997 term matters: i * 131 alone
// repeats every 256 bytes, and chunks of a power-of-two size could be swapped unnoticed. The same
// size gives the same string, so a test can call it again to compare.
std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    return s;
}

// A folder on another file system than the temporary folders: a tmpfs of
// our own, or else /dev/shm where it is one.
class OtherFileSystem {
public:
    // The mount point lies inside dir, so dir must outlive this object. If the mount fails and
    // /dev/shm does not serve either, m_path stays empty and ok() tells the caller to skip.
    explicit OtherFileSystem(const TempDir& dir) : m_mount(dir.file("other"), "size=16m")
    {
        if (m_mount.mounted()) {
            m_path = m_mount.path();
            return;
        }
        struct stat here {
        }, shm{};
        // Different device numbers are the point: on the same device a move would be a plain
        // rename and the copy would go untested.
        if (::stat(dir.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
            here.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
            // The process id keeps test programs that run at the same time in separate folders.
            m_shm.emplace("/dev/shm/sorvane-test-" + std::to_string(::getpid()));
            fs::create_directory(*m_shm);
            m_path = *m_shm;
        }
    }
    ~OtherFileSystem()
    {
        // The error_code overload is used because an exception must not leave a destructor; a
        // failed cleanup is ignored.
        std::error_code ec;
        if (m_shm)
            fs::remove_all(*m_shm, ec);
    }
    bool ok() const { return !m_path.empty(); }
    // Makes sense just when ok() is false, since it reports both ways as failed.
    std::string why() const { return m_mount.reason() + "; /dev/shm is no other file system"; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    testing_support::ScratchMount m_mount;
    // Set only when the /dev/shm folder is used, which tells the destructor whether there is a
    // folder to delete.
    std::optional<std::string> m_shm;
    std::string m_path;
};

TEST(Move, AcrossFileSystemsArrivesWholeAndLeavesNoSource)
{
    TempDir dir;
    OtherFileSystem other(dir);
    if (!other.ok())
        GTEST_SKIP() << "no second file system for this test: " << other.why();
    // Bigger than the copy buffer, and not a multiple of it.
    const std::string content = Pattern(3 * 1024 * 1024 + 12345);
    WriteFile(dir.path() / "a.mp3", content);
    // Mode and times are set after the contents, as writing would change the modification time
    // again.
    ASSERT_EQ(::chmod(dir.file("a.mp3").c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time; they differ, so mixing
    // them up would show.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.mp3").c_str(), times, 0), 0);

    auto moved = platform::MoveFile(dir.file("a.mp3"), other.file("b.mp3"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(*moved, MoveOutcome::Moved);
    EXPECT_FALSE(fs::exists(dir.path() / "a.mp3"));
    EXPECT_EQ(ReadFile(other.file("b.mp3")), content);
    EXPECT_EQ(Names(other.path()), std::vector<std::string>{"b.mp3"}); // no temporary
    struct stat st {};
    ASSERT_EQ(::stat(other.file("b.mp3").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);

    // And back again.
    auto back = platform::MoveFile(other.file("b.mp3"), dir.file("c.mp3"));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(ReadFile(dir.path() / "c.mp3"), content);
    EXPECT_TRUE(fs::is_empty(other.path()));
}

// Four failures, each in its own block so that its mount object ends with it. They share dir,
// where files from earlier blocks remain, so each block uses file names that do not clash.
TEST(Move, AcrossFileSystemsFailuresLeaveOneFileWhereItWas)
{
    TempDir dir;
    {
        // The name is taken on the other side.
        SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("other"), "size=1m");
        WriteFile(dir.path() / "a.mp3", "source");
        WriteFile(dir.path() / "other" / "a.mp3", "taken");
        auto moved = platform::MoveFile(dir.file("a.mp3"), dir.file("other/a.mp3"));
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().code, EEXIST);
        EXPECT_EQ(ReadFile(dir.path() / "a.mp3"), "source");
        EXPECT_EQ(ReadFile(dir.path() / "other" / "a.mp3"), "taken");
        EXPECT_EQ(Names(dir.path() / "other"), std::vector<std::string>{"a.mp3"});
    }
    {
        // The other side is too small for the file.
        SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("small"), "size=64k");
        // 1048576 bytes against a file system of 65536, so the copy runs out of space part of the
        // way through.
        WriteFile(dir.path() / "big.mp3", Pattern(1024 * 1024));
        auto moved = platform::MoveFile(dir.file("big.mp3"), dir.file("small/big.mp3"));
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().code, ENOSPC) << moved.error().message;
        EXPECT_EQ(ReadFile(dir.path() / "big.mp3"), Pattern(1024 * 1024));
        EXPECT_TRUE(fs::is_empty(dir.path() / "small")) << "the temporary copy was left";
    }
    {
        // The source cannot be removed (its file system is read-only): the
        // copy goes again, so there is still exactly one file.
        SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("ro"), "size=1m");
        WriteFile(dir.path() / "ro" / "a.mp3", "read-only source");
        // The source is written first, while that is still possible. It can then be read and
        // copied, but its name cannot be removed, so the move fails at its last step.
        ASSERT_TRUE(mnt.SetReadOnly(true)) << mnt.reason();
        auto moved = platform::MoveFile(dir.file("ro/a.mp3"), dir.file("moved.mp3"));
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().code, EROFS) << moved.error().message;
        EXPECT_TRUE(Contains(moved.error().message, dir.file("ro/a.mp3")));
        EXPECT_EQ(ReadFile(dir.path() / "ro" / "a.mp3"), "read-only source");
        EXPECT_FALSE(fs::exists(dir.path() / "moved.mp3"));
    }
    {
        // A link is not copied as the file it points to.
        SORVANE_REQUIRE_SCRATCH_MOUNT(mnt, dir.file("other2"), "size=1m");
        WriteFile(dir.path() / "real.mp3", "x");
        fs::create_symlink("real.mp3", dir.path() / "link.mp3");
        auto moved = platform::MoveFile(dir.file("link.mp3"), dir.file("other2/link.mp3"));
        ASSERT_FALSE(moved.ok());
        // The error is that of a rename between file systems. Copying would have put the contents
        // of real.mp3 on the other side as a regular file.
        EXPECT_EQ(moved.error().code, EXDEV);
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.mp3"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "other2"));
    }
}

} // namespace
