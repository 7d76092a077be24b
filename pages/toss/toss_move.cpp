#include "pages/toss/toss_move.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <deque>
#include <dirent.h>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>
#include <utility>

#include "pages/common/move_plan.h"
#include "pages/common/ordered_work.h"
#include "platform/keyed_work.h"
#include "pages/toss/toss_tree.h"
#include "platform/directory.h"
#include "platform/listing.h"
#include "platform/move.h"
#include "platform/path_check.h"

namespace pages {

namespace {

// The chosen folder without trailing separators, as the path check wants
// it ("/m/" and "/m" are the same folder); "/" stays "/".
std::string FolderBase(const std::string& folder)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

// Only components followed by '\' are created: the empty text and a text
// of backslashes only name the chosen folder itself.
bool NamesSubdirectory(std::string_view dir)
{
    return dir.find_first_not_of('\\') != std::string_view::npos;
}

bool IsDirectoryHere(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the directory `path` (ending in '/') holds nothing but folders
// of `going` (each a path ending in '/'); an empty one does.
bool HoldsOnly(const std::string& path, const std::set<std::string>& going)
{
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr)
        return false;
    bool only = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (going.find(path + std::string(name) + '/') == going.end()) {
            only = false;
            break;
        }
    }
    ::closedir(d);
    return only;
}

// The folder of a native path, ending in '/': "/m/A/x.mp3" gives "/m/A/".
std::string ParentFolder(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Removes each of `dirs` (folders under `under`, deepest first, so that a
// folder comes after those in it) with rmdir, which removes only an empty
// directory and no symbolic link; returns those removed. The folders under
// different folders of the chosen one are removed at once on a few threads:
// each rmdir holds its parent's lock and, on a file system that discards
// freed blocks at once, waits for the disk, so removals in different
// parents overlap; those under one stay in their order on one thread.
std::vector<std::string> RemoveDirectories(std::vector<std::string> dirs, std::string_view under)
{
    constexpr unsigned kThreads = 4;
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string_view, std::size_t> groupOf;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::string_view top = dirs[i];
        if (top.size() > under.size() && top.compare(0, under.size(), under) == 0)
            top = top.substr(0, top.find('/', under.size()));
        else
            top = {};
        auto [it, fresh] = groupOf.try_emplace(top, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back(i);
    }
    std::vector<char> gone(dirs.size(), 0);
    std::atomic<std::size_t> nextGroup{0};
    auto work = [&] {
        for (std::size_t g; (g = nextGroup.fetch_add(1)) < groups.size();)
            for (std::size_t i : groups[g])
                gone[i] = ::rmdir(dirs[i].c_str()) == 0 ? 1 : 0;
    };
    std::vector<std::thread> threads;
    const std::size_t helpers = std::min<std::size_t>(kThreads, groups.size()) - (groups.empty() ? 0 : 1);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: this one takes the rest
        }
    }
    work();
    for (std::thread& t : threads)
        t.join();
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < dirs.size(); ++i)
        if (gone[i])
            removed.push_back(std::move(dirs[i]));
    return removed;
}

} // namespace

std::string_view TossMoveResultName(TossMoveResult result)
{
    switch (result) {
    case TossMoveResult::Moved:
        return "moved";
    case TossMoveResult::Unchanged:
        return "unchanged";
    case TossMoveResult::Failed:
        break;
    case TossMoveResult::Unreadable:
        return "unreadable";
    }
    return "failed";
}

std::size_t TossMoveReport::Count(TossMoveResult result) const
{
    std::size_t n = handedOn[static_cast<std::size_t>(result)];
    for (const TossMove& m : moves)
        n += m.result == result ? 1 : 0;
    return n;
}

std::size_t TossMoveReport::Failures() const
{
    return Count(TossMoveResult::Failed) + Count(TossMoveResult::Unreadable);
}

std::string TargetDirectoryOf(const std::string& folder, std::string_view dir)
{
    return platform::NativeDirectoryPath(FolderBase(folder), dir);
}

