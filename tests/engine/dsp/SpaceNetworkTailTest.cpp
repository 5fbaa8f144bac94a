#include "tests/engine/dsp/SpaceNetworkProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace morvin::test::space;

// The late tail rings at no single frequency, at any size: in the stretch where the energy
// decay curve falls from -15 to -45 dB, no spectral line stands more than 15 dB above the
// median of its third octave (see peakOverThirdOctaveMedianDb), from either input to either
// output. Left still, the stages' modes used to stand 20 to 27 dB out (482 Hz at size 0).
// The rule itself reads decaying white noise of the same envelope below 13 dB.
TEST (SpaceNetwork, LateTailHasNoModeFarAboveItsThirdOctave)
{
    for (const float size : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto responses = impulseResponses (size);
        for (std::size_t input = 0; input < responses.size(); ++input)
        {
            const auto& ir = responses[input];
            const auto from = energyDecayIndex (ir, -15.0), to = energyDecayIndex (ir, -45.0);
            ASSERT_GT (to, from + static_cast<std::size_t> (0.1 * networkRate)) << "size " << size;
            for (const auto* side : { &ir.left, &ir.right })
                EXPECT_LT (peakOverThirdOctaveMedianDb (*side, from, to), 15.0)
                    << "size " << size << ", from the " << (input == 0 ? "left" : "right") << " input to the " << (side == &ir.left ? "left" : "right");

            std::mt19937 random (static_cast<std::uint32_t> (input + 1));
            std::normal_distribution<double> gaussian (0.0, 1.0);
            const auto t60 = 0.4 * std::pow (8.0, static_cast<double> (size));
            std::vector<float> noise (ir.left.size());
            for (std::size_t i = 0; i < noise.size(); ++i)
                noise[i] = static_cast<float> (gaussian (random) * std::pow (10.0, -3.0 * static_cast<double> (i) / networkRate / t60));
            EXPECT_LT (peakOverThirdOctaveMedianDb (noise, from, to), 13.0) << "decaying noise at size " << size;
        }
    }
}
