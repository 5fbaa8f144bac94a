#pragma once

#include "engine/dsp/DelayLine.h"

namespace morvin::dsp
{

/** Granular pitch shifter for one side of the echo's feedback path: four taps a quarter
    window apart sweep through a short line at a rate set by the ratio, each faded in and out
    with a sin^2 window (the four weights always sum to 1).

    Pitching up, a tap's delay shrinks by |1 - ratio| per sample, so it reads faster than the
    line is written; pitching down it grows. The taps' mean delay is span / 2 + 4 samples with
    span = |1 - ratio| x window; the engine shortens the repeat's delay by that amount.

    prepare() allocates (message thread, audio stopped); everything else runs on the audio
    thread without allocating. */
struct PitchShifter
{
    /** The grain window is 80 ms; the line holds 200 ms. */
    static constexpr double windowSeconds = 0.08;
    static constexpr double lineSeconds = 0.2;

    double sampleRate = 48000.0;
    double window = 2880.0; // grain window, samples
    double ratio = 1.0;     // playback ratio 2^(semitones / 12), set by the engine per block
    double phase = 0.0;     // window phase, cycles
    DelayLine line;
    /** True while the engine does not use the shifter; see rest(). */
    bool resting = false;

    /** Sets the 80 ms window, sizes and clears the line, phase 0. Allocates. */
    void prepare (double newSampleRate);

    /** Clears the line and restarts the window phase. */
    void reset() noexcept;

    /** The engine calls this on every block in which the shifter is not in use (pitch at 0 or
        Reverse mode), instead of process(). The first call after use clears the line, so when
        the shifter is used again it starts from silence rather than replaying up to a window
        of audio from before its pause into the repeats. Later calls cost nothing. */
    void rest() noexcept;

    /** Writes x and returns the shifted sample. */
    float process (float x) noexcept;
};

} // namespace morvin::dsp
