// Replaces the global operator new and delete of tags_tests with plain
// malloc and free that note the largest request while a LargestAllocation
// is alive. Everything else behaves as before.

#include "tests/tags/allocation_support.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int t_active = 0;
thread_local std::size_t t_largest = 0;

void* Allocate(std::size_t n)
{
    if (t_active && n > t_largest)
        t_largest = n;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace testing_support {

LargestAllocation::LargestAllocation()
{
    ++t_active;
    t_largest = 0;
}

LargestAllocation::~LargestAllocation()
{
    --t_active;
}

std::size_t LargestAllocation::bytes() const
{
    return t_largest;
}

} // namespace testing_support

void* operator new(std::size_t n)
{
    return Allocate(n);
}
void* operator new[](std::size_t n)
{
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
