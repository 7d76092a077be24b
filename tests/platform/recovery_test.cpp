/*
 * Rebuilds on disk what a killed run leaves behind and checks how platform::RecoverUnfinished
 * settles it. Each recovery test redirects XDG_STATE_HOME to a private folder, then opens a
 * record, writes the temporary copy it announces and calls Keep(), so that the end of the inner
 * block stands in for the death of the process. The report's notes, failures and busy count are
 * then compared with the names and bytes on disk. The name test covers the temporary names that
 * the other tests build on.
 */
#include "platform/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"
#include "text/codepage.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Points the records at a folder of the test's own for its duration.
class StateHome {
public:
    // m_old stays empty if the variable was unset, which lets the destructor tell "unset" from
    // "set to an empty string" and restore either one.
    StateHome()
    {
        // The old value is copied into a string before setenv, since the pointer from getenv may
        // not survive a change of the environment.
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_old = old;
        ::setenv("XDG_STATE_HOME", m_dir.path().c_str(), 1);
    }
    ~StateHome()
    {
        if (m_old)
            ::setenv("XDG_STATE_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    // Names come in directory order, unsorted. A folder that was not created yet counts as no
    // records; iterating over it would throw.
    std::vector<std::string> Records() const
    {
        std::vector<std::string> names;
        const fs::path folder = platform::RecoveryFolder();
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        return names;
    }

private:
    // Members are destroyed after the destructor body, so the environment points elsewhere again
    // before this folder goes.
    TempDir m_dir;
    std::optional<std::string> m_old;
};

// Sorted because directory iteration has no fixed order. Names with a leading dot are listed too,
// so a forgotten temporary copy makes an exact comparison fail.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at the name itself without following a symbolic link. The path must exist, as the result
// of lstat is not checked.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

} // namespace

TEST(TemporaryNames, AreOursUniqueAndFitTheNameLimit)
{
    TempDir dir;
    const std::string folder = dir.path().string();
    const std::string a = platform::TemporaryPathBeside(folder, "song.mp3");
    const std::string b = platform::TemporaryPathBeside(folder, "song.mp3");
    EXPECT_NE(a, b);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(a.rfind(folder + "/.song.mp3.sorvane-", 0), 0u) << a;
    EXPECT_TRUE(platform::IsTemporaryName(fs::path(a).filename().string()));

    // A name at the limit is cut at a character, never inside one.
    std::string longName;
    // The letter takes two bytes in UTF-8: 125 of them make 250 bytes, and the extension brings
    // the name to 254. Adding the leading dot and the suffix would pass 255, so the name has to be
    // shortened.
    while (longName.size() < 250)
        longName += "ж";
    longName += ".mp3";
    const std::string c = fs::path(platform::TemporaryPathBeside(folder, longName)).filename();
    EXPECT_LE(c.size(), 255u);
    EXPECT_TRUE(platform::IsTemporaryName(c));
    // Half of a two-byte letter left by the cut would be altered by the conversion and break the
    // equality.
    EXPECT_EQ(text::ToValidUtf8(c), c);

    // Near misses, one rule each: another suffix, no suffix, no leading dot, a tail that is too
    // short, and a slash in the tail.
    for (const char* notOurs : {"song.mp3.tmp", ".song.mp3", "song.mp3.sorvane-abcdef",
                                ".song.mp3.sorvane-abc", ".song.mp3.sorvane-ab/def"})
        EXPECT_FALSE(platform::IsTemporaryName(notOurs)) << notOurs;
}

// A kill in the middle of copying new contents over a hard-linked file: the
// file holds a new head and an old tail. The record and the complete copy
// let the next run finish it.
TEST(RecoverUnfinished, CompletesACopyBackCutShort)
{
    StateHome state;
    TempDir dir;
    const std::string path = dir.file("a.mp3");
    const std::string link = dir.file("b.mp3");
    const std::string oldBytes(5000, 'o');
    // The new contents are 7000 bytes against 5000 old ones. The cut at 3500 leaves 3000 'N', 500
    // 'n' and 1500 'o', a mixture that equals neither version.
    const std::string newBytes = std::string(3000, 'N') + std::string(4000, 'n');
    WriteFile(path, oldBytes);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    const std::string tmp = platform::TemporaryPathBeside(dir.path().string(), "a.mp3");
    {
        auto record = platform::RecoveryRecord::ForTemporary(tmp);
        ASSERT_TRUE(record.ok()) << record.error().message;
        WriteFile(tmp, newBytes);
        const struct stat st = StatOf(path);
        // Marked once the copy is complete and before the target is touched: from here on the copy
        // is the one whole version, and the record says which inode it belongs to and how long it
        // must be.
        ASSERT_TRUE(record->MarkCopyBack(path, st.st_dev, st.st_ino, newBytes.size()).ok());
        WriteFile(path, newBytes.substr(0, 3500) + oldBytes.substr(3500)); // cut short
        record->Keep(); // as a kill leaves it
    }
    // A file of the old temporary name is somebody else's.
    WriteFile(path + ".tmp", "not ours");

    const platform::RecoveryReport report = platform::RecoverUnfinished();
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_EQ(report.failures.size(), 0u) << report.failures.front();
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("completed the interrupted rewrite of " + path),
              std::string::npos)
        << report.notes[0];
    EXPECT_EQ(ReadFile(path), newBytes);
    EXPECT_EQ(ReadFile(link), newBytes) << "both names see the new contents";
    // Still two links: the contents went into the shared inode, where a rename over one name would
    // have separated them.
    EXPECT_EQ(StatOf(path).st_nlink, 2u);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.mp3", "a.mp3.tmp", "b.mp3"}));
    EXPECT_EQ(ReadFile(path + ".tmp"), "not ours");
    EXPECT_TRUE(state.Records().empty());
    EXPECT_TRUE(platform::RecoverUnfinished().notes.empty()) << "done once";
}

