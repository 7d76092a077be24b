#pragma once
// The largest single allocation through operator new on this thread while
// a LargestAllocation is alive: readers must never allocate more than the
// file they read holds, whatever its headers claim.

#include <cstddef>

namespace testing_support {

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t bytes() const;
};

} // namespace testing_support
