#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace morvin::test;
using morvin::EchoMode;
using morvin::EngineSettings;
using morvin::Routing;

// The feedback loop below 100 %: whatever lies in it (resonant cuts, Tape's head bump, several
// heads, the space), every frequency must die away.

namespace
{
    // Long tails rendered at a low rate: what decides a loop's decay (its gain per pass at each
    // frequency) does not depend on the rate, the cost does.
    constexpr double loopRate = 16000.0;

    /** Energy of both outputs in consecutive windows of `window` samples after a noise burst
        of `burstSeconds`, over `seconds` of silence. */
    std::vector<double> tailEnergies (const EngineSettings& s, double burstSeconds, double seconds, int window)
    {
        Rig rig (s, loopRate);
        const auto burst = static_cast<int> (burstSeconds * loopRate);
        const auto n = burst + static_cast<int> (seconds * loopRate);
        Stereo in (n);
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 0.25f);
        for (int i = 0; i < burst; ++i)
        {
            in.left[static_cast<size_t> (i)] = noise (random);
            in.right[static_cast<size_t> (i)] = noise (random);
        }
        const auto out = rig.run (in);

        std::vector<double> energies;
        for (int from = burst; from + window <= n; from += window)
        {
            const auto l = rms (out.left, from, from + window), r = rms (out.right, from, from + window);
            energies.push_back (l * l + r * r);
        }
        return energies;
    }
}

namespace
{
    /** A burst of pink noise from 100 Hz to 4 kHz (equal energy per octave: the body of most
        music), `seconds` long at an RMS of `level`, with 10 ms fades; made as a spectrum of
        random phases and 1 / sqrt(f) magnitudes taken back through the FFT. */
    std::vector<float> pinkBurst (double seconds, double level)
    {
        const auto n = samples (seconds);
        std::size_t size = 1;
        while (size < static_cast<std::size_t> (n))
            size <<= 1;
        std::vector<std::complex<double>> spectrum (size);
        std::mt19937 random (5);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * std::numbers::pi);
        for (std::size_t k = 1; k < size / 2; ++k)
            if (const auto hz = static_cast<double> (k) * sampleRate / static_cast<double> (size); hz >= 100.0 && hz <= 4000.0)
            {
                spectrum[k] = std::polar (1.0 / std::sqrt (hz), phase (random));
                spectrum[size - k] = std::conj (spectrum[k]);
            }
        fft (spectrum); // real and even in magnitude: the forward transform gives the signal reversed, as good
        std::vector<float> x (static_cast<std::size_t> (n));
        double energy = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            energy += spectrum[i].real() * spectrum[i].real();
        const auto scale = level / std::sqrt (energy / static_cast<double> (x.size()));
        const auto fade = static_cast<double> (samples (0.01));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto edge = std::min ({ 1.0, static_cast<double> (i) / fade, static_cast<double> (x.size() - 1 - i) / fade });
            x[i] = static_cast<float> (spectrum[i].real() * scale * edge);
        }
        return x;
    }

    /** How much quieter the echo gets per repeat, in dB: a pink burst at -30 dBFS (below where
        the colour stages saturate), then the energy of both sides in windows of one delay from
        the first repeat on, and the least-squares slope of windows 2 to 7 in dB per window
        (after the first repeats, whose spectrum the colour still reshapes). */
    double decayPerRepeatDb (const EngineSettings& s)
    {
        Rig rig (s);
        const auto d = static_cast<int> (s.delayL);
        const auto burst = pinkBurst (0.2, 0.0316);
        Stereo in (9 * d);
        for (std::size_t i = 0; i < burst.size(); ++i)
            in.left[i] = in.right[i] = burst[i];
        const auto out = rig.run (in);

        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (int w = 2; w <= 7; ++w)
        {
            const auto l = rms (out.left, w * d, (w + 1) * d), r = rms (out.right, w * d, (w + 1) * d);
            const auto db = 10.0 * std::log10 (l * l + r * r);
            sx += w;
            sy += db;
            sxx += w * w;
            sxy += w * db;
        }
        return -(6.0 * sxy - sx * sy) / (6.0 * sxx - sx * sx);
    }

    /** The decay per delay of reversed repeats with feedback g: a reversed grain of one delay
        plays each sample back after anything from 0 to 2 delays (evenly), so the energy E(t)
        of the tail obeys the renewal equation E(t) = g^2 E[E(t - tau)], tau uniform on [0, 2d];
        with E ~ e^(-lambda t), g^2 (e^x - 1) / x = 1 for x = 2 lambda d, solved by bisection.
        The decay per delay is then 10 log10(e) x / 2 dB: 5.08 dB at 50 % (not 6.02), 0.89 at
        90 %, tending to the knob's value as the feedback nears 100 %. */
    double reversedDecayPerDelayDb (double g)
    {
        if (g >= 1.0)
            return 0.0;
        double low = 1.0e-9, high = 50.0;
        for (int i = 0; i < 100; ++i)
        {
            const auto x = 0.5 * (low + high);
            (g * g * std::expm1 (x) / x > 1.0 ? high : low) = x;
        }
        const auto x = 0.5 * (low + high);
        return 10.0 * std::log10 (std::exp (1.0)) * x / 2.0;
    }
}