TEST(RecoverUnfinished, RemovesLeftoverCopiesAndLeavesLiveOnesAlone)
{
    StateHome state;
    TempDir dir;
    WriteFile(dir.file("a.mp3"), "old");
    const std::string leftover = platform::TemporaryPathBeside(dir.path().string(), "a.mp3");
    const std::string live = platform::TemporaryPathBeside(dir.path().string(), "a.mp3");
    {
        auto record = platform::RecoveryRecord::ForTemporary(leftover);
        ASSERT_TRUE(record.ok());
        WriteFile(leftover, "half a new fi");
        record->Keep();
    }
    // Kept in scope across the recovery call, unlike the record above, so its lock is still held
    // when the records are examined.
    auto liveRecord = platform::RecoveryRecord::ForTemporary(live);
    ASSERT_TRUE(liveRecord.ok());
    WriteFile(live, "being written");

    platform::RecoveryReport report = platform::RecoverUnfinished();
    EXPECT_TRUE(report.failures.empty());
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("removed " + leftover), std::string::npos) << report.notes[0];
    EXPECT_EQ(report.busy, 1u) << "another run's record, held by its lock";
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(ReadFile(live), "being written");
    EXPECT_EQ(ReadFile(dir.file("a.mp3")), "old");

    liveRecord->Finish();
    EXPECT_TRUE(state.Records().empty());
}

// A move to another file system killed between its steps: afterwards the
// file is present exactly once.
TEST(RecoverUnfinished, SettlesAnInterruptedMove)
{
    enum class Stage { CopyPartial, CopyPlaced, CopyPlacedSourceChanged };
    struct Case {
        const char* what;
        Stage stage;
        // Decides the target as well: exactly one of the two names must exist afterwards.
        bool sourceStays;
    };
    const Case cases[] = {
        {"killed while copying", Stage::CopyPartial, true},
        {"killed after the copy took the target's name", Stage::CopyPlaced, false},
        {"the source changed after it was copied", Stage::CopyPlacedSourceChanged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StateHome state;
        TempDir dir;
        fs::create_directory(dir.path() / "from");
        fs::create_directory(dir.path() / "to");
        const std::string source = dir.file("from/a.mp3");
        const std::string target = dir.file("to/a.mp3");
        WriteFile(source, "the music");
        // Taken before the copy, so the record describes the source as it was read. The later
        // rewrite from 9 to 19 bytes no longer matches it.
        const struct stat s = StatOf(source);
        platform::MoveRecord m;
        m.source = source;
        m.target = target;
        m.temporary = platform::TemporaryPathBeside(dir.file("to"), "a.mp3");
        m.sourceDevice = s.st_dev;
        m.sourceInode = s.st_ino;
        m.sourceSize = static_cast<std::uint64_t>(s.st_size);
        // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
        m.sourceMtimeNs = s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec;
        m.sourceCtimeNs = s.st_ctim.tv_sec * 1000000000LL + s.st_ctim.tv_nsec;
        {
            auto record = platform::RecoveryRecord::ForMove(m);
            ASSERT_TRUE(record.ok()) << record.error().message;
            WriteFile(m.temporary, c.stage == Stage::CopyPartial ? "the mu" : "the music");
            const struct stat t = StatOf(m.temporary);
            // The copy's inode is known only once the copy exists, hence a record made first and
            // updated here. The rename below keeps that inode, so the placed target can still be
            // recognised as the copy.
            m.tempDevice = t.st_dev;
            m.tempInode = t.st_ino;
            ASSERT_TRUE(record->UpdateMove(m).ok());
            if (c.stage != Stage::CopyPartial)
                fs::rename(m.temporary, target);
            if (c.stage == Stage::CopyPlacedSourceChanged)
                WriteFile(source, "the music, retagged");
            record->Keep();
        }
        const platform::RecoveryReport report = platform::RecoverUnfinished();
        EXPECT_TRUE(report.failures.empty());
        EXPECT_EQ(report.notes.size(), 1u);
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        EXPECT_EQ(fs::exists(target), !c.sourceStays);
        EXPECT_TRUE(Names(dir.path() / "to").size() <= 1u) << "no partial copy left";
        if (c.stage == Stage::CopyPlacedSourceChanged) {
            EXPECT_EQ(ReadFile(source), "the music, retagged");
        }
        EXPECT_TRUE(state.Records().empty());
    }
}
