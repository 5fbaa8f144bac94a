#pragma once

// Runs the echo engine with a change of its settings at a chosen sample, and the largest step a
// sine may make: what the tests of clicks measure against.

#include "tests/engine/echo/EngineRig.h"

#include <algorithm>
#include <functional>
#include <numbers>
#include <vector>

namespace morvin::test
{
    /** Runs `in` in calls of at most `chunk` samples, one of them ending at sample `at`, and
        calls `change` on the rig's settings before sample `at`. */
    inline Stereo runWithChange (Rig& rig, const Stereo& in, int at, const std::function<void (EngineSettings&)>& change, int chunk = 256)
    {
        Stereo out (in.size());
        for (int o = 0; o < in.size();)
        {
            if (o == at)
                change (rig.settings);
            const auto n = std::min ({ chunk, in.size() - o, o < at ? at - o : chunk });
            const auto u = static_cast<size_t> (o);
            rig.engine->process (in.left.data() + u, in.right.data() + u, out.left.data() + u, out.right.data() + u, n,
                                 rig.settings, nullptr, nullptr);
            o += n;
        }
        return out;
    }

    /** The largest step of a sine at `hz` as loud as [from, to) of `x` at its peak, with a
        quarter more for the harmonics a colour adds. */
    inline float sineStep (const std::vector<float>& x, int from, int to, double hz)
    {
        return 1.25f * peak (x, from, to) * static_cast<float> (2.0 * std::numbers::pi * hz / sampleRate);
    }
}
