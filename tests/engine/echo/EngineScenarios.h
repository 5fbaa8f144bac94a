#pragma once

// The standard signals through the engine in each mode and at its heaviest setting, rendered by
// one translation unit that is built twice: with the engine's own fast maths, and (in the
// equivalence test) with a copy of the engine built on the C library's maths, whose names the
// build moves into namespaces of their own.

#include <string>
#include <vector>

namespace morvin::test
{

    inline constexpr int engineScenarioCount = 8;

    /** A name for scenario `index`, for failure messages. */
    std::string engineScenarioName (int index);

    /** Scenario `index` rendered in calls of `chunk` samples (cut where its settings move) with
        denormals flushed: the left output, then the right. */
    std::vector<float> renderEngineScenario (int index, int chunk = 256);

} // namespace morvin::test
