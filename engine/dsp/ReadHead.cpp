/*
 * Sets the glide coefficient and places or starts moving a read head; step() in the header then
 * moves `current` towards each target, crossfading from `from` to `to` once startCrossfade() has
 * set them.
 */
#include "engine/dsp/ReadHead.h"

#include <cmath>

namespace morvin::dsp
{

    void ReadHead::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        // One-pole coefficient for a 0.2 s time constant: at 48000 Hz it is 1 - exp(-1/9600),
        // about 0.000104 per sample.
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

    void ReadHead::startCrossfade (double target, TimeFx timeFx) noexcept
    {
        from = current;
        to = target;
        fadePos = 0.0f;
        const auto seconds = timeFx == jump ? jumpSeconds : fadeSeconds;
        // At 48000 Hz a jump's 0.004 s gives a step of 1/192, so step() ends the crossfade after
        // about 192 samples.
        fadeStep = static_cast<float> (1.0 / (seconds * sampleRate));
        crossfading = true;
    }

} // namespace morvin::dsp