// The decay per repeat against the knob, for every mode, space 0, 35, 50 and 100 % and
// feedback 50, 90, 95 and 100 % (resonance 0, drive 0, one head, age 2). Space 0 runs at a
// 100 ms delay; with space, at 1.5 s and size 0 (a 0.4 s T60), so that each repeat's smear has
// died within its window and a window's energy is one pass's.
// - Space 0, in every mode but Diffuse: within 0.5 dB of the knob (20 log10 of the feedback,
//   feedback^0.37 in BBD; Reverse spreads each repeat over two delays, see
//   reversedDecayPerDelayDb), and at 100 % the repeats hold: no more than 0.2 dB per repeat and
//   no growth. Before, Tape fell 0.4 dB per repeat too fast at 95 % and 0.77 dB at 100 %.
// - Space 100 %: within 1 dB of the knob (BBD's filters fall to 1.5 kHz at a 1.5 s delay, and
//   the space's smear adds to Reverse's spread).
// - Space 35 and 50 % and Diffuse (whose space runs at 35 % or more): one pass of the dry
//   repeat and the space's lossless output adds to cos + sin of the mix angle where the two meet
//   in phase (1.375 at 35 %, 1.414 at 50 %), but the space's swinging rotations keep no
//   frequency in phase for long: pass after pass a frequency gains about 0.61 of that excess
//   at 35 % and 0.55 at 50 % (measured at 99 % feedback: 40 Hz in 2 s loops holds its level
//   there). The loop comes down by a little more than that, 1 + share (cos + sin - 1) with a
//   share of 0.64 at 35 % and 0.6 from 50 %, over what the loudest frequency may keep: at
//   90 % the repeats fall no more than 1 dB per repeat beyond the knob (they fell 1.2 to 1.9 dB
//   beyond it with the whole of cos + sin taken), and at 50 and 95 % no more than
//   20 log10(fb^0.5 / (fb lift)) dB beyond it, the most that keeps the loudest frequency
//   falling. They must fall, never grow.
TEST (EchoEngineLoop, DecayPerRepeatFollowsTheKnob)
{
    for (const auto mode : allModes)
        for (const float space : { 0.0f, 0.35f, 0.5f, 1.0f })
            for (const float feedback : { 0.5f, 0.9f, 0.95f, 1.0f })
            {
                auto s = modeDefaults (mode, samples (space > 0.0f ? 1.5 : 0.1));
                s.routing = Routing::stereo;
                s.space = space;
                s.size = 0.0f;
                s.feedback = feedback;
                const auto measured = decayPerRepeatDb (s);

                const auto law = mode == EchoMode::bbd ? std::pow (static_cast<double> (feedback), 0.37) : static_cast<double> (feedback);
                const auto knob = mode == EchoMode::reverse ? reversedDecayPerDelayDb (law) : -20.0 * std::log10 (law);
                const auto label = ::testing::Message() << "mode " << morvin::code (mode) << ", space " << space << ", feedback " << feedback
                                                        << ": " << measured << " dB per repeat, knob " << knob;
                const auto mix = mode == EchoMode::diffuse ? 0.35 + 0.65 * static_cast<double> (space) : static_cast<double> (space);
                if (mix == 0.0)
                {
                    if (feedback < 1.0f)
                        EXPECT_NEAR (measured, knob, 0.5) << label;
                    else
                        EXPECT_TRUE (measured >= -0.05 && measured <= 0.2) << label;
                }
                else if (mix == 1.0)
                {
                    EXPECT_NEAR (measured, knob, 1.0) << label;
                }
                else
                {
                    const auto angle = mix * std::numbers::pi / 2.0;
                    const auto share = mix <= 0.35 ? 0.64 : (mix >= 0.5 ? 0.6 : 0.64 - 0.04 * (mix - 0.35) / 0.15);
                    const auto lift = 1.0 + share * (std::cos (angle) + std::sin (angle) - 1.0);
                    const auto needed = std::max (0.0, 20.0 * std::log10 (law * lift / std::sqrt (law)));
                    EXPECT_GT (measured, 0.0) << label;
                    EXPECT_LT (measured, knob + (feedback == 0.9f ? 1.0 : needed + 0.5)) << label;
                }
            }
}

