#pragma once

// Measuring helpers for the DSP block tests: what a listener would notice, in numbers.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace morvin::test
{

    /** Turns on flush-to-zero and denormals-are-zero for its lifetime, as the plug-in's audio
        block does. */
    class FlushToZeroScope
    {
    public:
        FlushToZeroScope()
        {
#if defined(__SSE__) || defined(__x86_64__)
            saved = _mm_getcsr();
            _mm_setcsr (saved | 0x8040u); // FTZ (bit 15) and DAZ (bit 6)
#endif
        }

        ~FlushToZeroScope()
        {
#if defined(__SSE__) || defined(__x86_64__)
            _mm_setcsr (saved);
#endif
        }

        FlushToZeroScope (const FlushToZeroScope&) = delete;
        FlushToZeroScope& operator= (const FlushToZeroScope&) = delete;

    private:
        unsigned int saved = 0;
    };

    /** Finite and either exactly zero or a normal number. */
    inline bool isCleanSample (float x)
    {
        return std::isfinite (x) && (x == 0.0f || std::isnormal (x));
    }

    inline double rms (std::span<const float> x)
    {
        double sum = 0.0;
        for (const auto v : x)
            sum += static_cast<double> (v) * static_cast<double> (v);
        return x.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (x.size()));
    }

    inline double toDb (double gain)
    {
        return 20.0 * std::log10 (gain);
    }

    inline std::vector<float> whiteNoise (std::size_t count, float amplitude, std::uint32_t seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
        std::vector<float> noise (count);
        for (auto& v : noise)
            v = distribution (generator);
        return noise;
    }

    /** In-place radix-2 FFT (forward, no scaling); the size must be a power of two. */
    inline void fft (std::vector<std::complex<double>>& a)
    {
        const auto n = a.size();
        for (std::size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (std::size_t length = 2; length <= n; length <<= 1)
        {
            const auto step = std::polar (1.0, -2.0 * std::numbers::pi / static_cast<double> (length));
            for (std::size_t start = 0; start < n; start += length)
            {
                std::complex<double> w (1.0);
                for (std::size_t j = 0; j < length / 2; ++j)
                {
                    const auto u = a[start + j], v = a[start + j + length / 2] * w;
                    a[start + j] = u + v;
                    a[start + j + length / 2] = u - v;
                    w *= step;
                }
            }
        }
    }

    /** Magnitude of the Hann-windowed signal at `frequencyHz` (Goertzel), normalised so that a
        full-length sine of amplitude A reads A. */
    inline double toneMagnitude (std::span<const float> x, double frequencyHz, double sampleRate)
    {
        const auto n = x.size();
        const auto w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
        const auto coeff = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto hann = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
            windowSum += hann;
            const auto s0 = static_cast<double> (x[i]) * hann + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const auto power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        return 2.0 * std::sqrt (std::max (power, 0.0)) / windowSum;
    }

    /** The frequency of the strongest component between `lowHz` and `highHz`: a 2 Hz scan (finer
        than the Hann main lobe of any window of a second or less) refined in 0.05 Hz steps. */
    inline double dominantFrequency (std::span<const float> x, double sampleRate, double lowHz, double highHz)
    {
        auto best = lowHz;
        auto bestMagnitude = -1.0;
        const auto scan = [&] (double from, double to, double step) {
            for (auto f = from; f <= to; f += step)
                if (const auto m = toneMagnitude (x, f, sampleRate); m > bestMagnitude)
                {
                    bestMagnitude = m;
                    best = f;
                }
        };
        scan (lowHz, highHz, 2.0);
        const auto coarse = best;
        scan (coarse - 2.0, coarse + 2.0, 0.05);
        return best;
    }

    /** The frequency of the strongest component within `cents` of `nearHz`: a scan in steps of
        half the Hann window's frequency resolution (sample rate / length), then a golden-section
        search of the peak between the scan's neighbours. Precise to far below a cent for a tone
        that stays put over the window. */
    inline double toneFrequency (std::span<const float> x, double sampleRate, double nearHz, double cents)
    {
        const auto low = nearHz * std::exp2 (-cents / 1200.0);
        const auto high = nearHz * std::exp2 (cents / 1200.0);
        const auto step = 0.5 * sampleRate / static_cast<double> (x.size());
        auto best = low;
        auto bestMagnitude = -1.0;
        for (auto f = low; f <= high + 0.5 * step; f += step)
            if (const auto m = toneMagnitude (x, std::min (f, high), sampleRate); m > bestMagnitude)
            {
                bestMagnitude = m;
                best = std::min (f, high);
            }

        constexpr double golden = 0.6180339887498949;
        auto a = best - step, b = best + step;
        auto c = b - golden * (b - a), d = a + golden * (b - a);
        auto mc = toneMagnitude (x, c, sampleRate), md = toneMagnitude (x, d, sampleRate);
        for (int i = 0; i < 30; ++i)
        {
            if (mc > md)
            {
                b = d;
                d = c;
                md = mc;
                c = b - golden * (b - a);
                mc = toneMagnitude (x, c, sampleRate);
            }
            else
            {
                a = c;
                c = d;
                mc = md;
                d = a + golden * (b - a);
                md = toneMagnitude (x, d, sampleRate);
            }
        }
        return 0.5 * (a + b);
    }

    /** What a listener hears of a steady tone: its level against a reference amplitude, how far
        its pitch lies from the expected one, how much its loudness wavers and how much of the
        signal is not the tone at all. */
    struct ToneReading
    {
        double frequencyHz = 0.0;
        double levelDb = 0.0;    // the tone's amplitude against the reference, dB
        double cents = 0.0;      // the tone's frequency against the expected one
        double rippleDb = 0.0;   // loudest against quietest stretch of whole periods (at least 10 ms)
        double residualDb = 0.0; // power of everything but the tone against the whole signal
    };

    inline ToneReading readTone (std::span<const float> x, double sampleRate, double expectedHz, double referenceAmplitude)
    {
        ToneReading r;
        r.frequencyHz = toneFrequency (x, sampleRate, expectedHz, 5.0);
        r.levelDb = toDb (toneMagnitude (x, r.frequencyHz, sampleRate) / referenceAmplitude);
        r.cents = 1200.0 * std::log2 (r.frequencyHz / expectedHz);

        const auto period = sampleRate / r.frequencyHz;
        const auto stretch = static_cast<std::size_t> (std::lround (std::ceil (0.01 * sampleRate / period) * period));
        double quietest = 1.0e30, loudest = 0.0;
        for (std::size_t start = 0; start + stretch <= x.size(); start += stretch)
        {
            const auto level = rms (x.subspan (start, stretch));
            quietest = std::min (quietest, level);
            loudest = std::max (loudest, level);
        }
        r.rippleDb = toDb (loudest / quietest);

        // Least-squares fit of a cos + b sin at the tone's frequency; what is left is not the tone.
        const auto w = 2.0 * std::numbers::pi * r.frequencyHz / sampleRate;
        double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto c = std::cos (w * static_cast<double> (i)), s = std::sin (w * static_cast<double> (i));
            cc += c * c;
            ss += s * s;
            cs += c * s;
            const auto v = static_cast<double> (x[i]);
            xc += v * c;
            xs += v * s;
        }
        const auto det = cc * ss - cs * cs;
        const auto a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
        double rest = 0.0, total = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto tone = a * std::cos (w * static_cast<double> (i)) + b * std::sin (w * static_cast<double> (i));
            const auto v = static_cast<double> (x[i]);
            rest += (v - tone) * (v - tone);
            total += v * v;
        }
        r.residualDb = 10.0 * std::log10 (std::max (rest, 1.0e-30) / total);
        return r;
    }

} // namespace morvin::test
