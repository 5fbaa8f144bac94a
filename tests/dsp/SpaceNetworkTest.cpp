#include "engine/dsp/SpaceNetwork.h"
#include "tests/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using morvin::dsp::SpaceNetwork;

namespace
{
constexpr double sampleRate = 48000.0;

double squared (float x)
{
    return static_cast<double> (x) * static_cast<double> (x);
}

struct Stereo
{
    std::vector<float> left, right;
};

// Runs `input` (mono, into the left side only when `leftOnly`) through the network at `mix`
// and returns the processed pair.
Stereo run (SpaceNetwork& network, const std::vector<float>& input, float mix, bool leftOnly = false)
{
    Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = leftOnly ? 0.0f : input[i];
        network.process (l, r, mix);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

std::vector<float> impulse (std::size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Reverberation time from an impulse response by Schroeder's backward integration: the
// energy decay curve falls from -5 dB to -35 dB in half of T60 (the T30 estimate).
double t60FromImpulseResponse (const Stereo& ir, double rate)
{
    std::vector<double> decay (ir.left.size() + 1, 0.0);
    for (std::size_t i = ir.left.size(); i-- > 0;)
        decay[i] = decay[i + 1] + squared (ir.left[i]) + squared (ir.right[i]);

    const auto timeAt = [&] (double db)
    {
        const auto threshold = decay[0] * std::pow (10.0, db / 10.0);
        for (std::size_t i = 0; i < decay.size(); ++i)
            if (decay[i] <= threshold)
                return static_cast<double> (i) / rate;
        return static_cast<double> (decay.size()) / rate;
    };
    return 2.0 * (timeAt (-35.0) - timeAt (-5.0));
}
} // namespace

// H = I - (2/8) x ones = I - 2 u u^T with u = ones / sqrt(8): a reflection, so |Hy| = |y| and
// H (H y) = y.
TEST (SpaceNetwork, FeedbackMatrixKeepsEnergyAndIsItsOwnInverse)
{
    std::mt19937 generator (3);
    std::normal_distribution<float> gauss;
    for (int trial = 0; trial < 20; ++trial)
    {
        std::array<float, 8> y;
        for (auto& v : y)
            v = gauss (generator);
        const auto original = y;

        SpaceNetwork::householder (y);
        double before = 0.0, after = 0.0;
        for (std::size_t k = 0; k < 8; ++k)
        {
            before += squared (original[k]);
            after += squared (y[k]);
        }
        EXPECT_NEAR (after / before, 1.0, 1.0e-5);

        SpaceNetwork::householder (y);
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (y[k], original[k], 1.0e-5);
    }

    // A vector with all entries equal is the one direction the reflection turns round:
    // 1 - 0.25 x 8 = -1.
    std::array<float, 8> ones;
    ones.fill (1.0f);
    SpaceNetwork::householder (ones);
    for (const auto v : ones)
        EXPECT_EQ (v, -1.0f);
}

// a = 0.4 x 6.25^size: 1 at size 0.5, so the lines sit at their base delays (31.1 ms ->
// 1492.8 samples at 48 kHz); at size 1, 44.1 kHz, a = 2.5 and the longest line is
// 2.5 x 73.9 ms = 8147.475 samples, plus at most 2 x modDepth = 2 x 2.5 x 0.00025 x 44100
// = 55.125 samples of modulation, inside the 16384-sample line.
TEST (SpaceNetwork, SizeScalesTheLineDelaysWithinTheirLines)
{
    SpaceNetwork network;
    network.prepare (sampleRate);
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

// Each line's gain takes a signal going round it 60 dB down in T60 = 0.4 x 8^size s, and the
// matrix keeps energy, so the whole network decays at that rate: 0.4 s, 1.131 s, 3.2 s.
// Interpolation and modulation lose a little treble on top (it measures about 6 % short),
// hence 12 %.
// The same holds at every sample rate, since delays and gains are worked out in seconds.
TEST (SpaceNetwork, DecayTimeFollowsSize)
{
    struct Case { float size; double rate; };
    for (const auto [size, rate] : { Case { 0.0f, sampleRate }, Case { 0.5f, sampleRate }, Case { 1.0f, sampleRate },
                                     Case { 0.5f, 44100.0 }, Case { 0.5f, 96000.0 } })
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
    network.prepare (sampleRate);
    network.setSize (1.0f);
    const auto driven = run (network, morvin::test::whiteNoise (48000, 0.5f, 19), 1.0f);
    const auto drivenRms = morvin::test::rms ({ driven.left.data() + 24000, 24000 });

    network.setSize (0.2f);
    const auto tail = run (network, std::vector<float> (static_cast<std::size_t> (1.3 * sampleRate), 0.0f), 1.0f);
    EXPECT_GT (morvin::test::rms ({ tail.left.data(), 2400 }), 0.1 * drivenRms);
    const auto late = static_cast<std::size_t> (1.2 * sampleRate);
    EXPECT_LT (morvin::test::rms ({ tail.left.data() + late, 4800 }), 1.0e-4 * drivenRms);
}

// Echo density (Abel and Huang): in a dense tail the share of samples beyond one standard
// deviation of their 20 ms neighbourhood matches a Gaussian's, erfc(1 / sqrt 2) = 0.3173,
// giving a normalised density near 1; a few discrete echoes score far lower.
TEST (SpaceNetwork, TailIsDenseAtEverySize)
{
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (sampleRate);
        network.setSize (size);
        const auto ir = run (network, impulse (static_cast<std::size_t> (0.6 * sampleRate)), 1.0f, true);

        for (const auto& h : { ir.left, ir.right })
        {
            const auto start = static_cast<std::size_t> (0.3 * sampleRate);
            const auto length = static_cast<std::size_t> (0.02 * sampleRate);
            const auto sigma = morvin::test::rms ({ h.data() + start, length });
            const auto beyond = std::count_if (h.begin() + static_cast<std::ptrdiff_t> (start),
                                               h.begin() + static_cast<std::ptrdiff_t> (start + length),
                                               [sigma] (float v) { return static_cast<double> (std::abs (v)) > sigma; });
            const auto density = static_cast<double> (beyond) / static_cast<double> (length) / std::erfc (1.0 / std::sqrt (2.0));
            EXPECT_GT (density, 0.8) << "size " << size;
        }
    }
}

// Steady white noise of power s^2 puts 8 x 0.25 s^2 = 2 s^2 into the lines per sample; the
// lines lose (1 - g^2) of it per pass, so they hold sum E[y^2] = 2 s^2 / (1 - g^2). Each output
// is outGain x 0.7071 x a sign mix of the eight, power outGain^2 x 0.5 x 2 s^2 / (1 - g^2)
// = 2 (1 - g^2) x s^2 / (1 - g^2) = 2 s^2: the same level whatever the size, +3 dB over the
// input when nothing else loses power. The cubic reads between samples do lose some (they
// low-pass white noise by about 1 to 2 dB), so +3 dB is an upper bound, and the sizes agree to
// within half a decibel.
TEST (SpaceNetwork, WetLevelDoesNotDependOnSize)
{
    const auto noise = morvin::test::whiteNoise (static_cast<std::size_t> (8.0 * sampleRate), 0.5f, 11);
    const auto inputDb = morvin::test::toDb (morvin::test::rms (noise));
    const auto settled = static_cast<std::size_t> (4.0 * sampleRate);

    std::vector<double> levelsDb;
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (sampleRate);
        network.setSize (size);
        const auto out = run (network, noise, 1.0f);
        for (const auto& side : { out.left, out.right })
        {
            levelsDb.push_back (morvin::test::toDb (morvin::test::rms ({ side.data() + settled, side.size() - settled })) - inputDb);
            EXPECT_LT (levelsDb.back(), 3.02) << "size " << size;
        }
    }
    const auto [quietest, loudest] = std::minmax_element (levelsDb.begin(), levelsDb.end());
    EXPECT_LT (*loudest - *quietest, 0.5);
}

// The crossfade is equal power: dry x cos(mix pi / 2) plus network x sin(mix pi / 2). The
// network's shortest path is longer than one sample, so the first output is the dry part alone.
TEST (SpaceNetwork, MixCrossfadesWithEqualPower)
{
    for (const float mix : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        SpaceNetwork network;
        network.prepare (sampleRate);
        network.setSize (0.5f);
        float l = 1.0f, r = -0.5f;
        network.process (l, r, mix);
        const auto dry = std::cos (static_cast<double> (mix) * std::numbers::pi / 2.0);
        EXPECT_NEAR (l, dry, 1.0e-6) << "mix " << mix;
        EXPECT_NEAR (static_cast<double> (r), -0.5 * dry, 1.0e-6) << "mix " << mix;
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
        n->prepare (sampleRate);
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
    network.prepare (sampleRate);
    network.setSize (1.0f);

    const auto driven = run (network, morvin::test::whiteNoise (static_cast<std::size_t> (10.0 * sampleRate), 1.0f, 9), 1.0f);
    float peak = 0.0f;
    for (const auto v : driven.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (peak, 8.0f);

    const auto tail = run (network, std::vector<float> (static_cast<std::size_t> (10.0 * sampleRate), 0.0f), 1.0f);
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
    network.prepare (sampleRate);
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
