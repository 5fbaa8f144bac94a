#include "engine/dsp/Coefficients.h"

#include <gtest/gtest.h>

#include <cmath>

// A one-pole y += c (x - y) driven by a unit step reaches 1 - 1/e after T seconds.
TEST (OnePoleCoefficient, StepReachesSixtyThreePercentAfterTheTimeConstant)
{
    struct Case
    {
        double timeSeconds;
        double sampleRate;
    };
    for (const auto [t, sr] : { Case { 0.01, 48000.0 }, Case { 0.005, 44100.0 }, Case { 0.2, 96000.0 } })
    {
        const auto c = static_cast<double> (morvin::dsp::onePoleCoefficient (t, sr));
        double y = 0.0;
        const auto n = static_cast<int> (std::lround (t * sr));
        for (int i = 0; i < n; ++i)
            y += c * (1.0 - y);

        EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 1.0e-3) << "T " << t << " at " << sr;
    }
}
