#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free by design; GCC cannot see that they replace the
// library's operators and warns about the pairing where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
    thread_local bool armed = false;
    thread_local std::size_t count = 0;

    void* allocate (std::size_t size)
    {
        if (armed)
            ++count;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (armed)
            ++count;

        const auto a = static_cast<std::size_t> (alignment);
        const auto rounded = (size + a - 1) / a * a;

        if (auto* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
            return p;

        throw std::bad_alloc();
    }
}

namespace morvin::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (count) { armed = true; }
ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }
std::size_t ScopedAllocationCounter::allocations() const noexcept { return count - start; }
std::size_t totalAllocations() noexcept { return count; }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
