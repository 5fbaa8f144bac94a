#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numbers>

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

        /** This sample's reversed output from `line` (read before the engine writes the line).
            `ahead` as for DelayLine::readCubic. */
        float read (const DelayLine& line, double delaySamples, double ratio, double sampleRate, int32_t ahead = 0) noexcept
        {
            const auto fadeMax = maxFadeSeconds * sampleRate;

            float result = 0.0f;
            for (auto& grain : grains)
            {
                if (! grain.active)
                    continue;

                const auto fade = std::min (0.25 * grain.len, fadeMax);
                result += envelopeWeight (grain, fade) * line.readCubic ((grain.ratio + 1.0) * grain.pos + 2.0, ahead);

                grain.pos += 1.0;
                if (grain.pos > grain.len + fade)
                    grain.active = false;
            }

            startNextGrainIfDue (line, delaySamples, ratio, sampleRate);

            return result;
        }

        /** read() for `count` samples into out[j] (ahead j), no new grain starting before the last
            of them (see readsBeforeNextGrain()). Each grain goes through the span on its own. */
        void read (const DelayLine& line, double delaySamples, double ratio, double sampleRate, int32_t count, float* out) noexcept
        {
            const auto fadeMax = maxFadeSeconds * sampleRate;
            for (int32_t j = 0; j < count; ++j)
                out[j] = 0.0f;

            for (auto& grain : grains)
            {
                if (! grain.active)
                    continue;

                const auto fade = std::min (0.25 * grain.len, fadeMax);
                // At a whole step (no pitch) every read falls on a sample, and the spline gives
                // that sample.
                const auto step = grain.ratio + 1.0;
                const bool whole = step == std::floor (step);
                if (whole && grain.pos >= fade && grain.pos + static_cast<double> (count - 1) <= grain.len)
                {
                    // Outside the fades at a whole step: sample j lies at delay (step x pos + 2) + (step
                    // - 1) j, a run back through the line (pos counts whole samples from 0).
                    line.addSamples (static_cast<int32_t> (step * grain.pos + 2.0), static_cast<int32_t> (step) - 1, count, out);
                    grain.pos += static_cast<double> (count);
                    if (grain.pos > grain.len + fade)
                        grain.active = false;
                    continue;
                }
                for (int32_t j = 0; j < count; ++j)
                {
                    const auto at = step * grain.pos + 2.0;
                    out[j] += envelopeWeight (grain, fade) * (whole ? line.sampleAt (static_cast<int32_t> (at) - j) : line.readCubic (at, j));

                    grain.pos += 1.0;
                    if (grain.pos > grain.len + fade)
                    {
                        grain.active = false;
                        break;
                    }
                }
            }

            startNextGrainIfDue (line, delaySamples, ratio, sampleRate);
        }

        /** How many more reads the current grain has before a new one starts (at least 1): a new
            grain reads the newest samples, so a block must not read past its start. */
        int32_t readsBeforeNextGrain() const noexcept
        {
            const auto& current = grains[static_cast<std::size_t> (currentGrain)];
            return static_cast<int32_t> (std::clamp (std::ceil (current.len - current.pos), 1.0, 1.0e6));
        }

        /** A grain's length for delay `delaySamples`: the delay, at least 64 samples, but short
            enough that (ratio + 1) x (length + fade) stays within the line. */
        static double grainLength (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept;

    private:
        /** A grain's raised-cosine envelope at its position, with fades of `fade` samples: 1
            between them. */
        static float envelopeWeight (const Grain& grain, double fade) noexcept
        {
            if (grain.pos < fade || grain.pos > grain.len)
            {
                const auto envelope = grain.pos < fade ? grain.pos / fade : std::max (1.0 - (grain.pos - grain.len) / fade, 0.0);
                return 0.5f - 0.5f * maths::cos (std::numbers::pi_v<float> * static_cast<float> (envelope));
            }
            return 1.0f;
        }

        /** Once the current grain has reached its length, the other one starts on the newest
            samples. */
        void startNextGrainIfDue (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
        {
            if (const auto& current = grains[static_cast<std::size_t> (currentGrain)]; current.pos >= current.len)
            {
                currentGrain = 1 - currentGrain;
                grains[static_cast<std::size_t> (currentGrain)] = { 0.0, grainLength (line, delaySamples, ratio, sampleRate), ratio, true };
            }
        }
    };

} // namespace morvin::dsp
