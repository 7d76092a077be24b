#include "journal/undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <map>
#include <set>
#include <thread>

#include "platform/directory.h"
#include "platform/keyed_work.h"
#include "platform/move.h"
#include "platform/path_parts.h"

namespace journal {

namespace {

using platform::ParentOf;

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool IsDirectory(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry is the one the job left: the same file with the same size and
// time. A move to another file system made a copy, which has a new inode.
bool AsLeft(const platform::FileIdentity& expected, const platform::FileIdentity& now)
{
    if (expected.size != now.size || expected.mtimeSec != now.mtimeSec ||
        expected.mtimeNsec != now.mtimeNsec)
        return false;
    return expected.device != now.device || expected.inode == now.inode;
}

// What the disk says of one move, before the undo takes it back.
enum class MoveCheck { Restore, NothingToDo, Skip };

// The disk as the checks see it; in a dry run, with the moves the undo
// would have made so far. Paths are looked up relative to their folders,
// one descriptor for the side the job moved files to and one for the side
// they came from.
struct Simulated {
    std::set<std::string> vacated; // paths the undo moved away from
    // Paths the undo moved to, with the file moved there (a later step may
    // move it on: a swap of two names through a third).
    std::map<std::string, platform::FileIdentity> occupied;
    EntryLookup newSide;
    EntryLookup oldSide;
    bool dryRun = false;
    bool ExistsOld(const std::string& p)
    {
        return occupied.count(p) > 0 || (vacated.count(p) == 0 && oldSide.Exists(p));
    }
};

std::string OldNameTaken(const std::string& path)
{
    return "a file is at the old name " + path + " again; it is not replaced";
}

// Whether the file at the step's new path (`now`; null: nothing there) is
// as the job left it. `existsOld` tells whether something is at the old
// path: a killed job may not have come to an unmarked step.
template <class ExistsOld>
MoveCheck Judge(const Step& step, const platform::FileIdentity* now, std::string& reason,
                const ExistsOld& existsOld)
{
    const bool unmarked = step.state == StepState::Unmarked;
    const std::optional<platform::FileIdentity>& expected = step.after ? step.after : step.before;
    if (now == nullptr) {
        if (unmarked && existsOld())
            return MoveCheck::NothingToDo;
        reason = "no longer at " + step.to;
        return MoveCheck::Skip;
    }
    // Without the file as the job saw it (its mark was lost to a kill, and
    // the move went ahead with only the listing's inode) the same inode
    // tells that it is the file the job moved.
    const bool asLeft = expected ? AsLeft(*expected, *now)
                                 : step.listedInode != 0 && step.listedInode == now->inode;
    if (!asLeft) {
        if (unmarked && existsOld())
            return MoveCheck::NothingToDo;
        reason = step.to + " has changed since the job";
        return MoveCheck::Skip;
    }
    return MoveCheck::Restore;
}

// The look of a dry run, in its picture of the disk.
MoveCheck CheckMove(const Step& step, Simulated& sim, std::string& reason,
                    std::optional<platform::FileIdentity>& now)
{
    if (step.state == StepState::NotDone)
        return MoveCheck::NothingToDo;
    if (auto moved = sim.occupied.find(step.to); moved != sim.occupied.end())
        now = moved->second;
    else
        now = sim.vacated.count(step.to) ? std::nullopt : sim.newSide.Of(step.to);
    const MoveCheck check = Judge(step, now ? &*now : nullptr, reason,
                                  [&] { return sim.ExistsOld(step.from); });
    if (check != MoveCheck::Restore)
        return check;
    // The move itself never replaces a file (and says so); only a dry run,
    // which moves nothing, looks first.
    if (sim.dryRun && sim.ExistsOld(step.from)) {
        reason = OldNameTaken(step.from);
        return MoveCheck::Skip;
    }
    return MoveCheck::Restore;
}

// The same look for the undo itself, on a worker thread: `now` is the entry
// at the new path as the move's own look found it, just before the rename
// (null: nothing there).
MoveCheck CheckFound(const Step& step, const platform::FileIdentity* now, std::string& reason)
{
    return Judge(step, now, reason, [&] { return Exists(step.from); });
}

// The undo's moves run on worker threads, in runs of this many carried
// out in order on one thread (one hand-over per run), as the job's own
// moves do; runs that share no name run at once.
constexpr std::size_t kMovesPerRun = 32;
// Renames from one folder into another on one file system wait for one
// another in the kernel, so more threads mostly spin there: four keep the
// looks and renames going beside this thread's hand-out, as fast as
// sixteen on ext4 and tmpfs here and with about a third of the processor
// time (docs/PERFORMANCE.md).
constexpr unsigned kMoveThreads = 4;
constexpr std::size_t kRunsPerThread = 2;

// One move back and what came of it.
struct MoveBack {
    const Step* step = nullptr;
    std::size_t at = 0;       // its place in the undo's order
    bool begun = false;       // written ahead: its step in the undo's journal gets a mark
    bool nothingToDo = false; // a killed job never came to it
    bool moved = false;
    platform::FileIdentity seen; // the file as the move found it
    std::optional<platform::PreparedMove> prepared;
    UndoFile file;
};

using MoveBackRun = std::vector<MoveBack>;

// Carries out one prepared move back: the file is looked at just before
// the rename, in its turn among the moves that share its names, and moved
// only when it is as the job left it.
void CarryBack(MoveBack& m)
{
    MoveCheck decided = MoveCheck::Restore;
    std::string reason;
    auto accept = [&](const platform::FileIdentity* found) {
        decided = CheckFound(*m.step, found, reason);
        return decided == MoveCheck::Restore ? platform::Status::Ok()
                                             : platform::Status::Fail(reason, ECANCELED);
    };
    auto moved = m.prepared->Carry(&m.seen, accept);
    m.prepared.reset();
    if (decided == MoveCheck::NothingToDo) {
        m.nothingToDo = true;
    } else if (decided == MoveCheck::Skip) {
        m.file.result = UndoResult::Skipped;
        m.file.reason = std::move(reason);
    } else if (!moved) {
        // EEXIST: the old name is taken (the move never replaces);
        // EAGAIN: something else took the file's place since the look.
        const int code = moved.error().code;
        m.file.result =
            code == EEXIST || code == EAGAIN ? UndoResult::Skipped : UndoResult::Failed;
        m.file.reason = code == EEXIST ? OldNameTaken(m.step->from) : moved.error().message;
    } else {
        m.moved = true;
    }
}

// One tag step of an undo: what it is to put back, and what came of it
// (nothing: the step had not happened).
struct TagUndo {
    const Step* step = nullptr;
    std::optional<TagRegions> wanted;
    std::string readError;
    std::optional<UndoFile> file;
};

// Each restore waits for two flushes (its journal record's, shared with the
// others, and its own): as many threads as the jobs' own writers use with a
// journal (twice the disk's share) keep the disk as busy as the job did.
// Where the journal's flushes do not wait (tmpfs), the job runs half as
// many, and so does its undo: more only contend for the processors.
constexpr std::size_t kTagChunk = 128;
constexpr unsigned kTagThreads = 32;

TagUndo PrepareTagUndo(const Job& job, const Step& step)
{
    TagUndo t;
    t.step = &step;
    auto oldId3v2 = job.OldId3v2(step);
    if (oldId3v2)
        t.wanted = TagRegions{std::move(*oldId3v2), step.oldId3v1};
    else
        t.readError = oldId3v2.error().message;
    return t;
}

void UndoOneTagStep(TagUndo& t, bool dryRun, JobWriter* writer, PieceDigests& digests)
{
    const Step& step = *t.step;
    UndoFile file{step.to, step.to, UndoResult::Restored, {}};
    if (!t.wanted) {
        file.result = UndoResult::Failed;
        file.reason = t.readError;
        t.file = std::move(file);
        return;
    }
    const TagRegions& wanted = *t.wanted;
    if (dryRun) {
        auto opened = platform::UpdateFile::Open(step.to);
        std::optional<TagRegions> regions;
        if (opened) {
            if (auto layout = tags::ReadTagLayout(*opened)) {
                if (auto r = ReadTagRegions(*opened, *layout))
                    regions = std::move(*r);
            }
        }
        if (!opened) {
            file.result = UndoResult::Skipped;
            file.reason = opened.error().message;
        } else if (!regions) {
            file.result = UndoResult::Failed;
            file.reason = "cannot read " + step.to;
        } else if (regions->id3v2 == wanted.id3v2 && regions->id3v1 == wanted.id3v1) {
            if (step.state == StepState::Unmarked)
                return;
            file.result = UndoResult::Skipped;
            file.reason = step.to + " holds its old tags already";
        } else if (RegionsHash(*regions, digests) != step.newHash) {
            file.result = UndoResult::Skipped;
            file.reason = step.to + " has changed since the job wrote its tags";
        }
        t.file = std::move(file);
        return;
    }
    if (!Exists(step.to)) {
        file.result = UndoResult::Skipped;
        file.reason = "no longer at " + step.to;
        t.file = std::move(file);
        return;
    }
    RestoreResult restored = RestoreTagRegions(step.to, wanted, step.newHash, writer, &digests);
    if (restored.alreadyThere) {
        // A killed job that never wrote this file leaves nothing to do.
        if (step.state == StepState::Unmarked)
            return;
        file.result = UndoResult::Skipped;
        file.reason = step.to + " holds its old tags already";
    } else if (!restored.status.ok()) {
        file.result =
            restored.status.code == EAGAIN ? UndoResult::Skipped : UndoResult::Failed;
        file.reason = restored.status.message;
        writer->AfterTagWrite(step.to, StepDone::No);
    } else {
        writer->AfterTagWrite(step.to, StepDone::Yes);
    }
    t.file = std::move(file);
}

void RunTagUndos(std::vector<TagUndo>& chunk, bool dryRun, JobWriter* writer)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        PieceDigests digests; // one picture hashed once per thread
        for (std::size_t i = next++; i < chunk.size(); i = next++)
            UndoOneTagStep(chunk[i], dryRun, writer, digests);
    };
    const unsigned wanted = writer && writer->FlushesWait() ? kTagThreads : kTagThreads / 2;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(wanted, chunk.size()));
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

// The directories a job made, to be removed by its undo as soon as the
// files are out of them, while the other moves back go on: each once the
// last step of the undo that touches a path under it is finished.
class DirectoriesOut {
public:
    // `order`: the undo's steps in order. Only directories there now.
    explicit DirectoriesOut(const std::vector<const Step*>& order)
    {
        std::unordered_map<std::string_view, std::size_t> index;
        for (const Step* step : order) {
            if (step->kind != StepKind::MakeDirectory || !IsDirectory(step->to))
                continue;
            // Deepest first (the job made the shallow ones first); the same
            // directory twice is removed once.
            if (index.emplace(step->to, m_dirs.size()).second)
                m_dirs.push_back({step->to, kNone});
        }
        if (m_dirs.empty())
            return;
        std::size_t shortest = std::string::npos;
        for (const Dir& d : m_dirs)
            shortest = std::min(shortest, d.path.size());
        auto touch = [&](std::string_view path, std::size_t at) {
            for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos &&
                                                      slash >= shortest && slash > 0;
                 slash = path.rfind('/', slash - 1)) {
                if (auto it = index.find(path.substr(0, slash)); it != index.end())
                    m_dirs[it->second].lastUse = at;
            }
        };
        for (std::size_t at = 0; at < order.size(); ++at) {
            const Step& step = *order[at];
            if (step.kind != StepKind::Move && step.kind != StepKind::Tags)
                continue;
            touch(step.to, at);
            if (step.kind == StepKind::Move)
                touch(step.from, at);
        }
        // In the order they may go; a directory's children never go after
        // it, since whatever touches them touches it too.
        std::stable_sort(m_dirs.begin(), m_dirs.end(), [](const Dir& a, const Dir& b) {
            return a.lastUse + 1 < b.lastUse + 1; // kNone (nothing touches it) first
        });
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const Dir& d : m_dirs)
            paths.push_back(d.path);
        return paths;
    }

    // Every step up to `at` (all of them with kNone) is finished: the
    // directories no later step touches are removed, on a thread of their
    // own (rmdir waits on the file system). ENOTEMPTY: something else is in
    // it now, and it stays.
    void Finished(std::size_t at)
    {
        while (m_next < m_dirs.size() && (at == kNone || m_dirs[m_next].lastUse == kNone ||
                                          m_dirs[m_next].lastUse <= at)) {
            if (!m_remover)
                m_remover.emplace(1, m_dirs.size(), [](int&&) {});
            const std::string* dir = &m_dirs[m_next++].path;
            m_remover->Submit([dir] { return ::rmdir(dir->c_str()) == 0 ? 0 : errno; }, {});
        }
    }

    // Every removal handed out is done.
    void Wait()
    {
        if (m_remover)
            m_remover->Finish();
    }

    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

