#include "engine/dsp/PitchShifter.h"

#include <cmath>
#include <numbers>

namespace morvin::dsp
{

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    window = windowSeconds * sampleRate;
    line.resize (lineSeconds, sampleRate);
    phase = 0.0;
    resting = false;
}

void PitchShifter::reset() noexcept
{
    line.clear();
    phase = 0.0;
}

void PitchShifter::rest() noexcept
{
    if (resting)
        return;

    reset();
    resting = true;
}

float PitchShifter::process (float x) noexcept
{
    resting = false;
    line.write (x); // the newest sample now sits at delay 1

    const auto span = std::abs (1.0 - ratio) * window;
    float result = 0.0f;
    for (int tap = 0; tap < 4; ++tap)
    {
        auto p = phase + 0.25 * tap;
        if (p >= 1.0)
            p -= 1.0;
        const auto ramp = ratio < 1.0 ? p : 1.0 - p;
        const auto sample = line.readCubic (span * ramp + 4.0);
        const auto s = static_cast<float> (std::sin (std::numbers::pi * p));
        result += 0.5f * s * s * sample;
    }

    phase += 1.0 / window;
    if (phase >= 1.0)
        phase -= 1.0;

    return result;
}

} // namespace morvin::dsp
