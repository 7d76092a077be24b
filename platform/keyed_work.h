#pragma once
// Pieces of work on several threads, each free to run as soon as the
// earlier pieces it shares a key with have finished, with the results
// handed back on the calling thread in the order the pieces were queued.
//
// Moving files is the case: a move touches two names (where the file is,
// where it goes), and two moves that share no name cannot change each
// other's outcome, so they may run at once; two that share one, say two
// files bound for the same name, must keep their order, so that the first
// gets the name and the second finds it taken, as if the moves ran one
// after another.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <queue>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <class Out>
class KeyedStream {
public:
    using Deliver = std::function<void(Out&& result)>;

    // Up to `threads` worker threads (started as the work needs them) and
    // at most `window` pieces queued and not yet delivered; `deliver` is
    // called on the thread that calls Submit and Finish.
    KeyedStream(unsigned threads, std::size_t window, Deliver deliver)
        : m_threadsAtMost(std::max(threads, 1u)),
          m_ring(std::max<std::size_t>(window, 1)),
          m_deliver(std::move(deliver))
    {
    }
    ~KeyedStream() { Finish(); }
    KeyedStream(const KeyedStream&) = delete;
    KeyedStream& operator=(const KeyedStream&) = delete;

    // Queues `work`, which starts once every earlier piece that shares one
    // of its keys has finished. Delivers every result that is ready in
    // order first; when the window is full, waits for the oldest.
    void Submit(std::function<Out()> work, std::span<const std::uint64_t> keys)
    {
        std::unique_lock lock(m_mutex);
        Piece& piece = Queue(lock);
        piece.work = std::move(work);
        piece.keys.assign(keys.begin(), keys.end());
        const std::size_t me = m_submitted;
        for (const std::uint64_t key : piece.keys) {
            auto [it, fresh] = m_lastWithKey.try_emplace(key, me);
            if (fresh)
                continue;
            const std::size_t before = it->second;
            it->second = me;
            if (before == me)
                continue; // the key twice in this piece
            Piece& earlier = SlotOf(before);
            // Once per earlier piece, however many keys they share.
            if (!earlier.done && (earlier.followers.empty() || earlier.followers.back() != me)) {
                earlier.followers.push_back(me);
                ++piece.waiting;
            }
        }
        ++m_submitted;
        if (piece.waiting == 0)
            MakeReady(me);
        DeliverReady(lock, false);
    }

    // Queues a piece that has nothing left to do: its result is delivered
    // in its turn.
    void SubmitDone(Out result)
    {
        std::unique_lock lock(m_mutex);
        Piece& piece = Queue(lock);
        piece.result.emplace(std::move(result));
        piece.done = true;
        ++m_submitted;
        DeliverReady(lock, false);
    }

    // Waits for every piece queued and delivers it; the threads stay.
    void Drain()
    {
        std::unique_lock lock(m_mutex);
        while (m_delivered < m_submitted)
            DeliverReady(lock, true);
    }

    // Waits for every piece queued and delivers the rest.
    void Finish()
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

private:
    static constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();

    struct Piece {
        std::function<Out()> work;
        std::optional<Out> result;
        bool done = false;
        unsigned waiting = 0; // earlier pieces sharing a key, not finished
        std::vector<std::uint64_t> keys;
        // Later pieces waiting for this one.
        std::vector<std::size_t> followers;
    };

    Piece& SlotOf(std::size_t index) { return m_ring[index % m_ring.size()]; }

    // A fresh slot for the next piece, once the window has room.
    Piece& Queue(std::unique_lock<std::mutex>& lock)
    {
        DeliverReady(lock, false);
        while (m_submitted - m_delivered >= m_ring.size())
            DeliverReady(lock, true);
        Piece& piece = SlotOf(m_submitted);
        piece = Piece{};
        return piece;
    }

    void MakeReady(std::size_t index)
    {
        m_ready.push(index);
        if (m_idle > 0)
            m_workReady.notify_one();
        else if (m_threads.size() < m_threadsAtMost)
            m_threads.emplace_back([this] { Work(); });
    }

