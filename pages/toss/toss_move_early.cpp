#include "pages/toss/toss_move_early.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "pages/toss/toss_tree.h"
#include "platform/directory.h"
#include "platform/keyed_work.h"
#include "platform/listing.h"
#include "platform/move.h"
#include "platform/path_check.h"
#include "platform/safe_file.h"

namespace pages {

namespace {

// Candidates the mover takes at least (unless the reading has ended) and
// at most per run: each run is written ahead with one flush of the journal,
// which goes on while the run before it is carried out.
constexpr std::size_t kMinRun = 64;
constexpr std::size_t kMaxRun = 256;
// Files the planning thread hands over at once (one lock, at most one
// wake-up).
constexpr std::size_t kHandOver = 32;

// Whether the folder at `path` compares names byte for byte; when that
// cannot be told, it is taken not to.
bool ComparesNamesExactly(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool exact = platform::ComparesNamesExactly(fd);
    ::close(fd);
    return exact;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

using Place = std::pair<std::uint32_t, std::uint32_t>; // (entry, file): plan order

struct IdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const
    {
        return std::hash<std::uint64_t>()(id.first * 0x9e3779b97f4a7c15ull ^ id.second);
    }
};

} // namespace

struct EarlyTossMover::State {
    std::string base;  // the chosen folder, no trailing '/'
    std::string under; // base followed by '/'
    std::uint64_t baseDevice = 0;
    bool enabled = false;

    // ---- the planning thread's side: as little as can be, since that
    // thread files every file the reading threads deliver.
    struct Item {
        enum class Kind { Entry, File } kind = Kind::File;
        Place place;
        std::string text;       // Entry: its dir text; File: its path
        std::uint64_t inode = 0;
        bool isSymlink = false;
    };
    std::size_t entriesSent = 0;
    std::vector<Item> pending; // handed over in small batches

    // ---- handed over
    std::mutex mutex;
    std::condition_variable work;
    std::deque<Item> queue;
    std::size_t queuedFiles = 0;
    bool moverWaiting = false;
    bool closing = false;
    bool stopping = false;
    std::thread thread;

    // ---- the mover's side
    struct Entry {
        std::string dir;
        std::string folder; // native, ending in '/'
        bool early = false;
        int ready = 0; // 0 not yet looked at, 1 ready, -1 not to be used
    };
    std::vector<Entry> entries;
    // Every entry's native folder and the first entry for it, in byte
    // order: the folders below a path stand together from lower_bound on.
    std::map<std::string, std::size_t, std::less<>> byFolder;
    // The entries' folders that exist, by identity, and the first entry.
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, IdHash> folderIds;
    std::size_t firstAlias = std::numeric_limits<std::size_t>::max();
    std::unordered_map<std::string, bool> exactNames; // by folder
    std::string sourceFolder; // the folder of the last file offered
    bool sourceUsable = false;
    std::pair<std::uint64_t, std::uint64_t> sourceId;

    OpenRecorder openRecorder;
    journal::Recorder* recorder = nullptr;
    bool recorderAsked = false;
    bool broken = false; // the journal failed: nothing more moves early
    // The targets of files not moved early, with the first place aiming
    // at each.
    std::unordered_map<std::uint64_t, Place> deferred;
    std::unique_ptr<platform::MoveSession> session;
    std::unique_ptr<platform::TargetUnderCheck> targetCheck;
    EarlyMoves result;

    struct Candidate {
        Place place;
        std::string from;
        std::string to;
        std::uint64_t inode = 0;
        std::uint64_t target = 0;
    };

    static std::uint64_t HashPath(std::string_view path) { return std::hash<std::string_view>()(path); }

    bool Exact(const std::string& folder)
    {
        auto [it, fresh] = exactNames.try_emplace(folder, false);
        if (fresh)
            it->second = ComparesNamesExactly(folder);
        return it->second;
    }

