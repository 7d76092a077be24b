#include "journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "journal/journal_codec.h"

namespace journal {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'S', 'O', 'R', 'V', 'J', 'N', 'L', '\n'};
// Marks are written when this many bytes of them wait (a mark that a kill
// loses is read from the disk instead).
// A kill loses only the marks not yet written, so the batch is small: one
// write for about seventy moves.
constexpr std::size_t kMarkBatch = 4096;

bool WriteAllAt(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t offset)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += static_cast<std::uint64_t>(w);
    }
    return true;
}

// Zeros written ahead of the records (see JobWriter::WriteLocked): at least
// this much each time, at most the larger, and only for the small flushed
// writes that come many to a job.
constexpr std::uint64_t kRoomMin = 64 * 1024;
constexpr std::uint64_t kRoomMax = 8 * 1024 * 1024;
constexpr std::size_t kRoomForWritesUpTo = 64 * 1024;

bool WriteZerosAt(int fd, std::uint64_t offset, std::uint64_t n)
{
    static const std::uint8_t zeros[64 * 1024] = {};
    while (n > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof zeros));
        if (!WriteAllAt(fd, zeros, part, offset))
            return false;
        offset += part;
        n -= part;
    }
    return true;
}

platform::Status SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return platform::Status::FromErrno(errno, "cannot open the journal folder", folder);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL)
        return platform::Status::FromErrno(err, "cannot sync the journal folder", folder);
    return platform::Status::Ok();
}

std::optional<std::uint64_t> IdOfName(const std::string& name)
{
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".job") != 0)
        return std::nullopt;
    std::uint64_t id = 0;
    for (std::size_t i = 0; i + 4 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || id > (~std::uint64_t{0}) / 20)
            return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    return id;
}

struct JobFile {
    std::uint64_t id = 0;
    std::string path;
    std::uint64_t bytes = 0;
};

std::vector<JobFile> JobFiles(const std::string& folder)
{
    std::vector<JobFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto id = IdOfName(name);
        if (!id)
            continue;
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({*id, it->path().string(), static_cast<std::uint64_t>(st.st_size)});
    }
    std::sort(files.begin(), files.end(),
              [](const JobFile& a, const JobFile& b) { return a.id < b.id; });
    return files;
}

// A job whose writer still runs holds its file locked; it is never dropped.
bool IsRunning(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Drops whole jobs, oldest first, until at most `jobs` remain and they
// take at most `bytes`; `keep` is never dropped.
void Prune(const std::string& folder, std::size_t jobs, std::uint64_t bytes, std::uint64_t keep)
{
    std::vector<JobFile> files = JobFiles(folder);
    std::uint64_t total = 0;
    for (const JobFile& f : files)
        total += f.bytes;
    std::size_t count = files.size();
    for (const JobFile& f : files) {
        if (count <= jobs && total <= bytes)
            break;
        if (f.id == keep || IsRunning(f.path))
            continue;
        if (::unlink(f.path.c_str()) == 0) {
            --count;
            total -= f.bytes;
        }
    }
}

platform::FileIdentity IdentityOf(const struct stat& st)
{
    platform::FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.mode = st.st_mode;
    id.uid = st.st_uid;
    id.gid = st.st_gid;
    return id;
}

} // namespace

