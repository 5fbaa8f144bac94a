// The engine's fast maths (polynomial curves, rotating oscillators, paired sums) against the
// same engine built on the C library's maths: the standard signals through every mode and the
// heaviest setting differ by less than -100 dB of full scale.

#include "tests/engine/echo/EngineScenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The reference build of the same renderer (see CMakeLists.txt).
namespace morvin_reference::test
{
    std::vector<float> renderEngineScenario (int index, int chunk = 256);
}

TEST (EchoEngineReference, FastMathsStayWithin100DbOfTheReferenceInEveryMode)
{
    constexpr float limit = 1.0e-5f; // -100 dB of full scale
    for (int index = 0; index < morvin::test::engineScenarioCount; ++index)
    {
        const auto name = morvin::test::engineScenarioName (index);
        const auto fast = morvin::test::renderEngineScenario (index);
        const auto reference = morvin_reference::test::renderEngineScenario (index);
        ASSERT_EQ (fast.size(), reference.size()) << name;

        float largestDifference = 0.0f, loudest = 0.0f;
        for (size_t i = 0; i < fast.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (fast[i])) << name << " at " << i;
            largestDifference = std::max (largestDifference, std::fabs (fast[i] - reference[i]));
            loudest = std::max (loudest, std::fabs (reference[i]));
        }
        EXPECT_LT (largestDifference, limit) << name << ": "
                                             << 20.0f * std::log10 (std::max (largestDifference, 1.0e-30f)) << " dB";
        EXPECT_GT (loudest, 0.05f) << name << " renders an echo";
    }
}

// Every mode, the heaviest setting and settings that move: the output is the same, bit for bit,
// whatever the lengths of the calls (those of a host's ragged blocks included).
TEST (EchoEngineReference, EveryModeGivesTheSameOutputForAnyBlockSize)
{
    for (int index = 0; index < morvin::test::engineScenarioCount; ++index)
    {
        const auto expected = morvin::test::renderEngineScenario (index, 256);
        for (const int chunk : { 1, 37, 100, 1024 })
            EXPECT_EQ (morvin::test::renderEngineScenario (index, chunk), expected)
                << morvin::test::engineScenarioName (index) << ", calls of " << chunk;
    }
}