private:
    struct Dir {
        std::string path;
        std::size_t lastUse = kNone;
    };
    std::vector<Dir> m_dirs;
    std::size_t m_next = 0;
    std::optional<platform::KeyedStream<int>> m_remover;
};

// An undo of `job` that was stopped or killed took back part of it: the
// moves it made are passed over now and the tags it put back too; the steps
// it was killed around are checked against the disk, as a job's own are.
// Its moves were written ahead in its order, one for each move of the job
// that could have happened, newest first: they are matched in that order,
// and its paths must be the job's reversed (any doubt ends the matching).
// Its tag steps are matched by path, in order.
void PassOverTakenBack(Job& job, const Job& undo)
{
    std::size_t next = 0;
    auto nextMove = [&]() -> const Step* {
        while (next < undo.steps.size() && undo.steps[next].kind != StepKind::Move)
            ++next;
        return next < undo.steps.size() ? &undo.steps[next++] : nullptr;
    };
    std::map<std::string_view, std::vector<StepState>> tagStates;
    for (const Step& u : undo.steps)
        if (u.kind == StepKind::Tags)
            tagStates[u.to].push_back(u.state);
    std::map<std::string_view, std::size_t> tagsUsed;
    auto takeOver = [](Step& step, StepState earlier) {
        if (earlier == StepState::Done)
            step.state = StepState::NotDone; // back already: nothing to do
        else if (earlier == StepState::Unmarked)
            step.state = StepState::Unmarked; // perhaps back: the disk tells
    };
    bool movesMatch = true;
    for (auto it = job.steps.rbegin(); it != job.steps.rend(); ++it) {
        if (it->state == StepState::NotDone)
            continue;
        if (it->kind == StepKind::Move && movesMatch) {
            const Step* u = nextMove();
            if (u == nullptr || u->from != it->to || u->to != it->from) {
                movesMatch = false;
                continue;
            }
            takeOver(*it, u->state);
        } else if (it->kind == StepKind::Tags) {
            auto states = tagStates.find(it->to);
            if (states == tagStates.end())
                continue;
            std::size_t& used = tagsUsed[it->to];
            if (used < states->second.size())
                takeOver(*it, states->second[used++]);
        }
    }
}

