// A host prepares the engine again whenever the project's rate or the audio device changes,
// with no release in between, while the engine is in any state: every length, index, position
// and carried amount must then fit the new rate. Each row runs one engine through a sequence of
// rates, never reset or released, and checks after every change that it sounds exactly like an
// engine made new at that rate, and that its first echo comes back on time. The sanitizer
// build also proves that nothing is written outside a buffer on the way.
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace morvin::test;
using morvin::EchoEngine;
using morvin::EchoMode;
using morvin::EngineSettings;
using morvin::Routing;

namespace
{
    /** The processor's highest rate. */
    constexpr double highestRate = 1536000.0;

    /** What is going on when the rate changes. */
    enum class UnderWay
    {
        steady,     // noise in, the settings standing still: resonant cuts at their defaults, 90 % feedback
        automation, // noise in, every setting moving at random
        everything  // then a clear just started, freeze and a new pitch ramping in, a preset's worth of settings jumping
    };

    struct RateRow
    {
        const char* what;
        std::vector<double> rates;
        UnderWay underWay;
    };

    int samplesAt (double seconds, double rate)
    {
        return static_cast<int> (std::lround (seconds * rate));
    }

    // The first output sample of one pass through the default low cut (20 Hz) and high cut
    // (20 kHz, held below 0.45 of the rate) for a unit impulse. For a zero-state trapezoidal SVF
    // with g = tan(pi fc / sr) and k = 1 / Q: band = g a1 and low = g^2 a1 with
    // a1 = 1 / ((g + k) g + 1), so the high-pass gives 1 - k band - low = a1 and the low-pass
    // g^2 a1.
    double firstSampleOfPass (double rate)
    {
        const auto k = 1.0 / 0.7071;
        const auto gLow = std::tan (std::numbers::pi * 20.0 / rate);
        const auto gHigh = std::tan (std::numbers::pi * std::min (20000.0, 0.45 * rate) / rate);
        return 1.0 / ((gLow + k) * gLow + 1.0) * gHigh * gHigh / ((gHigh + k) * gHigh + 1.0);
    }

    /** The engine that lives through the rate changes, and one made new at the current rate:
        both get the same input and settings in the same calls. */
    struct Pair
    {
        std::unique_ptr<EchoEngine> carried = std::make_unique<EchoEngine>();
        std::unique_ptr<EchoEngine> fresh;
        int differingCalls = 0; // calls whose output differs in any sample
        bool finite = true;

        void prepare (double rate)
        {
            carried->prepare (rate);
            fresh = std::make_unique<EchoEngine>();
            fresh->prepare (rate);
            differingCalls = 0;
        }

        /** Runs `in` through both in calls of `chunk` samples; returns the carried engine's output. */
        Stereo run (const EngineSettings& s, const Stereo& in, int chunk)
        {
            Stereo out (in.size()), other (chunk);
            for (int o = 0; o < in.size(); o += chunk)
            {
                const auto n = std::min (chunk, in.size() - o);
                const auto u = static_cast<size_t> (o);
                carried->process (in.left.data() + u, in.right.data() + u, out.left.data() + u, out.right.data() + u, n, s, nullptr, nullptr);
                fresh->process (in.left.data() + u, in.right.data() + u, other.left.data(), other.right.data(), n, s, nullptr, nullptr);
                bool same = true;
                for (size_t j = 0; j < static_cast<size_t> (n); ++j)
                {
                    finite = finite && std::isfinite (out.left[u + j]) && std::isfinite (out.right[u + j]);
                    same = same && out.left[u + j] == other.left[j] && out.right[u + j] == other.right[j];
                }
                differingCalls += same ? 0 : 1;
            }
            return out;
        }
    };

    /** What the engine is fed between the changes: noise with every setting moving, in calls of
        1 to 256 samples (what the processor passes on). The settings run on across a change, as
        a host's do. With everything under way a step ends 2 ms after a note that starts a
        clear, while freeze and a new pitch ramp in and a preset change moves mode, routing,
        heads and time at once: the state in which the next change finds the engine. */
    struct Busy
    {
        RandomAutomation automation;
        EngineSettings s = modeDefaults (EchoMode::tape, 12000.0);
        std::normal_distribution<float> noise { 0.0f, 0.3f };

        explicit Busy (uint32_t seed) : automation (seed) {}

