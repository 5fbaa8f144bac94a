#pragma once

#include "engine/dsp/FastMaths.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace morvin::dsp
{

    /** N sines of fixed rates that run on sample by sample, sin(2 pi phase[k]), for the slow
        modulators of the echo (wow and flutter, the space's lines).

        Each sine is a rotating phasor. At the start of every frame of 16 samples the phasor of
        sine k is z = e^(i 2 pi phase[k]); sample j of the frame is Im(z w^j), w = e^(i 2 pi
        rate[k]), with w^j taken from a table; at the end of the frame z turns on by w^16 and is set
        back onto the unit circle, so that it never drifts. The frames are counted by the bank
        itself, so what it gives does not depend on how its samples are grouped into calls.
        `phase` holds the phase at the start of the frame.

        Built with MORVIN_REFERENCE_MATHS=1, the phases run on sample by sample and every value is
        std::sin of its phase.

        start() may be called from any thread while audio is stopped; sine() and advance() never
        allocate. */
    template <int N>
    struct SineBank
    {
        static constexpr int32_t frameLength = 16;

        std::array<double, N> phase {}; // cycles, 0 <= phase < 1
        std::array<double, N> rate {};  // cycles per sample

        /** Starts every sine at its phase (cycles), moving on by its rate (cycles per sample). */
        void start (const std::array<double, N>& phases, const std::array<double, N>& rates) noexcept
        {
            phase = phases;
            rate = rates;
            position = 0;
            for (std::size_t k = 0; k < N; ++k)
            {
                const auto angle = 2.0 * std::numbers::pi * phase[k];
                re[k] = std::cos (angle);
                im[k] = std::sin (angle);
                for (int32_t j = 0; j <= frameLength; ++j)
                {
                    const auto turn = 2.0 * std::numbers::pi * rate[k] * static_cast<double> (j);
                    turnRe[static_cast<std::size_t> (j)][k] = std::cos (turn);
                    turnIm[static_cast<std::size_t> (j)][k] = std::sin (turn);
                }
            }
        }

        /** This sample's value of sine k. */
        double sine (std::size_t k) const noexcept
        {
            if constexpr (maths::reference)
            {
                return std::sin (2.0 * std::numbers::pi * phase[k]);
            }
            else
            {
                const auto j = static_cast<std::size_t> (position);
                return im[k] * turnRe[j][k] + re[k] * turnIm[j][k];
            }
        }

        /** This sample's sum of weights[k] x sine k: in order with the reference maths, in pairs
            (two sines per step) with the fast. */
        double weightedSum (const std::array<double, N>& weights) const noexcept
        {
            if constexpr (maths::reference || N % 2 != 0)
            {
                double sum = 0.0;
                for (std::size_t k = 0; k < N; ++k)
                    sum += sine (k) * weights[k];
                return sum;
            }
            else
            {
                const auto j = static_cast<std::size_t> (position);
                StereoDouble sum {};
                for (std::size_t k = 0; k < N; k += 2)
                {
                    const StereoDouble i { im[k], im[k + 1] }, r { re[k], re[k + 1] };
                    const StereoDouble tr { turnRe[j][k], turnRe[j][k + 1] }, ti { turnIm[j][k], turnIm[j][k + 1] };
                    sum += (i * tr + r * ti) * StereoDouble { weights[k], weights[k + 1] };
                }
                return sum[0] + sum[1];
            }
        }

        /** On to the next sample. */
        void advance() noexcept
        {
            if constexpr (maths::reference)
            {
                for (std::size_t k = 0; k < N; ++k)
                {
                    phase[k] += rate[k];
                    if (phase[k] >= 1.0)
                        phase[k] -= 1.0;
                }
            }
            else if (++position == frameLength)
            {
                position = 0;
                nextFrame();
            }
        }

        /** On by `count` samples, as many calls of advance() would go. */
        void advance (int32_t count) noexcept
        {
            if constexpr (maths::reference)
            {
                for (int32_t j = 0; j < count; ++j)
                    advance();
            }
            else
            {
                position += count;
                while (position >= frameLength)
                {
                    position -= frameLength;
                    nextFrame();
                }
            }
        }

    private:
        void nextFrame() noexcept
        {
            constexpr auto last = static_cast<std::size_t> (frameLength);
            if constexpr (N % 2 == 0)
            {
                // Two sines per step, each lane exactly as the loop below.
                for (std::size_t k = 0; k < N; k += 2)
                {
                    const StereoDouble zr { re[k], re[k + 1] }, zi { im[k], im[k + 1] };
                    const StereoDouble wr { turnRe[last][k], turnRe[last][k + 1] }, wi { turnIm[last][k], turnIm[last][k + 1] };
                    const auto r = zr * wr - zi * wi;
                    const auto i = zr * wi + zi * wr;
                    const auto normal = 1.5 - 0.5 * (r * r + i * i);
                    const auto newRe = r * normal, newIm = i * normal;
                    auto p = StereoDouble { phase[k], phase[k + 1] } + static_cast<double> (frameLength) * StereoDouble { rate[k], rate[k + 1] };
                    p = p >= 1.0 ? p - 1.0 : p;
                    re[k] = newRe[0];
                    re[k + 1] = newRe[1];
                    im[k] = newIm[0];
                    im[k + 1] = newIm[1];
                    phase[k] = p[0];
                    phase[k + 1] = p[1];
                }
                return;
            }
            for (std::size_t k = 0; k < N; ++k)
            {
                const auto r = re[k] * turnRe[last][k] - im[k] * turnIm[last][k];
                const auto i = re[k] * turnIm[last][k] + im[k] * turnRe[last][k];
                // One Newton step towards 1 / |z|: the phasor's length stays 1 to the last bit.
                const auto normal = 1.5 - 0.5 * (r * r + i * i);
                re[k] = r * normal;
                im[k] = i * normal;
                phase[k] += static_cast<double> (frameLength) * rate[k]; // less than a cycle
                if (phase[k] >= 1.0)
                    phase[k] -= 1.0;
            }
        }

        int32_t position = 0; // samples into the frame
        std::array<double, N> re {}, im {};
        std::array<std::array<double, N>, frameLength + 1> turnRe {}, turnIm {};
    };

} // namespace morvin::dsp
