#pragma once

/** Coefficient maths shared by the echo's blocks. Plain functions, any thread. */
namespace morvin::dsp
{

    /** One-pole smoothing coefficient for a time constant of `timeSeconds`:
        c(T) = 1 - exp(-1 / (T * sampleRate)). A step reaches 63 % of its way after T. */
    float onePoleCoefficient (double timeSeconds, double sampleRate) noexcept;

} // namespace morvin::dsp
