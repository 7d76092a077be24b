/*
 * Checks the journal that a job keeps of the steps it takes on files. Most tests follow one path:
 * Begin opens a job, the Before and After calls record planned moves, directories and tag writes,
 * Finish closes it, and ReadJob or ListJobs reads the file back for comparison. The helpers at the
 * top build tagged MP3 files in memory and retag them under a writer. The tests of flushing put
 * LoggedFlush in place of the writer's own flush; it reports through the global g_flushLog, which
 * outlives each test and so has to be reset before use. The remaining tests compare the record
 * encoders and the checksum with reference results, and cover the default folder and the splitting
 * of tag regions.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "journal/crc32.h"
#include "journal/journal_codec.h"
#include "journal/tag_regions.h"
#include "pages/rename/rename_logic.h"
#include "platform/move.h"
#include "tags/probe.h"
#include "tags/tag_update.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The probe and the update in Retag both take this page, so text read from a tag is written back
// under the same one.
constexpr text::CodePage kPage = text::CodePage::Windows1252;

// A 2.3 frame of `id` with a body of `size` bytes.
std::string Frame(const std::string& id, const std::string& body)
{
    std::string f = id;
    // Version 2.3 stores a plain big-endian 32-bit size that leaves out the ten header bytes. A
    // body of 30014 bytes (0x753E) gives 00 00 75 3E.
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    f += static_cast<char>(n >> 24);
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    f += std::string(2, '\0'); // flags
    return f + body;
}

// A version 2.3 tag of `frames` with `padding` zero bytes after them.
std::string Tag23(const std::string& frames, std::size_t padding)
{
    // The size in the tag header counts frames and padding but not the ten header bytes, so a tag
    // without frames or padding is ten bytes long and holds size 0.
    const std::uint32_t size = static_cast<std::uint32_t>(frames.size() + padding);
    std::string t = "ID3";
    t += '\x03';
    t += '\0';
    t += '\0';
    // The size goes out as four groups of seven bits, highest first, with the top bit of each byte
    // clear. A size of 300 becomes 00 00 02 2C, as 2 * 128 + 44 = 300.
    for (int shift : {21, 14, 7, 0})
        t += static_cast<char>((size >> shift) & 0x7f);
    return t + frames + std::string(padding, '\0');
}

// An APIC body of 30014 bytes: 14 for the encoding, MIME type, picture type and empty description,
// then 30000 bytes of a pattern. The same seed gives the same bytes, which the sharing test
// depends on.
std::string Picture(int seed)
{
    // The explicit length of 14 is needed because the literal starts with a zero byte and holds
    // others; without it the string would come out empty.
    std::string p = std::string("\0image/jpeg\0\x03\0", 14);
    for (int i = 0; i < 30000; ++i)
        p += static_cast<char>((i * 7 + seed) & 0xff);
    return p;
}

// Title, artist and picture frames with 2048 bytes of padding, and an ID3v1 block with the same
// title. Equal arguments give equal files, so tests can rebuild the old content instead of keeping
// a copy.
std::string Song(const std::string& title, const std::string& picture)
{
    const std::string frames = Frame("TIT2", std::string("\0", 1) + title) +
                               Frame("TPE1", std::string("\0", 1) + "Someone") +
                               Frame("APIC", picture);
    testing_support::Id3v1Fields v1;
    v1.title = title;
    return testing_support::TaggedMp3(Tag23(frames, 2048), testing_support::Id3v1Block(v1));
}

// The options are the same for each kind and folder, so a test can compare a job read back with
// the options of a fresh Info call.
journal::JobInfo Info(journal::JobKind kind, const std::string& folder)
{
    journal::JobInfo info;
    info.kind = kind;
    info.folder = folder;
    info.options = {{"template", "%1 - %3.mp3"}};
    return info;
}

// Changes the file's artist through the tag update, journalled.
tags::UpdateResult Retag(journal::JobWriter& writer, const std::string& path,
                         const std::string& artist)
{
    // The tags are read from the file first, so that the update changes the artist and carries the
    // other fields over. Starting from the new, blank tags alone would lose the title.
    tags::MpegHeader header;
    tags::Id3v1Tag v1 = tags::NewId3v1Tag();
    tags::Id3v2Tag v2 = tags::NewId3v2Tag();
    tags::ProbeTrack(path, header, v1, v2, kPage);
    v2.TPE1 = artist;
    v1.artist = artist;
    tags::UpdateOptions options;
    // The update passes its plan to the journal through this hook and gets the journal's status
    // back. The lambda holds the writer by reference, which is fine as it is used only during the
    // call below.
    options.beforeTagWrite = [&](const tags::TagWritePlan& plan) {
        return writer.BeforeTagWrite(plan);
    };
    tags::UpdateResult r = tags::UpdateTrackTags(path, &v1, &v2, kPage, options);
    // The mark is written for a failed update too, with No, so the step does not stay open in the
    // journal.
    writer.AfterTagWrite(path, r.ok() ? journal::StepDone::Yes : journal::StepDone::No);
    return r;
}

// One job with a step of each kind, read back in the order recorded: two planned moves, two
// directories, one folder removal and one tag write, six steps in all.
TEST(Journal, RecordsEveryStepAndReadsItBack)
{
    TempDir dir;
    const std::string journalDir = dir.file("journal");
    fs::create_directory(dir.path() / "m");
    const std::string a = dir.file("m/a.mp3"), b = dir.file("m/b.mp3");
    const std::string song = Song("One", Picture(1));
    WriteFile(a, song);

    auto begun = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::Rename, dir.file("m")));
    ASSERT_TRUE(begun.ok()) << begun.error().message;
    journal::JobWriter& w = **begun;
    // Both moves are planned, but only the first is begun and made. The second has no files behind
    // it, which does not matter as planning is all that happens to it.
    const std::vector<journal::MovePlan> plan = {{a, b}, {dir.file("m/x.mp3"), dir.file("m/y.mp3")}};
    ASSERT_TRUE(w.PlanMoves(plan).ok());
    ASSERT_TRUE(w.BeforeMove(a, b).ok());
    ASSERT_TRUE(platform::MoveFile(a, b).ok());
    w.AfterMove(a, b, journal::StepDone::Yes);
    // One call with a nested path gives one step for each level, outermost first: m/New, then
    // m/New/Sub. The journal call only records them; the test makes no directories itself.
    ASSERT_TRUE(w.BeforeMakeDirectories(dir.file("m"), "\\New\\Sub\\").ok());
    ASSERT_TRUE(w.BeforeRemoveFolder(dir.file("m/Gone")).ok());
    // The song now sits at b, so the tag step has to use the new path. Its old regions are later
    // compared with the bytes first written to a.
    ASSERT_TRUE(Retag(w, b, "Someone Else").ok());
    ASSERT_TRUE(w.Finish().ok());

    auto job = journal::ReadJob(w.path());
    ASSERT_TRUE(job.ok()) << job.error().message;
    EXPECT_TRUE(job->finished);
    EXPECT_FALSE(job->stopped);
    EXPECT_EQ(job->info.folder, dir.file("m"));
    EXPECT_EQ(job->info.options, Info(journal::JobKind::Rename, "").options);
    ASSERT_EQ(job->steps.size(), 6u);
    EXPECT_EQ(job->steps[0].kind, journal::StepKind::Move);
    EXPECT_EQ(job->steps[0].state, journal::StepState::Done);
    EXPECT_EQ(job->steps[0].to, b);
    // The second planned move was never begun: not taken.
    EXPECT_EQ(job->steps[1].state, journal::StepState::NotDone);
    EXPECT_EQ(job->steps[2].kind, journal::StepKind::MakeDirectory);
    EXPECT_EQ(job->steps[2].to, dir.file("m/New"));
    EXPECT_EQ(job->steps[3].to, dir.file("m/New/Sub"));
    EXPECT_EQ(job->steps[4].kind, journal::StepKind::RemoveDirectory);
    const journal::Step& tagStep = job->steps[5];
    EXPECT_EQ(tagStep.kind, journal::StepKind::Tags);
    EXPECT_EQ(tagStep.state, journal::StepState::Done);
    // The old regions come back byte for byte.
    auto oldId3v2 = job->OldId3v2(tagStep);
    ASSERT_TRUE(oldId3v2.ok()) << oldId3v2.error().message;
    // The terms around the empty tag cancel out to ten, which leaves the length of the whole tag:
    // frames of 14, 18 and 30024 bytes, 2048 of padding and the ten-byte header, 32114 in all. The
    // padding is thus part of the old region.
    const std::size_t tagLength = 10 + Tag23("", 0).size() - 10 +
                                  (Tag23(Frame("TIT2", std::string("\0One", 4)) +
                                             Frame("TPE1", std::string("\0Someone", 8)) +
                                             Frame("APIC", Picture(1)),
                                         2048)
                                       .size() -
                                   10);
    EXPECT_EQ(std::string(oldId3v2->begin(), oldId3v2->end()), song.substr(0, tagLength));
    // An ID3v1 tag is the last 128 bytes of the file, so it is kept as a region of its own beside
    // the ID3v2 one.
    ASSERT_TRUE(tagStep.oldId3v1.has_value());
    EXPECT_EQ(std::string(tagStep.oldId3v1->begin(), tagStep.oldId3v1->end()),
              song.substr(song.size() - 128));

    auto list = journal::ListJobs(journalDir);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    // The directory steps and the move that was not taken add nothing to the count of files.
    EXPECT_EQ((*list)[0].files, 2u); // one rename, one tag write
    EXPECT_TRUE((*list)[0].finished);
}

// Forty songs with different titles but the same picture, retagged in one job. The picture has to
// be stored once and still come back inside each song's old tag.
TEST(Journal, SharedPictureIsStoredOncePerJob)
{
    TempDir dir;
    const std::string journalDir = dir.file("journal");
    const int files = 40;
    for (int i = 0; i < files; ++i)
        WriteFile(dir.file("s" + std::to_string(i) + ".mp3"),
                  Song("Title " + std::to_string(i), Picture(7)));
    auto begun = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::ChangeTags, dir.file("")));
    ASSERT_TRUE(begun.ok());
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(Retag(**begun, dir.file("s" + std::to_string(i) + ".mp3"), "X").ok());
    ASSERT_TRUE((*begun)->Finish().ok());
    auto job = journal::ReadJob((*begun)->path());
    ASSERT_TRUE(job.ok());
    // One shared piece also means that the short title and artist frames are not stored as shared,
    // though the artist frame is the same in each song.
    EXPECT_EQ(job->sharedPieces.size(), 1u);
    // Forty 30 KB pictures in one copy: the whole journal is far smaller
    // than two of them.
    EXPECT_LT(fs::file_size((*begun)->path()), 60000u);
    for (const journal::Step& step : job->steps) {
        auto bytes = job->OldId3v2(step);
        ASSERT_TRUE(bytes.ok());
        // Each Retag records one step, in the order of the loop, so a step's place in the vector
        // is its song's number: step 12 is compared with the start of the song called "Title 12".
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
                  Song("Title " + std::to_string(&step - job->steps.data()), Picture(7))
                      .substr(0, bytes->size()));
    }
}

// Records are framed with zlib's CRC-32, computed sixteen bytes at a time
// where the processor can: the same value for every length, alignment and
// starting value, so that files written either way read back.
TEST(Journal, RecordChecksumIsZlibsCrc32)
{
    std::vector<std::uint8_t> bytes(1100);
    // A xorshift generator with a fixed start, so a failure comes back the same on each run. The
    // start must not be zero, because shifts and xors would then give zero for ever.
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    const std::vector<std::uint8_t> ones(300, 0xff), zeros(300, 0);
    // The start value is the checksum of whatever came before, so values other than 0 stand for a
    // checksum continued over several pieces.
    for (const std::uint32_t start : {0u, 1u, 0xffffffffu, 0x12345678u}) {
        for (std::size_t offset : {0, 1, 7, 15}) {
            // Lengths 0 to 199 are tried one by one, which covers the ways a length can fall
            // around a block of sixteen. After that steps of 61 are enough: 200, 261, 322 and so
            // on.
            for (std::size_t n = 0; n + offset <= bytes.size(); n += n < 200 ? 1 : 61) {
                const std::span<const std::uint8_t> part(bytes.data() + offset, n);
                ASSERT_EQ(journal::Crc32(start, part),
                          static_cast<std::uint32_t>(::crc32_z(start, part.data(), part.size())))
                    << "start " << start << ", offset " << offset << ", " << n << " bytes";
            }
        }
        // Runs of one value, at lengths on and just beside multiples of 16 and 64. The longest,
        // 300, is the size of both vectors, so no span reaches past the end.
        for (const auto* same : {&ones, &zeros})
            for (std::size_t n : {16, 17, 63, 64, 65, 128, 300})
                ASSERT_EQ(journal::Crc32(start, std::span(same->data(), n)),
                          static_cast<std::uint32_t>(::crc32_z(start, same->data(), n)));
    }
}

// The move and mark records a job writes for every file are built in place;
// they are byte for byte the records of the general encoder, which the
// reader reads.
TEST(Journal, RecordsBuiltInPlaceAreTheEncodersRecords)
{
    platform::FileIdentity id;
    // Eight different bytes, so that a wrong byte order or a field cut short shows up. The values
    // below do the same for a large inode, a time before 1970 and the largest count of nanoseconds
    // within a second.
    id.device = 0x0102030405060708u;
    id.inode = 0xfffffffffffffff1u;
    id.size = 12345;
    id.mtimeSec = -2;
    id.mtimeNsec = 999999999;
    struct Case {
        std::uint32_t step;
        std::string from, to;
        std::optional<platform::FileIdentity> identity;
        std::uint64_t inode;
        bool done;
    };
    // The rows take in empty paths, a path that is not valid UTF-8, one of 70000 bytes, which a
    // 16-bit length could not hold, and one with a zero byte inside, given with its length of 9 so
    // that it is not cut at the zero.
    const Case cases[] = {
        {0, "/m/a.mp3", "/m/b.mp3", std::nullopt, 0, true},
        {7, "", "", std::nullopt, 1, false},
        {0xfffffffeu, "/m/\xff\x01 \xd0\x90.mp3", std::string(70000, 'n'), id, ~0ull, true},
        {3, std::string("/m/nul\0in", 9), "/x", id, 42, false},
    };
    for (const Case& c : cases) {
        journal::Bytes expected, built;
        journal::AppendRecord(expected, journal::RecordType::Move,
                              journal::EncodeMove(c.step, c.from, c.to, c.identity, c.inode));
        journal::Out mark;
        // The mark follows the move in the same buffer, here and in the buffer built in place, so
        // one comparison covers both records and the join between them.
        journal::PutMark(mark, c.step, c.done, c.identity);
        journal::AppendRecord(expected, journal::RecordType::Mark, mark.bytes);
        built.push_back(0xAA); // behind records already there
        journal::AppendMoveRecord(built, c.step, c.from, c.to, c.identity, c.inode);
        journal::AppendMarkRecord(built, c.step, c.done, c.identity);
        ASSERT_EQ(built.size(), expected.size() + 1) << c.step;
        // The comparison starts at the second byte of the built buffer, past the 0xAA put there
        // first. A builder that took the start of the buffer for the start of its record would
        // fail here.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), built.begin() + 1)) << c.step;
    }
}

// Moves carried out on other threads are begun in plan order and may all be
// open before the first ends: each end marks its own step, with its own
// file, also when one ends out of turn.
TEST(Journal, MovesOpenAtOnceEachMarkTheirOwnStep)
{
    TempDir dir;
    auto begun = journal::JobWriter::Begin(dir.file("journal"), Info(journal::JobKind::Toss, "/m"));
    ASSERT_TRUE(begun.ok());
    journal::JobWriter& w = **begun;
    std::vector<journal::MovePlan> plan;
    // The numbers 100 to 103 return below as the inode each move reports at its end, so a mark
    // given to the wrong step can be told by its inode.
    for (int i = 0; i < 4; ++i)
        plan.push_back({"/m/" + std::to_string(i), "/m/A/" + std::to_string(i), 100u + i});
    ASSERT_TRUE(w.PlanMoves(plan).ok());
    // All four moves are begun before the first one ends, so AfterMove has to find its step by the
    // paths and cannot take the latest one begun.
    for (const journal::MovePlan& move : plan)
        ASSERT_TRUE(w.BeforeMove(move.from, move.to).ok());
    struct End {
        int move;
        journal::StepDone done;
    };
    // The third ends before the second.
    const End ends[] = {{0, journal::StepDone::Yes},
                        {2, journal::StepDone::Yes},
                        {1, journal::StepDone::No},
                        {3, journal::StepDone::Yes}};
    for (const End& end : ends) {
        platform::FileIdentity seen;
        seen.inode = 100u + static_cast<std::uint64_t>(end.move);
        seen.size = 7;
        // The identity is passed for the failed move as well. It must not be kept there, which the
        // read-back checks by expecting no value in after.
        w.AfterMove(plan[end.move].from, plan[end.move].to, end.done, &seen);
    }
    ASSERT_TRUE(w.Finish().ok());

    auto job = journal::ReadJob(w.path());
    ASSERT_TRUE(job.ok()) << job.error().message;
    ASSERT_EQ(job->steps.size(), plan.size());
    for (const End& end : ends) {
        const journal::Step& step = job->steps[static_cast<std::size_t>(end.move)];
        EXPECT_EQ(step.from, plan[end.move].from);
        if (end.done == journal::StepDone::Yes) {
            EXPECT_EQ(step.state, journal::StepState::Done) << end.move;
            ASSERT_TRUE(step.after.has_value()) << end.move;
            EXPECT_EQ(step.after->inode, 100u + static_cast<std::uint64_t>(end.move));
        } else {
            EXPECT_EQ(step.state, journal::StepState::NotDone) << end.move;
            EXPECT_FALSE(step.after.has_value()) << end.move;
        }
    }
    auto list = journal::ListJobs(dir.file("journal"));
    ASSERT_TRUE(list.ok() && list->size() == 1u);
    // Three of the four moves were done; the one that ended with No is not counted.
    EXPECT_EQ((*list)[0].files, 3u);
}

// On tmpfs a flush costs nothing, so a job gains nothing by running more
// writers while it waits for the journal's flushes; on a disk it does.
TEST(Journal, FlushesOnTmpfsDoNotWait)
{
    struct statfs st{};
    if (::statfs("/dev/shm", &st) != 0 || static_cast<unsigned long>(st.f_type) != 0x01021994)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/dev/shm/sorvane-journal-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    {
        auto begun = journal::JobWriter::Begin(std::string(folder) + "/journal",
                                               Info(journal::JobKind::ChangeTags, "/m"));
        ASSERT_TRUE(begun.ok()) << begun.error().message;
        EXPECT_FALSE((*begun)->FlushesWait());
        ASSERT_TRUE((*begun)->Finish().ok());
    }
    TempDir disk;
    // The temporary folder may itself lie on tmpfs or on another file system, so waiting is
    // expected only where the type is the one ext4 reports.
    if (::statfs(disk.path().c_str(), &st) == 0 && static_cast<unsigned long>(st.f_type) == 0xEF53) {
        auto begun = journal::JobWriter::Begin(disk.file("journal"),
                                               Info(journal::JobKind::ChangeTags, "/m"));
        ASSERT_TRUE(begun.ok());
        EXPECT_TRUE((*begun)->FlushesWait()) << "ext4";
        ASSERT_TRUE((*begun)->Finish().ok());
    }
    // With an error code the removal does not throw, so a failed clean-up does not fail the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A flush that notes how long the journal file was when it was asked for,
// and fails when told to.
struct FlushLog {
    // Flushes may be running while a test reads the log, so LoggedFlush and the readers take this.
    // A test must let go of it before it calls the writer, or a flush would wait on it.
    std::mutex mutex;
    std::uint64_t longest = 0; // the longest file a flush covered
    int failing = 0;           // errno to fail with (0: none)
    int flushes = 0;           // flushes asked for
};
// LoggedFlush is given nothing but a descriptor, so its log has to be global. Values stay from one
// test to the next, and failing must be put back to 0 by whoever sets it.
FlushLog g_flushLog;

// Stands in for the real flush and syncs nothing. Like fsync it returns 0, or -1 with errno set. A
// failed call is counted in flushes but leaves longest alone, as it covered no bytes.
int LoggedFlush(int fd)
{
    // The length is taken before anything else, so records added later in the call are not counted
    // as covered.
    struct stat st{};
    ::fstat(fd, &st);
    std::lock_guard lock(g_flushLog.mutex);
    ++g_flushLog.flushes;
    if (g_flushLog.failing != 0) {
        errno = g_flushLog.failing;
        return -1;
    }
    // The maximum is kept because flushes may take the lock in another order than they measured
    // the file; a shorter length must not replace a longer one.
    g_flushLog.longest = std::max<std::uint64_t>(g_flushLog.longest, st.st_size);
    return 0;
}

// Reads the length under the lock, since a flush may be updating it at the same time.
std::uint64_t LongestFlushed()
{
    std::lock_guard lock(g_flushLog.mutex);
    return g_flushLog.longest;
}

// A run of planned moves may be flushed while the moves planned before it
// are made, but a move is begun only once its own record is flushed.
TEST(Journal, APlannedMoveBeginsOnlyOnceItsRecordIsFlushed)
{
    TempDir dir;
    auto begun = journal::JobWriter::Begin(dir.file("journal"), Info(journal::JobKind::Rename, "/m"));
    ASSERT_TRUE(begun.ok());
    journal::JobWriter& w = **begun;
    // The log is reset before the hook is installed, so no flush of this job can be writing to it
    // yet.
    g_flushLog.longest = 0;
    g_flushLog.failing = 0;
    w.SetFlushForTesting(LoggedFlush);
    std::vector<std::vector<journal::MovePlan>> runs(2);
    std::vector<std::uint64_t> written;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (int i = 0; i < 3; ++i)
            runs[r].push_back({"/m/" + std::to_string(r) + std::to_string(i), "/m/n" + std::to_string(i)});
        ASSERT_TRUE(w.PlanMoves(runs[r]).ok());
        // The size right after planning marks the end of this run's records. Once a flush has
        // covered that many bytes, the whole run is on disk.
        written.push_back(fs::file_size(w.path()));
    }
    // Both runs are planned before the first move begins, so the second run's flush may still be
    // on its way when its turn comes. BeforeMove has to wait for it.
    for (std::size_t r = 0; r < runs.size(); ++r) {
        ASSERT_TRUE(w.BeforeMove(runs[r][0].from, runs[r][0].to).ok());
        EXPECT_GE(LongestFlushed(), written[r]) << "run " << r << " begun before its flush";
        w.AfterMove(runs[r][0].from, runs[r][0].to, journal::StepDone::Yes);
    }
    ASSERT_TRUE(w.Finish().ok());
}

// The job's own record is not flushed on its own: the first run's flush
// covers it, so the first move waits for one flush, not two. When that
// flush fails, no step that changes the disk is taken.
TEST(Journal, TheJobsRecordIsFlushedWithItsFirstStep)
{
    TempDir dir;
    struct Case {
        const char* what;
        int failing;
    };
    for (const Case c : {Case{"flushes", 0}, Case{"fails to flush", EIO}}) {
        SCOPED_TRACE(c.what);
        auto begun = journal::JobWriter::Begin(dir.file("journal"),
                                               Info(journal::JobKind::Toss, dir.path().string()));
        ASSERT_TRUE(begun.ok());
        journal::JobWriter& w = **begun;
        {
            // The braces release the lock before the calls below. LoggedFlush takes the same
            // mutex, and holding it here would block the flush for good.
            std::lock_guard lock(g_flushLog.mutex);
            g_flushLog.longest = 0;
            g_flushLog.flushes = 0;
            g_flushLog.failing = c.failing;
        }
        w.SetFlushForTesting(LoggedFlush);
        const std::vector<journal::MovePlan> run = {{"/m/a", "/m/A/a"}, {"/m/b", "/m/A/b"}};
        ASSERT_TRUE(w.PlanMoves(run).ok());
        // This size takes in the job's own record and both planned moves, so a single flush that
        // reaches it has covered them together.
        const std::uint64_t written = fs::file_size(w.path());
        const platform::Status move = w.BeforeMove(run[0].from, run[0].to);
        // Asked for after the move, so that in the failing case a step of another kind is seen to
        // be refused too, and in the other case it adds no second flush.
        const platform::Status made = w.BeforeMakeDirectory(dir.file("A"));
        if (c.failing == 0) {
            EXPECT_TRUE(move.ok()) << move.message;
            EXPECT_TRUE(made.ok()) << made.message;
            // The move was begun but never made on disk, so it is closed with No.
            w.AfterMove(run[0].from, run[0].to, journal::StepDone::No);
            std::lock_guard lock(g_flushLog.mutex);
            EXPECT_EQ(g_flushLog.flushes, 1) << "the job's record and the run in one flush";
            EXPECT_GE(g_flushLog.longest, written);
        } else {
            EXPECT_NE(move.message.find("cannot sync the journal"), std::string::npos)
                << move.message;
            EXPECT_FALSE(made.ok());
        }
        {
            std::lock_guard lock(g_flushLog.mutex);
            // Failing is cleared before Finish and before the next job, which would otherwise meet
            // the same error.
            g_flushLog.failing = 0;
        }
        (void)w.Finish();
    }
    // A job whose first step is a directory: its record is flushed first.
    auto begun = journal::JobWriter::Begin(dir.file("journal"),
                                           Info(journal::JobKind::Toss, dir.path().string()));
    ASSERT_TRUE(begun.ok());
    {
        std::lock_guard lock(g_flushLog.mutex);
        g_flushLog.longest = 0;
        g_flushLog.flushes = 0;
    }
    (*begun)->SetFlushForTesting(LoggedFlush);
    // Only the job's own record has been written so far. The one flush for the new directory must
    // reach at least this far.
    const std::uint64_t head = fs::file_size((*begun)->path());
    ASSERT_TRUE((*begun)->BeforeMakeDirectories(dir.path().string(), "\\New\\").ok());
    {
        std::lock_guard lock(g_flushLog.mutex);
        EXPECT_EQ(g_flushLog.flushes, 1);
        EXPECT_GE(g_flushLog.longest, head);
    }
    (void)(*begun)->Finish();
}

// When the journal cannot be flushed, no planned rename is made: each row
// fails with the reason and every file keeps its name.
TEST(Journal, RenamesWaitingForAFailedFlushAreNotMade)
{
    TempDir dir;
    text::StringList<pages::RenameRow> rows;
    for (int i = 0; i < 5; ++i) {
        pages::RenameRow row;
        row.path = dir.path().string() + "/";
        row.file = "f" + std::to_string(i) + ".mp3";
        row.newName = "g" + std::to_string(i) + ".mp3";
        WriteFile(row.path + row.file, "x");
        struct stat st{};
        ::lstat((row.path + row.file).c_str(), &st);
        // The row carries the file's real inode, so the failed flush is the one thing that stands
        // in the way of the rename.
        row.inode = st.st_ino;
        rows.push_back(row);
    }
    auto begun = journal::JobWriter::Begin(dir.file("journal"),
                                           Info(journal::JobKind::Rename, dir.path().string()));
    ASSERT_TRUE(begun.ok());
    g_flushLog.failing = EIO;
    (*begun)->SetFlushForTesting(LoggedFlush);
    // The renames go through the real rename code and not through direct calls to the writer,
    // which shows that it heeds a refusal from the journal.
    const pages::RenameRun run = pages::RenameFiles(rows, {}, begun->get());
    // Set back at once, before the checks and Finish, since later tests share the log.
    g_flushLog.failing = 0;
    EXPECT_EQ(run.renamed, 0u);
    EXPECT_EQ(run.failed, rows.size());
    for (const pages::RenameOutcome& outcome : run.outcomes)
        EXPECT_NE(outcome.reason.find("cannot sync the journal"), std::string::npos)
            << outcome.reason;
    for (const pages::RenameRow& row : rows) {
        EXPECT_TRUE(fs::exists(row.path + row.file)) << row.file;
        EXPECT_FALSE(fs::exists(row.path + row.newName)) << row.newName;
    }
    (void)(*begun)->Finish();
}

// Finishes a job of twenty planned moves, then reads ever shorter copies of its file. The content
// is kept in memory, as each round overwrites the file on disk.
TEST(Journal, RecordCutShortEndsTheJobThere)
{
    TempDir dir;
    const std::string journalDir = dir.file("journal");
    auto begun = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::Rename, "/m"));
    ASSERT_TRUE(begun.ok());
    std::vector<journal::MovePlan> plan;
    for (int i = 0; i < 20; ++i)
        plan.push_back({"/m/" + std::to_string(i), "/m/n" + std::to_string(i)});
    ASSERT_TRUE((*begun)->PlanMoves(plan).ok());
    const std::string path = (*begun)->path();
    ASSERT_TRUE((*begun)->Finish().ok());
    const std::string whole = ReadFile(path);
    std::size_t lastSteps = 0;
    // Every cut of the file after the job's own record (which is on disk
    // before the job starts) reads as a job with the steps before the cut.
    for (std::size_t cut = whole.size(); cut > 130; cut -= 7) {
        WriteFile(path, whole.substr(0, cut));
        auto job = journal::ReadJob(path);
        ASSERT_TRUE(job.ok()) << cut;
        EXPECT_LE(job->steps.size(), 20u);
        // A shortened file may still hold all twenty steps if only its end is lost, but it must
        // not claim to be finished with fewer.
        if (cut < whole.size()) {
            EXPECT_FALSE(job->finished && job->steps.size() < 20u);
        }
        lastSteps = job->steps.size();
        for (std::size_t i = 0; i < job->steps.size(); ++i)
            EXPECT_EQ(job->steps[i].from, plan[i].from);
    }
    // After the loop this is the count from the shortest copy. It must be below twenty, which
    // shows that the cuts did reach the steps.
    EXPECT_LT(lastSteps, 20u);
}

// Flushed records that come one per file are written over zeros laid ahead
// of them, so that each flush is of bytes alone; the zeros end the records
// the way a cut does, and the end of the job cuts them off.
TEST(Journal, ZerosAheadOfTheRecordsEndThemLikeACut)
{
    TempDir dir;
    const std::string journalDir = dir.file("journal");
    const int files = 5;
    for (int i = 0; i < files; ++i)
        WriteFile(dir.file("s" + std::to_string(i) + ".mp3"),
                  Song("Title " + std::to_string(i), Picture(3)));
    auto begun = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::ChangeTags, dir.file("")));
    ASSERT_TRUE(begun.ok());
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(Retag(**begun, dir.file("s" + std::to_string(i) + ".mp3"), "X").ok());
    const std::string path = (*begun)->path();

    // As a kill would leave it: the records, then zeros.
    const std::string running = ReadFile(path);
    // The five songs share one picture of about 30 KB, so their records alone stay below 64 KB; a
    // longer file has to hold zeros after them.
    ASSERT_GT(running.size(), 64u * 1024);
    EXPECT_EQ(running.substr(running.size() - 1024), std::string(1024, '\0'));
    auto job = journal::ReadJob(path);
    ASSERT_TRUE(job.ok()) << job.error().message;
    EXPECT_FALSE(job->finished);
    ASSERT_EQ(job->steps.size(), std::size_t{files});
    // Steps 0 to 3 must already read as done here. The last one is left out and is required to be
    // done only after Finish.
    for (int i = 0; i + 1 < files; ++i)
        EXPECT_EQ(job->steps[i].state, journal::StepState::Done) << i;

    ASSERT_TRUE((*begun)->Finish().ok());
    const std::string finished = ReadFile(path);
    EXPECT_LT(finished.size(), 64u * 1024);
    // Finish shortens the file but must leave the records already written as they were.
    EXPECT_EQ(finished.substr(0, 1000), running.substr(0, 1000));
    job = journal::ReadJob(path);
    ASSERT_TRUE(job.ok());
    EXPECT_TRUE(job->finished);
    ASSERT_EQ(job->steps.size(), std::size_t{files});
    for (const journal::Step& step : job->steps)
        EXPECT_EQ(step.state, journal::StepState::Done);
    auto list = journal::ListJobs(journalDir);
    ASSERT_TRUE(list.ok() && list->size() == 1u);
    EXPECT_TRUE((*list)[0].finished);
    EXPECT_EQ((*list)[0].files, std::size_t{files});
}

// Six jobs under a limit of three leave the last three, listed oldest first: ids[3] to ids[5]. The
// second half does the same with a limit on bytes.
TEST(Journal, KeepsTheLastJobsAndDropsWholeJobs)
{
    TempDir dir;
    const std::string journalDir = dir.file("journal");
    journal::Limits limits;
    limits.maxJobs = 3;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 6; ++i) {
        auto w = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::Rename, "/m"), limits);
        ASSERT_TRUE(w.ok());
        ids.push_back((*w)->info().id);
        ASSERT_TRUE((*w)->Finish().ok());
    }
    auto list = journal::ListJobs(journalDir);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].info.id, ids[3]);
    EXPECT_EQ((*list)[2].info.id, ids[5]);

    // A byte budget drops old jobs whole, and never the job just written.
    limits.maxJobs = 50;
    // One byte is less than any job takes, so the three older jobs must go, while the new one
    // stays although it is over the limit by itself.
    limits.maxBytes = 1;
    auto w = journal::JobWriter::Begin(journalDir, Info(journal::JobKind::Rename, "/m"), limits);
    ASSERT_TRUE(w.ok());
    // The same pair of paths a hundred times: equal moves are not merged, and each has to come
    // back as a step of its own.
    std::vector<journal::MovePlan> plan(100, journal::MovePlan{"/m/a", "/m/b"});
    ASSERT_TRUE((*w)->PlanMoves(plan).ok());
    ASSERT_TRUE((*w)->Finish().ok());
    list = journal::ListJobs(journalDir);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].info.id, (*w)->info().id);
    auto job = journal::ReadJob((*w)->path());
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->steps.size(), 100u);
}

// The path leads through a plain file, so the folder cannot be made. Begin must return the error
// and no writer, which keeps the job from starting.
TEST(Journal, JobDoesNotStartWithoutItsJournal)
{
    TempDir dir;
    // A file where the journal's folder would be.
    WriteFile(dir.file("state"), "x");
    auto w = journal::JobWriter::Begin(dir.file("state") + "/journal",
                                       Info(journal::JobKind::Rename, "/m"));
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.error().message.find("cannot write the journal"), std::string::npos)
        << w.error().message;
}

TEST(Journal, FolderFollowsXdgStateHome)
{
    const char* old = std::getenv("XDG_STATE_HOME");
    // The value is copied because setenv may make the pointer from getenv invalid. Later the
    // pointer is only compared with null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state-x", 1);
    EXPECT_EQ(journal::DefaultJournalFolder(), "/tmp/state-x/sorvane/journal");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_STATE_HOME is passed over and the default below HOME is used, as a relative
    // path would depend on the working directory.
    EXPECT_EQ(journal::DefaultJournalFolder(), "/home/someone/.local/state/sorvane/journal");
    if (old)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

TEST(TagRegions, PiecesJoinBackToTheRegion)
{
    const std::string frames = Frame("TIT2", std::string("\0T", 2)) + Frame("APIC", Picture(3)) +
                               Frame("TPE1", std::string("\0A", 2));
    // Among these are an empty region, a tag without padding, one with padding, one with other
    // bytes after its padding, and bytes that are no tag. Whatever the input, the pieces have to
    // add up to it.
    const std::vector<std::string> regions = {
        "",
        Tag23(frames, 0),
        Tag23(frames, 100),
        Tag23(frames, 3) + "junk",
        "ID3\x04\x00\x80" + std::string(4, '\0') + frames, // unsynchronised: not walked
        std::string(5000, 'x'),
    };
    for (const std::string& r : regions) {
        const auto bytes = testing_support::ToBytes(r);
        std::string joined;
        std::size_t at = 0;
        for (const journal::RegionPiece& p : journal::SplitRegion(bytes)) {
            // Each piece must start where the one before ended, so there are no gaps or overlaps;
            // a comparison of the joined text alone would not say which piece was off.
            EXPECT_EQ(p.offset, at);
            joined += r.substr(p.offset, p.length);
            at += p.length;
        }
        EXPECT_EQ(joined, r);
    }
    const auto pieces = journal::SplitRegion(testing_support::ToBytes(Tag23(frames, 100)));
    int shared = 0;
    for (const auto& p : pieces)
        shared += p.kind == journal::RegionPiece::Kind::Shared ? 1 : 0;
    // Of the three frames only the picture is worth sharing: its body has 30014 bytes, the two
    // text bodies have two each.
    EXPECT_EQ(shared, 1);
    // The 100 bytes of padding come last, as a piece of zeros.
    EXPECT_EQ(pieces.back().kind, journal::RegionPiece::Kind::Zeros);
}

} // namespace