void ForeseeTossFailures(TossPreview& preview, const std::string& folder,
                         const KeepGoing& keepGoing)
{
    preview.foreseen = {};
    const std::string base = FolderBase(folder);
    const auto& dirs = preview.plan.dirs();
    // Where each entry's files begin among the plan's files, so that the
    // check can ask for the file at a place.
    std::vector<std::size_t> firstAt;
    firstAt.reserve(dirs.size());
    // Each entry's target folder; a folder no file goes into never has a
    // name asked about, so the names freed there need not be kept.
    std::vector<std::string> targetDirs;
    targetDirs.reserve(dirs.size());
    std::size_t count = 0;
    for (const TossDir& entry : dirs) {
        firstAt.push_back(count);
        count += entry.files.size();
        targetDirs.push_back(entry.files.empty() ? std::string()
                                                 : platform::NativeDirectoryPath(base, entry.dir));
    }
    std::unordered_set<std::string_view> takingMoves;
    for (const std::string& dir : targetDirs)
        if (!dir.empty())
            takingMoves.insert(dir);
    TargetCheck check(
        [&dirs, &firstAt](std::size_t at) {
            const auto d = static_cast<std::size_t>(
                std::upper_bound(firstAt.begin(), firstAt.end(), at) - firstAt.begin() - 1);
            const TossFile& file = dirs[d].files[at - firstAt[d]];
            return MoveAt{file.folder.str(), file.name, file.name};
        },
        base);
    std::size_t at = 0;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        const TossDir& entry = dirs[d];
        if (entry.files.empty())
            continue;
        const std::string& targetDir = targetDirs[d];
        for (const TossFile& file : entry.files) {
            if (!ShouldContinue(keepGoing)) {
                preview.foreseen.stopped = true;
                return;
            }
            const std::string_view name = file.name;
            if (file.folder.str() != targetDir) {
                const std::string_view sourceFolder = file.folder.str();
                preview.foreseen.Add(check.Foresee(at, sourceFolder, name, file.inode, targetDir,
                                                   name, takingMoves.contains(sourceFolder)));
            }
            ++at;
        }
    }
}