        void play (Pair& pair, int n, bool sound, bool moving)
        {
            for (int o = 0; o < n;)
            {
                Stereo in (std::min (automation.pick (1, 256), n - o));
                if (sound)
                    for (size_t i = 0; i < in.left.size(); ++i)
                    {
                        in.left[i] = noise (automation.random);
                        in.right[i] = noise (automation.random);
                    }
                pair.run (s, in, in.size());
                o += in.size();
                if (moving)
                    automation.step (s, 0.05);
            }
        }

        void run (Pair& pair, double rate, UnderWay underWay)
        {
            if (underWay == UnderWay::steady)
            {
                s = modeDefaults (EchoMode::tape, 0.05 * rate);
                s.q = 4.2426f;
                s.feedback = 0.9f;
                play (pair, samplesAt (0.3, rate), true, false);
                return;
            }

            play (pair, samplesAt (0.1, rate), true, true);
            if (underWay == UnderWay::automation)
                return;

            s.freeze = false;
            s.clear = true;
            s.duck = 0.0f;
            play (pair, samplesAt (0.32, rate), false, false); // longer than the clear waits for
            s.freeze = true;
            s.pitch = 7.0f;
            s.mode = EchoMode::reverse;
            s.routing = Routing::dual;
            s.headMask = 7;
            s.delayL = 0.1 * rate;
            s.delayR = 0.3 * rate;
            play (pair, samplesAt (0.002, rate), true, false);
        }
    };

    const RateRow rows[] {
        { "44.1 kHz, 96 kHz, 48 kHz", { 44100.0, 96000.0, 48000.0 }, UnderWay::automation },
        { "192 kHz, 8 kHz, 384 kHz", { 192000.0, 8000.0, 384000.0 }, UnderWay::automation },
        { "48 kHz twice", { 48000.0, 48000.0 }, UnderWay::automation },
        { "48 kHz, 96 kHz, 8 kHz with steady settings", { 48000.0, 96000.0, 8000.0 }, UnderWay::steady },
        { "48 kHz and 96 kHz in turn", { 48000.0, 96000.0, 48000.0, 96000.0 }, UnderWay::automation },
        { "96 kHz to 44.1 kHz with everything under way", { 96000.0, 44100.0 }, UnderWay::everything },
        { "8 kHz, the highest rate, 8 kHz", { 8000.0, highestRate, 8000.0 }, UnderWay::everything },
    };
}

// After every change the first echo comes back exactly one delay later: a Digital Stereo echo
// of 250 ms, d = 0.25 x rate samples (a whole number at every rate here). An impulse of 1 on the
// left and 0.5 on the right at sample 0 comes back at d, scaled by one pass through the cuts,
// and nothing comes out before it.
TEST (EchoEngineRates, TheFirstEchoAfterAChangeOfRateComesBackOnTime)
{
    uint32_t seed = 1;
    for (const auto& row : rows)
    {
        Pair pair;
        Busy busy (seed++);
        for (size_t step = 0; step < row.rates.size(); ++step)
        {
            const auto rate = row.rates[step];
            const auto where = std::string (row.what) + ", step " + std::to_string (step + 1);
            pair.prepare (rate);

            const auto d = static_cast<int> (0.25 * rate);
            const auto out = pair.run (cleanSettings (0.25 * rate), impulse (d + 64, 0, 1.0f, 0.5f), 7);
            EXPECT_EQ (onset (out.left, 0, out.size(), 0.0f), d) << where;
            EXPECT_EQ (onset (out.right, 0, out.size(), 0.0f), d) << where;
            const auto first = firstSampleOfPass (rate);
            EXPECT_NEAR (out.left[static_cast<size_t> (d)], first, 1.0e-4 * first) << where;
            EXPECT_NEAR (out.right[static_cast<size_t> (d)], 0.5 * first, 1.0e-4 * first) << where;

            busy.run (pair, rate, row.underWay);
            EXPECT_TRUE (pair.finite) << where << ": a sample that is no number";
        }
    }
}

// With the settings running on across the change, the engine carried through it gives, sample
// for sample, what an engine made new at the new rate gives.
TEST (EchoEngineRates, PreparedAgainAtAnyRateItSoundsExactlyLikeANewEngine)
{
    uint32_t seed = 100;
    for (const auto& row : rows)
    {
        Pair pair;
        Busy busy (seed++);
        for (size_t step = 0; step < row.rates.size(); ++step)
        {
            const auto where = std::string (row.what) + ", step " + std::to_string (step + 1);
            pair.prepare (row.rates[step]);
            busy.run (pair, row.rates[step], row.underWay);
            EXPECT_TRUE (pair.finite) << where << ": a sample that is no number";
            EXPECT_EQ (pair.differingCalls, 0) << where << ": the carried engine sounds unlike a new one";
        }
    }
}
