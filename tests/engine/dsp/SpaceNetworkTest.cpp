#include "tests/engine/dsp/SpaceNetworkProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

using morvin::dsp::SpaceNetwork;

using namespace morvin::test::space;

// One pass through the network is lossless. At size 1 and 48 kHz every line and allpass delay
// is a whole number of samples (2.5 x 31.1 ms = 3732 samples ...), so with the modulation
// and the stages' swing stopped the network is time-invariant and its impulse responses give
// its transfer matrix
// H(f). Lossless means every column of H(f) has unit length: an impulse into one side comes
// out, over both sides and all of time, with its energy unchanged at every frequency
// (|H_LL|^2 + |H_RL|^2 = 1 per bin). The crossfade with the dry signal, cos + sin H at mix
// angle theta, then reaches cos + sin (sqrt 2 at mix 0.5) where H turns back in phase, and
// never more: the engine divides its feedback by that.
TEST (SpaceNetwork, OnePassKeepsEnergyAtEveryFrequency)
{
    constexpr std::size_t length = 1 << 18; // 5.5 s: 3.2 s of T60 leave -100 dB
    for (const bool fromLeft : { true, false })
    {
        SpaceNetwork network;
        network.prepare (networkRate);
        network.setSize (1.0f);
        network.modDepth = 0.0;
        network.turnDepth = 0.0;
        for (const auto delay : network.delays)
            ASSERT_NEAR (delay, std::round (delay), 1.0e-6);

        std::vector<std::complex<double>> toLeft (length), toRight (length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const float x = i == 0 ? 1.0f : 0.0f;
            float l = fromLeft ? x : 0.0f, r = fromLeft ? 0.0f : x;
            network.process (l, r, 1.0f);
            toLeft[i] = l;
            toRight[i] = r;
        }
        morvin::test::fft (toLeft);
        morvin::test::fft (toRight);

        const double theta = std::numbers::pi / 4.0;
        const auto mixPeak = std::pow (std::cos (theta) + std::sin (theta), 2.0);
        double lowest = 2.0, highest = 0.0, mixed = 0.0;
        for (std::size_t k = 0; k <= length / 2; ++k)
        {
            const auto energy = std::norm (toLeft[k]) + std::norm (toRight[k]);
            lowest = std::min (lowest, energy);
            highest = std::max (highest, energy);
            const auto& own = fromLeft ? toLeft[k] : toRight[k];
            const auto& other = fromLeft ? toRight[k] : toLeft[k];
            mixed = std::max (mixed, std::norm (std::cos (theta) + std::sin (theta) * own) + std::norm (std::sin (theta) * other));
        }
        EXPECT_NEAR (lowest, 1.0, 1.0e-3) << (fromLeft ? "left" : "right");
        EXPECT_NEAR (highest, 1.0, 1.0e-3) << (fromLeft ? "left" : "right");
        EXPECT_LT (mixed, mixPeak * 1.001) << (fromLeft ? "left" : "right");
        EXPECT_GT (mixed, mixPeak * 0.99) << (fromLeft ? "left" : "right");
    }
}

// a = 0.4 x 6.25^size: 1 at size 0.5, so the lines sit at their base delays (31.1 ms ->
// 1492.8 samples at 48 kHz); at size 1, 44.1 kHz, a = 2.5 and the longest line is
// 2.5 x 73.9 ms = 8147.475 samples, plus at most 2 x modDepth = 2 x 2.5 x 0.00025 x 44100
// = 55.125 samples of modulation, inside the 16384-sample line.
TEST (SpaceNetwork, SizeScalesTheLineDelaysWithinTheirLines)
{
    SpaceNetwork network;
    network.prepare (networkRate);
    network.setSize (0.5f);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (network.delays[k], SpaceNetwork::baseDelaysMs[k] * 48.0, 1.0e-9);

    SpaceNetwork large;
    large.prepare (44100.0);
    large.setSize (1.0f);
    EXPECT_NEAR (large.delays[7], 8147.475, 1.0e-6);
    EXPECT_NEAR (large.modDepth, 27.5625, 1.0e-9);
    for (const auto& line : large.lines)
        EXPECT_EQ (line.mask, 16383);
    EXPECT_LT (large.delays[7] + 2.0 * large.modDepth, 16383.0 - 4.0);
}

