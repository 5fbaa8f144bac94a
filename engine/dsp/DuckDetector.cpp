/*
 * Turns the sample rate into the detector's per-sample coefficients and sample counts, and caches
 * the release coefficient so setBlock() recomputes it only when the release time changes.
 * prepare() must run before setBlock() and processing, which read these values.
 */
#include "engine/dsp/DuckDetector.h"

#include "engine/dsp/Coefficients.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvin::dsp
{

    void DuckDetector::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        attack1ms = onePoleCoefficient (0.001, sampleRate);
        release20ms = onePoleCoefficient (0.02, sampleRate);
        attack5ms = onePoleCoefficient (0.005, sampleRate);
        // The clear fade falls from 1 to 0 in 5 ms: at 48 kHz, 240 samples of about 0.0042 each.
        clearStep = static_cast<float> (1.0 / (0.005 * sampleRate));
        holdSamples = static_cast<int32_t> (0.25 * sampleRate);
        clearWait = static_cast<int32_t> (0.3 * sampleRate);
        releaseCoef = onePoleCoefficient (0.2, sampleRate);
        // NaN compares unequal to every value, so the first setBlock() always takes its recompute
        // branch.
        releaseFor = std::numeric_limits<float>::quiet_NaN(); // the next setBlock() works it out

        reset();
    }

    void DuckDetector::reset() noexcept
    {
        detectorEnv = 0.0f;
        duckEnv = 0.0f;
        holdCount = 0;
        silenceCount = 1 << 30;
        clearFade = 1.0f;
    }

    void DuckDetector::setBlock (float newDuckDb, bool newSmart, float releaseMs, bool newClearOn) noexcept
    {
        duckDb = std::max (newDuckDb, 0.0f);
        smart = newSmart;
        clearOn = newClearOn;
        if (releaseMs != releaseFor)
        {
            releaseFor = releaseMs;
            // releaseFor keeps the unclamped time, so moving from 2 ms to 3 ms recomputes the same
            // 5 ms coefficient.
            releaseCoef = onePoleCoefficient (static_cast<double> (std::max (releaseMs, 5.0f)) * 0.001, sampleRate);
        }
    }

} // namespace morvin::dsp
