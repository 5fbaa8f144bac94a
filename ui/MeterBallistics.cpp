/*
 * Each step turns the four peaks into dB and lets each meter rise at once but fall only by an
 * amount scaled by dt. It then moves duckDb and activity a dt-dependent fraction towards their
 * targets, so the motion is the same at any frame rate.
 */
#include "ui/MeterBallistics.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        constexpr float fallDbPerSecond = 24.0f;
        constexpr double duckSeconds = 0.05;
    }

    void MeterBallistics::step (double dt, const std::array<float, 4>& peaks, float duckReductionDb)
    {
        const auto fall = fallDbPerSecond * (float) dt;

        for (size_t i = 0; i < meterDb.size(); ++i)
        {
            const auto peak = peaks[i];
            // A peak of 0 or less, whose log is undefined, reads as the floor; a peak of 0.5 gives
            // about -6.02 dB.
            const auto level = peak > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (peak)) : floorDb;
            meterDb[i] = juce::jmax (meterDb[i] - fall, level);
        }

        duckDb += (float) (1.0 - std::exp (-dt / duckSeconds)) * (duckReductionDb - duckDb);

        // One-pole towards the louder output meter's place between -48 and -6 dB: 1 - e^(-4 dt).
        const auto target = juce::jlimit (0.0f, 1.0f, (juce::jmax (meterDb[2], meterDb[3]) + 48.0f) / 42.0f);
        activity += (float) (1.0 - std::exp (-4.0 * dt)) * (target - activity);
    }
}