// What the undos of `job` that did not run to their end took back
// already, oldest first (each saw the job as the ones before left it);
// each of them as its own partial undos (a stopped undo of the undo, which
// did part of the job again) left it.
platform::Status PassOverEarlierUndos(const std::string& journalFolder,
                                      const std::vector<JobSummary>& jobs, Job& job,
                                      unsigned depth)
{
    if (depth > jobs.size())
        return platform::Status::Ok();
    for (const JobSummary& s : jobs) {
        if (s.info.kind != JobKind::Undo || s.info.undoes != job.info.id || s.undone ||
            s.running || (s.finished && !s.stopped))
            continue;
        auto earlier = ReadJob(JobPath(journalFolder, s.info.id));
        if (!earlier)
            return earlier.error();
        if (platform::Status st = PassOverEarlierUndos(journalFolder, jobs, *earlier, depth + 1);
            !st)
            return st;
        PassOverTakenBack(job, *earlier);
    }
    return platform::Status::Ok();
}

} // namespace

std::string_view UndoResultName(UndoResult result)
{
    switch (result) {
    case UndoResult::Restored:
        return "restored";
    case UndoResult::Skipped:
        return "skipped";
    case UndoResult::Failed:
        return "failed";
    }
    return "failed";
}

platform::Result<JobSummary> PickJobToUndo(const std::string& journalFolder,
                                           std::optional<std::uint64_t> wanted)
{
    auto jobs = ListJobs(journalFolder);
    if (!jobs)
        return jobs.error();
    if (wanted) {
        for (const JobSummary& s : *jobs) {
            if (s.info.id != *wanted)
                continue;
            if (s.running)
                return platform::Status::Fail("job " + std::to_string(s.info.id) +
                                                  " is still running",
                                              EBUSY);
            if (s.undone)
                return platform::Status::Fail("job " + std::to_string(s.info.id) +
                                                  " was undone already (by job " +
                                                  std::to_string(s.undoneBy) + ")",
                                              EALREADY);
            return s;
        }
        return platform::Status::Fail("no job " + std::to_string(*wanted) + " in the journal",
                                      ENOENT);
    }
    // Undo again goes further back: an undo itself is undone only when named.
    for (auto it = jobs->rbegin(); it != jobs->rend(); ++it) {
        if (it->info.kind == JobKind::Undo || it->undone || it->running)
            continue;
        return *it;
    }
    return platform::Status::Fail("no job to undo", ENOENT);
}

