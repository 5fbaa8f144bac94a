#include "engine/dsp/Diffuser.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using morvin::dsp::Diffuser;

namespace
{
    constexpr double diffuserRate = 48000.0;
    constexpr double g = 0.62;

    // Impulse responses of both chains, `length` samples long.
    struct ImpulseResponses
    {
        std::vector<float> left, right;
    };

    ImpulseResponses impulseResponses (Diffuser& diffuser, std::size_t length)
    {
        ImpulseResponses ir { std::vector<float> (length), std::vector<float> (length) };
        for (std::size_t i = 0; i < length; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = l;
            diffuser.process (l, r);
            ir.left[i] = l;
            ir.right[i] = r;
        }
        return ir;
    }
} // namespace

// One section H(z) = (z^-L - g) / (1 - g z^-L) answers an impulse with -g at 0 and 1 - g^2 at L.
// In a chain of four, the output at 0 is (-g)^4, nothing arrives before the shortest length, and
// the first arrival at each section's own length L_j is (1 - g^2) (-g)^3 (that section delays,
// the other three pass their -g; no sum of the other lengths equals L_j).
// Lengths at 48 kHz, truncated: left 4.3, 6.7, 9.1, 12.9 ms -> 206, 321, 436, 619 samples;
// right 4.687, 7.303, 9.919, 14.061 ms -> 224, 350, 476, 674 samples.
TEST (Diffuser, ImpulseArrivesAtEachSectionLengthAtScaleOne)
{
    Diffuser diffuser;
    diffuser.prepare (diffuserRate);
    diffuser.setScale (1.0);

    const auto ir = impulseResponses (diffuser, 1000);
    const auto direct = std::pow (g, 4.0);
    const auto arrival = (1.0 - g * g) * std::pow (-g, 3.0);

    struct Side
    {
        const std::vector<float>& h;
        std::vector<int> lengths;
        const char* name;
    };
    for (const auto& [h, lengths, name] : { Side { ir.left, { 206, 321, 436, 619 }, "left" },
                                            Side { ir.right, { 224, 350, 476, 674 }, "right" } })
    {
        EXPECT_NEAR (h[0], direct, 1.0e-6) << name;
        for (int i = 1; i < lengths.front(); ++i)
            ASSERT_EQ (h[static_cast<std::size_t> (i)], 0.0f) << name << " sample " << i;
        for (const auto length : lengths)
            EXPECT_NEAR (h[static_cast<std::size_t> (length)], arrival, 1.0e-6) << name << " length " << length;
    }
}

// An allpass chain has |H| = 1 at every frequency, so its impulse response holds exactly the
// impulse's energy (Parseval) and its spectrum is flat.
TEST (Diffuser, MagnitudeResponseIsFlatAndEnergyIsKept)
{
    Diffuser diffuser;
    diffuser.prepare (diffuserRate);
    diffuser.setScale (std::sqrt (2.5)); // the scale at the largest space size

    // 32768 samples: the slowest section (22 ms) has rung down by 0.62^30 ~ 1e-6 in amplitude.
    const auto ir = impulseResponses (diffuser, 32768);
    for (const auto* h : { &ir.left, &ir.right })
    {
        double energy = 0.0;
        for (const auto v : *h)
            energy += static_cast<double> (v) * static_cast<double> (v);
        EXPECT_NEAR (energy, 1.0, 1.0e-4);

        for (double f = 20.0; f < 20000.0; f *= 1.25)
        {
            std::complex<double> sum {};
            for (std::size_t n = 0; n < h->size(); ++n)
                sum += static_cast<double> ((*h)[n]) * std::polar (1.0, -2.0 * std::numbers::pi * f * static_cast<double> (n) / diffuserRate);
            EXPECT_NEAR (morvin::test::toDb (std::abs (sum)), 0.0, 0.01) << f << " Hz";
        }
    }
}

// Buffers hold S = ceil(0.075 x 48000) + 1 = 3601 samples; a length stays within 1 .. 3600.
TEST (Diffuser, SectionLengthsStayWithinTheBufferAtAnyScale)
{
    struct Case
    {
        double scale;
        int shortestLeft;
        int longestRight;
    };
    for (const auto& c : { Case { 0.0, 1, 1 }, // every length truncates to 0 and is raised to 1
                           Case { 1.0e-6, 1, 1 },
                           Case { 3.0, 619, 2024 },      // 4.3 x 3 x 48 = 619.2; 14.061 x 3 x 48 = 2024.8
                           Case { 1.0e9, 3600, 3600 } }) // far beyond 75 ms: held at S - 1
    {
        Diffuser diffuser;
        diffuser.prepare (diffuserRate);
        diffuser.setScale (c.scale);
        EXPECT_EQ (diffuser.chains[0][0].length, c.shortestLeft) << "scale " << c.scale;
        EXPECT_EQ (diffuser.chains[1][3].length, c.longestRight) << "scale " << c.scale;
        for (const auto& chain : diffuser.chains)
            for (const auto& section : chain)
            {
                EXPECT_GE (section.length, 1);
                EXPECT_LE (section.length, 3600);
            }
    }
}

// At the longest length the buffer's oldest slot is read: an impulse comes back S - 1 samples
// later, not at once. With all four sections at 3600 the first arrival is the sum of the four
// single-delay paths, 4 (1 - g^2) (-g)^3.
TEST (Diffuser, LongestLengthDelaysByTheWholeBuffer)
{
    Diffuser diffuser;
    diffuser.prepare (diffuserRate);
    diffuser.setScale (1.0e9);

    const auto ir = impulseResponses (diffuser, 3700);
    for (std::size_t i = 1; i < 3600; ++i)
        ASSERT_EQ (ir.left[i], 0.0f) << i;
    EXPECT_NEAR (ir.left[3600], 4.0 * (1.0 - g * g) * std::pow (-g, 3.0), 1.0e-6);
}

TEST (Diffuser, ClearSilencesTheTail)
{
    Diffuser diffuser;
    diffuser.prepare (diffuserRate);
    diffuser.setScale (1.0);
    for (const auto v : morvin::test::whiteNoise (4800, 1.0f, 7))
    {
        float l = v, r = -v;
        diffuser.process (l, r);
    }

    diffuser.clear();
    for (int i = 0; i < 4800; ++i)
    {
        float l = 0.0f, r = 0.0f;
        diffuser.process (l, r);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }
}

// A diffuser prepared again at another rate (as the engine is when a host changes its rate)
// keeps no length from the old rate: before and after its next scale it answers exactly as a
// new one prepared at that rate. At 48 kHz and scale 2.5 the longest right section is 1687
// samples, far beyond what 75 ms holds at 8 kHz (601 slots).
TEST (Diffuser, PreparedAgainAtAnotherRateActsLikeANewOne)
{
    Diffuser carried;
    carried.prepare (diffuserRate);
    carried.setScale (2.5);
    impulseResponses (carried, 4800);

    for (const double rate : { 8000.0, 96000.0 })
    {
        carried.prepare (rate);
        Diffuser fresh;
        fresh.prepare (rate);
        EXPECT_EQ (impulseResponses (carried, 1024).left, impulseResponses (fresh, 1024).left) << rate << " Hz, before its scale";

        carried.setScale (1.0);
        fresh.setScale (1.0);
        const auto a = impulseResponses (carried, 2048), b = impulseResponses (fresh, 2048);
        EXPECT_EQ (a.left, b.left) << rate << " Hz";
        EXPECT_EQ (a.right, b.right) << rate << " Hz";
        carried.setScale (2.5, true); // gliding when the rate changes again
        impulseResponses (carried, 300);
    }
}
