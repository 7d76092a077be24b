// Other programs and other users' files during a tag write: bytes appended
// meanwhile are never cut, another user's file keeps its owner, and a dry
// run says when the disk has no room for the copy a rewrite needs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/safe_file.h"
#include "tags/tag_records.h"
#include "tags/tag_update.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

std::span<const std::uint8_t> Span(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

// Another program appends to the file between our reading it and our
// writing it: the write fails instead of cutting their bytes.
TEST(WriteInPlaceRace, BytesAppendedMeanwhileAreNeverCut)
{
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "HEADER-audio-TAIL");
    auto file = platform::UpdateFile::Open(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "+theirs", 7), 7);
        ::close(fd);
    }
    const std::string head = "NEWHDR";
    std::vector<platform::RegionWrite> regions{{0, Span(head)}};
    // Cut the old tail as an ID3v1 removal would.
    const platform::Status st = platform::WriteInPlace(*file, regions, 12);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.code, EAGAIN) << st.message;
    EXPECT_EQ(ReadFile(path), "HEADER-audio-TAIL+theirs");
}

// A group-writable file of another user, rewritten by us: a new file would
// be ours, so the contents are copied over the file itself, which keeps
// its owner. Needs root to make the other user's file.
TEST(RewriteOwner, AnotherUsersFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("a.mp3");
    WriteFile(path, "0123456789");
    ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string state = dir.file("state");
    fs::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As the user nobody, who may write the file but not give it away.
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        auto file = platform::UpdateFile::Open(path);
        if (!file.ok())
            ::_exit(91);
        const std::string head = "NEW";
        std::vector<platform::ContentPiece> pieces{platform::ContentPiece::Bytes(Span(head)),
                                                   platform::ContentPiece::Range(0, 10)};
        auto result = platform::RewriteFile(*file, pieces);
        if (!result.ok())
            ::_exit(92);
        ::_exit(*result == platform::RewriteMethod::CopiedBackKeepingOwner ? 0 : 93);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1234u);
    EXPECT_EQ(ReadFile(path), "NEW0123456789");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "state"})) << "no copy left";
}

// A dry run on a disk without room for the copy a rewrite makes says so,
// instead of promising a rewrite that would then fail.
TEST(DryRunSpace, RewriteWithoutRoomForTheCopyFails)
{
    TempDir dir;
    SORVANE_REQUIRE_SCRATCH_MOUNT(mount, dir.file("small"), "size=1m");
    const std::string path = mount.path() + "/a.mp3";
    const std::string audio = testing_support::SilentMp3(1500); // about 600 kB
    WriteFile(path, testing_support::Id3v2Tag(3, {{"TIT2", "Old"}}) + audio);
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    v2.version = 3;
    v2.TIT2 = std::string(3000, 'N'); // no room in the old tag: a rewrite
    tags::UpdateOptions options;
    options.mode = tags::UpdateMode::DryRun;
    const tags::UpdateResult r = tags::UpdateTrackTags(path, nullptr, &v2,
                                                       text::CodePage::Windows1252, options);
    EXPECT_EQ(r.outcome, tags::UpdateOutcome::Failed);
    EXPECT_EQ(r.status.code, ENOSPC) << r.status.message;

    // With room, the same dry run promises the rewrite.
    fs::remove(path);
    WriteFile(path, testing_support::Id3v2Tag(3, {{"TIT2", "Old"}}) + audio.substr(0, 100000));
    const tags::UpdateResult ok = tags::UpdateTrackTags(path, nullptr, &v2,
                                                        text::CodePage::Windows1252, options);
    EXPECT_EQ(ok.outcome, tags::UpdateOutcome::Rewritten) << ok.status.message;
}
