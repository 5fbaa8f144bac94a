#pragma once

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
    Result process (float keyL, float keyR) noexcept;

    /** Gain of the repeats while a clear fades them out: 1 when none runs, never below 0. */
    float clearGain() const noexcept { return clearFade > 0.0f ? clearFade : 0.0f; }

    /** True from the onset that starts a clear until the sample that empties the lines. */
    bool clearing() const noexcept { return clearFade < 1.0f; }

    /** Current reduction of the wet level in dB, for the gain-reduction meter. */
    float reductionDb() const noexcept { return duckDb * duckEnv; }

    float envelope() const noexcept { return duckEnv; }

private:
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