namespace {

// The moves go to the worker threads in runs of this many, in plan order,
// each run carried out in order on one thread: one hand-over (and at most
// one thread woken) per run, and the renames of a folder mostly one after
// another on one thread rather than contending for its lock in the file
// system.
constexpr std::size_t kMovesPerRun = 32;
// Runs handed out and not yet reported, per worker thread.
constexpr std::size_t kRunsPerThread = 2;

// A move and what became of it.
struct Carried {
    TossMove move;
    std::size_t at = 0;          // its place among the plan's files
    bool begun = false;          // written ahead: its journal step gets a mark
    platform::FileIdentity seen; // the file as the move found it
    std::optional<platform::PreparedMove> prepared; // to be carried out
};

using MoveRun = std::vector<Carried>;

// Keeps the move in the report, or hands it on and counts it.
void Report(TossMoveReport& report, TossMove&& move, const std::function<void(TossMove&&)>& onMove,
            std::set<std::string>* vacated)
{
    ++report.tried;
    if (!onMove) {
        text::ListAppend(report.moves, std::move(move));
        return;
    }
    ++report.handedOn[static_cast<std::size_t>(move.result)];
    if (vacated && move.result == TossMoveResult::Moved)
        vacated->insert(ParentFolder(move.path));
    onMove(std::move(move));
}

// How deep a native folder path lies: its count of '/'.
std::size_t DepthOf(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// Deepest first, so that a folder comes after the folders in it; in name
// order within one depth.
bool DeeperFirst(const std::string& a, const std::string& b)
{
    const std::size_t da = DepthOf(a);
    const std::size_t db = DepthOf(b);
    return da != db ? da > db : a < b;
}

// The folders the moves empty, removed while the later moves still run.
//
// A folder may go once no later move of the plan leaves it or a folder
// below it, and none targets it or a folder below it: otherwise a later
// move would find it gone (and its directories would be made again, or a
// file would be missing its folder). So the plan is walked once before the
// first move, and each folder that exists then gets the place of the last
// move that touches it. Folders are told apart by device and inode, not by
// their names: a target reached through a link inside the chosen folder,
// or spelt in another letter case where the file system folds case, is the
// same folder as the source it names. Directories the moves make cannot be
// a source of the plan, so they need no place.
//
// As the moves' outcomes come back in plan order, each folder a moved file
// left whose last move is done waits to be removed. A batch of them goes
// once enough wait and the helper thread is free: those that will be empty
// (empty now, or holding only folders of the batch) are written ahead to
// the journal with one flush, then removed deepest first on the helper
// thread while this one hands out the next moves. The next batch is formed
// only once the helper has removed the previous one, so a folder whose
// subfolders went in it is found empty. Those still waiting at the end, and
// those that held something, are left to the removal after the moves.
class EmptiedFolders {
public:
    // Each batch costs a flush of the journal on this thread, which waits
    // for the file system's own journal to commit the moves made so far
    // (a few milliseconds on ext4): batches of many folders.
    static constexpr std::size_t kFoldersPerBatch = 64;

    EmptiedFolders(const std::string& base, const TossPlan& plan, journal::Recorder* recorder)
        : m_recorder(recorder), m_under(base == "/" ? std::string("/") : base + '/')
    {
        const std::string& under = m_under;
        std::size_t at = 0;
        std::string_view lastFolder; // the files of a folder mostly come one after another
        std::size_t sourceLevels = 0;
        bool sourceKnown = false;
        for (const TossDir& entry : plan.dirs()) {
            if (entry.files.empty())
                continue;
            const std::string& target =
                m_targets.emplace_back(platform::NativeDirectoryPath(base, entry.dir));
            const std::size_t targetLevels = LevelsOf(target, under);
            for (const TossFile& file : entry.files) {
                const std::string_view from = file.folder.str();
                if (!sourceKnown || from != lastFolder) {
                    sourceLevels = LevelsOf(from, under);
                    lastFolder = from;
                    sourceKnown = true;
                }
                m_lists[sourceLevels].last = at;
                m_sources.push_back(static_cast<std::uint32_t>(sourceLevels));
                ++at;
            }
            m_lists[targetLevels].last = at - 1;
        }
        for (const LevelList& list : m_lists)
            for (const auto& [node, name] : list.levels)
                node->lastUse = std::max(node->lastUse, list.last);
        m_byLastUse.reserve(m_folders.size());
        for (Folder& node : m_folders)
            m_byLastUse.push_back(&node);
        std::stable_sort(m_byLastUse.begin(), m_byLastUse.end(),
                         [](const Folder* a, const Folder* b) { return a->lastUse < b->lastUse; });
    }
    ~EmptiedFolders() { (void)Finish(); }
    EmptiedFolders(const EmptiedFolders&) = delete;
    EmptiedFolders& operator=(const EmptiedFolders&) = delete;

    // The outcome of the plan's move done.at, taken back in plan order.
    void Delivered(const Carried& done)
    {
        if (done.at >= m_sources.size())
            return;
        if (done.move.result == TossMoveResult::Moved) {
            for (const auto& [node, name] : m_lists[m_sources[done.at]].levels) {
                if (!node->vacated) {
                    node->vacated = true;
                    node->path = name;
                }
            }
        }
        while (m_nextLastUse < m_byLastUse.size() &&
               m_byLastUse[m_nextLastUse]->lastUse <= done.at) {
            Folder* node = m_byLastUse[m_nextLastUse++];
            if (node->vacated)
                m_waiting.push_back(std::move(node->path));
        }
    }

    // After a run's outcomes: a batch goes when enough folders wait and
    // the helper is free.
    void RemoveWaiting()
    {
        if (m_waiting.size() < kFoldersPerBatch)
            return;
        if (m_removing.valid()) {
            if (m_removing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            TakeRemoved();
        }
        std::sort(m_waiting.begin(), m_waiting.end(), DeeperFirst);
        std::set<std::string> going;
        std::vector<std::string> batch;
        for (std::string& dir : m_waiting) {
            if (HoldsOnly(dir, going)) {
                going.insert(dir);
                batch.push_back(std::move(dir));
            }
        }
        // Those that hold something stay; the removal after the moves
        // looks at them again.
        m_waiting.clear();
        if (batch.empty())
            return;
        if (m_recorder && !m_recorder->BeforeRemoveFolders(batch).ok())
            return;
        auto removeAll = [under = m_under](std::vector<std::string> dirs) {
            return RemoveDirectories(std::move(dirs), under);
        };
        try {
            m_removing = std::async(std::launch::async, removeAll, std::move(batch));
        } catch (const std::system_error&) {
            // No thread to be had: removed here.
            for (std::string& dir : removeAll(std::move(batch)))
                m_removed.push_back(std::move(dir));
        }
    }

    // Waits for the batch being removed; the folders removed so far. Those
    // still waiting are left to the removal after the moves.
    std::vector<std::string> Finish()
    {
        if (m_removing.valid())
            TakeRemoved();
        return std::move(m_removed);
    }

private:
    struct Folder {
        std::size_t lastUse = 0;
        bool vacated = false; // a moved file left it or a folder in it
        std::string path;     // as the moved file's path names it, ending in '/'
    };
    // The levels of one folder path under the chosen folder, shallowest
    // first, each with its name within the path; and the last move that
    // uses that path.
    struct LevelList {
        std::vector<std::pair<Folder*, std::string_view>> levels;
        std::size_t last = 0;
    };

    // The index in m_lists of `path`'s levels (a native folder path ending
    // in '/', which must outlive this object), made on first use: each
    // level that exists now, looked up following links.
    std::size_t LevelsOf(std::string_view path, const std::string& under)
    {
        auto [it, fresh] = m_listOf.try_emplace(path, m_lists.size());
        if (!fresh)
            return it->second;
        LevelList& list = m_lists.emplace_back();
        if (path.size() <= under.size() || path.compare(0, under.size(), under) != 0)
            return it->second;
        for (std::size_t slash = path.find('/', under.size()); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            const std::string_view level = path.substr(0, slash + 1);
            Folder* node = FolderAt(level);
            if (node == nullptr)
                break; // not there (yet): nor is anything below it
            list.levels.emplace_back(node, level);
        }
        return it->second;
    }

    Folder* FolderAt(std::string_view level)
    {
        auto [it, fresh] = m_atPath.try_emplace(std::string(level), nullptr);
        if (!fresh)
            return it->second;
        struct stat st {};
        if (::stat(it->first.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        auto [byId, added] = m_byIdentity.try_emplace({st.st_dev, st.st_ino}, nullptr);
        if (added)
            byId->second = &m_folders.emplace_back();
        it->second = byId->second;
        return it->second;
    }

    void TakeRemoved()
    {
        for (std::string& dir : m_removing.get())
            m_removed.push_back(std::move(dir));
    }

    struct IdentityHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& id) const
        {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.first) * 0x9e3779b97f4a7c15ull ^
                                              static_cast<std::uint64_t>(id.second));
        }
    };

    journal::Recorder* m_recorder;
    std::string m_under; // the chosen folder, ending in '/'
    std::deque<std::string> m_targets;   // the target folders' paths, which m_listOf names
    std::deque<Folder> m_folders;
    std::deque<LevelList> m_lists;
    std::unordered_map<std::string_view, std::size_t> m_listOf;
    std::unordered_map<std::string, Folder*> m_atPath;
    std::unordered_map<std::pair<dev_t, ino_t>, Folder*, IdentityHash> m_byIdentity;
    std::vector<std::uint32_t> m_sources; // per move of the plan: its source folder's m_lists
    std::vector<Folder*> m_byLastUse;
    std::size_t m_nextLastUse = 0;
    std::vector<std::string> m_waiting;   // last move done, a moved file left it
    std::future<std::vector<std::string>> m_removing;
    std::vector<std::string> m_removed;
};

} // namespace

