#pragma once

#include "engine/dsp/Codes.h"
#include "engine/dsp/SineBank.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace morvin::dsp
{

    /** Tape-style speed wobble of one side's read position: two slow sines (wow, 0.55 and 0.83 Hz)
        and two fast ones (flutter, 6.3 and 9.7 Hz), each as deep as needed to bend the pitch by a
        given number of cents.

        The depths a block asks for are targets: the depths in use glide towards them sample by
        sample (50 ms), so that a change of mode, "age" or delay time bends the wobble instead of
        moving the read position in one step.

        The sines come from a SineBank, whose `phase` and `rate` they are.

        prepare() may be called from any thread while audio is stopped; setDepths() (once per block)
        and next() (once per sample) are real-time safe. */
    struct WowFlutter : SineBank<4>
    {
        static constexpr std::array<double, 4> frequenciesHz { 0.55, 0.83, 6.3, 9.7 };
        /** Time constant of the glide of the depths and the scale towards the block's values. */
        static constexpr double glideSeconds = 0.05;

        double sampleRate = 48000.0;
        double scale = 0.0;                // overall depth factor the block asks for
        std::array<double, 4> depth {};    // peak excursion of each modulator the block asks for, samples
        double scaleNow = 0.0;             // the scale in use, gliding towards scale
        std::array<double, 4> depthNow {}; // the depths in use, gliding towards depth
        double glideCoef = 1.0;            // per-sample one-pole coefficient of that glide
        bool settleNext = true;            // the next setDepths() takes effect at once
        bool gliding = false;              // some depth or the scale is still on its way

        /** Sets the sample rate and the start phases: phase[i] = frac((0.37 + 0.21 i) x seed). */
        void prepare (double newSampleRate, double seed) noexcept;

        /** Depths for colour mode `mode` (only Tape and BBD wobble), "age" `age` and the side's
            delay `delaySamples`; the summed excursion after `scale` never exceeds 45 % of it. The
            first call after prepare() or settle() takes effect at once, later ones glide. */
        void setDepths (EchoMode mode, float age, double delaySamples) noexcept;

        /** Makes the next setDepths() take effect at once (the engine's first block). */
        void settle() noexcept { settleNext = true; }

        /** True while any modulator moves the read position, or is still gliding to rest. */
        bool moving() const noexcept { return scale > 0.0 || scaleNow > 0.0; }

        /** The most the wobble can move a read, in samples, with the depths and the scale where they
            are or where they glide to, whichever is larger, times `margin`: for a reader that must
            stay behind the write position. */
        double largestExcursion (double margin) const noexcept
        {
            double excursion = 0.0;
            for (std::size_t k = 0; k < depth.size(); ++k)
                excursion += std::max (depth[k], depthNow[k]);
            return excursion * (std::max (scale, scaleNow) * margin);
        }

        /** This sample's offset in samples with the depths in use (before `scaleNow`); advances the
            phases and the glide. */
        double next() noexcept
        {
            const auto offset = weightedSum (depthNow);
            advance();
            return offset;
        }

        /** Moves the phases and the glide on one sample exactly as next() does, without computing
            the offset: for modes without modulation, whose phases keep running. */
        void advance() noexcept
        {
            if (gliding)
                glide();
            SineBank::advance();
        }

        /** `count` calls of advance(). */
        void advance (int32_t count) noexcept
        {
            for (int32_t j = 0; j < count && gliding; ++j)
                glide();
            SineBank::advance (count);
        }

    private:
        void glide() noexcept;
    };

} // namespace morvin::dsp
