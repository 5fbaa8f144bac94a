/*
 * One-pole smoothing coefficient from a time constant: 10 ms at 48 kHz gives about 0.00208.
 */
#include "engine/dsp/Coefficients.h"

#include <cmath>

namespace morvin::dsp
{

    float onePoleCoefficient (double timeSeconds, double sampleRate) noexcept
    {
        return static_cast<float> (1.0 - std::exp (-1.0 / (timeSeconds * sampleRate)));
    }

} // namespace morvin::dsp
