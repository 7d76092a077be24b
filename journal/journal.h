#pragma once
// The write-ahead journal of the jobs that change the disk. Each job is one
// append-only file under $XDG_STATE_HOME/sorvane/journal/ (default
// ~/.local/state/sorvane/journal/): the job itself, then every step written
// and flushed before it is taken, and a mark after it. docs/JOURNAL.md
// gives the format.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <span>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "journal/recorder.h"
#include "journal/sha256.h"
#include "journal/tag_regions.h"
#include "platform/result.h"
#include "platform/safe_file.h"

namespace journal {

inline constexpr std::uint32_t kFormatVersion = 1;

enum class JobKind { Rename, Toss, ChangeTags, Undo };

// "rename", "toss", "tags", "undo".
std::string_view JobKindName(JobKind kind);
std::optional<JobKind> JobKindFromName(std::string_view name);

// How many jobs, and how many bytes of them, the journal keeps: the last
// 50 jobs or 1 GiB, whichever is less; older jobs are dropped whole.
struct Limits {
    std::size_t maxJobs = 50;
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
};

using Options = std::vector<std::pair<std::string, std::string>>;

struct JobInfo {
    std::uint64_t id = 0;
    std::int64_t time = 0; // seconds since 1970, UTC
    JobKind kind = JobKind::Rename;
    std::string folder;
    Options options;
    std::uint64_t undoes = 0; // for an undo: the job it undid
};

// $XDG_STATE_HOME/sorvane/journal, or ~/.local/state/sorvane/journal; empty
// when neither XDG_STATE_HOME nor HOME is set.
std::string DefaultJournalFolder();

// One running job's journal; the jobs call it through Recorder.
class JobWriter final : public Recorder {
public:
    // Makes the journal folder when needed, drops the oldest jobs beyond
    // the limits, and writes the job's record. A failure means the job must
    // not start; the message says why. The record is flushed (and the
    // folder, for the new file's name) by the job's first flush, which every
    // step waits for before its change: one flush before the first change
    // instead of two. A flush that fails fails that first step, so nothing
    // is changed without its record on disk.
    static platform::Result<std::unique_ptr<JobWriter>> Begin(const std::string& journalFolder,
                                                              JobInfo info, Limits limits = {});
    ~JobWriter() override;
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    const JobInfo& info() const { return m_info; }
    const std::string& path() const { return m_path; }

    platform::Status PlanMoves(std::span<const MovePlan> moves) override;
    // The same for moves whose paths are held elsewhere (an undo's, in the
    // job it reads): nothing is copied.
    struct MoveView {
        std::string_view from;
        std::string_view to;
        std::uint64_t inode = 0;
    };
    platform::Status PlanMoveViews(std::span<const MoveView> moves);
    platform::Status BeforeMove(const std::string& from, const std::string& to) override;
    void AfterMove(const std::string& from, const std::string& to, StepDone done,
                   const platform::FileIdentity* moved = nullptr) override;
    platform::Status BeforeMakeDirectories(const std::string& base,
                                           std::string_view relative) override;
    platform::Status BeforeRemoveFolder(const std::string& folder) override;
    platform::Status BeforeTagWrite(const tags::TagWritePlan& plan) override;
    void AfterTagWrite(const std::string& path, StepDone done) override;

    platform::Status BeforeRemoveFolders(std::span<const std::string> folders) override;
    // False when the journal lies in memory (tmpfs, ramfs), where a flush
    // has no disk to wait for.
    bool FlushesWait() const override { return m_flushesWait; }

    // One directory about to be made (an undo making a removed folder again).
    platform::Status BeforeMakeDirectory(const std::string& dir);

    // Writes the end mark and every pending mark, flushes, and closes. A
    // job that stopped early says so.
    enum class Ending { Complete, Stopped };
    platform::Status Finish(Ending ending = Ending::Complete);

private:
    JobWriter() = default;
    // Appends records to the file; with `sync`, returns once they are on disk.
    platform::Status Write(const Bytes& records, bool sync);
    platform::Status WriteLocked(std::unique_lock<std::mutex>& lock, const Bytes& records,
                                 bool sync);
    void Mark(std::uint32_t step, StepDone done, const std::optional<platform::FileIdentity>& after);
    // The planned moves' records are flushed on a thread of their own, while
    // the moves planned before them are made; a move waits for its own.
    void FlushAhead();
    // One sync of all that is written, the mutex held on entry and on
    // return and let go while the system syncs; a failure is kept in
    // m_failed.
    void SyncWritten(std::unique_lock<std::mutex>& lock);
    void StopFlushingAhead();
    // Returns once the file is flushed up to `end`, or the reason it cannot be.
    platform::Status WaitFlushed(std::uint64_t end);
    // Flushes the job's own record when no flush has yet: before a step
    // whose record is not flushed before its change.
    platform::Status EnsureBegun();