namespace {

// Entries whose directories are made ahead of their moves.
constexpr std::size_t kEntriesAhead = 8;

// Makes the directories of target folders on a thread of its own, one
// entry after another in the order they were handed over.
class DirectoryMaker {
public:
    explicit DirectoryMaker(std::string base) : m_base(std::move(base)) {}
    ~DirectoryMaker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    DirectoryMaker(const DirectoryMaker&) = delete;
    DirectoryMaker& operator=(const DirectoryMaker&) = delete;

    // A level of a directory text that an earlier entry makes, and which.
    struct Needed {
        std::size_t entry = 0;
        std::string level; // native, ending in '/'
    };

    // Makes the levels of `dir` (a directory text) under the base. `needs`
    // are levels of it that earlier entries make: when one of them is not
    // there, this entry fails for the reason that one failed, and makes
    // nothing of its own either.
    void Make(std::size_t entry, std::string dir, std::vector<Needed> needs)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({entry, std::move(dir), std::move(needs)});
        }
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                // No thread to be had: made here, at once.
                std::unique_lock lock(m_mutex);
                RunOne(lock);
                return;
            }
        }
        m_work.notify_one();
    }

    // Waits until the entry's directories are made; how that went.
    platform::Status Wait(std::size_t entry)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_results.count(entry) != 0; });
        platform::Status status = std::move(m_results[entry]);
        m_results.erase(entry);
        return status;
    }

private:
    struct Task {
        std::size_t entry = 0;
        std::string dir;
        std::vector<Needed> needs;
    };

    void Work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_work.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            RunOne(lock);
        }
    }

    void RunOne(std::unique_lock<std::mutex>& lock)
    {
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        platform::Status status;
        for (const Needed& need : task.needs) {
            if (IsDirectoryHere(need.level))
                continue;
            auto it = m_failed.find(need.entry);
            status = it != m_failed.end()
                         ? it->second
                         : platform::Status::Fail("cannot create directory " + need.level, ENOENT);
            break;
        }
        lock.unlock();
        if (status.ok())
            status = platform::CreateDirectoryPath(m_base, task.dir);
        lock.lock();
        if (!status.ok())
            m_failed.emplace(task.entry, status);
        m_results.emplace(task.entry, std::move(status));
        m_done.notify_all();
    }

    const std::string m_base;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Task> m_queue;
    std::unordered_map<std::size_t, platform::Status> m_results;
    std::unordered_map<std::size_t, platform::Status> m_failed; // kept for later entries
    bool m_closing = false;
    std::thread m_thread;
};

