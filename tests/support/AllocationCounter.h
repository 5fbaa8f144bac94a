#pragma once

#include <cstddef>

/** Counts heap allocations made by the calling thread while armed. A test executable that
    compiles AllocationCounter.cpp replaces the global operator new and delete with counting
    versions; nothing else changes. */
namespace morvin::test
{

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t allocations() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

} // namespace morvin::test