// T60 = 0.4 x 8^size s: 0.4 s, 0.67 s, 1.131 s, 1.9 s, 3.2 s, measured on the energy decay of the whole
// network (each stage rings in 0.68 of it; the four in series decay in about T60). The
// modulation and the reads between samples move it by a few per cent, hence 12 %.
// The same holds at every sample rate, since delays and gains are worked out in seconds.
TEST (SpaceNetwork, DecayTimeFollowsSize)
{
    struct Case
    {
        float size;
        double rate;
    };
    for (const auto [size, rate] : { Case { 0.0f, networkRate }, Case { 0.25f, networkRate }, Case { 0.5f, networkRate },
                                     Case { 0.75f, networkRate }, Case { 1.0f, networkRate }, Case { 0.5f, 44100.0 },
                                     Case { 0.5f, 96000.0 } })
    {
        const auto expected = 0.4 * std::pow (8.0, static_cast<double> (size));
        SpaceNetwork network;
        network.prepare (rate);
        network.setSize (size);

        const auto ir = run (network, impulse (static_cast<std::size_t> ((2.0 * expected + 0.5) * rate)), 1.0f, true);
        EXPECT_NEAR (t60FromImpulseResponse (ir, rate), expected, 0.12 * expected) << "size " << size << " at " << rate;
    }
}

// Moving "size" re-tunes a ringing network in place: the tail keeps sounding (no clear) and
// then dies away at the new size's rate, T60 = 0.4 x 8^0.2 = 0.606 s, well before the old
// 3.2 s: 1.2 s later it has fallen by about 2 x 60 = 120 dB rather than 22 dB.
TEST (SpaceNetwork, SizeChangeRetunesTheTailWithoutClearingIt)
{
    SpaceNetwork network;
    network.prepare (networkRate);
    network.setSize (1.0f);
    const auto driven = run (network, morvin::test::whiteNoise (48000, 0.5f, 19), 1.0f);
    const auto drivenRms = morvin::test::rms ({ driven.left.data() + 24000, 24000 });

    network.setSize (0.2f);
    const auto tail = run (network, std::vector<float> (static_cast<std::size_t> (1.3 * networkRate), 0.0f), 1.0f);
    EXPECT_GT (morvin::test::rms ({ tail.left.data(), 2400 }), 0.1 * drivenRms);
    const auto late = static_cast<std::size_t> (1.2 * networkRate);
    EXPECT_LT (morvin::test::rms ({ tail.left.data() + late, 4800 }), 1.0e-4 * drivenRms);
}

// Echo density (Abel and Huang): in a dense tail the share of samples beyond one standard
// deviation of their 20 ms neighbourhood matches a Gaussian's, erfc(1 / sqrt 2) = 0.3173,
// giving a normalised density near 1; a few discrete echoes score far lower. Half a second in,
// a sound has passed all four stages several times even at the largest size (lines of 78 to
// 185 ms there).
TEST (SpaceNetwork, TailIsDenseAtEverySize)
{
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (networkRate);
        network.setSize (size);
        const auto ir = run (network, impulse (static_cast<std::size_t> (0.6 * networkRate)), 1.0f, true);

        for (const auto& h : { ir.left, ir.right })
        {
            const auto start = static_cast<std::size_t> (0.5 * networkRate);
            const auto length = static_cast<std::size_t> (0.02 * networkRate);
            const auto sigma = morvin::test::rms ({ h.data() + start, length });
            const auto beyond = std::count_if (h.begin() + static_cast<std::ptrdiff_t> (start),
                                               h.begin() + static_cast<std::ptrdiff_t> (start + length),
                                               [sigma] (float v) { return static_cast<double> (std::abs (v)) > sigma; });
            const auto density = static_cast<double> (beyond) / static_cast<double> (length) / std::erfc (1.0 / std::sqrt (2.0));
            EXPECT_GT (density, 0.8) << "size " << size;
        }
    }
}

// Steady white noise passes the lossless network at its own level whatever the size: the cubic
// reads between samples take a little treble (up to about 2 dB of white noise) and never add.
TEST (SpaceNetwork, WetLevelDoesNotDependOnSize)
{
    const auto noise = morvin::test::whiteNoise (static_cast<std::size_t> (8.0 * networkRate), 0.5f, 11);
    const auto inputDb = morvin::test::toDb (morvin::test::rms (noise));
    const auto settled = static_cast<std::size_t> (4.0 * networkRate);

    std::vector<double> levelsDb;
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (networkRate);
        network.setSize (size);
        const auto out = run (network, noise, 1.0f);
        for (const auto& side : { out.left, out.right })
        {
            levelsDb.push_back (morvin::test::toDb (morvin::test::rms ({ side.data() + settled, side.size() - settled })) - inputDb);
            EXPECT_LT (levelsDb.back(), 0.05) << "size " << size;
            EXPECT_GT (levelsDb.back(), -2.5) << "size " << size;
        }
    }
    const auto [quietest, loudest] = std::minmax_element (levelsDb.begin(), levelsDb.end());
    EXPECT_LT (*loudest - *quietest, 0.5);
}

