/*
 * Works out a reverse grain's length from the delay time and starts the reader over with a single
 * grain of that length.
 */
#include "engine/dsp/ReverseReader.h"

#include <algorithm>
#include <cmath>

namespace morvin::dsp
{

    double ReverseReader::grainLength (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
    {
        const auto maxDelay = static_cast<double> (line.mask - 12);
        // Keeps (ratio + 1) x (length + longest fade) within maxDelay, e.g. ratio 1, maxDelay
        // 96000, 48 kHz: 96000 / 2 - 480 = 47520 samples.
        const auto limit = maxDelay / (ratio + 1.0) - maxFadeSeconds * sampleRate;
        // The limit wins over the 64-sample floor.
        return delaySamples > limit ? limit : std::max (delaySamples, minGrainSamples);
    }

    void ReverseReader::start (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
    {
        // Deactivates the other grain.
        grains = {};
        grains[0] = { 0.0, grainLength (line, delaySamples, ratio, sampleRate), ratio, true };
        currentGrain = 0;
    }

} // namespace morvin::dsp
