#pragma once

#include "engine/dsp/Svf.h"

#include <cstdint>

namespace morvin::dsp
{

/** The per-mode colour of one side of the echo's feedback path, applied to every sample before
    it is written back into the delay line.

    Tape: biased tanh saturation, a head bump at 110 Hz, a one-pole treble loss falling with
    "age" and hiss. BBD: soft saturation, two low-pass sections whose cut-off falls as the delay
    grows (a bucket-brigade clocked more slowly) and a noise floor. Digital: hard limit after
    drive and, with "lofi", a sample-and-hold reduction of rate and resolution. Diffuse and
    Reverse: the hard limit only. "drive" raises the level into the nonlinearity and divides it
    out afterwards, so clean signals keep their level.

    Changes that would otherwise step the output are eased: a new mode (or lo-fi switched on or
    off) crossfades from the old colour to the new one over 10 ms, running both meanwhile, and
    the drive glides to its new gain over about 10 ms. The first setup after prepare() or
    reset() takes effect at once.

    prepare() may be called from any thread while audio is stopped; setup() (once per block),
    processSample() and reset() run on the audio thread and never allocate. */
struct ColourStage
{
    enum Mode : int32_t
    {
        tape = 0,
        bbd = 1,
        digital = 2,
        diffuse = 3,
        reverse = 4
    };

    /** The noise seeds of the left and right stages, so the two sides' hiss is uncorrelated. */
    static constexpr uint32_t leftNoiseSeed = 2654435769u;
    static constexpr uint32_t rightNoiseSeed = 2246822507u;

    static constexpr double switchSeconds = 0.01; // crossfade to a new mode
    static constexpr double driveSeconds = 0.01;  // time constant of the drive glide

    double sampleRate = 48000.0;
    double lofiPhase = 1.0;   // sample-and-hold clock, cycles; 1 takes a new value at once
    int32_t mode = tape;
    float driveGain = 1.0f;   // gain in use, gliding towards driveTarget
    float driveTarget = 1.0f; // 10^(drive / 20)
    float toneCoef = 0.0f;    // Tape treble loss one-pole coefficient
    float toneState = 0.0f;
    float bumpGain = 0.0f;    // Tape head bump amount
    float noiseLevel = 0.0f;  // peak level of the added noise
    float lofiInc = 1.0f;     // sample-and-hold clock increment per sample
    float lofiLevels = 8192.0f; // quantisation steps per unit
    float lofiHeld = 0.0f;
    bool lofiOn = false;
    Svf bbd1, bbd2;           // BBD low-pass sections
    Svf bump;                 // Tape head bump (band-pass)
    Svf antiAlias;            // low-pass before the sample-and-hold
    uint32_t noiseState = 1;  // xorshift32

    // The colour a mode switch fades out of, and how far the fade has come.
    int32_t previousMode = tape;
    bool previousLofiOn = false;
    float switchPos = 1.0f;   // 0 .. 1; 1 when no switch runs
    float switchStep = 1.0f;  // progress per sample
    float driveCoef = 1.0f;   // per-sample coefficient of the drive glide
    float tapeSlope = 1.0f;   // small-signal slope of the biased tanh, 1 / cosh^2(bias)
    bool settleNext = true;   // the next setup() takes effect at once

    /** Sets the sample rate and the noise seed and clears every state. */
    void prepare (double newSampleRate, uint32_t noiseSeed) noexcept;

    /** Clears the filter states and the sample-and-hold; the noise generator runs on. */
    void reset() noexcept;

    /** Once per block: mode (0 Tape .. 4 Reverse), drive in dB, "age" 0 .. 10, "bright", "lofi"
        and the side's current delay in seconds (the BBD clock). Keeps every filter state. */
    void setup (int32_t newMode, float driveDb, float age, bool bright, bool lofi, double delaySeconds) noexcept;

    float processSample (float x) noexcept;

    /** The largest small-signal gain of the stage at any frequency, for the engine's loop: the
        Tape head bump lifts 110 Hz by 1 + bumpGain, after the saturation's slope of
        1 / cosh^2(bias); the other modes never lift anything. While a mode switch runs, the
        larger of the two. */
    float peakGain() const noexcept;

private:
    [[gnu::always_inline]] inline float colour (int32_t colourMode, bool lofiInUse, float x) noexcept;
    float peakGainOf (int32_t colourMode) const noexcept;
    float nextNoise() noexcept;
};

} // namespace morvin::dsp