// The crossfade is equal power: dry x cos(mix pi / 2) plus network x sin(mix pi / 2). With the
// lines still empty, the network's first output is its direct path alone: (-0.62)^8 through
// the eight diffuser sections on each side (two diffusers of four), then in each stage -g on
// each side (g of line j on the left, of line j + 4 on the right) followed by the stage's
// output rotation, which starts at 45 degrees.
TEST (SpaceNetwork, MixCrossfadesWithEqualPower)
{
    for (const float mix : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (networkRate);
        network.setSize (0.5f);

        // Direct path of the wet side for (x, x) in: after the diffuser (0.62^4 x, 0.62^4 x),
        // stage j maps (a, b) to rotation of (-g_j a, -g_{j+4} b).
        double a = std::pow (0.62, 8.0), b = a;
        for (int j = 0; j < 4; ++j)
        {
            const auto ya = -static_cast<double> (network.gains[static_cast<std::size_t> (j)]) * a;
            const auto yb = -static_cast<double> (network.gains[static_cast<std::size_t> (j + 4)]) * b;
            a = (ya - yb) / std::sqrt (2.0);
            b = (ya + yb) / std::sqrt (2.0);
        }

        float l = 1.0f, r = 1.0f;
        network.process (l, r, mix);
        const auto angle = static_cast<double> (mix) * std::numbers::pi / 2.0;
        EXPECT_NEAR (l, std::cos (angle) + std::sin (angle) * a, 1.0e-6) << "mix " << mix;
        EXPECT_NEAR (r, std::cos (angle) + std::sin (angle) * b, 1.0e-6) << "mix " << mix;
    }
}

// At mix 0 the pair passes bit for bit and the network stands still, lines and modulation
// alike: raised again later, it continues exactly where it stopped, as if no time had passed.
TEST (SpaceNetwork, MixZeroPassesUntouchedAndKeepsTheTail)
{
    const auto noise = morvin::test::whiteNoise (24000, 0.5f, 5);
    const auto other = morvin::test::whiteNoise (48000, 0.9f, 6);
    const std::vector<float> silence (24000, 0.0f);

    SpaceNetwork paused, continuous;
    for (auto* n : { &paused, &continuous })
    {
        n->prepare (networkRate);
        n->setSize (0.7f);
        run (*n, noise, 1.0f);
    }

    const auto passed = run (paused, other, 0.0f);
    EXPECT_EQ (passed.left, other);
    EXPECT_EQ (passed.right, other);

    const auto resumed = run (paused, silence, 1.0f);
    const auto reference = run (continuous, silence, 1.0f);
    EXPECT_EQ (resumed.left, reference.left);
    EXPECT_EQ (resumed.right, reference.right);
    EXPECT_GT (morvin::test::rms (resumed.left), 1.0e-3);
}

// The largest size stores the most energy: ten seconds of full-scale noise stay bounded, and
// ten seconds of silence afterwards (3 T60) bring the tail down by more than 150 dB.
TEST (SpaceNetwork, LargestSizeIsStableAndRingsOut)
{
    SpaceNetwork network;
    network.prepare (networkRate);
    network.setSize (1.0f);

    const auto driven = run (network, morvin::test::whiteNoise (static_cast<std::size_t> (10.0 * networkRate), 1.0f, 9), 1.0f);
    float peak = 0.0f;
    for (const auto v : driven.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (peak, 8.0f);

    const auto tail = run (network, std::vector<float> (static_cast<std::size_t> (10.0 * networkRate), 0.0f), 1.0f);
    const auto last = tail.left.size() - 4800;
    EXPECT_LT (morvin::test::rms ({ tail.left.data() + last, 4800 }), 1.0e-6);
}

// Full-scale noise while size jumps between its ends every 64 samples, under flush-to-zero as
// in the audio block, then silence: never NaN, Inf or a denormal, in the output or the lines.
TEST (SpaceNetwork, NoNanInfOrDenormalAtExtremeSettings)
{
    const morvin::test::FlushToZeroScope ftz;
    SpaceNetwork network;
    network.prepare (96000.0);

    auto noise = morvin::test::whiteNoise (96000, 1.0f, 13);
    noise.resize (96000 * 4, 0.0f);
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        if (i % 64 == 0)
            network.setSize ((i / 64) % 2 == 0 ? 1.0f : 0.0f);
        float l = noise[i], r = -noise[i];
        network.process (l, r, 1.0f);
        ASSERT_TRUE (morvin::test::isCleanSample (l) && morvin::test::isCleanSample (r)) << "sample " << i;
    }
    for (const auto& line : network.lines)
        for (const auto v : line.buffer)
            ASSERT_TRUE (morvin::test::isCleanSample (v));
}

