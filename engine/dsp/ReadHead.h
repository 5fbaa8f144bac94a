#pragma once

#include "engine/dsp/Codes.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace morvin::dsp
{

    /** One read head of a delay line: where it reads and how it moves to a new delay time.

        "Time FX" chooses the move: Glide bends the delay along a 200 ms one-pole (pitch bends like a
        tape machine changing speed), Jump and Fade crossfade from the old to the new position with
        a raised-cosine over 4 ms or 120 ms. A target that changes while a crossfade runs is taken
        up only once that crossfade has finished.

        prepare() may be called from any thread while audio is stopped; step() is real-time safe. */
    struct ReadHead
    {
        static constexpr auto glide = TimeFx::glide;
        static constexpr auto jump = TimeFx::jump;
        static constexpr auto fade = TimeFx::fade;

        static constexpr double jumpSeconds = 0.004;
        static constexpr double fadeSeconds = 0.12;

        double sampleRate = 48000.0;
        double glideCoef = 0.0; // 200 ms one-pole, kept in double like the positions it moves
        double current = 0.0;   // delay read when not crossfading, samples
        double from = 0.0;      // delay a crossfade leaves
        double to = 0.0;        // delay a crossfade reaches
        float fadePos = 0.0f;   // crossfade progress 0 .. 1
        float fadeStep = 0.0f;  // progress per sample
        bool crossfading = false;

        void prepare (double newSampleRate) noexcept;

        /** Places the head at `delaySamples` at once, with no crossfade running. */
        void setImmediately (double delaySamples) noexcept;

        /** Reads one sample at target delay `target` plus modulation `modulation` (samples), moving
            towards the target as `timeFx` says. Call once per sample.
            `ahead` as for DelayLine::readCubic: the samples the line will have been written by the
            time this one is due. */
        float step (const DelayLine& line, double target, double modulation, TimeFx timeFx, int32_t ahead = 0) noexcept
        {
            if (! crossfading)
            {
                if (timeFx == glide)
                {
                    current += (target - current) * glideCoef;
                    return line.readCubic (current + modulation, ahead);
                }

                if (std::abs (target - current) <= 0.5)
                    return line.readCubic (current + modulation, ahead);

                startCrossfade (target, timeFx);
            }

            // Raised-cosine crossfade between the two positions.
            const auto w = 0.5f - 0.5f * maths::cos (std::numbers::pi_v<float> * fadePos);
            const auto result = line.readCubic (from + modulation, ahead) * (1.0f - w) + line.readCubic (to + modulation, ahead) * w;
            fadePos += fadeStep;
            if (fadePos >= 1.0f)
            {
                current = to;
                crossfading = false;
            }
            return result;
        }

        /** The delay the head reads at, without modulation, while no crossfade runs. */
        double position() const noexcept { return current; }

        /** The shortest delay the head reads at: where it is, and during a crossfade both ends. */
        double nearestRead() const noexcept { return crossfading ? std::min ({ current, from, to }) : current; }

        /** Puts a resting head exactly on `target`, as a crossfade's end would. */
        void settleOn (double target) noexcept { current = target; }

        /** True when step() towards `target` would read where the head is and leave it there: no
            crossfade runs, and a glide's next step or the jump's half-sample tolerance keeps it. */
        bool restsAt (double target, TimeFx timeFx) const noexcept
        {
            return ! crossfading
                   && (timeFx == glide ? current + (target - current) * glideCoef == current : std::abs (target - current) <= 0.5);
        }

    private:
        void startCrossfade (double target, TimeFx timeFx) noexcept;
    };

} // namespace morvin::dsp
