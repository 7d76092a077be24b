// Work with several pieces in flight: results come back in order on the
// calling thread, a stop finishes what was started and starts nothing more,
// and pieces that change one file never overlap.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pages/common/ordered_work.h"

namespace {

using pages::OrderedWorkOptions;
using pages::RunOrdered;
using pages::WorkGate;
using pages::WorkKey;

// A few thousand steps of work whose length varies from piece to piece, so
// that later pieces often finish before earlier ones.
int Churn(std::size_t index)
{
    volatile int x = 0;
    for (std::size_t i = 0; i < (index * 7919) % 5000; ++i)
        x = x + static_cast<int>(i);
    return x;
}

TEST(RunOrdered, DeliversEveryResultInOrderOnTheCallingThread)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const auto caller = std::this_thread::get_id();
        std::vector<std::size_t> delivered;
        std::atomic<bool> offCaller{false};
        const bool stopped = RunOrdered<std::size_t>(
            300, OrderedWorkOptions{threads, threads * 2}, {},
            [&](std::size_t i, WorkGate&) {
                if (std::this_thread::get_id() != caller)
                    offCaller = true;
                (void)Churn(i);
                return i * 3;
            },
            [&](std::size_t i, std::size_t&& value) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(value, i * 3);
                delivered.push_back(i);
            });
        EXPECT_FALSE(stopped);
        ASSERT_EQ(delivered.size(), 300u);
        for (std::size_t i = 0; i < delivered.size(); ++i)
            EXPECT_EQ(delivered[i], i);
        EXPECT_EQ(offCaller.load(), threads > 1);
    }
}

TEST(RunOrdered, AStopFinishesThePiecesStartedAndStartsNoOther)
{
    std::atomic<int> started{0};
    std::vector<std::size_t> delivered;
    int asked = 0;
    const bool stopped = RunOrdered<int>(
        100, OrderedWorkOptions{4, 16}, [&] { return ++asked <= 10; },
        [&](std::size_t i, WorkGate&) {
            ++started;
            return Churn(i);
        },
        [&](std::size_t i, int&&) { delivered.push_back(i); });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(started.load(), 10);
    ASSERT_EQ(delivered.size(), 10u);
    EXPECT_EQ(delivered.back(), 9u);
}

TEST(RunOrdered, PiecesWithOneKeyNeverOverlapAndKeepTheirOrder)
{
    // Pieces 0, 2 and 5 change one file; the others each their own. Piece 0
    // holds the file until piece 1 has started, which shows that pieces do
    // run at once, and piece 2 must not have started meanwhile.
    const WorkKey shared{1, 42};
    auto keyOf = [&](std::size_t i) {
        return (i == 0 || i == 2 || i == 5) ? shared : WorkKey{1, 100 + i};
    };
    std::mutex m;
    std::condition_variable cv;
    bool oneStarted = false;
    int active = 0;
    int most = 0;
    std::vector<std::size_t> sharedOrder;
    bool oneNeverCame = false;

    RunOrdered<int>(
        12, OrderedWorkOptions{6, 12}, {},
        [&](std::size_t i, WorkGate& gate) {
            gate.Claim(keyOf(i), keyOf(i) == shared);
            std::unique_lock lock(m);
            if (i == 1) {
                oneStarted = true;
                cv.notify_all();
            }
            if (keyOf(i) == shared) {
                ++active;
                most = std::max(most, active);
                sharedOrder.push_back(i);
                if (i == 0) {
                    // A guard against a hang only, far longer than the wait.
                    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return oneStarted; }))
                        oneNeverCame = true;
                }
                lock.unlock();
                (void)Churn(i);
                lock.lock();
                --active;
            }
            return 0;
        },
        [](std::size_t, int&&) {});
    EXPECT_FALSE(oneNeverCame);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(sharedOrder, (std::vector<std::size_t>{0, 2, 5}));
}

TEST(OrderedStream, DeliversPiecesInTheOrderSubmittedOnTheCallingThread)
{
    for (unsigned threads : {1u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        const auto caller = std::this_thread::get_id();
        std::vector<int> delivered;
        {
            pages::OrderedStream<int> stream(OrderedWorkOptions{threads, threads * 4},
                                             [&](int&& v) {
                                                 EXPECT_EQ(std::this_thread::get_id(), caller);
                                                 delivered.push_back(v);
                                             });
            for (int i = 0; i < 500; ++i)
                stream.Submit([i] {
                    (void)Churn(static_cast<std::size_t>(i));
                    return i;
                });
            stream.Finish();
            ASSERT_EQ(delivered.size(), 500u);
            // Another run of the same stream after Finish.
            stream.Submit([] { return 500; });
        } // the destructor finishes it
        ASSERT_EQ(delivered.size(), 501u);
        for (int i = 0; i <= 500; ++i)
            EXPECT_EQ(delivered[static_cast<std::size_t>(i)], i);
    }
}

TEST(OrderedStream, APieceIsWorkedOnWhileTheCallerGoesOn)
{
    // A folder walk hands out a file and then reads the next folder: the
    // file must be read meanwhile, not when more files have come.
    for (unsigned threads : {2u, 16u}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::condition_variable ran;
        int started = 0;
        pages::OrderedStream<int> stream(OrderedWorkOptions{threads, threads * 4}, [](int&&) {});
        for (int piece = 1; piece <= 3; ++piece) {
            stream.Submit([&] {
                std::lock_guard lock(mutex);
                ++started;
                ran.notify_all();
                return 0;
            });
            // The caller goes on with other work and does not deliver.
            std::unique_lock lock(mutex);
            EXPECT_TRUE(ran.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return started == piece; }));
        }
        stream.Finish();
    }
}

TEST(RunOrdered, EveryWindowAndThreadCountDeliversAllInOrder)
{
    // Windows smaller and larger than the threads, and work of very
    // different lengths, so that workers sleep and wake often.
    const struct {
        unsigned threads;
        std::size_t window;
    } cases[] = {{2, 2}, {4, 3}, {16, 5}, {16, 64}, {3, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, window " << c.window);
        std::vector<std::size_t> delivered;
        (void)RunOrdered<std::size_t>(
            2000, OrderedWorkOptions{c.threads, c.window}, {},
            [](std::size_t i, WorkGate&) {
                if (i % 97 == 0)
                    (void)Churn(i * 13);
                return i;
            },
            [&](std::size_t i, std::size_t&& value) {
                EXPECT_EQ(value, i);
                delivered.push_back(i);
            });
        ASSERT_EQ(delivered.size(), 2000u);
        for (std::size_t i = 0; i < delivered.size(); ++i)
            ASSERT_EQ(delivered[i], i);
    }
}

} // namespace
