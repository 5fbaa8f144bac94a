#pragma once

#include "engine/dsp/FastMaths.h"
#include "engine/dsp/Vector.h"

namespace morvin::dsp
{

    /** One state-variable filter section: two trapezoidal integrators (the topology-preserving
        SVF), giving low-pass, band-pass and high-pass outputs from the same step.

        The band-pass output is k x band, unity gain at the centre. At the cut-off the low-pass and
        high-pass outputs have the gain 1 / k (-3 dB for k = sqrt 2).

        `Sample` is a float, or a StereoSample for the two sides of a stereo pair, each side with
        its own tuning (setCutoff() tunes both alike, setLaneCutoff() one side).

        setCutoff() computes a tan and belongs at block or 16-sample rate; step() and reset() are
        real-time safe. */
    template <typename Sample>
    struct SvfOf
    {
        struct Outputs
        {
            Sample low;
            Sample band;
            Sample high;
        };

        Sample g = Sample {} + 0.0f;    // tan(pi fc / sr)
        Sample k = Sample {} + 1.4142f; // 1 / Q
        Sample a1 = Sample {} + 1.0f;   // 1 / ((g + k) g + 1)
        Sample s1 {};                   // integrator states
        Sample s2 {};

        /** Cut-off `cutoffHz` (limited to 0.45 x sample rate) and damping `newK`, single precision. */
        void setCutoff (float cutoffHz, float sampleRate, float newK) noexcept;

        /** The same for one lane (0 left, 1 right) of a stereo section. */
        void setLaneCutoff (int lane, float cutoffHz, float sampleRate, float newK) noexcept;

        void reset() noexcept
        {
            s1 = Sample {};
            s2 = Sample {};
        }

        Outputs step (Sample x) noexcept
        {
            if constexpr (maths::reference)
            {
                const auto band = ((x - s2) * g + s1) * a1;
                const auto low = s2 + g * band;
                s1 = 2.0f * band - s1;
                s2 = 2.0f * low - s2;
                return { low, k * band, x - k * band - low };
            }
            else
            {
                // The same filter with the products that need no state taken aside, so that each
                // state's way from one sample to the next is shorter: band = (x - s2) g a1 + s1 a1,
                // and 2 low - s2 = s2 + 2 g band.
                const auto band = (x - s2) * (g * a1) + s1 * a1;
                const auto low = s2 + g * band;
                s1 = (band + band) - s1;
                s2 = s2 + (g + g) * band;
                return { low, k * band, x - k * band - low };
            }
        }
    };

    using Svf = SvfOf<float>;
    using StereoSvf = SvfOf<StereoSample>;

    /** The largest gain, over all frequencies, of a high-pass section tuned to `lowG` followed by a
        low-pass section tuned to `highG` (g = tan(pi fc / sr)), both with damping k. With
        k >= sqrt 2 neither section rises above 1 and neither does the pair; with less damping each
        has a resonant peak (about Q at the cut-off), and the pair's largest gain is found near one
        of the two peaks or, when they come together, between them. Any thread; some seventy
        evaluations of the pair's magnitude (arithmetic only) and three square roots. */
    float highLowPeakGain (float lowG, float highG, float k) noexcept;

} // namespace morvin::dsp
