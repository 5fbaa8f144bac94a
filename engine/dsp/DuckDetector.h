#pragma once

#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvin::dsp
{

/** The echo's key follower: a peak detector on the key signal that drives the ducking of the
    wet signal and triggers "clear" when the player starts again after a pause.

    prepare() may be called from any thread while audio is stopped; everything else runs on the
    audio thread and never allocates. The block tells its owner when a clear begins, at the
    onset that triggers it (Result::clearStarts), and when its fade has ended and the repeats
    must be wiped (Result::clearLines); emptying the lines is the owner's job. */
class DuckDetector
{
public:
    /** Output of one sample. */
    struct Result
    {
        float wetGain = 1.0f;     // 10^(-duckDb * duckEnv / 20) times the clear fade
        bool clearStarts = false; // this sample is the onset that starts a clear
        bool clearLines = false;  // the clear fade has ended: empty every line now
    };

    /** Computes the coefficients for the sample rate, then resets. */
    void prepare (double sampleRate) noexcept;

    /** Envelopes and hold to 0, silence count saturated (the first onset counts as one after
        silence), no clear running. */
    void reset() noexcept;

    /** Once per block, before its samples: depth in dB (negative acts as 0), smart hold,
        release time in ms (below 5 ms acts as 5 ms), clear on or off. */
    void setBlock (float duckDb, bool smart, float releaseMs, bool clearOn) noexcept;

    /** One sample of the key (a non-finite key sample counts as silence). */
    Result process (float keyL, float keyR) noexcept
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
            const auto level = 20.0f * maths::log10 (e);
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
        result.wetGain = (reduction > 0.0f ? maths::exp (-0.11512925f * reduction) : 1.0f) * clearGain();
        return result;
    }

    /** Gain of the repeats while a clear fades them out: 1 when none runs, never below 0. */
    float clearGain() const noexcept { return clearFade > 0.0f ? clearFade : 0.0f; }

    /** True from the onset that starts a clear until the sample that empties the lines. */
    bool clearing() const noexcept { return clearFade < 1.0f; }

    /** Current reduction of the wet level in dB, for the gain-reduction meter. */
    float reductionDb() const noexcept { return duckDb * duckEnv; }

    float envelope() const noexcept { return duckEnv; }

private:
    // Key levels as linear envelope values, so that the per-sample path needs a logarithm only
    // while the level lies inside the ducking curve's sloped range.
    static constexpr float activeLevel = 0.0056234132f; // -45 dB: the key counts as playing above it
    static constexpr float curveBottom = 0.0019952623f; // -54 dB: no ducking at or below it
    static constexpr float curveTop = 0.031622777f;     // -30 dB: full ducking at or above it

    static float magnitude (float x) noexcept
    {
        return std::isfinite (x) ? std::fabs (x) : 0.0f;
    }

    double sampleRate = 48000.0;

    float attack1ms = 0.0f;
    float release20ms = 0.0f;
    float attack5ms = 0.0f;
    float clearStep = 0.0f;
    int32_t holdSamples = 0;
    int32_t clearWait = 0;

    // Block values.
    float duckDb = 0.0f;
    float releaseCoef = 0.0f;
    float releaseFor = 0.0f;   // the release time releaseCoef was worked out for, ms
    bool smart = false;
    bool clearOn = false;

    // State.
    float detectorEnv = 0.0f;
    float duckEnv = 0.0f;
    int32_t holdCount = 0;
    int32_t silenceCount = 1 << 30;
    float clearFade = 1.0f;
};

} // namespace morvin::dsp