// Resonance 100 % with feedback: the first repeat keeps the resonance as set, and the loop
// takes nothing off the repeats for it (it used to come down by 5 to 12 dB). A 2 kHz tone at
// the high cut's resonance: the first repeat is the tone times the low-pass at its own cut-off,
// 1 / k = Q = 0.7071 x 6 = 4.24, times the high-pass at 20 Hz, which for the trapezoidal
// sections at W = tan(pi 2000 / sr) / tan(pi 20 / sr) is W^2 / sqrt((1 - W^2)^2 + k^2 W^2).
// The repeats fed back pass cuts damped as far as the loop needs: the tone, the loudest
// frequency, keeps at most feedback^0.5 per pass. Pink noise with the cuts open falls within
// 0.5 dB of the knob; with both cuts inside its band (300 Hz and 3 kHz) it falls no faster than
// the knob says (the resonances ring on a little longer, as resonances do).
TEST (EchoEngineLoop, ResonanceShapesTheFirstRepeatAndTakesNothingOffTheRest)
{
    constexpr int d = 4800;
    for (const float feedback : { 0.5f, 0.9f })
    {
        auto s = cleanSettings (d);
        s.q = 0.7071f * 6.0f;
        s.highCut = 2000.0f;
        s.feedback = feedback;
        const auto label = ::testing::Message() << "feedback " << feedback;

        Rig rig (s);
        const auto out = rig.run (sineBurst (3 * d, 0, 2400, 2000.0, 0.01f));
        const auto k = 1.0 / static_cast<double> (s.q);
        const auto w = std::tan (std::numbers::pi * 2000.0 / sampleRate) / std::tan (std::numbers::pi * 20.0 / sampleRate);
        const auto expected = (1.0 / k) * w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
        const auto first = rms (out.left, d + 1200, d + 2400) / (0.01 / std::sqrt (2.0));
        EXPECT_NEAR (toDb (first), toDb (expected), 0.3) << label;
        const auto second = rms (out.left, 2 * d + 1200, 2 * d + 2400) / (0.01 / std::sqrt (2.0));
        EXPECT_LT (second / first, std::sqrt (static_cast<double> (feedback)) * 1.01) << label;

        const auto knob = -20.0 * std::log10 (static_cast<double> (feedback));
        auto broad = cleanSettings (samples (0.1));
        broad.q = s.q;
        broad.feedback = feedback;
        EXPECT_NEAR (decayPerRepeatDb (broad), knob, 0.5) << label << ", cuts open";
        broad.lowCut = 300.0f;
        broad.highCut = 3000.0f;
        const auto inBand = decayPerRepeatDb (broad);
        EXPECT_LT (inBand, knob + 0.5) << label << ", cuts at 300 Hz and 3 kHz";
        EXPECT_GT (inBand, 0.0) << label << ", cuts at 300 Hz and 3 kHz";
    }
}

