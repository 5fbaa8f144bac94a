#include "engine/dsp/ReadHead.h"

#include <cmath>
#include <numbers>

namespace morvin::dsp
{

void ReadHead::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    glideCoef = 1.0 - std::exp (-1.0 / (0.2 * sampleRate));
}

void ReadHead::setImmediately (double delaySamples) noexcept
{
    current = delaySamples;
    from = delaySamples;
    to = delaySamples;
    fadePos = 0.0f;
    fadeStep = 0.0f;
    crossfading = false;
}

float ReadHead::step (const DelayLine& line, double target, double modulation, int32_t timeFx) noexcept
{
    if (! crossfading)
    {
        if (timeFx == glide)
        {
            current += (target - current) * glideCoef;
            return line.readCubic (current + modulation);
        }

        if (std::abs (target - current) <= 0.5)
            return line.readCubic (current + modulation);

        from = current;
        to = target;
        fadePos = 0.0f;
        const auto seconds = timeFx == jump ? jumpSeconds : fadeSeconds;
        fadeStep = static_cast<float> (1.0 / (seconds * sampleRate));
        crossfading = true;
    }

    // Raised-cosine crossfade between the two positions.
    const auto w = 0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * fadePos);
    const auto result = line.readCubic (from + modulation) * (1.0f - w) + line.readCubic (to + modulation) * w;
    fadePos += fadeStep;
    if (fadePos >= 1.0f)
    {
        current = to;
        crossfading = false;
    }
    return result;
}

} // namespace morvin::dsp
