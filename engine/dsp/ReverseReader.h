#pragma once

#include "engine/dsp/DelayLine.h"

#include <array>
#include <cstdint>

namespace morvin::dsp
{

/** Reverse playback of one side's main line in Reverse mode: two overlapping grains read the
    line backwards, each grain as long as the delay time, joined by raised-cosine fades of up
    to 10 ms. A grain reads at delay (ratio + 1) x pos + 2, so it runs backwards through the
    recording at "ratio" times normal speed (2^(pitch / 12)). A grain keeps the ratio it started
    with, so that a change of "pitch" takes over at the next grain instead of moving a grain's
    read position in one step.

    No memory of its own; all calls run on the audio thread. */
struct ReverseReader
{
    struct Grain
    {
        double pos = 0.0;   // samples since the grain started
        double len = 0.0;   // grain length, samples
        double ratio = 1.0; // playback ratio it started with
        bool active = false;
    };

    /** The shortest grain, samples. */
    static constexpr double minGrainSamples = 64.0;
    /** The longest crossfade between grains, seconds. */
    static constexpr double maxFadeSeconds = 0.01;

    std::array<Grain, 2> grains {};
    std::int32_t currentGrain = 0;

    /** Starts over with one grain for delay `delaySamples`. The grain obeys the same length
        limit as every later grain, so that at long delays and high ratios it never reads
        beyond the oldest sample of `line`. */
    void start (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept;

    /** This sample's reversed output from `line` (read before the engine writes the line). */
    float read (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept;

    /** A grain's length for delay `delaySamples`: the delay, at least 64 samples, but short
        enough that (ratio + 1) x (length + fade) stays within the line. */
    static double grainLength (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept;
};

} // namespace morvin::dsp