    void DeliverReady(std::unique_lock<std::mutex>& lock, bool wait)
    {
        if (wait && m_delivered < m_submitted) {
            m_waitingFor = m_delivered;
            m_done.wait(lock, [this] { return SlotOf(m_delivered).done; });
            m_waitingFor = kNobody;
        }
        while (m_delivered < m_submitted && SlotOf(m_delivered).done) {
            Piece& piece = SlotOf(m_delivered);
            for (const std::uint64_t key : piece.keys) {
                auto it = m_lastWithKey.find(key);
                if (it != m_lastWithKey.end() && it->second == m_delivered)
                    m_lastWithKey.erase(it);
            }
            Out out = std::move(*piece.result);
            piece.result.reset();
            ++m_delivered;
            lock.unlock();
            m_deliver(std::move(out));
            lock.lock();
        }
    }

    void Work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            while (m_ready.empty() && !m_closing) {
                ++m_idle;
                m_workReady.wait(lock);
                --m_idle;
            }
            if (m_ready.empty())
                return;
            // The oldest piece that may run: the one delivered soonest.
            const std::size_t index = m_ready.top();
            m_ready.pop();
            std::function<Out()> work = std::move(SlotOf(index).work);
            lock.unlock();
            Out out = work();
            work = nullptr;
            lock.lock();
            Piece& piece = SlotOf(index);
            piece.result.emplace(std::move(out));
            piece.done = true;
            for (const std::size_t follower : piece.followers)
                if (--SlotOf(follower).waiting == 0)
                    m_ready.push(follower);
            // This thread takes one of them itself.
            if (m_ready.size() > 1 && m_idle > 0)
                m_workReady.notify_one();
            if (m_waitingFor == index)
                m_done.notify_one();
        }
    }

    const unsigned m_threadsAtMost;
    std::vector<Piece> m_ring;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_done;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> m_ready;
    std::unordered_map<std::uint64_t, std::size_t> m_lastWithKey; // key -> latest piece queued
    std::size_t m_submitted = 0;
    std::size_t m_delivered = 0;
    std::size_t m_waitingFor = kNobody;
    unsigned m_idle = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// Items handed to a KeyedStream in runs: a run is carried out in order on
// one worker thread (one hand-over, and at most one thread woken, per run)
// and waits for the earlier runs that share one of the keys its items
// touch; the runs come back to `deliver` in the order they were handed
// out. A run whose items touch no key has nothing to carry out and is
// delivered in its turn as it stands.
template <class Item>
class KeyedRuns {
public:
    using Run = std::vector<Item>;

    // `carry` is called on a worker thread for each item of a run that
    // touches a key, in the run's order (an item of such a run with nothing
    // to carry out is the carry's to pass over).
    KeyedRuns(unsigned threads, std::size_t window, std::function<void(Item&)> carry,
              std::function<void(Run&&)> deliver)
        : m_carry(std::move(carry)), m_stream(threads, window, std::move(deliver))
    {
    }

    Item& Add() { return m_run.emplace_back(); }
    void Add(Item&& item) { m_run.push_back(std::move(item)); }
    // A key an item of the run being gathered touches.
    void Key(std::uint64_t key) { m_keys.push_back(key); }
    std::size_t size() const { return m_run.size(); }
    bool empty() const { return m_run.empty(); }

    // Hands out the run gathered so far. `orderKey`, when given, is one
    // more key of a run that has work to carry out: it only orders runs.
    void HandOut(std::optional<std::uint64_t> orderKey = std::nullopt)
    {
        if (m_run.empty())
            return;
        if (m_keys.empty()) {
            m_stream.SubmitDone(std::move(m_run));
        } else {
            if (orderKey)
                m_keys.push_back(*orderKey);
            m_stream.Submit(
                [carry = &m_carry, items = std::move(m_run)]() mutable {
                    for (Item& item : items)
                        (*carry)(item);
                    return std::move(items);
                },
                m_keys);
        }
        m_run = {};
        m_keys.clear();
    }

    // Hands out the run gathered so far and delivers every run handed out.
    void Drain()
    {
        HandOut();
        m_stream.Drain();
    }
    // The same, and the worker threads end.
    void Finish()
    {
        HandOut();
        m_stream.Finish();
    }

private:
    std::function<void(Item&)> m_carry; // outlives the stream's work
    KeyedStream<Run> m_stream;
    Run m_run;
    std::vector<std::uint64_t> m_keys;
};

} // namespace platform