// MoveTossedFiles, and with `emptied` the folders the moves empty removed
// while the later moves run. `filled`, when given, receives the folders
// files were moved into (native, ending in '/').
TossMoveReport MoveAll(const std::string& folder, const TossPlan& plan, const KeepGoing& keepGoing,
                       journal::Recorder* recorder, text::StringList<std::string>* made,
                       const std::function<void(TossMove&&)>& onMove,
                       std::set<std::string>* vacated, EmptiedFolders* emptied,
                       std::set<std::string>* filled)
{
    TossMoveReport report;
    report.planned = plan.fileCount();
    const std::string base = FolderBase(folder);
    platform::Status journalStatus;
    // The moves are written ahead in runs of kMovePlanRun: the first just
    // before its first move, each later one as soon as fewer than a run's
    // files are left planned ahead, so that the journal flushes it while
    // the moves before it go on (a move waits only for its own record's
    // flush). The plan's position up to which moves are planned:
    const auto& dirs = plan.dirs();
    std::size_t planDir = 0;
    std::size_t planFile = 0;
    auto planned = [&](std::size_t d, std::size_t f) {
        return d < planDir || (d == planDir && f < planFile);
    };
    std::string planDirPath; // the target folder of dirs[planDir], made once per folder
    std::size_t planDirPathOf = dirs.size();
    std::size_t plannedFiles = 0; // files the plan has passed, and those the moves have
    std::size_t passedFiles = 0;
    // The planned moves not yet begun, with their place in the plan: the
    // loop takes their two paths instead of making them again.
    struct PlannedMove {
        std::size_t d = 0;
        std::size_t f = 0;
        journal::MovePlan move;
    };
    std::deque<PlannedMove> plannedMoves;
    auto planMore = [&] {
        std::vector<journal::MovePlan> moves;
        std::vector<std::pair<std::size_t, std::size_t>> places;
        while (planDir < dirs.size() && moves.size() < kMovePlanRun) {
            const TossDir& entry = dirs[planDir];
            if (planFile < entry.files.size()) {
                ++plannedFiles;
                const TossFile& file = entry.files[planFile];
                if (planDirPathOf != planDir) {
                    planDirPath = platform::NativeDirectoryPath(base, entry.dir);
                    planDirPathOf = planDir;
                }
                // A file in its target folder already is no move.
                if (!file.movedEarly && file.folder.str() != planDirPath) {
                    moves.push_back({file.path(), planDirPath + file.name, file.inode});
                    places.emplace_back(planDir, planFile);
                }
                ++planFile;
            }
            if (planFile >= entry.files.size()) {
                ++planDir;
                planFile = 0;
            }
        }
        if (moves.empty())
            return;
        journalStatus = recorder->PlanMoves(moves);
        for (std::size_t i = 0; i < moves.size(); ++i)
            plannedMoves.push_back({places[i].first, places[i].second, std::move(moves[i])});
    };
    // The chosen folder is opened and resolved once, each target folder
    // once, and every move is relative to them (see MoveSession). This
    // thread walks the plan: it asks keepGoing, writes each move ahead,
    // makes the directories and enters the folders in plan order, and
    // takes the outcomes back in that order, marking each in the journal
    // and reporting it. The checks just before each rename and the rename
    // run on worker threads, several at once: renames in different folders
    // overlap in the file system. Moves that share a name (two files bound
    // for one name, a file moving to where another leaves) keep their
    // order, so the outcome is the one the moves would have one after
    // another.
    platform::MoveSession session(base);
    std::string lastFilled;
    auto deliver = [&](MoveRun&& run) {
        for (Carried& done : run) {
            if (recorder && done.begun)
                recorder->AfterMove(done.move.path, done.move.target,
                                    done.move.result == TossMoveResult::Moved
                                        ? journal::StepDone::Yes
                                        : journal::StepDone::No,
                                    &done.seen);
            if (emptied)
                emptied->Delivered(done);
            if (filled && done.move.result == TossMoveResult::Moved) {
                // The moves of one target folder come one after another.
                const std::string_view into = std::string_view(done.move.target)
                                                  .substr(0, done.move.target.rfind('/') + 1);
                if (filled->empty() || lastFilled != into)
                    lastFilled = *filled->emplace(into).first;
            }
            Report(report, std::move(done.move), onMove, vacated);
        }
        if (emptied)
            emptied->RemoveWaiting();
    };
    const unsigned threads = DiskWorkThreads();
    auto carry = [](Carried& c) {
        if (!c.prepared)
            return;
        auto moved = c.prepared->Carry(&c.seen);
        c.prepared.reset();
        if (!moved.ok())
            c.move.reason = moved.error().message;
        else
            c.move.result = *moved == platform::MoveOutcome::AlreadyThere ? TossMoveResult::Unchanged
                                                                          : TossMoveResult::Moved;
    };
    platform::KeyedRuns<Carried> runs(threads, std::size_t{threads} * kRunsPerThread, carry,
                                      deliver);
    // The directories of the entries ahead, made on a helper thread while
    // the moves of the current entry are handed out (each mkdir waits on
    // the file system). Checked and written ahead here, in plan order; made
    // there in the same order.
    struct Directories {
        std::size_t entry = 0;
        platform::Status status;
        bool making = false;
        text::StringList<std::string> missing; // levels not there before
    };
    std::deque<Directories> ahead; // begun, in plan order
    std::size_t nextToBegin = 0;   // the entry to look at next
    // Levels an entry begun ahead is to make, and which entry: a later
    // entry under them neither records nor makes them again.
    std::unordered_map<std::string, std::size_t> makingLevels;
    DirectoryMaker maker(base);
    // The chosen folder is resolved once for the job, each target folder's
    // levels looked at when its directories are about to be made.
    const platform::TargetUnderCheck targetCheck(base);
    auto beginDirectories = [&](std::size_t e) {
        Directories& next = ahead.emplace_back();
        next.entry = e;
        const TossDir& entry = dirs[e];
        // Checked before anything is made: a directory text built from tags
        // must not lead out of the folder, not even through a link that
        // exists on disk.
        next.status = targetCheck.Check(platform::NativeDirectoryPath(base, entry.dir));
        if (!next.status.ok())
            return;
        // A directory text ends in '', so its last level is made too.
        std::string dir = entry.dir;
        if (dir.back() != '\\')
            dir += '\\';
        // Which levels are new is known only by looking first; those that
        // receive nothing are removed again. Those an earlier entry is
        // making are that entry's: recorded and made once, and this entry
        // waits for them.
        const text::StringList<std::string> levels = NativeLevels(base, dir);
        const text::StringList<std::string> pieces = DirectoryPieces(dir);
        std::vector<DirectoryMaker::Needed> needs;
        std::size_t known = 0; // levels there, or being made by an earlier entry
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (auto it = makingLevels.find(levels[i]); it != makingLevels.end()) {
                needs.push_back({it->second, levels[i]});
                known = i + 1;
            } else if (IsDirectoryHere(levels[i])) {
                known = i + 1;
            } else {
                break;
            }
        }
        for (std::size_t i = known; i < levels.size(); ++i)
            next.missing.push_back(levels[i]);
        if (!journalStatus.ok()) {
            next.status = journalStatus;
        } else if (recorder && !next.missing.empty()) {
            // Written from the deepest level that is there or being made:
            // the rest is what this entry makes.
            next.status = recorder->BeforeMakeDirectories(
                known == 0 ? base : levels[known - 1].substr(0, levels[known - 1].size() - 1),
                PiecesFrom(pieces, known));
        }
        if (!next.status.ok())
            return;
        for (const std::string& level : next.missing)
            makingLevels.emplace(level, e);
        next.making = true;
        maker.Make(e, std::move(dir), std::move(needs));
    };
    // A level named like an MP3 file is a name that a move of an earlier
    // entry may take: such an entry's directories are made in its turn,
    // once the moves before it are done, never ahead.
    auto madeInTurn = [&](std::size_t e) {
        for (const std::string& piece : DirectoryPieces(dirs[e].dir))
            if (platform::MatchesMp3(piece))
                return true;
        return false;
    };
    // Begins the entries up to `d` that were not begun, and as many after
    // it as the helper is to keep ahead.
    auto beginUpTo = [&](std::size_t d) {
        while (nextToBegin < dirs.size() &&
               (nextToBegin <= d || (ahead.size() < kEntriesAhead && !madeInTurn(nextToBegin)))) {
            const std::size_t e = nextToBegin++;
            if (!dirs[e].files.empty() && NamesSubdirectory(dirs[e].dir))
                beginDirectories(e);
        }
    };
    // The levels made for the oldest entry begun, handed back; its status.
    auto takeMade = [&](text::StringList<std::string>& levels) {
        if (ahead.empty())
            return platform::Status::Fail("cannot create directory: not begun", EINVAL);
        Directories& oldest = ahead.front();
        if (oldest.making)
            oldest.status = maker.Wait(oldest.entry);
        for (std::string& level : oldest.missing) {
            makingLevels.erase(level);
            if (IsDirectoryHere(level))
                levels.push_back(std::move(level));
        }
        platform::Status status = std::move(oldest.status);
        ahead.pop_front();
        return status;
    };
    auto finishDirectories = [&](std::size_t d) {
        // Every entry before d was begun and taken at its turn, so the
        // oldest begun is d.
        beginUpTo(d);
        text::StringList<std::string> levels;
        platform::Status status = takeMade(levels);
        for (std::string& level : levels)
            if (made != nullptr)
                made->push_back(std::move(level));
        beginUpTo(d);
        return status;
    };
    std::size_t at = 0; // the files of the plan taken so far
    // Files moved while the plan was read are reported in their turn, also
    // after a stop: only those are taken then.
    const bool anyEarly = plan.movedEarlyCount() > 0;
    for (std::size_t d = 0; d < dirs.size() && (!report.stopped || anyEarly); ++d) {
        const TossDir& entry = dirs[d];
        if (entry.files.empty())
            continue;
        const std::string targetDir = platform::NativeDirectoryPath(base, entry.dir);
        platform::Status dirStatus;
        bool dirPrepared = false;
        for (std::size_t f = 0; f < entry.files.size(); ++f) {
            const TossFile& file = entry.files[f];
            if (!report.stopped && !ShouldContinue(keepGoing)) {
                report.stopped = true;
                if (!anyEarly)
                    break;
            }
            if (report.stopped && !file.movedEarly) {
                ++at;
                continue;
            }
            if (recorder && journalStatus.ok() && !report.stopped) {
                if (!planned(d, f))
                    planMore();
                else if (planDir < dirs.size() && plannedFiles - passedFiles < kMovePlanRun)
                    planMore();
            }
            ++passedFiles;
            if (!dirPrepared && NamesSubdirectory(entry.dir) && !report.stopped) {
                // A name the moves before may take is made once they are
                // done.
                if (madeInTurn(d))
                    runs.Drain();
                // The entries after this one have their directories made
                // while this one's moves are handed out.
                dirStatus = finishDirectories(d);
            }
            dirPrepared = true;
            Carried& done = runs.Add();
            done.at = at++;
            TossMove& move = done.move;
            if (file.movedEarly) {
                move.path = file.path();
                move.target = targetDir + file.name;
                move.result = TossMoveResult::Moved;
                if (runs.size() >= kMovesPerRun)
                    runs.HandOut();
                continue;
            }
            if (!plannedMoves.empty() && plannedMoves.front().d == d &&
                plannedMoves.front().f == f) {
                move.path = std::move(plannedMoves.front().move.from);
                move.target = std::move(plannedMoves.front().move.to);
                plannedMoves.pop_front();
            } else {
                move.path = file.path();
                move.target = targetDir + file.name;
            }
            if (!dirStatus.ok()) {
                move.reason = dirStatus.message;
            } else if (move.target == move.path) {
                move.result = TossMoveResult::Unchanged;
            } else if (platform::Status st = !journalStatus.ok() ? journalStatus
                                             : recorder ? recorder->BeforeMove(move.path, move.target)
                                                        : platform::Status::Ok();
                       !st) {
                move.reason = std::move(st.message);
            } else {
                done.begun = true;
                auto prepared =
                    session.Prepare(move.path, move.target, {file.inode, file.isSymlink});
                if (!prepared.ok()) {
                    move.reason = prepared.error().message;
                } else {
                    runs.Key(prepared->SourceName());
                    runs.Key(prepared->TargetName());
                    done.prepared.emplace(std::move(*prepared));
                }
            }
            if (runs.size() >= kMovesPerRun)
                runs.HandOut();
        }
    }
    runs.HandOut();
    // Directories made ahead for entries a stop never reached go again
    // when nobody else removes them (they are empty: nothing moved there),
    // the deepest first.
    text::StringList<std::string> unused;
    while (!ahead.empty())
        (void)takeMade(unused);
    for (auto it = unused.rbegin(); it != unused.rend(); ++it)
        if (made != nullptr)
            made->push_back(std::move(*it));
        else
            (void)::rmdir(it->c_str());
    // A stop takes no further file; the moves of the files taken already
    // (at most the window's runs) are finished and reported.
    runs.Finish();
    return report;
}

