#pragma once
// Work on many files with several in flight, results handed back in the
// order of the files.
//
// The slow part of a bulk job is waiting on the disk: a read of a folder
// that is not in the page cache, or the flush after each write. Waiting for
// several files at once costs little more than waiting for one, so the
// files' work runs on a few worker threads, while the caller's thread hands
// the files out, takes the results in file order and does everything that
// must stay in order or on its own thread (showing rows, printing, asking
// whether to stop).

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pages/common/progress.h"

namespace pages {

// What a piece of work changes, when it changes a file: its device and
// inode. Two paths to one file (hard links, or a symbolic link beside its
// target) have the same key.
struct WorkKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const WorkKey&) const = default;
};

// Handed to each piece of work. A piece that is about to change a file
// calls Claim with the file's key: it then waits until every earlier piece
// with the same key has finished, so that one file is never changed by two
// pieces at once and the earlier path's change comes first, as it would if
// the files were done one after another. A piece whose file may have
// another path (several hard links, or a path through a symbolic link) says
// so with `shared`. Claim answers true when another piece may have changed
// the file before this one got it (it waited for one, or an earlier piece
// with the key said `shared`): what the caller read of the file before the
// claim may then be stale. A piece that never claims changes nothing that
// another piece could.
class WorkGate {
public:
    virtual bool Claim(std::optional<WorkKey> key, bool shared) = 0;

protected:
    ~WorkGate() = default;
};

struct OrderedWorkOptions {
    unsigned threads = 1;   // worker threads; 1 runs the pieces one by one
    std::size_t window = 1; // pieces handed out and not yet delivered, at most
};

// Threads for work that mostly waits on the disk: enough to keep a disk's
// queue busy, few enough not to crowd a machine shared with other work.
unsigned DiskWorkThreads();
// Options for reading the files of a scan: DiskWorkThreads() threads, and a
// window of a few pieces each.
OrderedWorkOptions ScanReadOptions();

// Runs work(i) for i = 0 .. count-1, up to options.threads at once, and
// calls deliver(i, result) on the calling thread in the order of i.
// keepGoing is asked, on the calling thread, before each piece is handed
// out; when it says stop no further piece is started, the pieces already
// started are finished and delivered, and Run returns true ("stopped").
// A piece's work must not throw.
template <class Out>
bool RunOrdered(std::size_t count, const OrderedWorkOptions& options, const KeepGoing& keepGoing,
                const std::function<Out(std::size_t index, WorkGate& gate)>& work,
                const std::function<void(std::size_t index, Out&& result)>& deliver);

// The same for work handed out one piece at a time as it is found (a folder
// walk): Submit queues a piece and delivers, on the calling thread, every
// result that is ready in order; when the window is full it first waits for
// the oldest. Finish delivers the rest. Worker threads start with the first
// piece. Pieces never claim a file here: they only read.
template <class Out>
class OrderedStream {
public:
    using Deliver = std::function<void(Out&& result)>;
    OrderedStream(const OrderedWorkOptions& options, Deliver deliver);
    ~OrderedStream();
    OrderedStream(const OrderedStream&) = delete;
    OrderedStream& operator=(const OrderedStream&) = delete;

    void Submit(std::function<Out()> work);
    void Finish();

private:
    void DeliverReady(std::unique_lock<std::mutex>& lock, bool wait);
    void Work();

    struct Piece {
        std::function<Out()> work;
        std::optional<Out> result;
        bool done = false;
    };
    void WakeWorkerIfIdle();

    OrderedWorkOptions m_options;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_workReady; // idle workers wait here
    std::condition_variable m_done;      // the caller waits here for its oldest piece
    std::vector<Piece> m_ring;
    std::size_t m_submitted = 0;
    std::size_t m_taken = 0;
    std::size_t m_delivered = 0;
    unsigned m_idle = 0; // workers waiting for a piece
    bool m_callerWaiting = false;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// ---- Implementation ---------------------------------------------------------
//
// With the files in the page cache a piece takes some microseconds, and
// waking a sleeping thread costs about as much again on the waker's side
// (more in a virtual machine, where it is an interrupt to another
// processor). The caller's thread is the one that must not pay it for every
// piece, since everything it does is serial. In RunOrdered, where all the
// pieces are known, it hands them out a quarter window at a time and wakes a
// worker only when more pieces wait than workers are awake; a worker that
// takes a piece wakes another while pieces are left, so as many are awake as
// the pieces keep busy. In both, a worker wakes the caller only when it
// finishes the piece the caller is waiting for.

namespace detail {

// Pieces handed out at once, at most: a quarter of the window, so that the
// workers always have pieces left while the caller delivers.
inline std::size_t HandOutBatch(std::size_t window, unsigned threads)
{
    return std::max<std::size_t>(1, std::min<std::size_t>(window / 4, threads));
}

// The state the workers share, protected by one mutex: small, since a
// piece's work takes far longer than a turn through it.
class OrderedState : public WorkGate {
public:
    explicit OrderedState(std::size_t window) : m_slots(window) {}

