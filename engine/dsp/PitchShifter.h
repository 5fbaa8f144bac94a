#pragma once

#include "engine/dsp/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvin::dsp
{

/** Pitch shifter for one side of the echo's feedback path.

    A grain reads a short line at "ratio" times the speed at which it is written, so its delay
    changes by 1 - ratio every sample: pitching up it shrinks, pitching down it grows. When the
    grain has no room left it is spliced to a new one about |1 - ratio| x 70 ms further away
    (the 80 ms window less the crossfade) and the two are crossfaded over 10 ms.

    Where the new grain starts is found by correlation: of the delays within a 12 ms wide
    range around that jump, the one whose last 12 ms of signal best match the old grain's is
    taken (a coarse search on every fourth sample at 48 kHz, refined sample by sample and then
    by a parabola through the peak). A steady tone thus carries on in phase across every
    splice and comes out as one unbroken sine at exactly "ratio" times its frequency. The
    crossfade is shaped for the correlation rho it found: gains a and b with
    a^2 + b^2 + 2 rho a b = 1 (b = e - o, a = e + o, o a raised-cosine ramp, e the even part
    that solves the equation), so the level holds whether the grains match (rho 1: an amplitude
    crossfade) or not (rho 0: a power-complementary one).

    The grain's delay, averaged over time, is meanDelay(); the engine shortens the repeat's
    delay by that amount so that the repeat time stays where the user set it.

    While the engine does not use the shifter (pitch at 0, or Reverse mode), the shifter rests;
    when shifting starts again, resume() hands it the loop's own line, whose newest samples it
    takes as its history: it carries on from the loop as it sounds now, with neither a gap of
    silence nor audio from before the pause.

    prepare() allocates (message thread, audio stopped); everything else runs on the audio
    thread without allocating. */
struct PitchShifter
{
    /** The nominal grain: a grain lives for about 80 ms, its crossfades included. */
    static constexpr double windowSeconds = 0.08;
    /** The crossfade between two grains. */
    static constexpr double crossfadeSeconds = 0.01;
    /** Width of the range searched for a splice, and length of the stretch compared: longer than
        a period of 100 Hz, so that any tone from there up finds a place in phase. */
    static constexpr double searchSeconds = 0.012;
    /** The line holds 200 ms. */
    static constexpr double lineSeconds = 0.2;
    /** No grain reads closer to the newest sample than this. */
    static constexpr double minimumDelay = 4.0;

    double sampleRate = 48000.0;
    double window = 2880.0; // nominal grain window, samples
    double ratio = 1.0;     // playback ratio 2^(semitones / 12), set by the engine per block
    DelayLine line;

    /** Sets the 80 ms window, sizes the line and the search buffers, then resets. Allocates. */
    void prepare (double newSampleRate);

    /** Clears the line; the next grain starts at meanDelay(). */
    void reset() noexcept;

    /** The engine calls this on every block in which the shifter is not in use, instead of
        process(). Nothing is written meanwhile, so what the line holds grows old: a process()
        that follows without resume() first clears it. */
    void rest() noexcept { resting = true; }

    /** The engine calls this before every block in which the shifter is in use, with the line
        the loop is written into. After a rest the shifter copies as many of that line's newest
        samples into its own as its grains reach back at this ratio, and starts a grain at
        meanDelay(); otherwise it does nothing. */
    void resume (const DelayLine& loop) noexcept;

    /** Writes x and returns the shifted sample. */
    float process (float x) noexcept
    {
        if (resting)
            reset(); // what the line holds is from before the rest

        write (x); // the newest sample now sits at delay 1

        if (ratio != bandRatio)
        {
            band = bandFor (ratio);
            bandRatio = ratio;
        }

        if (restarting)
        {
            delay = band.mean;
            restarting = false;
        }

        if (fadePosition == 0 && needsSplice())
            splice();

        float result;
        if (fadePosition > 0)
        {
            const auto o = fadeShape[static_cast<std::size_t> (fadePosition)];
            const auto e = std::sqrt (fadeEven - fadeOdd * o * o);
            result = (e + o) * line.readCubic (delay) + (e - o) * line.readCubic (fadingDelay);
            fadingDelay += band.slope;
            fadePosition = fadePosition < fadeLength ? fadePosition + 1 : 0;
        }
        else
        {
            result = line.readCubic (delay);
        }

        delay += band.slope;
        return result;
    }

    /** The grain's delay averaged over time for the current ratio, in samples: the same
        pitching up or down by the same amount.

        A grain's delay moves by |1 - ratio| x F during the crossfade of F samples that ends it,
        and the grain before it lands a jump J away. Pitching up, a grain is spliced when its
        delay has fallen to minimumDelay + W / 2 + |1 - ratio| x F (W the search width), so the
        old grain ends its fade at minimumDelay + W / 2, and the new one starts J further away.
        Pitching down, a new grain starts within W above minimumDelay, W / 2 on average, and is
        spliced at minimumDelay + J + W / 2. Either way the delay sweeps evenly between
        minimumDelay + W / 2 and that plus J + |1 - ratio| x F, which averages to
        minimumDelay + (W + |1 - ratio| x F + J) / 2. J is taken at the middle of its range,
        |1 - ratio| x (window - F), and never less than W / 2 + |1 - ratio| x F so that a grain
        outlasts its crossfade; where the correlation puts a splice moves that grain's delay by
        at most W / 2. */
    double meanDelay() const noexcept;

private:
    /** Where grains start and end for one ratio. */
    struct Band
    {
        double slope = 0.0;       // change of a grain's delay per sample, 1 - ratio
        double spliceDelay = 0.0; // pitching up a grain is spliced at or below it, down at or above
        double targetLow = 0.0;   // a new grain starts between targetLow and targetHigh
        double targetHigh = 0.0;
        double mean = 0.0;        // meanDelay()
    };

    Band bandFor (double forRatio) const noexcept;
    void write (float x) noexcept
    {
        line.write (x);
        written = std::min (written + 1, line.mask);
    }

    bool needsSplice() const noexcept
    {
        if (band.slope < 0.0)
            return delay <= band.spliceDelay || delay > band.targetHigh + 1.0; // the latter after a change of ratio
        return band.slope > 0.0 && delay >= band.spliceDelay;
    }

    void splice() noexcept;

    Band band;
    double bandRatio = 0.0; // the ratio `band` was worked out for; 0 before the first
    double delay = 0.0;       // the current grain
    double fadingDelay = 0.0; // the grain fading out during a crossfade
    int32_t fadePosition = 0; // samples into the crossfade, 0 when none runs
    int32_t written = 0;      // newest samples that belong to the loop (written or taken over), at most the mask
    int32_t fadeLength = 480;
    float fadeEven = 0.25f; // e^2 = fadeEven - fadeOdd x o^2 for the running crossfade
    float fadeOdd = 0.0f;
    bool restarting = true; // the next process() starts a grain at meanDelay()
    bool resting = false;

    int32_t compareLength = 576; // samples compared for a splice
    int32_t searchWidth = 576;   // delays searched for a splice
    int32_t coarseStep = 4;      // sample and delay step of the coarse search
    std::vector<float> fadeShape; // o for each sample of the crossfade: -0.5 cos(pi k / fadeLength)
    std::vector<float> oldStretch;      // the old grain's recent samples, newest first
    std::vector<float> candidates;      // the samples the new grain may start in, newest first
    std::vector<float> oldCoarse;       // every coarseStep-th of oldStretch
    std::vector<float> candidateCoarse; // every coarseStep-th of candidates, from the first offset
    std::vector<double> fineRho;        // correlation of each offset of the fine search
};

} // namespace morvin::dsp