std::optional<platform::FileIdentity> EntryIdentity(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

EntryLookup::~EntryLookup()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int EntryLookup::Stat(const std::string& path, struct stat& st)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (slash == std::string::npos || name.empty() || name == "." || name == "..")
        return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
    const std::string_view folder = std::string_view(path).substr(0, slash == 0 ? 1 : slash);
    if (!m_entered || folder != m_folder) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_folder.assign(folder);
        // Only a place to look from: O_PATH reads nothing of the folder.
        m_fd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_entered = true;
    }
    if (m_fd < 0)
        return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
    return ::fstatat(m_fd, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::optional<platform::FileIdentity> EntryLookup::Of(const std::string& path)
{
    struct stat st{};
    if (Stat(path, st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

bool EntryLookup::Exists(const std::string& path)
{
    struct stat st{};
    return Stat(path, st) != ENOENT;
}

std::string_view JobKindName(JobKind kind)
{
    switch (kind) {
    case JobKind::Rename:
        return "rename";
    case JobKind::Toss:
        return "toss";
    case JobKind::ChangeTags:
        return "tags";
    case JobKind::Undo:
        return "undo";
    }
    return "rename";
}

std::optional<JobKind> JobKindFromName(std::string_view name)
{
    for (JobKind k : {JobKind::Rename, JobKind::Toss, JobKind::ChangeTags, JobKind::Undo}) {
        if (JobKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

std::string DefaultJournalFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules: a relative path is to be ignored.
    if (state && *state == '/')
        return std::string(state) + "/sorvane/journal";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/state/sorvane/journal";
    return {};
}

std::string JobPath(const std::string& journalFolder, std::uint64_t id)
{
    return journalFolder + "/" + std::to_string(id) + ".job";
}

// ---- Writing ---------------------------------------------------------------

platform::Result<std::unique_ptr<JobWriter>> JobWriter::Begin(const std::string& journalFolder,
                                                             JobInfo info, Limits limits)
{
    if (journalFolder.empty())
        return platform::Status::Fail(
            "cannot write the journal: neither XDG_STATE_HOME nor HOME is set", ENOENT);
    std::error_code ec;
    fs::create_directories(journalFolder, ec);
    if (ec)
        return platform::Status::Fail(
            "cannot write the journal in " + journalFolder + ": " + ec.message(), ec.value());
    ::chmod(journalFolder.c_str(), 0700);
    // Room for this job among the kept ones.
    Prune(journalFolder, limits.maxJobs > 0 ? limits.maxJobs - 1 : 0, limits.maxBytes, 0);

    std::unique_ptr<JobWriter> w(new JobWriter());
    std::uint64_t id = 1;
    for (const JobFile& f : JobFiles(journalFolder))
        id = std::max(id, f.id + 1);
    int fd = -1;
    for (int tries = 0; tries < 1000; ++tries, ++id) {
        const std::string path = JobPath(journalFolder, id);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            w->m_path = path;
            break;
        }
        if (errno != EEXIST)
            return platform::Status::FromErrno(errno, "cannot write the journal", path);
    }
    if (fd < 0)
        return platform::Status::Fail("cannot write the journal in " + journalFolder +
                                          ": no free job number",
                                      EEXIST);
    w->m_fd = fd;
    ::flock(fd, LOCK_EX);
    info.id = id;
    if (info.time == 0)
        info.time = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    w->m_info = info;
    w->m_limits = limits;

    Bytes head(kMagic, kMagic + sizeof kMagic);
    Out version;
    version.U32(kFormatVersion);
    head.insert(head.end(), version.bytes.begin(), version.bytes.end());
    AppendRecord(head, RecordType::Job, EncodeJobInfo(info));
    // Not flushed here: the job's first flush covers it (and the folder),
    // before the first change. A job's first step plans its moves, whose
    // flush then waits once instead of twice.
    platform::Status st = w->Write(head, false);
    w->m_begunAt = w->m_written;
    if (struct statfs fsInfo{}; ::fstatfs(fd, &fsInfo) == 0) {
        const auto type = static_cast<unsigned long>(fsInfo.f_type);
        w->m_flushesWait = type != 0x01021994 /* tmpfs */ && type != 0x858458f6 /* ramfs */;
    }
    if (!st) {
        ::close(w->m_fd);
        w->m_fd = -1;
        ::unlink(w->m_path.c_str());
        return st;
    }
    return w;
}

JobWriter::~JobWriter()
{
    if (m_fd >= 0)
        (void)Finish(Ending::Stopped);
}

platform::Status JobWriter::Write(const Bytes& records, bool sync)
{
    std::unique_lock lock(m_mutex);
    return WriteLocked(lock, records, sync);
}

platform::Status JobWriter::WriteLocked(std::unique_lock<std::mutex>& lock, const Bytes& records,
                                        bool sync)
{
    if (!m_failed.ok())
        return m_failed;
    if (m_fd < 0)
        return platform::Status::Fail("cannot write the journal " + m_path + ": it is closed");
    if (!m_pendingMarks.empty()) {
        if (!WriteAllAt(m_fd, m_pendingMarks.data(), m_pendingMarks.size(), m_written)) {
            m_failed = platform::Status::FromErrno(errno, "cannot write the journal", m_path);
            return m_failed;
        }
        m_written += m_pendingMarks.size();
        m_pendingMarks.clear();
    }
    if (!records.empty() && !WriteAllAt(m_fd, records.data(), records.size(), m_written)) {
        m_failed = platform::Status::FromErrno(errno, "cannot write the journal", m_path);
        return m_failed;
    }
    m_written += records.size();
    if (!sync)
        return platform::Status::Ok();
    // A flush of records that made the file longer commits the file
    // system's own journal (ext4), which costs as much again as the flush
    // of the bytes; a flush of bytes written over blocks the file holds
    // already does not. So the small flushed writes that come one per file
    // (tag writes) land in zeros written ahead, in blocks of growing size,
    // and the file is cut to its records at the end. A reader stops at the
    // zeros: they fail the record check like a record cut short.
    if (m_written > m_room && records.size() <= kRoomForWritesUpTo) {
        const std::uint64_t grow = std::clamp<std::uint64_t>(m_written / 2, kRoomMin, kRoomMax);
        if (WriteZerosAt(m_fd, m_written, grow))
            m_room = m_written + grow;
        else if (::ftruncate(m_fd, static_cast<off_t>(m_written)) != 0)
            m_room = 0; // the zeros that were written stay; the reader passes over them
    }
    // Group commit: one sync covers every record written before it, so
    // threads that arrive while a sync runs wait for the next one together.
    const std::uint64_t target = m_written;
    while (m_synced < target) {
        if (m_syncing) {
            m_syncDone.wait(lock);
            continue;
        }
        SyncWritten(lock);
        if (!m_failed.ok())
            return m_failed;
    }
    return m_failed;
}

void JobWriter::SyncWritten(std::unique_lock<std::mutex>& lock)
{
    m_syncing = true;
    const std::uint64_t upTo = m_written;
    const int fd = m_fd;
    const bool folderToo = !m_folderSynced;
    lock.unlock();
    const int rc = m_flush ? m_flush(fd) : ::fdatasync(fd);
    const int err = errno;
    // The first flush of a new file: its name in the folder too (on ext4
    // the file's flush has committed it already, and this costs little).
    platform::Status folder;
    if (folderToo && (rc == 0 || err == EINVAL))
        folder = SyncFolder(fs::path(m_path).parent_path().string());
    lock.lock();
    m_syncing = false;
    if (rc != 0 && err != EINVAL) {
        m_failed = platform::Status::FromErrno(err, "cannot sync the journal", m_path);
    } else if (!folder.ok()) {
        m_failed = std::move(folder);
    } else {
        m_synced = std::max(m_synced, upTo);
        m_folderSynced = true;
    }
    m_syncDone.notify_all();
}

void JobWriter::FlushAhead()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_flushWork.wait(lock, [this] {
            return m_stopFlushing || (m_flushWanted > m_synced && m_failed.ok());
        });
        if (m_stopFlushing)
            return;
        // A sync that runs already (a group commit) may cover it.
        if (m_syncing) {
            m_syncDone.wait(lock);
            continue;
        }
        SyncWritten(lock);
    }
}

void JobWriter::StopFlushingAhead()
{
    if (!m_flusher.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopFlushing = true;
    }
    m_flushWork.notify_all();
    m_flusher.join();
}

platform::Status JobWriter::EnsureBegun()
{
    std::unique_lock lock(m_mutex);
    while (m_synced < m_begunAt && m_failed.ok()) {
        // A flush that runs already (ahead of planned moves) covers it.
        if (m_syncing) {
            m_syncDone.wait(lock);
            continue;
        }
        SyncWritten(lock);
    }
    return m_failed;
}

platform::Status JobWriter::WaitFlushed(std::uint64_t end)
{
    std::unique_lock lock(m_mutex);
    while (m_synced < end && m_failed.ok())
        m_syncDone.wait(lock);
    return m_failed;
}

void JobWriter::Mark(std::uint32_t step, StepDone done,
                     const std::optional<platform::FileIdentity>& after)
{
    std::unique_lock lock(m_mutex);
    if (done == StepDone::Yes)
        ++m_changed;
    if (m_pendingMarks.capacity() < kMarkBatch + 256)
        m_pendingMarks.reserve(kMarkBatch + 256);
    AppendMarkRecord(m_pendingMarks, step, done == StepDone::Yes, after);
    if (m_pendingMarks.size() >= kMarkBatch)
        (void)WriteLocked(lock, {}, false);
}

std::uint64_t JobWriter::PathsHash(std::string_view from, std::string_view to)
{
    const std::hash<std::string_view> hash;
    const std::uint64_t a = hash(from);
    const std::uint64_t b = hash(to);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

platform::Status JobWriter::PlanMoves(std::span<const MovePlan> moves)
{
    std::vector<MoveView> views;
    views.reserve(moves.size());
    for (const MovePlan& move : moves)
        views.push_back({move.from, move.to, move.inode});
    return PlanMoveViews(views);
}

platform::Status JobWriter::PlanMoveViews(std::span<const MoveView> moves)
{
    Bytes records;
    std::vector<Planned> planned;
    planned.reserve(moves.size());
    {
        // No look at the files here: a look costs as much as the rename
        // itself. The listing's inode goes ahead; the file as the move
        // finds it goes into the step's mark.
        std::lock_guard lock(m_mutex);
        std::size_t bytes = 0;
        for (const MoveView& move : moves)
            bytes += kRecordOverhead + 41 + move.from.size() + move.to.size();
        records.reserve(bytes);
        for (const MoveView& move : moves) {
            const std::uint32_t step = m_nextStep++;
            AppendMoveRecord(records, step, move.from, move.to, std::nullopt, move.inode);
            planned.push_back({PathsHash(move.from, move.to), step, 0});
        }
    }
    std::unique_lock lock(m_mutex);
    if (platform::Status st = WriteLocked(lock, records, false); !st)
        return st;
    // Flushed while the moves planned before go on; BeforeMove waits for it.
    m_flushWanted = m_written;
    for (Planned& p : planned)
        p.end = m_written;
    if (!m_flusher.joinable())
        m_flusher = std::thread([this] { FlushAhead(); });
    m_flushWork.notify_one();
    // A job may plan its moves a part at a time: the moves begun already
    // are marked and need no place here any more.
    m_planned.erase(m_planned.begin(),
                    m_planned.begin() + static_cast<std::ptrdiff_t>(m_plannedNext));
    m_plannedNext = 0;
    m_planned.insert(m_planned.end(), planned.begin(), planned.end());
    return platform::Status::Ok();
}

platform::Status JobWriter::BeforeMove(const std::string& from, const std::string& to)
{
    // A planned move: already on disk. Planned moves the job passed over
    // are marked as not taken.
    const std::uint64_t paths = PathsHash(from, to);
    for (std::size_t i = m_plannedNext; i < m_planned.size(); ++i) {
        if (m_planned[i].paths == paths) {
            for (std::size_t j = m_plannedNext; j < i; ++j)
                Mark(m_planned[j].step, StepDone::No, std::nullopt);
            m_plannedNext = i + 1;
            if (platform::Status st = WaitFlushed(m_planned[i].end); !st)
                return st;
            m_openMoves.push_back(m_planned[i]);
            return platform::Status::Ok();
        }
    }
    std::uint32_t step = 0;
    {
        std::lock_guard lock(m_mutex);
        step = m_nextStep++;
    }
    Bytes records;
    AppendRecord(records, RecordType::Move, EncodeMove(step, from, to, EntryIdentity(from)));
    if (platform::Status st = Write(records, true); !st)
        return st;
    m_openMoves.push_back({paths, step, 0});
    return platform::Status::Ok();
}

void JobWriter::AfterMove(const std::string& from, const std::string& to, StepDone done,
                          const platform::FileIdentity* moved)
{
    // Moves end in the order they began; when several are open the paths
    // tell them apart all the same, so that a caller that ends one out of
    // turn marks the right step (and one never begun marks none: undo looks
    // at the disk). One open move (moves made one after another) is the one
    // that ends.
    if (m_openMoves.empty())
        return;
    auto open = m_openMoves.begin();
    if (m_openMoves.size() > 1) {
        const std::uint64_t paths = PathsHash(from, to);
        open = std::find_if(m_openMoves.begin(), m_openMoves.end(),
                            [paths](const Planned& p) { return p.paths == paths; });
        if (open == m_openMoves.end())
            return;
    }
    const std::uint32_t step = open->step;
    m_openMoves.erase(open);
    // A rename keeps the file's identity, and a copy to another file system
    // keeps its size and time, so the file as the move found it tells undo
    // what to expect at the new path; looking again would cost a look more.
    Mark(step, done, done == StepDone::Yes && moved ? std::optional(*moved) : std::nullopt);
}

platform::Status JobWriter::BeforeMakeDirectories(const std::string& base,
                                                  std::string_view relative)
{
    // Only components followed by '\' are made (as CreateDirectoryPath does).
    std::string path = base;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Bytes records;
    std::size_t start = 0;
    bool missingSeen = false;
    while (true) {
        const std::size_t sep = relative.find('\\', start);
        if (sep == std::string_view::npos)
            break;
        const std::string_view part = relative.substr(start, sep - start);
        start = sep + 1;
        if (part.empty())
            continue;
        path += '/';
        path += part;
        if (!missingSeen) {
            struct stat st{};
            missingSeen = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
        }
        if (missingSeen) {
            std::uint32_t step = 0;
            {
                std::lock_guard lock(m_mutex);
                step = m_nextStep++;
            }
            AppendRecord(records, RecordType::MakeDirectory, EncodePathStep(step, path));
        }
    }
    if (records.empty())
        return platform::Status::Ok();
    // Written before the directories are made; the sync of the next step
    // covers them (a directory whose record a power cut lost is only left
    // empty where it was made). The job's own record is on disk first.
    if (platform::Status st = EnsureBegun(); !st)
        return st;
    return Write(records, false);
}

platform::Status JobWriter::BeforeMakeDirectory(const std::string& dir)
{
    std::uint32_t step = 0;
    {
        std::lock_guard lock(m_mutex);
        step = m_nextStep++;
    }
    Bytes records;
    AppendRecord(records, RecordType::MakeDirectory, EncodePathStep(step, dir));
    if (platform::Status st = EnsureBegun(); !st)
        return st;
    return Write(records, false);
}

platform::Status JobWriter::BeforeRemoveFolder(const std::string& folder)
{
    return BeforeRemoveFolders(std::span(&folder, 1));
}

platform::Status JobWriter::BeforeRemoveFolders(std::span<const std::string> folders)
{
    Bytes records;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& folder : folders) {
            std::string_view dir = folder;
            while (dir.size() > 1 && dir.back() == '/')
                dir.remove_suffix(1);
            AppendRecord(records, RecordType::RemoveDirectory,
                         EncodePathStep(m_nextStep++, std::string(dir)));
        }
    }
    return Write(records, true);
}

platform::Status JobWriter::BeforeTagWrite(const tags::TagWritePlan& plan)
{
    auto old = ReadTagRegions(plan.file, plan.layout);
    if (!old)
        return platform::Status::Fail("cannot write the journal for " + plan.file.path() + ": " +
                                          old.error().message,
                                      old.error().code);
    const std::vector<RegionPiece> pieces = SplitRegion(old->id3v2);

    // Literal pieces are compressed together, outside the lock.
    Bytes literal;
    for (const RegionPiece& p : pieces) {
        if (p.kind == RegionPiece::Kind::Literal)
            literal.insert(literal.end(), old->id3v2.begin() + static_cast<std::ptrdiff_t>(p.offset),
                           old->id3v2.begin() + static_cast<std::ptrdiff_t>(p.offset + p.length));
    }
    Bytes compressed = Compress(literal);

    TagStepRecord step;
    step.path = plan.file.path();
    step.oldId3v1 = old->id3v1;
    step.literalLength = static_cast<std::uint32_t>(literal.size());
    step.literalCompressed = std::move(compressed);

    // Hashed outside the lock, with each thread's own memory of recent
    // pieces: the writers of a job run side by side.
    thread_local PieceDigests digests;
    step.oldHash = RegionsHash(*old, digests);
    step.newHash = RegionsHash(plan.newId3v2, plan.newId3v1, digests);
    for (const RegionPiece& p : pieces) {
        StoredPiece stored;
        stored.kind = p.kind;
        stored.length = static_cast<std::uint32_t>(p.length);
        if (p.kind == RegionPiece::Kind::Shared)
            stored.digest = digests.Of(std::span(old->id3v2).subspan(p.offset, p.length));
        step.pieces.push_back(stored);
    }

    Bytes records;
    {
        std::unique_lock lock(m_mutex);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const RegionPiece& p = pieces[i];
            if (p.kind != RegionPiece::Kind::Shared ||
                !m_storedPieces.emplace(step.pieces[i].digest, true).second)
                continue;
            const auto bytes = std::span(old->id3v2).subspan(p.offset, p.length);
            AppendRecord(records, RecordType::Piece,
                         EncodePiece(step.pieces[i].digest, bytes, Compress(bytes)));
        }
        step.index = m_nextStep++;
        AppendRecord(records, RecordType::Tags, EncodeTagStep(step));
        m_tagSteps[step.path] = step.index;
        if (platform::Status st = WriteLocked(lock, records, true); !st) {
            m_tagSteps.erase(step.path);
            return st;
        }
    }
    return platform::Status::Ok();
}

void JobWriter::AfterTagWrite(const std::string& path, StepDone done)
{
    std::uint32_t step = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tagSteps.find(path);
        if (it == m_tagSteps.end())
            return;
        step = it->second;
        m_tagSteps.erase(it);
    }
    Mark(step, done, std::nullopt);
}