// RemoveEmptiedFolders, where the folders in `removedAlready` were removed
// while the moves ran: they are not looked at again, and the report lists
// them with the rest, deepest first. A directory made that holds a folder
// of `filled` (or is one) is not looked at either.
void RemoveTheRest(const std::string& folder, const text::StringList<std::string>& made,
                   const TossMoveOptions& options, TossMoveReport& report,
                   const std::set<std::string>& vacated, std::vector<std::string> removedAlready,
                   const std::set<std::string>& filled);

} // namespace

TossMoveReport MoveTossedFiles(const std::string& folder, const TossPlan& plan,
                               const KeepGoing& keepGoing, journal::Recorder* recorder,
                               text::StringList<std::string>* made,
                               const std::function<void(TossMove&&)>& onMove,
                               std::set<std::string>* vacated)
{
    return MoveAll(folder, plan, keepGoing, recorder, made, onMove, vacated, nullptr, nullptr);
}

TossMoveReport TossFiles(const std::string& folder, const TossPreview& preview,
                         const KeepGoing& keepGoing, const TossMoveOptions& options)
{
    text::StringList<std::string> made;
    if (options.madeEarly)
        for (const std::string& dir : *options.madeEarly)
            made.push_back(dir);
    std::set<std::string> vacated;
    std::set<std::string> filled;
    std::optional<EmptiedFolders> emptied;
    if (options.keepEmptyFolders == KeepEmptyFolders::No)
        emptied.emplace(FolderBase(folder), preview.plan, options.recorder);
    TossMoveReport report = MoveAll(folder, preview.plan, keepGoing, options.recorder, &made,
                                    options.onMove, &vacated, emptied ? &*emptied : nullptr,
                                    &filled);
    for (const TossReadError& e : preview.readErrors) {
        TossMove move;
        move.path = e.path;
        move.result = TossMoveResult::Unreadable;
        move.reason = e.reason;
        Report(report, std::move(move), options.onMove, nullptr);
    }
    report.planned += preview.readErrors.size();
    RemoveTheRest(folder, made, options, report, vacated,
                  emptied ? emptied->Finish() : std::vector<std::string>(), filled);
    return report;
}

