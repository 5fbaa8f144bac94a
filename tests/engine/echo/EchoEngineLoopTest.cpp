#include "tests/engine/echo/LoopDecay.h"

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
    struct Case
    {
        const char* what;
        EngineSettings s;
    };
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
    struct Case
    {
        const char* what;
        float space, size;
    };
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