// Each row sets the loop close to 100 % with something in it that lifts single frequencies:
// the space (its crossfade of dry and wet adds up to cos + sin of the mix angle where they meet
// in phase; the old network's own peaks reached +7.5 to +14 dB), resonant cuts (a gain of
// about Q at the cut-off, Q^2 where a low and a high cut meet), the Tape head bump (+0.75 dB),
// three heads in phase at the comb's teeth (3 / sqrt 3). Such a frequency used to grow until
// the soft limiter held it. After a 0.2 s noise burst into a 50 ms loop, measured in half
// seconds (ten passes) from one second into the tail (after the space and the heads have built
// up), no half second is louder than that first one by more than 0.5 dB (the modulation makes
// the level waver a little), and seven seconds later the tail has fallen by at least 3 dB.
TEST (EchoEngineLoop, EveryFrequencyDiesAwayBelowFullFeedback)
{
    struct Case { const char* what; EngineSettings s; };
    auto base = [] (EchoMode mode, float feedback) {
        EngineSettings s;
        s.mode = mode;
        s.routing = Routing::stereo;
        s.delayL = s.delayR = 0.05 * loopRate;
        s.feedback = feedback;
        return s;
    };
    std::vector<Case> cases;
    {
        auto s = base (EchoMode::diffuse, 0.9f);
        s.space = 1.0f;
        s.size = 1.0f;
        cases.push_back ({ "Diffuse, space 100 %, size 100 %, 90 %", s });
    }
    {
        auto s = base (EchoMode::tape, 0.9f);
        s.headMask = 7;
        cases.push_back ({ "Tape, heads 1+2+3, 90 %", s });
    }
    {
        auto s = base (EchoMode::tape, 0.97f);
        s.age = 0.0f;
        cases.push_back ({ "Tape, head bump, 97 %", s });
    }
    {
        auto s = base (EchoMode::digital, 0.9f);
        s.q = 4.2426f;
        s.lowCut = 300.0f;
        s.highCut = 3000.0f;
        cases.push_back ({ "Digital, resonance 100 %, 90 %", s });
    }
    {
        auto s = base (EchoMode::digital, 0.95f);
        s.q = 4.2426f;
        s.lowCut = s.highCut = 1000.0f;
        cases.push_back ({ "Digital, both cuts at 1 kHz, resonance 100 %, 95 %", s });
    }
    {
        auto s = base (EchoMode::tape, 0.95f);
        s.routing = Routing::pingPong;
        s.headMask = 7;
        s.q = 0.7071f * std::pow (6.0f, 0.7f);
        s.lowCut = 150.0f;
        s.highCut = 5000.0f;
        s.space = 0.75f;
        s.size = 1.0f;
        cases.push_back ({ "Tape, everything at once, 95 %", s });
    }
    {
        auto s = base (EchoMode::reverse, 0.95f);
        s.space = 0.75f;
        cases.push_back ({ "Reverse, space 75 %, 95 %", s });
    }
    {
        // The space's lift is real even though its lines and rotations move: left out of the
        // loop's scaling, 178 Hz grows by 21 dB in 20 s here.
        auto s = base (EchoMode::digital, 0.99f);
        s.space = 0.35f;
        s.size = 0.0f;
        cases.push_back ({ "Digital, space 35 %, size 0, 99 %", s });
    }
    {
        auto s = base (EchoMode::diffuse, 0.99f);
        s.size = 0.0f;
        cases.push_back ({ "Diffuse, space 0 (35 % inside), size 0, 99 %", s });
    }

    for (const auto& c : cases)
    {
        const auto e = tailEnergies (c.s, 0.2, 8.0, static_cast<int> (0.5 * loopRate));
        const auto start = e[2];
        ASSERT_GT (start, 1.0e-6) << c.what;
        auto dB = [start] (double energy) { return 10.0 * std::log10 (energy / start); };
        for (size_t k = 3; k < e.size(); ++k)
            EXPECT_LT (dB (e[k]), 0.5) << c.what << ", half second " << k;
        EXPECT_LT (dB (e.back()), -3.0) << c.what;
    }
}