    void NewEntry(std::string dirText)
    {
        const std::size_t index = entries.size();
        Entry& entry = entries.emplace_back();
        entry.dir = std::move(dirText);
        entry.folder = platform::NativeDirectoryPath(base, entry.dir);
        entry.early = byFolder.emplace(entry.folder, index).second;
        std::string level = base == "/" ? std::string() : base;
        std::string deepest = base;
        bool whole = true; // every level is there
        for (const std::string& piece : DirectoryPieces(entry.dir)) {
            // A directory named like an MP3 file is a name another file may
            // take first in plan order.
            if (platform::MatchesMp3(piece))
                entry.early = false;
            if (!whole)
                continue;
            level += '/';
            level += piece;
            struct stat st {};
            if (::lstat(level.c_str(), &st) != 0) {
                whole = false;
                if (errno != ENOENT)
                    entry.early = false;
                continue;
            }
            if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) &&
                                        static_cast<std::uint64_t>(st.st_dev) != baseDevice)) {
                // This folder may be one an entry spelt otherwise names too.
                firstAlias = std::min(firstAlias, index);
                entry.early = false;
                whole = false;
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                // A file in the way: the walk fails the entry.
                entry.early = false;
                whole = false;
                continue;
            }
            deepest = level;
        }
        if (whole) {
            struct stat st {};
            if (::stat(entry.folder.c_str(), &st) == 0)
                folderIds.try_emplace({static_cast<std::uint64_t>(st.st_dev),
                                       static_cast<std::uint64_t>(st.st_ino)},
                                      index);
        }
        if (entry.early && !Exact(deepest))
            entry.early = false;
    }

    // Whether some entry before `limit` has its folder at or below `prefix`
    // (a path ending in '/').
    bool EntryBelow(const std::string& prefix, std::size_t limit) const
    {
        for (auto it = byFolder.lower_bound(prefix);
             it != byFolder.end() && StartsWith(it->first, prefix); ++it)
            if (it->second < limit)
                return true;
        return false;
    }

    // The file's own folder: spelt plainly under the chosen folder, on its
    // device, comparing names exactly, and no earlier entry's target.
    bool SourceUsable(const std::string& path, std::size_t d)
    {
        if (!StartsWith(path, under))
            return false;
        const std::string_view rest = std::string_view(path).substr(under.size());
        if (rest.empty() || rest.front() == '/' || rest.find("//") != std::string_view::npos)
            return false;
        const std::string_view folder = std::string_view(path).substr(0, path.rfind('/') + 1);
        if (folder != sourceFolder) {
            sourceFolder = std::string(folder);
            struct stat st {};
            sourceUsable = ::stat(sourceFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                           static_cast<std::uint64_t>(st.st_dev) == baseDevice &&
                           Exact(sourceFolder);
            sourceId = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        }
        if (!sourceUsable)
            return false;
        const auto it = folderIds.find(sourceId);
        return it == folderIds.end() || it->second >= d;
    }

    void HandOver()
    {
        if (pending.empty())
            return;
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            for (Item& item : pending) {
                queuedFiles += item.kind == Item::Kind::File ? 1 : 0;
                queue.push_back(std::move(item));
            }
            wake = moverWaiting && queuedFiles >= kMinRun;
        }
        pending.clear();
        if (wake)
            work.notify_one();
    }

    // A file as the plan filed it: a move to try now, or one left to the
    // walk (its target noted).
    void Judge(Item& item, std::vector<Candidate>& next)
    {
        const std::size_t d = item.place.first;
        const Entry& entry = entries[d];
        const std::string& path = item.text;
        std::string target = entry.folder;
        target += FileNameOf(path);
        if (target == path)
            return; // in place already: no move
        const std::uint64_t hash = HashPath(target);
        bool early = entry.early && d < firstAlias && !item.isSymlink && !broken &&
                     SourceUsable(path, d);
        if (early) {
            // Directories an entry up to this one is to make through this
            // file's target or its present name.
            target += '/';
            early = !EntryBelow(target, d) && !EntryBelow(path + '/', d + 1);
            target.pop_back();
        }
        if (!early || !Ready(d)) {
            Defer(hash, item.place);
            return;
        }
        next.push_back({item.place, std::move(item.text), std::move(target), item.inode, hash});
    }

    // ---- mover

    bool EnsureRecorder()
    {
        if (!recorderAsked) {
            recorderAsked = true;
            if (openRecorder) {
                recorder = openRecorder();
                broken = recorder == nullptr;
            }
        }
        return !broken;
    }

    // The targets of files not moved early, with the first place aiming
    // at each. Written by the mover's thread and by the moves' threads (a
    // move that failed), read by the moves' threads just before a move.
    std::mutex deferredMutex;

    void Defer(std::uint64_t target, Place place)
    {
        std::lock_guard lock(deferredMutex);
        auto [it, fresh] = deferred.try_emplace(target, place);
        if (!fresh && place < it->second)
            it->second = place;
    }

    // Whether a file placed before `place` and left to the walk aims at the
    // same name: it comes first.
    bool Waited(std::uint64_t target, Place place)
    {
        std::lock_guard lock(deferredMutex);
        const auto it = deferred.find(target);
        return it != deferred.end() && it->second < place;
    }

    // The entry's target checked and its directories made, once.
    bool Ready(std::size_t d)
    {
        if (d >= entries.size())
            return false;
        Entry& entry = entries[d];
        if (entry.ready != 0)
            return entry.ready > 0;
        entry.ready = -1;
        if (!entry.early || !EnsureRecorder())
            return false;
        if (entry.dir.find_first_not_of('\\') == std::string::npos) {
            entry.ready = 1; // the chosen folder itself
            return true;
        }
        // As the walk checks it before making anything: a directory text
        // built from tags must not lead out of the folder.
        if (!targetCheck->Check(entry.folder).ok())
            return false;
        std::string dir = entry.dir;
        if (dir.back() != '\\')
            dir += '\\';
        const text::StringList<std::string> pieces = DirectoryPieces(dir);
        text::StringList<std::string> levels = NativeLevels(base, dir);
        std::size_t known = 0;
        while (known < levels.size()) {
            struct stat st {};
            if (::lstat(levels[known].c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                break;
            ++known;
        }
        if (known < levels.size()) {
            if (recorder) {
                if (!recorder
                         ->BeforeMakeDirectories(
                             known == 0 ? base
                                        : levels[known - 1].substr(0, levels[known - 1].size() - 1),
                             PiecesFrom(pieces, known))
                         .ok()) {
                    broken = true;
                    return false;
                }
            }
            const platform::Status made = platform::CreateDirectoryPath(base, dir);
            for (std::size_t i = known; i < levels.size(); ++i) {
                struct stat st {};
                if (::lstat(levels[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    text::ListAppend(result.made, std::move(levels[i]));
            }
            if (!made.ok())
                return false;
        }
        entry.ready = 1;
        return true;
    }

    // A move handed to the moves' threads and what became of it.
    struct Work {
        Candidate c;
        bool begun = false; // written ahead: its step gets a mark
        bool moved = false;
        platform::FileIdentity seen;
        std::optional<platform::PreparedMove> prepared;
    };
    // The moves between folders wait for one another in the kernel (more
    // threads only spin on its lock, taking processor time from the
    // reading), but the looks before each go on beside another's rename. Moves that share a
    // name (one target, a target another leaves) keep their order, so a
    // failed one is in `deferred` before a later one aiming at its name looks.
    static constexpr unsigned kMoveThreads = 2;
    static constexpr std::size_t kMovesPerRun = 32;
    std::unique_ptr<platform::KeyedRuns<Work>> runs;

    void CarryOne(Work& w)
    {
        if (!w.prepared)
            return;
        if (!Waited(w.c.target, w.c.place)) {
            auto outcome = w.prepared->Carry(&w.seen);
            w.moved = outcome.ok() && *outcome == platform::MoveOutcome::Moved;
        }
        w.prepared.reset();
        if (!w.moved)
            Defer(w.c.target, w.c.place);
    }

    void Delivered(std::vector<Work>&& run)
    {
        for (Work& w : run) {
            // A planned move passed over is marked as not made, so that the
            // journal's steps stay in the order they were carried out.
            if (recorder && w.begun)
                recorder->AfterMove(w.c.from, w.c.to,
                                    w.moved ? journal::StepDone::Yes : journal::StepDone::No,
                                    &w.seen);
            if (w.moved)
                result.moved.push_back(w.c.place);
        }
    }

    // Hands out the moves of a run whose records are flushed (or being).
    void Carry(std::vector<Candidate>& run)
    {
        for (Candidate& c : run) {
            Work& w = runs->Add();
            if (recorder && !broken) {
                if (platform::Status st = recorder->BeforeMove(c.from, c.to); !st)
                    broken = true;
                else
                    w.begun = true;
            }
            if (!broken && !Waited(c.target, c.place)) {
                auto prepared = session->Prepare(c.from, c.to, {c.inode, false});
                if (prepared.ok()) {
                    runs->Key(prepared->SourceName());
                    runs->Key(prepared->TargetName());
                    w.prepared.emplace(std::move(*prepared));
                }
            }
            const bool handed = w.prepared.has_value();
            w.c = std::move(c);
            if (!handed)
                Defer(w.c.target, w.c.place);
            if (runs->size() >= kMovesPerRun)
                runs->HandOut();
        }
        runs->HandOut();
        run.clear();
    }

    void Run()
    {
        runs = std::make_unique<platform::KeyedRuns<Work>>(
            kMoveThreads, std::size_t{kMoveThreads} * 2, [this](Work& w) { CarryOne(w); },
            [this](std::vector<Work>&& run) { Delivered(std::move(run)); });
        std::vector<Candidate> current;
        while (true) {
            std::deque<Item> taken;
            bool ending = false;
            {
                std::unique_lock lock(mutex);
                if (current.empty()) {
                    moverWaiting = true;
                    work.wait(lock, [&] { return closing || queuedFiles >= kMinRun; });
                    moverWaiting = false;
                }
                std::size_t files = 0;
                while (!queue.empty() && files < kMaxRun) {
                    if (queue.front().kind == Item::Kind::File)
                        ++files;
                    taken.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
                queuedFiles -= files;
                if (stopping) {
                    taken.clear();
                    queue.clear();
                    queuedFiles = 0;
                }
                ending = closing && queue.empty();
            }
            std::vector<Candidate> next;
            for (Item& item : taken) {
                if (item.kind == Item::Kind::Entry)
                    NewEntry(std::move(item.text));
                else
                    Judge(item, next);
            }
            if (!next.empty() && recorder) {
                std::vector<journal::MovePlan> plans;
                plans.reserve(next.size());
                for (const Candidate& c : next)
                    plans.push_back({c.from, c.to, c.inode});
                if (!recorder->PlanMoves(plans).ok()) {
                    broken = true;
                    for (const Candidate& c : next)
                        Defer(c.target, c.place);
                    next.clear();
                }
            }
            // The run planned before is carried out while this one's
            // records are flushed.
            Carry(current);
            current = std::move(next);
            if (ending && current.empty())
                break;
        }
        runs->Finish();
        runs.reset();
    }
};

EarlyTossMover::EarlyTossMover(const std::string& folder, OpenRecorder openRecorder)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.base = folder;
    while (s.base.size() > 1 && s.base.back() == '/')
        s.base.pop_back();
    s.under = s.base == "/" ? std::string("/") : s.base + '/';
    s.openRecorder = std::move(openRecorder);
    struct stat st {};
    if (s.base.empty() || ::stat(s.base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !s.Exact(s.base))
        return;
    s.baseDevice = static_cast<std::uint64_t>(st.st_dev);
    s.session = std::make_unique<platform::MoveSession>(s.base);
    s.targetCheck = std::make_unique<platform::TargetUnderCheck>(s.base);
    try {
        s.thread = std::thread([&s] { s.Run(); });
    } catch (const std::system_error&) {
        return; // no thread to be had: the walk moves everything
    }
    s.enabled = true;
}

EarlyTossMover::~EarlyTossMover()
{
    State& s = *m_state;
    if (s.thread.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            s.closing = true;
            s.stopping = true;
        }
        s.work.notify_one();
        s.thread.join();
    }
}

void EarlyTossMover::Offer(const TossPlan& plan, std::size_t d, std::size_t f)
{
    State& s = *m_state;
    if (!s.enabled)
        return;
    const auto& dirs = plan.dirs();
    while (s.entriesSent <= d) {
        State::Item& entry = s.pending.emplace_back();
        entry.kind = State::Item::Kind::Entry;
        entry.place = {static_cast<std::uint32_t>(s.entriesSent), 0};
        entry.text = dirs[s.entriesSent].dir;
        ++s.entriesSent;
    }
    const TossFile& file = dirs[d].files[f];
    State::Item& item = s.pending.emplace_back();
    item.place = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(f)};
    item.text = file.path();
    item.inode = file.inode;
    item.isSymlink = file.isSymlink;
    if (s.pending.size() >= kHandOver)
        s.HandOver();
}

EarlyMoves EarlyTossMover::Finish(TossPlan& plan, bool stopped)
{
    State& s = *m_state;
    if (s.thread.joinable()) {
        s.HandOver();
        {
            std::lock_guard lock(s.mutex);
            s.closing = true;
            s.stopping = stopped;
        }
        s.work.notify_one();
        s.thread.join();
    }
    for (const Place& p : s.result.moved)
        plan.MarkMovedEarly(p.first, p.second);
    return std::move(s.result);
}

} // namespace pages
