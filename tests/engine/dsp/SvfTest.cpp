#include "engine/dsp/Svf.h"
#include "tests/engine/dsp/SineProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

using morvin::dsp::Svf;
using morvin::test::complexGainAt;
using morvin::test::decibels;

// Trapezoidal integration is the bilinear transform with the cut-off pre-warped by
// g = tan(pi fc / sr), so the section's response at f equals the analog prototype's at
// W = tan(pi f / sr) / g:
//   low = 1 / D, band (k band) = j k W / D, high = -W^2 / D, with D = 1 - W^2 + j k W.
// At the cut-off (W = 1) low and high have |1 / k|: -3.01 dB for k = sqrt 2; band has 0 dB.
TEST (Svf, ResponseFollowsThePrewarpedAnalogPrototype)
{
    struct Case
    {
        float cutoffHz;
        float sampleRate;
        float k;
    };
    const Case cases[] = {
        { 1000.0f, 48000.0f, 1.4142f },   // the default damping
        { 110.0f, 48000.0f, 0.8333333f }, // head bump, Q 1.2
        { 12000.0f, 48000.0f, 1.0f / 0.6f },
        { 10800.0f, 48000.0f, 1.4142271f }, // anti-alias at 0.45 x 24 kHz
        { 5000.0f, 44100.0f, 0.5f },
        { 19200.0f, 96000.0f, 1.8181818f },
    };
    for (const auto& c : cases)
    {
        const double sr = c.sampleRate, fc = c.cutoffHz, k = c.k;
        const double probes[] = { fc, 0.5 * fc, std::min (2.0 * fc, 0.4 * sr) };
        for (const auto f : probes)
        {
            const auto w = std::tan (std::numbers::pi * f / sr) / std::tan (std::numbers::pi * fc / sr);
            const std::complex<double> d { 1.0 - w * w, k * w };
            const auto low = 1.0 / d, band = std::complex<double> { 0.0, k * w } / d, high = -w * w / d;

            Svf svf;
            svf.setCutoff (c.cutoffHz, c.sampleRate, c.k);
            const auto measuredLow = complexGainAt ([&] (float x) { return svf.step (x).low; }, f, sr);
            svf.reset();
            const auto measuredBand = complexGainAt ([&] (float x) { return svf.step (x).band; }, f, sr);
            svf.reset();
            const auto measuredHigh = complexGainAt ([&] (float x) { return svf.step (x).high; }, f, sr);

            EXPECT_NEAR (decibels (measuredLow), decibels (low), 0.01) << "low fc " << fc << " f " << f;
            EXPECT_NEAR (decibels (measuredBand), decibels (band), 0.01) << "band fc " << fc << " f " << f;
            EXPECT_NEAR (decibels (measuredHigh), decibels (high), 0.01) << "high fc " << fc << " f " << f;
        }
    }

    // The plain numbers at the cut-off for the default damping.
    Svf svf;
    svf.setCutoff (1000.0f, 48000.0f, 1.4142f);
    EXPECT_NEAR (decibels (complexGainAt ([&] (float x) { return svf.step (x).low; }, 1000.0, 48000.0)), -3.0102, 0.01);
}

TEST (Svf, CutoffsAboveFortyFivePercentOfTheRateAreLimited)
{
    Svf above, atLimit;
    above.setCutoff (30000.0f, 48000.0f, 1.4142f);
    atLimit.setCutoff (21600.0f, 48000.0f, 1.4142f);
    EXPECT_EQ (above.g, atLimit.g);
    EXPECT_EQ (above.a1, atLimit.a1);
    EXPECT_TRUE (std::isfinite (above.g));
}

TEST (Svf, ResetClearsTheIntegrators)
{
    Svf svf;
    svf.setCutoff (500.0f, 48000.0f, 0.5f);
    for (int n = 0; n < 100; ++n)
        svf.step (n % 2 == 0 ? 1.0f : -0.3f);
    EXPECT_NE (svf.s1, 0.0f);
    svf.reset();
    EXPECT_EQ (svf.s1, 0.0f);
    EXPECT_EQ (svf.s2, 0.0f);
    const auto out = svf.step (0.0f);
    EXPECT_EQ (out.low, 0.0f);
    EXPECT_EQ (out.band, 0.0f);
    EXPECT_EQ (out.high, 0.0f);
}

// The largest gain of a high cut and a low cut in series, against a dense search: with the
// trapezoidal sections' magnitudes (bilinear, prewarped), |LP| = 1 / sqrt((1 - W^2)^2 + k^2 W^2)
// at W = tan(pi f / sr) / g_high, and |HP| the same at W = g_low / tan(pi f / sr), the product
// is evaluated at 50000 frequencies spaced evenly in log frequency from 1 Hz to just below
// Nyquist. Alone at Q 4.24 a section peaks near Q (+12.6 dB); two at the same cut-off reach
// Q^2 (+25 dB); far apart, the larger peak alone. Without resonance nothing exceeds 1.
TEST (Svf, HighLowPeakGainFindsThePairsLargestGain)
{
    constexpr double sr = 48000.0;
    for (const double lowHz : { 20.0, 150.0, 700.0, 3000.0 })
        for (const double highHz : { 500.0, 1000.0, 5000.0, 20000.0 })
            for (const double q : { 0.7071, 1.0, 2.0, 4.2426 })
            {
                const auto gl = std::tan (std::numbers::pi * std::min (lowHz, 0.45 * sr) / sr);
                const auto gh = std::tan (std::numbers::pi * std::min (highHz, 0.45 * sr) / sr);
                const auto k = 1.0 / q;
                double dense = 0.0;
                for (int i = 0; i < 50000; ++i)
                {
                    const auto f = std::pow (0.4999 * sr, i / 49999.0);
                    const auto w = std::tan (std::numbers::pi * f / sr);
                    const auto r = w / gh, t = gl / w;
                    const auto lp = 1.0 / std::sqrt ((1.0 - r * r) * (1.0 - r * r) + k * k * r * r);
                    const auto hp = 1.0 / std::sqrt ((1.0 - t * t) * (1.0 - t * t) + k * k * t * t);
                    dense = std::max (dense, lp * hp);
                }
                const auto found = static_cast<double> (morvin::dsp::highLowPeakGain (static_cast<float> (gl), static_cast<float> (gh), static_cast<float> (k)));
                EXPECT_NEAR (std::max (found, 1.0), std::max (dense, 1.0), 1.0e-3 * dense)
                    << lowHz << " / " << highHz << " Hz, Q " << q;
            }
}