platform::Status JobWriter::Finish(Ending ending)
{
    if (m_fd < 0)
        return platform::Status::Ok();
    StopFlushingAhead();
    // Planned moves never begun were not taken.
    for (std::size_t j = m_plannedNext; j < m_planned.size(); ++j)
        Mark(m_planned[j].step, StepDone::No, std::nullopt);
    m_plannedNext = m_planned.size();
    Bytes records;
    {
        std::lock_guard lock(m_mutex);
        AppendRecord(records, RecordType::End,
                     EncodeEnd(ending == Ending::Stopped, m_changed));
    }
    // Written, not flushed: undo needs neither the marks nor the end (where
    // a mark is missing it looks at the disk), and a flush here would wait
    // for the file system to commit every rename the job made.
    platform::Status st = Write(records, false);
    // The zeros ahead of the end go; a file cut there later (power lost
    // first) keeps them, which the reader passes over.
    if (m_room > m_written && ::ftruncate(m_fd, static_cast<off_t>(m_written)) != 0 && st.ok())
        st = platform::Status::FromErrno(errno, "cannot write the journal", m_path);
    ::close(m_fd);
    m_fd = -1;
    const std::string folder = fs::path(m_path).parent_path().string();
    Prune(folder, m_limits.maxJobs, m_limits.maxBytes, m_info.id);
    return st;
}

} // namespace journal
