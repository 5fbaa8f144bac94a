#include "engine/dsp/RealFft.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using morvin::dsp::RealFft;

namespace
{
    /** The discrete Fourier transform by its definition, X[k] = sum x[t] e^(-2 pi i k t / n), in
        double precision. */
    std::vector<std::complex<double>> definition (const std::vector<float>& x)
    {
        const auto n = x.size();
        std::vector<std::complex<double>> spectrum (n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k)
            for (std::size_t t = 0; t < n; ++t)
                spectrum[k] += static_cast<double> (x[t]) * std::polar (1.0, -2.0 * std::numbers::pi * static_cast<double> (k * t % n) / static_cast<double> (n));
        return spectrum;
    }
} // namespace

// Every bin of the half spectrum against the definition, for the sizes from the smallest to a
// pitch shifter's frame. A bin sums n values of at most 1, and single precision rounds each of
// the log2(n) stages at 6e-8 of what it adds: at most n x 12 x 6e-8 < 1e-6 n off. The inverse
// gives n times the frame back; divided by n, within 1e-6 of every sample.
TEST (RealFft, MatchesTheDefinitionAndInvertsToNTimesTheFrame)
{
    for (const int n : { 16, 32, 64, 1024, 2048, 4096, 8192 })
    {
        RealFft fft;
        fft.prepare (n);
        ASSERT_EQ (fft.size(), n);
        ASSERT_EQ (fft.bins(), n / 2 + 1);

        const auto x = morvin::test::whiteNoise (static_cast<std::size_t> (n), 1.0f, static_cast<std::uint32_t> (n));
        std::vector<float> re (static_cast<std::size_t> (n / 2 + 1)), im (re.size()), back (x.size());
        fft.forward (x.data(), re.data(), im.data());
        const auto expected = definition (x);
        const auto tolerance = 1.0e-6 * n;
        for (std::size_t k = 0; k < re.size(); ++k)
        {
            EXPECT_NEAR (re[k], expected[k].real(), tolerance) << "n " << n << " bin " << k;
            EXPECT_NEAR (im[k], expected[k].imag(), tolerance) << "n " << n << " bin " << k;
        }

        fft.inverse (re.data(), im.data(), back.data());
        for (std::size_t t = 0; t < x.size(); ++t)
            ASSERT_NEAR (back[t] / static_cast<float> (n), x[t], 1.0e-6f) << "n " << n << " sample " << t;
    }
}

// A cosine of amplitude A on bin k of an n-point frame puts A n / 2 into bin k and nothing
// anywhere else; a sine puts -A n / 2 into the imaginary part.
TEST (RealFft, ACosineOnABinFillsThatBinAlone)
{
    constexpr int n = 4096;
    RealFft fft;
    fft.prepare (n);
    std::vector<float> x (n), re (n / 2 + 1), im (n / 2 + 1);
    for (const int bin : { 1, 85, 1000, 2047 })
    {
        for (int t = 0; t < n; ++t)
            x[static_cast<std::size_t> (t)] = 0.5f * static_cast<float> (std::cos (2.0 * std::numbers::pi * bin * t / n));
        fft.forward (x.data(), re.data(), im.data());
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto expected = k == bin ? 0.5 * n / 2 : 0.0;
            EXPECT_NEAR (re[static_cast<std::size_t> (k)], expected, 0.01) << "bin " << bin << ", at " << k;
            EXPECT_NEAR (im[static_cast<std::size_t> (k)], 0.0, 0.01) << "bin " << bin << ", at " << k;
        }

        for (int t = 0; t < n; ++t)
            x[static_cast<std::size_t> (t)] = 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * bin * t / n));
        fft.forward (x.data(), re.data(), im.data());
        EXPECT_NEAR (im[static_cast<std::size_t> (bin)], -0.5 * n / 2, 0.01) << "bin " << bin;
        EXPECT_NEAR (re[static_cast<std::size_t> (bin)], 0.0, 0.01) << "bin " << bin;
    }
}