// The space's lift where it is hardest to hold: 2 s loops at 99 %, where a low frequency
// (40 Hz) stays in phase with the dry part longest. With a little less taken for the space
// than it gives pass after pass, the third octave from 40 to 50 Hz grew by 0.02 to 0.04 dB per
// pass here. After a 0.2 s noise burst, the least-squares slope of that band's energy per pass
// (one 2 s window each) over passes 13 to 39 is below zero.
TEST (EchoEngineLoop, LowFrequenciesDieAwayInLongLoopsWithSpace)
{
    struct Case { const char* what; float space, size; };
    for (const auto c : { Case { "Digital, space 35 %, size 50 %", 0.35f, 0.5f }, Case { "Digital, space 20 %, size 0", 0.2f, 0.0f } })
    {
        EngineSettings s;
        s.mode = EchoMode::digital;
        s.routing = Routing::stereo;
        s.space = c.space;
        s.size = c.size;
        s.feedback = 0.99f;
        constexpr int d = static_cast<int> (2.0 * loopRate);
        constexpr int passes = 40;
        s.delayL = s.delayR = d;
        Rig rig (s, loopRate);
        Stereo in (passes * d);
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        for (int i = 0; i < static_cast<int> (0.2 * loopRate); ++i)
        {
            in.left[static_cast<size_t> (i)] = noise (random);
            in.right[static_cast<size_t> (i)] = noise (random);
        }
        const auto out = rig.run (in);

        constexpr size_t size = 32768; // one pass, zero-padded
        const auto lowBin = static_cast<size_t> (40.0 * static_cast<double> (size) / loopRate);
        const auto highBin = static_cast<size_t> (40.0 * std::cbrt (2.0) * static_cast<double> (size) / loopRate);
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        int count = 0;
        for (int p = passes / 3; p < passes; ++p)
        {
            double energy = 0.0;
            for (const auto* side : { &out.left, &out.right })
            {
                std::vector<std::complex<double>> spectrum (size);
                for (int i = 0; i < d; ++i)
                    spectrum[static_cast<size_t> (i)] = (*side)[static_cast<size_t> (p * d + i)];
                fft (spectrum);
                for (auto k = lowBin; k <= highBin; ++k)
                    energy += std::norm (spectrum[k]);
            }
            const auto db = 10.0 * std::log10 (energy);
            sx += p;
            sy += db;
            sxx += p * p;
            sxy += p * db;
            ++count;
        }
        const auto slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        EXPECT_LT (slope, 0.0) << c.what << ": " << slope << " dB per pass at 40 Hz";
    }
}

// The case as a user met it: Init (Tape, ping-pong, dotted eighths, 40 %) with space 60 %,
// 2 s of noise and then silence. The tail fell to -23.5 dBFS and climbed back to -0.5 dBFS
// within 20 s, held there by the soft limiter. Now it falls on: every 1.5 s (four passes) from
// 3 s into the silence is quieter than the 1.5 s before it, down to Tape's hiss.
TEST (EchoEngineLoop, InitWithSpaceFallsSilent)
{
    EngineSettings s;
    s.delayL = s.delayR = 0.375 * loopRate;
    s.space = 0.6f;
    const auto e = tailEnergies (s, 2.0, 20.0, static_cast<int> (1.5 * loopRate));
    for (size_t k = 3; k < e.size(); ++k)
    {
        if (e[k - 1] < e[1] * 1.0e-5) // 50 dB down: Tape's hiss from here on
            break;
        EXPECT_LT (e[k], e[k - 1]) << "window " << k;
    }
    EXPECT_LT (10.0 * std::log10 (e.back() / e[1]), -40.0);
}

// Digital with lo-fi at 80 % feedback: the quantiser in the loop used to hold a pattern of
// steps at -75.5 dBFS for ever (rounding to the nearest step lifted 0.8 of a step back to a
// whole one). Quantised towards zero, a decaying loop only shrinks: within 20 s the echo is
// exactly silent, at every age.
TEST (EchoEngineLoop, LofiFallsSilent)
{
    for (const float age : { 0.0f, 2.0f, 10.0f })
    {
        EngineSettings s;
        s.mode = EchoMode::digital;
        s.lofi = true;
        s.age = age;
        s.feedback = 0.8f;
        s.delayL = s.delayR = 0.1 * loopRate;
        Rig rig (s, loopRate);
        const auto burst = static_cast<int> (0.2 * loopRate);
        Stereo in (burst);
        for (int i = 0; i < burst; ++i)
            in.left[static_cast<size_t> (i)] = in.right[static_cast<size_t> (i)] = 0.5f * std::sin (0.13f * static_cast<float> (i));
        rig.run (in);
        rig.run (Stereo (static_cast<int> (20.0 * loopRate)));
        const auto last = rig.run (Stereo (static_cast<int> (loopRate)));
        EXPECT_EQ (peak (last.left, 0, last.size()), 0.0f) << "age " << age;
        EXPECT_EQ (peak (last.right, 0, last.size()), 0.0f) << "age " << age;
    }
}