    JobInfo m_info;
    Limits m_limits;
    std::string m_path;
    std::size_t m_changed = 0; // steps marked done
    int m_fd = -1;
    std::mutex m_mutex;
    std::uint32_t m_nextStep = 0;
    bool m_flushesWait = true;
    platform::Status m_failed; // once a write failed, every later step fails
    // Group commit: the bytes written, and how many of them are on disk.
    std::uint64_t m_written = 0; // also where the next record goes
    std::uint64_t m_synced = 0;
    std::uint64_t m_begunAt = 0; // the end of the job's record
    bool m_folderSynced = false; // the journal folder, for the file's name
    std::uint64_t m_room = 0;    // the file's length, zeros past m_written
    bool m_syncing = false;
    std::condition_variable m_syncDone;
    std::uint64_t m_flushWanted = 0; // FlushAhead flushes up to here
    bool m_stopFlushing = false;
    std::condition_variable m_flushWork;
    std::thread m_flusher;
    int (*m_flush)(int) = nullptr; // fdatasync, unless a test says otherwise

public:
    // Tests: the flush the journal calls instead of fdatasync from now on
    // (returning 0, or -1 with errno set, as fdatasync does).
    void SetFlushForTesting(int (*flush)(int)) { m_flush = flush; }

private:
    Bytes m_pendingMarks;
    // Planned moves, in order: a hash of the two paths (the paths are in
    // the file already, and a job of 100,000 moves should not hold them
    // twice) and the step.
    struct Planned {
        std::uint64_t paths = 0;
        std::uint32_t step = 0;
        std::uint64_t end = 0; // where its run's records end: flushed up to here, it may begin
    };
    static std::uint64_t PathsHash(std::string_view from, std::string_view to);
    std::vector<Planned> m_planned;
    std::size_t m_plannedNext = 0;
    // Moves begun (BeforeMove) and not yet ended (AfterMove), oldest first:
    // a job may begin several before the first ends.
    std::deque<Planned> m_openMoves;
    std::map<std::string, std::uint32_t> m_tagSteps; // path -> step, while it runs
    std::map<Digest, bool> m_storedPieces;
};

// ---- Reading ---------------------------------------------------------------

enum class StepKind { Move, Tags, MakeDirectory, RemoveDirectory };
enum class StepState { Unmarked, Done, NotDone };

struct StoredPiece {
    RegionPiece::Kind kind = RegionPiece::Kind::Literal;
    std::uint32_t length = 0;
    Digest digest{}; // Shared pieces
};

struct Step {
    std::uint32_t index = 0;
    StepKind kind = StepKind::Move;
    StepState state = StepState::Unmarked;
    std::string from; // Move: the old path
    std::string to;   // Move: the new path; Tags: the file; directories: the directory
    std::optional<platform::FileIdentity> before; // Move: the file before it moved
    std::uint64_t listedInode = 0; // Move: its inode as the job's listing gave it (0: unknown)
    std::optional<platform::FileIdentity> after;  // Move: at its new path, from the mark
    // Tags: the old regions as pieces, their literal bytes, and the hashes
    // of the old state and of the state the job was about to write.
    std::vector<StoredPiece> pieces;
    Bytes literal;
    std::optional<Bytes> oldId3v1;
    Digest oldHash{};
    Digest newHash{};
};

struct Job {
    JobInfo info;
    std::string path;
    std::uint64_t bytes = 0;
    std::vector<Step> steps;
    bool finished = false;
    bool stopped = false;
    bool running = false; // its writer still holds it
    // Shared pieces: where each lies in the file (offset of the compressed
    // bytes, their length, the raw length).
    struct PieceAt {
        std::uint64_t offset = 0;
        std::uint32_t compressed = 0;
        std::uint32_t raw = 0;
    };
    std::map<Digest, PieceAt> sharedPieces;

    // The old ID3v2 region of a Tags step, joined from its pieces.
    platform::Result<Bytes> OldId3v2(const Step& step) const;

private:
    // Shared pieces read and checked already: one read per piece per undo.
    mutable std::map<Digest, Bytes> m_loaded;
};

// Reads one job file; a record cut short at the end (the job was killed
// while writing it) ends the job there.
platform::Result<Job> ReadJob(const std::string& path);

// What the list shows of one job.
struct JobSummary {
    JobInfo info;
    std::size_t files = 0; // files the job changed (renamed, moved, retagged)
    bool finished = false;
    bool stopped = false; // finished, but stopped before its end
    bool running = false;
    // An undo of it ran to its end and is not itself undone. An undo that
    // was stopped or killed leaves the job partly undone: it may be undone
    // again, which takes back the rest.
    bool undone = false;
    std::uint64_t undoneBy = 0;
    std::uint64_t bytes = 0;
};

// Every job of the journal, oldest first. A missing folder is no jobs.
platform::Result<std::vector<JobSummary>> ListJobs(const std::string& journalFolder);

// The identity of a directory entry itself (a link is not followed).
std::optional<platform::FileIdentity> EntryIdentity(const std::string& path);

// The same for many entries, most of them in the folder of the one before:
// each folder is opened once and its entries looked up relative to it, so a
// long path is walked once per folder instead of once per file.
class EntryLookup {
public:
    EntryLookup() = default;
    ~EntryLookup();
    EntryLookup(const EntryLookup&) = delete;
    EntryLookup& operator=(const EntryLookup&) = delete;

    std::optional<platform::FileIdentity> Of(const std::string& path);
    // Whether anything is there (an entry that cannot be looked at counts).
    bool Exists(const std::string& path);

private:
    // 0 and the entry's status, or the errno of the look-up.
    int Stat(const std::string& path, struct stat& st);

    std::string m_folder;
    int m_fd = -1;
    bool m_entered = false; // m_folder was tried (m_fd < 0: it could not be opened)
};

// The path of job `id`'s file.
std::string JobPath(const std::string& journalFolder, std::uint64_t id);

} // namespace journal
