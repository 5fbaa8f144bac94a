#include "engine/dsp/Svf.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace morvin::dsp
{

    namespace
    {
        struct Tuning
        {
            float g, k, a1;
        };

        Tuning tuningFor (float cutoffHz, float sampleRate, float k) noexcept
        {
            const auto fc = std::min (0.45f * sampleRate, cutoffHz);
            const auto g = std::tan (fc * std::numbers::pi_v<float> / sampleRate);
            return { g, k, 1.0f / ((g + k) * g + 1.0f) };
        }
    }

    template <typename Sample>
    void SvfOf<Sample>::setCutoff (float cutoffHz, float sampleRate, float newK) noexcept
    {
        const auto t = tuningFor (cutoffHz, sampleRate, newK);
        g = Sample {} + t.g;
        k = Sample {} + t.k;
        a1 = Sample {} + t.a1;
    }

    template <typename Sample>
    void SvfOf<Sample>::setLaneCutoff (int lane, float cutoffHz, float sampleRate, float newK) noexcept
    {
        const auto t = tuningFor (cutoffHz, sampleRate, newK);
        if constexpr (std::is_same_v<Sample, float>)
        {
            (void) lane;
            g = t.g;
            k = t.k;
            a1 = t.a1;
        }
        else
        {
            g[lane] = t.g;
            k[lane] = t.k;
            a1[lane] = t.a1;
        }
    }

    template struct SvfOf<float>;
    template struct SvfOf<StereoSample>;

    namespace
    {
        // 1 / |H|^2 of the pair at warped frequency w = tan(pi f / sr), from the bilinear transform
        // of the analogue sections: low-pass 1 / ((1 - r^2)^2 + k^2 r^2) with r = w / highG, and
        // high-pass the same with r = lowG / w.
        double inversePowerGain (double w, double lowG, double highG, double k2) noexcept
        {
            const auto r = w / highG;
            const auto t = lowG / w;
            const auto lp = (1.0 - r * r) * (1.0 - r * r) + k2 * r * r;
            const auto hp = (1.0 - t * t) * (1.0 - t * t) + k2 * t * t;
            return lp * hp;
        }

        // Golden-section search for the smallest inverse gain on [a, b] (a local peak of the gain).
        double smallestInverseGain (double a, double b, double lowG, double highG, double k2) noexcept
        {
            constexpr double invPhi = 0.6180339887498949;
            auto c = b - (b - a) * invPhi;
            auto d = a + (b - a) * invPhi;
            auto fc = inversePowerGain (c, lowG, highG, k2);
            auto fd = inversePowerGain (d, lowG, highG, k2);
            for (int i = 0; i < 24; ++i)
            {
                if (fc < fd)
                {
                    b = d;
                    d = c;
                    fd = fc;
                    c = b - (b - a) * invPhi;
                    fc = inversePowerGain (c, lowG, highG, k2);
                }
                else
                {
                    a = c;
                    c = d;
                    fc = fd;
                    d = a + (b - a) * invPhi;
                    fd = inversePowerGain (d, lowG, highG, k2);
                }
            }
            return std::min (fc, fd);
        }
    }

    float highLowPeakGain (float lowG, float highG, float k) noexcept
    {
        const auto k2 = static_cast<double> (k) * static_cast<double> (k);
        if (k2 >= 2.0)
            return 1.0f;

        const auto gl = static_cast<double> (lowG), gh = static_cast<double> (highG);
        // Each section alone peaks where r^2 = 1 - k^2 / 2: the low-pass at gh sqrt(..), the
        // high-pass at gl / sqrt(..). The pair's peaks lie within a factor of two of these (the
        // other section is smooth there), or between them when the two come close.
        const auto shift = std::sqrt (1.0 - 0.5 * k2);
        const auto lowPeak = gl / shift, highPeak = gh * shift;
        auto smallest = std::min (smallestInverseGain (0.5 * lowPeak, 2.0 * lowPeak, gl, gh, k2),
                                  smallestInverseGain (0.5 * highPeak, 2.0 * highPeak, gl, gh, k2));
        if (lowPeak < highPeak)
            smallest = std::min (smallest, smallestInverseGain (lowPeak, highPeak, gl, gh, k2));
        else
            smallest = std::min (smallest, smallestInverseGain (highPeak, lowPeak, gl, gh, k2));
        return static_cast<float> (1.0 / std::sqrt (smallest));
    }

} // namespace morvin::dsp
