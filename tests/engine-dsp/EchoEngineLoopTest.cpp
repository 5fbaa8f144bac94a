#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace morvin::test;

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
    auto base = [] (int mode, float feedback) {
        EngineSettings s;
        s.mode = mode;
        s.routing = 0;
        s.delayL = s.delayR = 0.05 * loopRate;
        s.feedback = feedback;
        return s;
    };
    std::vector<Case> cases;
    {
        auto s = base (3, 0.9f);
        s.space = 1.0f;
        s.size = 1.0f;
        cases.push_back ({ "Diffuse, space 100 %, size 100 %, 90 %", s });
    }
    {
        auto s = base (0, 0.9f);
        s.headMask = 7;
        cases.push_back ({ "Tape, heads 1+2+3, 90 %", s });
    }
    {
        auto s = base (0, 0.97f);
        s.age = 0.0f;
        cases.push_back ({ "Tape, head bump, 97 %", s });
    }
    {
        auto s = base (2, 0.9f);
        s.q = 4.2426f;
        s.lowCut = 300.0f;
        s.highCut = 3000.0f;
        cases.push_back ({ "Digital, resonance 100 %, 90 %", s });
    }
    {
        auto s = base (2, 0.95f);
        s.q = 4.2426f;
        s.lowCut = s.highCut = 1000.0f;
        cases.push_back ({ "Digital, both cuts at 1 kHz, resonance 100 %, 95 %", s });
    }
    {
        auto s = base (0, 0.95f);
        s.routing = 1;
        s.headMask = 7;
        s.q = 0.7071f * std::pow (6.0f, 0.7f);
        s.lowCut = 150.0f;
        s.highCut = 5000.0f;
        s.space = 0.75f;
        s.size = 1.0f;
        cases.push_back ({ "Tape, everything at once, 95 %", s });
    }
    {
        auto s = base (4, 0.95f);
        s.space = 0.75f;
        cases.push_back ({ "Reverse, space 75 %, 95 %", s });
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
        s.mode = 2;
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
