// Counts heap allocations made while EchoEngine::process runs. The counting allocator replaces
// the global allocation functions for its whole test program, so it lives in a program of its own.

#include "EngineRig.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace morvin::test;
using morvin::EchoEngine;
using morvin::EchoMode;
using morvin::EngineSettings;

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
    const std::vector<EchoMode> modes (std::begin (allModes), std::end (allModes));
    ScopedAllocationCounter counter;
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
    EXPECT_EQ (counter.allocations(), 0u);
}

// The counter itself works: an allocation while armed is seen.
TEST (EchoEngineAllocation, TheCounterSeesAnAllocation)
{
    std::vector<float>* p = nullptr;
    std::size_t seen = 0;
    {
        ScopedAllocationCounter counter;
        p = new std::vector<float> (16);
        seen = counter.allocations();
    }
    delete p;
    EXPECT_GE (seen, 1u);
}