TEST (SpaceNetwork, ClearSilencesTheTail)
{
    SpaceNetwork network;
    network.prepare (networkRate);
    network.setSize (1.0f);
    run (network, morvin::test::whiteNoise (48000, 1.0f, 17), 1.0f);

    network.clear();
    const auto out = run (network, std::vector<float> (48000, 0.0f), 1.0f);
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f) << i;
        ASSERT_EQ (out.right[i], 0.0f) << i;
    }
}

// A network prepared again at another rate (as the engine is when a host changes its rate)
// keeps no delay, gain or modulation depth from the old rate, even in the middle of a glide:
// until its next size it is as silent as a new one (at mix 1 only the dry signal's cos(pi / 2),
// some -147 dB in single precision, comes out),
// and from then on it answers exactly as a new one prepared at that rate.
TEST (SpaceNetwork, PreparedAgainAtAnotherRateActsLikeANewNetwork)
{
    SpaceNetwork carried;
    carried.prepare (96000.0);
    carried.setSize (1.0f);
    run (carried, morvin::test::whiteNoise (9600, 0.5f, 3), 1.0f);
    carried.setSize (0.2f, true);
    run (carried, morvin::test::whiteNoise (960, 0.5f, 4), 1.0f);

    carried.prepare (8000.0);
    SpaceNetwork fresh;
    fresh.prepare (8000.0);
    const auto input = morvin::test::whiteNoise (4000, 0.5f, 5);
    const auto unsized = run (carried, input, 1.0f);
    EXPECT_EQ (unsized.left, run (fresh, input, 1.0f).left);
    EXPECT_LT (morvin::test::rms ({ unsized.left.data(), unsized.left.size() }), 1.0e-6);

    carried.setSize (0.5f);
    fresh.setSize (0.5f);
    const auto a = run (carried, input, 0.7f), b = run (fresh, input, 0.7f);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// The echoes are dense soon after a sound enters, at every size: the normalised echo density
// (see echoDensityReaches) reaches 0.9 within 100 ms, from either input to either output. The
// largest size used to take 350 ms, when its lines (78 to 185 ms) had to fill what four short
// allpasses stretched by 1.58 left sparse.
TEST (SpaceNetwork, EchoesAreDenseWithinATenthOfASecondAtEverySize)
{
    for (const float size : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto responses = impulseResponses (size);
        for (std::size_t input = 0; input < responses.size(); ++input)
            for (const auto* side : { &responses[input].left, &responses[input].right })
            {
                const auto reached = echoDensityReaches (*side, 0.9);
                EXPECT_GT (reached, 0.0) << "size " << size;
                EXPECT_LE (reached, 0.1) << "size " << size << ", from the " << (input == 0 ? "left" : "right") << " input";
            }
    }
}

// The same noise into both sides comes out as two uncorrelated sides of equal level: their
// correlation stays within 0.03 of 0 and their mono sum (L + R) / 2 carries half the power of
// a side (-3 dB), as two independent signals do, whatever the size.
TEST (SpaceNetwork, SidesStayUncorrelatedSoTheMonoSumIsThreeDecibelsDown)
{
    const auto noise = morvin::test::whiteNoise (static_cast<std::size_t> (7.0 * networkRate), 0.5f, 3);
    const auto settled = static_cast<std::size_t> (3.0 * networkRate);
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (networkRate);
        network.setSize (size);
        const auto out = run (network, noise, 1.0f);
        double ll = 0.0, rr = 0.0, lr = 0.0, mono = 0.0;
        for (auto i = settled; i < noise.size(); ++i)
        {
            const auto l = static_cast<double> (out.left[i]), r = static_cast<double> (out.right[i]);
            ll += l * l;
            rr += r * r;
            lr += l * r;
            mono += 0.25 * (l + r) * (l + r);
        }
        EXPECT_NEAR (lr / std::sqrt (ll * rr), 0.0, 0.03) << "size " << size;
        EXPECT_NEAR (10.0 * std::log10 (mono / (0.5 * (ll + rr))), -3.0, 0.2) << "size " << size;
    }
}