platform::Result<UndoReport> UndoJob(const std::string& journalFolder, std::uint64_t id,
                                     const UndoOptions& options)
{
    auto read = ReadJob(JobPath(journalFolder, id));
    if (!read)
        return read.error();
    Job& job = *read;
    if (job.running)
        return platform::Status::Fail("job " + std::to_string(id) + " is still running", EBUSY);
    auto jobs = ListJobs(journalFolder);
    if (!jobs)
        return jobs.error();
    for (const JobSummary& s : *jobs) {
        // Two undos of one job at once would each take the other's files.
        if (s.info.kind == JobKind::Undo && s.info.undoes == id && !s.undone && s.running)
            return platform::Status::Fail("job " + std::to_string(id) + " is being undone (by job " +
                                              std::to_string(s.info.id) + ")",
                                          EBUSY);
    }
    if (platform::Status st = PassOverEarlierUndos(journalFolder, *jobs, job, 0); !st)
        return st;

    UndoReport report;
    report.job = id;
    report.info = job.info;
    report.dryRun = options.mode == UndoMode::DryRun;

    // Every move that may have happened is written ahead in one go, newest
    // first; each is checked against the disk just before it is taken, and
    // those passed over are marked as not taken.
    std::vector<JobWriter::MoveView> plan; // paths in `job`, not copied
    for (auto it = job.steps.rbegin(); it != job.steps.rend(); ++it) {
        if (it->kind != StepKind::Move || it->state == StepState::NotDone)
            continue;
        const auto& known = it->after ? it->after : it->before;
        plan.push_back({it->to, it->from, known ? known->inode : it->listedInode});
    }

    std::unique_ptr<JobWriter> writer;
    if (!report.dryRun) {
        JobInfo info;
        info.kind = JobKind::Undo;
        info.folder = job.info.folder;
        info.options = {{"job", std::to_string(id)}};
        info.undoes = id;
        auto begun = JobWriter::Begin(journalFolder, info, options.limits);
        if (!begun)
            return begun.error();
        writer = std::move(*begun);
        report.undoJob = writer->info().id;
        if (platform::Status st = writer->PlanMoveViews(plan); !st)
            return st;
    }

    if (options.onStart)
        options.onStart(report);

    auto add = [&](UndoFile file) {
        switch (file.result) {
        case UndoResult::Restored:
            ++report.restored;
            break;
        case UndoResult::Skipped:
            ++report.skipped;
            break;
        case UndoResult::Failed:
            ++report.failed;
            break;
        }
        if (options.onFile)
            options.onFile(file);
        report.files.push_back(std::move(file));
    };

    // Moves are written ahead in a block before the job makes its first
    // directory, so the record's order is not the order of the work: the
    // folders the job removed come back first, then the files, newest
    // first, and last the directories it made go, deepest first.
    Simulated sim; // a dry run's picture of the disk
    sim.dryRun = true;
    std::vector<const Step*> order;
    for (StepKind phase :
         {StepKind::RemoveDirectory, StepKind::Move, StepKind::MakeDirectory}) {
        for (auto it = job.steps.rbegin(); it != job.steps.rend(); ++it) {
            const bool fileStep = it->kind == StepKind::Move || it->kind == StepKind::Tags;
            if (phase == StepKind::Move ? fileStep : it->kind == phase)
                order.push_back(&*it);
        }
    }
    // The directories the job made go while the files move out of them:
    // all of them written ahead in one block, with one flush, before the
    // first move; each removed once the last step touching a path under it
    // is finished, when nothing else is in it.
    // (Once the folders the job removed are there again.)
    std::optional<DirectoriesOut> dirsOut;
    bool dirsLooked = false;
    auto lookAtDirectories = [&] {
        if (dirsLooked || report.dryRun)
            return;
        dirsLooked = true;
        dirsOut.emplace(order);
        const std::vector<std::string> dirs = dirsOut->Paths();
        if (dirs.empty() || !writer->BeforeRemoveFolders(dirs).ok())
            dirsOut.reset();
    };
    platform::MoveSession session("");
    // The moves back are prepared here in their order (written ahead, their
    // folders entered) and carried out on worker threads, each with the
    // look that shows the file as the job left it just before its rename.
    // Moves that share a name (a chain or a swap of names) keep their
    // order; their results come back here in order, each marked in the
    // undo's journal and reported.
    auto deliver = [&](MoveBackRun&& done) {
        for (MoveBack& m : done) {
            if (m.begun)
                writer->AfterMove(m.step->to, m.step->from,
                                  m.moved ? StepDone::Yes : StepDone::No, &m.seen);
            if (!m.nothingToDo)
                add(std::move(m.file));
        }
        if (dirsOut && !done.empty())
            dirsOut->Finished(done.back().at);
    };
    platform::KeyedRuns<MoveBack> runs(
        kMoveThreads, std::size_t{kMoveThreads} * kRunsPerThread,
        [](MoveBack& m) {
            if (m.prepared)
                CarryBack(m);
        },
        deliver);
    auto handOut = [&] { runs.HandOut(); };
    // Every move handed out is finished and reported.
    auto settle = [&] { runs.Drain(); };
    for (std::size_t at = 0; at < order.size(); ++at) {
        const Step& step = *order[at];
        if ((step.kind == StepKind::Move || step.kind == StepKind::Tags) && options.keepGoing &&
            !options.keepGoing()) {
            report.stopped = true;
            break;
        }
        if (step.kind != StepKind::RemoveDirectory)
            lookAtDirectories();
        if (step.kind != StepKind::Move)
            settle(); // what follows comes after the moves before it
        if (step.kind == StepKind::Tags) {
            // Tag writes wait on the disk: a chunk of them runs on a few
            // threads, whose journal records share their flushes; results
            // are reported in order. Stopping is asked between two chunks.
            std::vector<TagUndo> chunk;
            std::set<std::string> paths;
            for (; at < order.size() && order[at]->kind == StepKind::Tags &&
                   chunk.size() < kTagChunk;
                 ++at) {
                if (order[at]->state == StepState::NotDone)
                    continue;
                // Two steps on one path stay in order: the next chunk.
                if (!paths.insert(order[at]->to).second)
                    break;
                chunk.push_back(PrepareTagUndo(job, *order[at]));
            }
            --at;
            RunTagUndos(chunk, report.dryRun, writer.get());
            for (TagUndo& t : chunk) {
                if (t.file)
                    add(std::move(*t.file));
            }
            if (dirsOut)
                dirsOut->Finished(at);
            continue;
        }
        switch (step.kind) {
        case StepKind::RemoveDirectory:
            // A folder the job removed: made again before files move back in.
            if (!report.dryRun && !Exists(step.to) && IsDirectory(ParentOf(step.to))) {
                if (writer->BeforeMakeDirectory(step.to).ok())
                    (void)platform::MakeDirectory(step.to);
            }
            break;
        case StepKind::MakeDirectory:
            // Removed while the files moved out (see DirectoriesOut).
            while (at + 1 < order.size() && order[at + 1]->kind == StepKind::MakeDirectory)
                ++at;
            break;
        case StepKind::Move: {
            if (report.dryRun) {
                std::string reason;
                std::optional<platform::FileIdentity> now;
                const MoveCheck check = CheckMove(step, sim, reason, now);
                if (check == MoveCheck::NothingToDo)
                    break;
                UndoFile file{step.from, step.to, UndoResult::Restored, {}};
                if (check == MoveCheck::Skip) {
                    file.result = UndoResult::Skipped;
                    file.reason = std::move(reason);
                } else {
                    sim.vacated.insert(step.to);
                    sim.occupied.erase(step.to);
                    sim.occupied[step.from] = *now;
                    sim.vacated.erase(step.from);
                }
                add(std::move(file));
                break;
            }
            if (step.state == StepState::NotDone)
                break;
            MoveBack m;
            m.step = &step;
            m.at = at;
            m.file = {step.from, step.to, UndoResult::Restored, {}};
            if (platform::Status st = writer->BeforeMove(step.to, step.from); !st) {
                m.file.result = UndoResult::Failed;
                m.file.reason = st.message;
                runs.Add(std::move(m));
            } else {
                m.begun = true;
                // The session enters each folder once for the moves that
                // share it, and moves only the file the look just before
                // the rename found as the job left it.
                auto prepared = session.Prepare(step.to, step.from);
                if (prepared) {
                    runs.Key(prepared->SourceName());
                    runs.Key(prepared->TargetName());
                    m.prepared.emplace(std::move(*prepared));
                    runs.Add(std::move(m));
                } else {
                    // A folder that cannot be entered: the file is looked
                    // at here once the moves before it are done, as one
                    // after another would have.
                    settle();
                    std::string reason;
                    const auto now = EntryIdentity(step.to);
                    const MoveCheck check = CheckFound(step, now ? &*now : nullptr, reason);
                    if (check == MoveCheck::NothingToDo) {
                        m.nothingToDo = true;
                    } else if (check == MoveCheck::Skip) {
                        m.file.result = UndoResult::Skipped;
                        m.file.reason = std::move(reason);
                    } else {
                        const int code = prepared.error().code;
                        m.file.result = code == EEXIST || code == EAGAIN ? UndoResult::Skipped
                                                                         : UndoResult::Failed;
                        m.file.reason = prepared.error().message;
                    }
                    runs.Add(std::move(m));
                    handOut();
                }
            }
            if (runs.size() >= kMovesPerRun)
                handOut();
            break;
        }
        case StepKind::Tags:
            break; // handled in chunks above
        }
    }
    // A stop takes no further file; the moves handed out already (at most
    // the window's runs) are finished and reported.
    runs.Finish();
    if (!report.stopped)
        lookAtDirectories();
    if (dirsOut) {
        if (!report.stopped)
            dirsOut->Finished(DirectoriesOut::kNone);
        dirsOut->Wait();
    }
    if (writer) {
        if (platform::Status st = writer->Finish(report.stopped ? JobWriter::Ending::Stopped
                                                                : JobWriter::Ending::Complete);
            !st && report.failed == 0)
            ++report.failed;
    }
    return report;
}

std::string UndoSummaryText(const UndoReport& report)
{
    const std::size_t total = report.files.size();
    std::string s;
    if (total == 0) {
        s = "Nothing to undo";
    } else {
        s = std::string(report.dryRun ? "Would restore " : "Restored ") +
            std::to_string(report.restored) + " of " + std::to_string(total) +
            (total == 1 ? " file" : " files");
        if (report.skipped > 0)
            s += "; " + std::to_string(report.skipped) + " skipped";
        if (report.failed > 0)
            s += "; " + std::to_string(report.failed) + " failed";
    }
    if (report.stopped)
        s += "; stopped";
    return s;
}

} // namespace journal