void RemoveEmptiedFolders(const std::string& folder, const text::StringList<std::string>& made,
                          const TossMoveOptions& options, TossMoveReport& report,
                          const std::set<std::string>& vacated)
{
    RemoveTheRest(folder, made, options, report, vacated, {}, {});
}

namespace {

void RemoveTheRest(const std::string& folder, const text::StringList<std::string>& made,
                   const TossMoveOptions& options, TossMoveReport& report,
                   const std::set<std::string>& vacated, std::vector<std::string> removedAlready,
                   const std::set<std::string>& filled)
{
    const std::set<std::string> gone(removedAlready.begin(), removedAlready.end());
    const std::string base = FolderBase(folder);
    const std::string under = base == "/" ? std::string("/") : base + '/';
    auto isUnder = [&under](const std::string& dir) {
        return dir.size() > under.size() && dir.compare(0, under.size(), under) == 0;
    };
    std::set<std::string> candidates;
    for (const std::string& dir : made) {
        // One that received a file holds it still.
        const auto in = filled.lower_bound(dir);
        if (in != filled.end() && in->compare(0, dir.size(), dir) == 0)
            continue;
        if (isUnder(dir))
            candidates.insert(dir);
    }
    if (options.keepEmptyFolders == KeepEmptyFolders::No) {
        // The folder a moved file left and each folder above it, up to the
        // chosen one: a folder that held only an album folder goes with it.
        std::set<std::string> walked;
        auto addLeft = [&](const std::string& left) {
            for (std::string dir = left; isUnder(dir); dir = ParentFolder(dir)) {
                if (!walked.insert(dir).second)
                    break; // its parents are in already
                if (gone.find(dir) == gone.end())
                    candidates.insert(dir);
            }
        };
        for (const TossMove& m : report.moves)
            if (m.result == TossMoveResult::Moved)
                addLeft(ParentFolder(m.path));
        for (const std::string& left : vacated)
            addLeft(left);
    }
    std::vector<std::string> order(candidates.begin(), candidates.end());
    // Deepest first, so that a parent is tried after its children went.
    std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    // Only a folder that will be empty is worth a record: one that is empty
    // now, or holds only folders that go before it. All of them are
    // recorded with one flush before the first rmdir.
    std::set<std::string> going;
    std::vector<std::string> batch;
    for (const std::string& dir : order) {
        if (HoldsOnly(dir, going)) {
            going.insert(dir);
            batch.push_back(dir);
        }
    }
    std::vector<std::string>& removed = removedAlready;
    if (!batch.empty() &&
        (!options.recorder || options.recorder->BeforeRemoveFolders(batch).ok())) {
        // A folder that holds anything, or was swapped for a link, stays.
        for (std::string& dir : RemoveDirectories(std::move(batch), under))
            removed.push_back(std::move(dir));
    }
    // Listed as if all had gone at the end, deepest first.
    std::sort(removed.begin(), removed.end(), DeeperFirst);
    for (std::string& dir : removed)
        text::ListAppend(report.removedFolders, std::move(dir));
}

} // namespace

std::string MoveSummaryText(const TossMoveReport& report)
{
    std::string s = "Moved " + std::to_string(report.Count(TossMoveResult::Moved)) + " of " +
                    std::to_string(report.planned) + (report.planned == 1 ? " file" : " files");
    if (const std::size_t unchanged = report.Count(TossMoveResult::Unchanged))
        s += "; " + std::to_string(unchanged) + " unchanged";
    if (const std::size_t failed = report.Failures())
        s += "; " + std::to_string(failed) + " failed";
    if (const std::size_t removed = report.removedFolders.size())
        s += "; " + std::to_string(removed) + (removed == 1 ? " empty folder" : " empty folders") +
             " removed";
    if (report.stopped)
        s += "; stopped";
    return s;
}

} // namespace pages
