// Work handed to several threads where pieces that share a key run in their
// order and results come back in the order the pieces were queued.

#include "platform/keyed_work.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(KeyedStream, PiecesSharingAKeyRunInOrderAndResultsComeBackInOrder)
{
    struct Case {
        const char* what;
        std::size_t window;
        // The keys of piece i.
        std::vector<std::uint64_t> (*keys)(std::size_t i);
    };
    // In the crossing case the offset 100 keeps the two key ranges apart, 0 to 4 and 100 to 106.
    // Piece 7 has the keys 2 and 100, so it has to wait for piece 2 through one and for piece 0
    // through the other.
    const Case cases[] = {
        {"every piece its own key", 16, [](std::size_t i) { return std::vector<std::uint64_t>{i}; }},
        {"one key for all", 16, [](std::size_t) { return std::vector<std::uint64_t>{7}; }},
        {"a few keys in turn", 8,
         [](std::size_t i) { return std::vector<std::uint64_t>{i % 3}; }},
        {"two keys each, chains that cross", 32,
         [](std::size_t i) { return std::vector<std::uint64_t>{i % 5, 100 + i % 7}; }},
        {"a key twice in one piece", 4,
         [](std::size_t i) { return std::vector<std::uint64_t>{i % 2, i % 2}; }},
        {"pieces without keys between keyed ones", 16,
         [](std::size_t i) {
             return i % 4 == 0 ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{i % 2};
         }},
    };
    constexpr std::size_t kPieces = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards ranByKey, running and overlapped, which the pieces change on several threads. The
        // delivered list needs no lock because results arrive on the thread that submits.
        std::mutex mutex;
        std::map<std::uint64_t, std::vector<std::size_t>> ranByKey;
        std::map<std::uint64_t, int> running; // pieces of a key running now
        bool overlapped = false;
        std::vector<std::size_t> delivered;
        {
            // Declared after the state that its pieces and callback refer to, and in a scope of
            // its own, so that it is gone before the checks below read that state without the
            // lock.
            platform::KeyedStream<std::size_t> stream(
                8, c.window, [&](std::size_t&& i) { delivered.push_back(i); });
            for (std::size_t i = 0; i < kPieces; ++i) {
                const std::vector<std::uint64_t> keys = c.keys(i);
                // A key named twice must count once; otherwise a single piece with the keys {1, 1}
                // would look like two running at once.
                const std::set<std::uint64_t> distinct(keys.begin(), keys.end());
                // In the last case pieces 0, 4, 8 and so on have no keys. Half of them (0, 8, 16)
                // enter as finished results, the others (4, 12, 20) as work with an empty key
                // list; both kinds have to keep their place in the results.
                if (keys.empty() && i % 8 == 0) {
                    stream.SubmitDone(std::size_t{i});
                    continue;
                }
                stream.Submit(
                    [&, i, distinct] {
                        {
                            // This lock ends before the yield. Held for the whole piece, it would
                            // keep pieces apart by itself and hide an overlap.
                            std::lock_guard lock(mutex);
                            for (std::uint64_t k : distinct) {
                                ranByKey[k].push_back(i);
                                // The count before the increment is above zero only while another
                                // piece with this key has not yet finished.
                                if (running[k]++ > 0)
                                    overlapped = true;
                            }
                        }
                        // Give another thread the chance to run meanwhile.
                        std::this_thread::yield();
                        std::lock_guard lock(mutex);
                        for (std::uint64_t k : distinct)
                            --running[k];
                        return i;
                    },
                    keys);
            }
            // Results still outstanding are handed over here, so the count is complete afterwards.
            stream.Finish();
        }
        ASSERT_EQ(delivered.size(), kPieces);
        for (std::size_t i = 0; i < kPieces; ++i)
            ASSERT_EQ(delivered[i], i);
        EXPECT_FALSE(overlapped) << "two pieces with one key ran at once";
        // Pieces are submitted by rising index, so the indices recorded under a key must rise
        // strictly too.
        for (const auto& [key, ran] : ranByKey)
            for (std::size_t j = 1; j < ran.size(); ++j)
                ASSERT_LT(ran[j - 1], ran[j]) << "key " << key;
    }
}

// Results are handed over on the thread that queues the pieces, never on a
// worker thread.
TEST(KeyedStream, DeliversOnTheCallersThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::size_t count = 0;
    bool elsewhere = false;
    platform::KeyedStream<int> stream(4, 8, [&](int&&) {
        ++count;
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    // Each piece has a key of its own, so nothing ties the pieces together and they may finish in
    // any order. The plain counter in the callback relies on the delivery being on this thread.
    for (std::uint64_t i = 0; i < 100; ++i)
        stream.Submit([] { return 1; }, std::vector<std::uint64_t>{i});
    stream.Finish();
    EXPECT_EQ(count, 100u);
    EXPECT_FALSE(elsewhere);
}

} // namespace