    std::mutex mutex;
    std::condition_variable workReady;  // pieces were handed out, or the end came
    std::condition_variable oldestDone; // the piece the caller waits for is done
    std::condition_variable doneOrKey;  // a piece finished, claimed its key or left the window

    struct Slot {
        bool done = false;
        bool keyKnown = false;
        std::optional<WorkKey> key;
    };
    std::size_t handedOut = 0; // pieces 0 .. handedOut-1 may be taken
    std::size_t taken = 0;     // pieces already taken by a worker
    std::size_t delivered = 0; // pieces delivered, the oldest in the window
    unsigned idleWorkers = 0;  // workers waiting in workReady
    unsigned claimWaiters = 0; // pieces waiting in Claim
    bool callerWaiting = false;
    bool closing = false;

    Slot& SlotOf(std::size_t index) { return m_slots[index % m_slots.size()]; }

    // Wakes whom a change of the window concerns; called with the mutex held.
    void PieceDone(std::size_t index)
    {
        SlotOf(index).done = true;
        if (callerWaiting && index == delivered)
            oldestDone.notify_one();
        if (claimWaiters > 0)
            doneOrKey.notify_all();
    }

    // The piece the calling worker runs, set before its work starts.
    static inline thread_local std::size_t t_current = 0;

    bool Claim(std::optional<WorkKey> key, bool shared) override
    {
        std::unique_lock lock(mutex);
        const std::size_t me = t_current;
        Slot& mine = SlotOf(me);
        mine.key = key;
        mine.keyKnown = true;
        if (claimWaiters > 0)
            doneOrKey.notify_all();
        if (!key)
            return false;
        // An earlier piece may have finished with the file before this one
        // looked for it in the window; the keys said to be shared are kept
        // for the whole run (few: most files have one path).
        bool seen = m_sharedKeys.contains(*key);
        if (shared && !seen)
            m_sharedKeys.insert(*key);
        // Every earlier piece still in the window is running or done; wait
        // until each has finished or named a different key.
        bool waited = false;
        ++claimWaiters;
        doneOrKey.wait(lock, [&] {
            for (std::size_t j = delivered; j < me; ++j) {
                const Slot& s = SlotOf(j);
                if (!s.done && s.keyKnown && s.key == key)
                    waited = true;
                if (!s.done && (!s.keyKnown || s.key == key))
                    return false;
            }
            return true;
        });
        --claimWaiters;
        return waited || seen;
    }

private:
    std::vector<Slot> m_slots;
    struct KeyHash {
        std::size_t operator()(const WorkKey& k) const
        {
            return std::hash<std::uint64_t>{}(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
        }
    };
    std::unordered_set<WorkKey, KeyHash> m_sharedKeys;
};

} // namespace detail

template <class Out>
bool RunOrdered(std::size_t count, const OrderedWorkOptions& options, const KeepGoing& keepGoing,
                const std::function<Out(std::size_t index, WorkGate& gate)>& work,
                const std::function<void(std::size_t index, Out&& result)>& deliver)
{
    const std::size_t window = std::max<std::size_t>(options.window, 1);
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(std::max(options.threads, 1u), count));
    if (threads <= 1 || window <= 1) {
        // One by one on the calling thread: nothing to overlap.
        struct Inline : WorkGate {
            bool Claim(std::optional<WorkKey>, bool) override { return false; }
        } gate;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ShouldContinue(keepGoing))
                return true;
            deliver(i, work(i, gate));
        }
        return false;
    }

    detail::OrderedState state(window);
    // A piece's result slot belongs to the worker running it until the piece
    // is marked done, and to the caller after: it is filled without the lock.
    std::vector<std::optional<Out>> results(window);
    auto worker = [&] {
        std::unique_lock lock(state.mutex);
        while (true) {
            if (!state.closing && state.taken >= state.handedOut) {
                ++state.idleWorkers;
                state.workReady.wait(
                    lock, [&] { return state.closing || state.taken < state.handedOut; });
                --state.idleWorkers;
            }
            if (state.taken >= state.handedOut)
                return; // closing, nothing left
            const std::size_t index = state.taken++;
            if (state.taken < state.handedOut && state.idleWorkers > 0)
                state.workReady.notify_one();
            lock.unlock();
            detail::OrderedState::t_current = index;
            results[index % window].emplace(work(index, state));
            lock.lock();
            state.PieceDone(index);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    const std::size_t batch = detail::HandOutBatch(window, threads);
    bool stopped = false;
    std::size_t next = 0;
    std::unique_lock lock(state.mutex);
    while (true) {
        // Hand out what the window has room for once the room is a batch
        // (or nothing is left in flight). keepGoing is asked for each piece
        // without the lock; the slots past handedOut are nobody's.
        const std::size_t room = window - (next - state.delivered);
        if (!stopped && next < count && (room >= batch || next == state.delivered)) {
            const std::size_t first = next;
            const std::size_t last = std::min(count, next + room);
            lock.unlock();
            while (next < last) {
                if (!ShouldContinue(keepGoing)) {
                    stopped = true;
                    break;
                }
                ++next;
            }
            lock.lock();
            for (std::size_t i = first; i < next; ++i)
                state.SlotOf(i) = {};
            state.handedOut = next;
            // Workers that are awake take the new pieces as they finish
            // theirs and wake others while pieces are left; one is woken
            // here when more pieces wait than workers are awake.
            if (state.idleWorkers > 0 &&
                state.handedOut - state.taken > threads - state.idleWorkers)
                state.workReady.notify_one();
        }
        if (state.delivered == next)
            break;
        // Deliver the oldest once it is done.
        if (!state.SlotOf(state.delivered).done) {
            state.callerWaiting = true;
            state.oldestDone.wait(lock, [&] { return state.SlotOf(state.delivered).done; });
            state.callerWaiting = false;
        }
        const std::size_t index = state.delivered;
        lock.unlock();
        Out out = std::move(*results[index % window]);
        results[index % window].reset();
        deliver(index, std::move(out));
        lock.lock();
        // The slot is free only now: a later piece may still be waiting on
        // it in Claim until `delivered` moves past it.
        ++state.delivered;
        if (state.claimWaiters > 0)
            state.doneOrKey.notify_all();
    }
    state.closing = true;
    state.workReady.notify_all();
    lock.unlock();
    for (auto& t : pool)
        t.join();
    return stopped;
}

template <class Out>
OrderedStream<Out>::OrderedStream(const OrderedWorkOptions& options, Deliver deliver)
    : m_options(options), m_deliver(std::move(deliver))
{
    m_options.window = std::max<std::size_t>(m_options.window, 1);
    m_options.threads = std::max(m_options.threads, 1u);
    m_ring.resize(m_options.window);
}

template <class Out>
OrderedStream<Out>::~OrderedStream()
{
    Finish();
}

template <class Out>
void OrderedStream<Out>::WakeWorkerIfIdle()
{
    // Pieces come one at a time, each after some work of the caller's (a
    // folder walk): a sleeping worker is woken for each. Leaving them to
    // wake one another, as RunOrdered does, made the previews slower: a
    // worker woke for every piece all the same, and later.
    if (m_idle > 0 && m_taken < m_submitted)
        m_workReady.notify_one();
}

template <class Out>
void OrderedStream<Out>::Submit(std::function<Out()> work)
{
    if (m_options.threads <= 1 || m_options.window <= 1) {
        m_deliver(work());
        return;
    }
    std::unique_lock lock(m_mutex);
    if (m_threads.empty()) {
        for (unsigned t = 0; t < m_options.threads; ++t)
            m_threads.emplace_back([this] { Work(); });
    }
    DeliverReady(lock, false);
    while (m_submitted - m_delivered >= m_ring.size())
        DeliverReady(lock, true);
    Piece& piece = m_ring[m_submitted % m_ring.size()];
    piece.work = std::move(work);
    piece.result.reset();
    piece.done = false;
    ++m_submitted;
    WakeWorkerIfIdle();
}

template <class Out>
void OrderedStream<Out>::Finish()
{
    std::unique_lock lock(m_mutex);
    while (m_delivered < m_submitted)
        DeliverReady(lock, true);
    m_closing = true;
    m_workReady.notify_all();
    lock.unlock();
    for (auto& t : m_threads)
        t.join();
    m_threads.clear();
    lock.lock();
    m_closing = false;
}

template <class Out>
void OrderedStream<Out>::DeliverReady(std::unique_lock<std::mutex>& lock, bool wait)
{
    if (wait && m_delivered < m_submitted && !m_ring[m_delivered % m_ring.size()].done) {
        m_callerWaiting = true;
        m_done.wait(lock, [this] { return m_ring[m_delivered % m_ring.size()].done; });
        m_callerWaiting = false;
    }
    while (m_delivered < m_submitted && m_ring[m_delivered % m_ring.size()].done) {
        Piece& piece = m_ring[m_delivered % m_ring.size()];
        lock.unlock();
        Out out = std::move(*piece.result);
        piece.result.reset();
        piece.work = nullptr;
        m_deliver(std::move(out));
        lock.lock();
        ++m_delivered;
    }
}

template <class Out>
void OrderedStream<Out>::Work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        if (!m_closing && m_taken >= m_submitted) {
            ++m_idle;
            m_workReady.wait(lock, [this] { return m_closing || m_taken < m_submitted; });
            --m_idle;
        }
        if (m_taken >= m_submitted)
            return;
        const std::size_t index = m_taken++;
        Piece& piece = m_ring[index % m_ring.size()];
        std::function<Out()> work = std::move(piece.work);
        lock.unlock();
        piece.result.emplace(work());
        lock.lock();
        piece.done = true;
        if (m_callerWaiting && index == m_delivered)
            m_done.notify_one();
    }
}

} // namespace pages
