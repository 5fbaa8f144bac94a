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

    double sampleRate = 48000.0;
    double lofiPhase = 1.0;   // sample-and-hold clock, cycles; 1 takes a new value at once
    int32_t mode = tape;
    float driveGain = 1.0f;   // 10^(drive / 20)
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

    /** Sets the sample rate and the noise seed and clears every state. */
    void prepare (double newSampleRate, uint32_t noiseSeed) noexcept;

    /** Clears the filter states and the sample-and-hold; the noise generator runs on. */
    void reset() noexcept;

    /** Once per block: mode (0 Tape .. 4 Reverse), drive in dB, "age" 0 .. 10, "bright", "lofi"
        and the side's current delay in seconds (the BBD clock). Keeps every filter state. */
    void setup (int32_t newMode, float driveDb, float age, bool bright, bool lofi, double delaySeconds) noexcept;

    float processSample (float x) noexcept;

private:
    float nextNoise() noexcept;
};

} // namespace morvin::dsp
