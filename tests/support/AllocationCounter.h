#pragma once

#include <cstddef>

/** Counts heap allocations made by the calling thread while armed. A test executable that
    compiles AllocationCounter.cpp replaces the global operator new and delete, and (with the
    GNU C library, outside sanitizer builds) malloc, calloc, realloc and aligned_alloc, with
    counting versions; nothing else changes. */
namespace morvin::test
{

    /** Arms counting on this thread for its lifetime. */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();

        /** Allocations made on this thread since this counter was created. */
        std::size_t allocations() const noexcept;

        ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
        ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    private:
        std::size_t start = 0;
    };

    /** Every allocation counted on this thread so far, while some counter was armed. */
    std::size_t totalAllocations() noexcept;

} // namespace morvin::test
