#include "engine/dsp/DuckDetector.h"

#include "engine/dsp/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace morvin::dsp
{

namespace
{
    // Key levels as linear envelope values, so that the per-sample path needs a logarithm only
    // while the level lies inside the ducking curve's sloped range.
    constexpr float activeLevel = 0.0056234132f; // -45 dB: the key counts as playing above it
    constexpr float curveBottom = 0.0019952623f; // -54 dB: no ducking at or below it
    constexpr float curveTop = 0.031622777f;     // -30 dB: full ducking at or above it

    float magnitude (float x) noexcept
    {
        return std::isfinite (x) ? std::fabs (x) : 0.0f;
    }
}

void DuckDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    attack1ms = onePoleCoefficient (0.001, sampleRate);
    release20ms = onePoleCoefficient (0.02, sampleRate);
    attack5ms = onePoleCoefficient (0.005, sampleRate);
    clearStep = static_cast<float> (1.0 / (0.005 * sampleRate));
    holdSamples = static_cast<int32_t> (0.25 * sampleRate);
    clearWait = static_cast<int32_t> (0.3 * sampleRate);
    releaseCoef = onePoleCoefficient (0.2, sampleRate);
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
    releaseCoef = onePoleCoefficient (static_cast<double> (std::max (releaseMs, 5.0f)) * 0.001, sampleRate);
}

DuckDetector::Result DuckDetector::process (float keyL, float keyR) noexcept
{
    // Peak follower: 1 ms attack, 20 ms release.
    const auto x = std::max (magnitude (keyR), magnitude (keyL));
    detectorEnv += (x - detectorEnv) * (x > detectorEnv ? attack1ms : release20ms);

    // level = 20 log10 (env + 1e-9) dB; active above -45 dB.
    const auto e = detectorEnv + 1.0e-9f;
    const bool active = e > activeLevel;

    float target;
    if (smart)
    {
        holdCount = active ? holdSamples : std::max (holdCount - 1, 0);
        target = holdCount > 0 ? 1.0f : 0.0f;
    }
    else if (e <= curveBottom)
    {
        target = 0.0f;
    }
    else if (e >= curveTop)
    {
        target = 1.0f;
    }
    else
    {
        // (level + 54) / 24: no ducking at -54 dB, full ducking from -30 dB.
        const auto level = 20.0f * std::log10 (e);
        target = std::clamp ((level + 54.0f) / 24.0f, 0.0f, 1.0f);
    }

    duckEnv += (target - duckEnv) * (target > duckEnv ? attack5ms : releaseCoef);

    // Clear: an onset after more than clearWait samples of silence starts a 5 ms fade.
    Result result;
    if (active)
    {
        if (clearOn && silenceCount > clearWait && clearFade >= 1.0f)
        {
            clearFade = 0.999f;
            result.clearStarts = true;
        }
        silenceCount = 0;
    }
    else
    {
        silenceCount = std::min (silenceCount, clearWait) + 1;
    }

    if (clearFade < 1.0f)
    {
        clearFade -= clearStep;
        if (clearFade <= 0.0f)
        {
            result.clearLines = true;
            clearFade = 1.0f;
        }
    }

    // 10^(-duckDb * duckEnv / 20) = exp(-ln(10) / 20 * duckDb * duckEnv).
    const auto reduction = duckDb * duckEnv;
    result.wetGain = (reduction > 0.0f ? std::exp (-0.11512925f * reduction) : 1.0f) * clearGain();
    return result;
}

} // namespace morvin::dsp
