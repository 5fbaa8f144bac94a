// Counts heap allocations made while EchoEngine::process runs. This file replaces the global
// allocation functions for its whole test program, so it lives in a program of its own.

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free by design; GCC cannot see that they replace
// the library's operators and warns about the pairing where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
    std::atomic<bool> armed { false };
    std::atomic<int> allocations { 0 };

    void* allocate (std::size_t size, std::size_t alignment = 0)
    {
        if (armed.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        if (size == 0)
            size = 1;
        void* p = alignment > alignof (std::max_align_t) ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                         : std::malloc (size);
        return p;
    }
}

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocate (size, static_cast<std::size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocate (size, static_cast<std::size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace morvin::test;

// Every mode and routing, all head masks, pitch on and off, freeze, clear, ducking with and
// without a key, reset in between: process never allocates.
TEST (EchoEngineAllocation, ProcessNeverAllocatesAcrossModesAndParameterChanges)
{
    EchoEngine engine;
    engine.prepare (sampleRate);
    RandomAutomation automation (11);
    EngineSettings s;
    constexpr int chunk = 256;
    Stereo in (chunk), key (chunk), out (chunk);
    for (int i = 0; i < chunk; ++i)
    {
        in.left[static_cast<size_t> (i)] = in.right[static_cast<size_t> (i)] = (i % 50 == 0) ? 0.8f : 0.0f;
        key.left[static_cast<size_t> (i)] = key.right[static_cast<size_t> (i)] = 0.1f;
    }

    // A vector's growth is not the engine's: make room before arming.
    const std::vector<int> modes { 0, 1, 2, 3, 4 };
    armed = true;
    for (int round = 0; round < 400; ++round)
    {
        s.mode = modes[static_cast<size_t> (round % 5)];
        automation.step (s, 0.3);
        if (round % 97 == 0)
            engine.reset();
        const bool useKey = round % 3 == 0;
        engine.process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk, s,
                        useKey ? key.left.data() : nullptr, useKey ? key.right.data() : nullptr);
    }
    armed = false;
    EXPECT_EQ (allocations.load(), 0);
}

// The counter itself works: an allocation while armed is seen.
TEST (EchoEngineAllocation, TheCounterSeesAnAllocation)
{
    allocations = 0;
    armed = true;
    auto* p = new std::vector<float> (16);
    armed = false;
    delete p;
    EXPECT_GE (allocations.load(), 1);
}
