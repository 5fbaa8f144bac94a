#include "engine/dsp/DuckDetector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using morvin::dsp::DuckDetector;

namespace
{
    constexpr double sr = 48000.0;

    float dbToGain (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

    int samples (double seconds) { return static_cast<int> (std::lround (seconds * sr)); }

    struct Fixture
    {
        DuckDetector duck;
        int clears = 0;
        int starts = 0;
        float lastGain = 1.0f;

        Fixture() { duck.prepare (sr); }

        // Feeds n samples of a constant key on both sides.
        void run (int n, float key)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto r = duck.process (key, key);
                lastGain = r.wetGain;
                clears += r.clearLines ? 1 : 0;
                starts += r.clearStarts ? 1 : 0;
            }
        }
    };
}

// Smart off: target = (level + 54) / 24, clamped, so a 12 dB depth gives 12 x target dB of
// reduction: -30 dB and louder duck fully, -42 dB gives target 0.5 (6 dB), -54 dB and below
// nothing. Half a second is 100 attack time constants of 5 ms: the envelope has settled.
TEST (DuckDetector, LevelFollowingDuckReachesTheCurvesReduction)
{
    struct Case
    {
        double keyDb;
        double expectedDb;
    };
    for (const auto [keyDb, expectedDb] : { Case { -20.0, 12.0 }, Case { -30.0, 12.0 }, Case { -42.0, 6.0 },
                                            Case { -48.0, 3.0 }, Case { -54.0, 0.0 }, Case { -70.0, 0.0 } })
    {
        Fixture f;
        f.duck.setBlock (12.0f, false, 200.0f, false);
        f.run (samples (0.5), dbToGain (keyDb));

        EXPECT_NEAR (f.duck.reductionDb(), expectedDb, 0.01) << "key " << keyDb << " dB";
        EXPECT_NEAR (f.lastGain, dbToGain (-expectedDb), 1.0e-3) << "key " << keyDb << " dB";
    }
}

// After the key stops, the detector falls with 20 ms and then the duck releases with the set
// time constant. With key -20 dB (0.1) the detector drops below -30 dB (0.0316) after
// 20 ms x ln(0.1 / 0.0316) = 23 ms; from then on target falls to 0 within another
// 20 ms x ln(0.0316 / 0.002) = 55 ms. Duck release 200 ms: 1 s later the envelope is
// about exp(-(1000 - 78) / 200) = 1 %, and after 2 s essentially 0.
TEST (DuckDetector, ReleasesWithTheSetTime)
{
    Fixture f;
    f.duck.setBlock (12.0f, false, 200.0f, false);
    f.run (samples (0.5), 0.1f);
    ASSERT_NEAR (f.duck.reductionDb(), 12.0, 0.01);

    f.run (samples (1.0), 0.0f);
    EXPECT_GT (f.duck.envelope(), std::exp (-1000.0 / 200.0));
    EXPECT_LT (f.duck.envelope(), std::exp (-(1000.0 - 78.0) / 200.0) * 1.2);

    f.run (samples (2.0), 0.0f);
    EXPECT_LT (f.duck.reductionDb(), 1.0e-3);
    EXPECT_NEAR (f.lastGain, 1.0f, 1.0e-4);
}

// A release below 5 ms acts as 5 ms: 1 ms and 5 ms give the same envelope.
TEST (DuckDetector, ReleaseBelowFiveMillisecondsActsAsFive)
{
    Fixture a, b;
    a.duck.setBlock (12.0f, false, 1.0f, false);
    b.duck.setBlock (12.0f, false, 5.0f, false);
    a.run (samples (0.1), 0.5f);
    b.run (samples (0.1), 0.5f);
    for (int i = 0; i < samples (0.2); ++i)
        ASSERT_EQ (a.duck.process (0.0f, 0.0f).wetGain, b.duck.process (0.0f, 0.0f).wetGain) << i;
}

// Smart: any key above -45 dB ducks fully (even -44 dB, which the curve would duck by only
// (54 - 44) / 24 = 42 %). Once the key stops, the detector needs 20 ms x ln(10^(-44/20) /
// 10^(-45/20)) = 2.3 ms to fall below -45 dB, then the hold keeps the duck for 250 ms; only
// then does it release.
TEST (DuckDetector, SmartHoldKeepsTheDuckForAQuarterSecondAfterTheKeyStops)
{
    Fixture f;
    f.duck.setBlock (12.0f, true, 200.0f, false);
    f.run (samples (0.2), dbToGain (-44.0));
    ASSERT_NEAR (f.duck.reductionDb(), 12.0, 0.01);

    f.run (samples (0.25), 0.0f); // 2.3 ms short of the hold's end
    EXPECT_NEAR (f.duck.reductionDb(), 12.0, 0.01);

    f.run (samples (0.005), 0.0f); // hold over for about 2.7 ms
    EXPECT_LT (f.duck.reductionDb(), 12.0 - 0.05);
    EXPECT_GT (f.duck.reductionDb(), 12.0 * std::exp (-0.004 / 0.2));

    // A key below -45 dB never triggers the hold.
    Fixture g;
    g.duck.setBlock (12.0f, true, 200.0f, false);
    g.run (samples (0.2), dbToGain (-46.0));
    EXPECT_EQ (g.duck.reductionDb(), 0.0f);
}

// Clear fires on an onset after more than 0.3 s of silence: the onset sample says a clear
// starts, the repeats fade out over 5 ms (240 samples at 48 kHz, gain falling by 1/240 a sample
// from 0.999) and then the lines are emptied once. An onset after 0.2 s of silence does nothing; neither does an onset while a
// fade runs. "Silence" starts when the detector falls below -45 dB: from 0.5 (-6 dB) that
// takes 20 ms x ln(0.5 / 0.00562) = 90 ms after the key stops.
TEST (DuckDetector, ClearFadesOutAndEmptiesTheLinesOnAnOnsetAfterSilence)
{
    Fixture f;
    f.duck.setBlock (0.0f, false, 200.0f, true);

    // The first onset after a reset counts as one after silence.
    const auto first = f.duck.process (0.5f, 0.5f);
    EXPECT_TRUE (first.clearStarts);
    EXPECT_TRUE (f.duck.clearing());
    EXPECT_NEAR (first.wetGain, 0.999f - 1.0f / 240.0f, 1.0e-6);
    f.run (samples (0.1), 0.5f);
    EXPECT_EQ (f.clears, 1);
    EXPECT_EQ (f.starts, 0) << "one start, at the onset";
    EXPECT_FALSE (f.duck.clearing());
    EXPECT_EQ (f.lastGain, 1.0f);

    // 0.09 s + 0.2 s of quiet key: no clear.
    f.run (samples (0.09 + 0.2), 0.0f);
    f.run (samples (0.1), 0.5f);
    EXPECT_EQ (f.clears, 1);
    EXPECT_EQ (f.starts, 0);

    // 0.09 s + 0.31 s of quiet key: a clear, whose fade is finished within 5 ms.
    f.run (samples (0.09 + 0.31), 0.0f);
    const auto onset = f.duck.process (0.5f, 0.5f);
    EXPECT_TRUE (onset.clearStarts);
    EXPECT_LT (onset.wetGain, 1.0f);
    int fadeSamples = 1;
    while (f.clears == 1 && fadeSamples < 1000)
    {
        f.run (1, 0.5f);
        ++fadeSamples;
    }
    EXPECT_EQ (f.clears, 2);
    EXPECT_EQ (f.starts, 0);
    EXPECT_EQ (fadeSamples, 240);

    // Clear off: an onset after a long silence does nothing.
    Fixture g;
    g.duck.setBlock (0.0f, false, 200.0f, false);
    g.run (samples (0.1), 0.5f);
    EXPECT_EQ (g.clears, 0);
    EXPECT_EQ (g.starts, 0);
    EXPECT_EQ (g.lastGain, 1.0f);
}

TEST (DuckDetector, ClearCannotRetriggerWhileItsFadeRuns)
{
    Fixture f;
    f.duck.setBlock (0.0f, false, 200.0f, true);
    // Onset, a sample of silence that cannot reach the wait, and onset again inside the fade.
    f.run (10, 0.5f);
    f.run (1, 0.0f);
    f.run (samples (0.01), 0.5f);
    EXPECT_EQ (f.clears, 1);
    EXPECT_EQ (f.starts, 1);
}

TEST (DuckDetector, NonFiniteKeySamplesCountAsSilence)
{
    Fixture f;
    f.duck.setBlock (12.0f, false, 200.0f, false);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 1000; ++i)
    {
        const auto r = f.duck.process (i % 2 == 0 ? nan : inf, -inf);
        ASSERT_TRUE (std::isfinite (r.wetGain));
    }
    EXPECT_EQ (f.duck.reductionDb(), 0.0f);
}

// With ducking, smart hold and clear all off, the key is still followed: a detector that ran
// so (gain 1 throughout) ducks and clears afterwards exactly as one that ducked by a depth too
// small to hear. The key plays, fades through the curve's slope, pauses too briefly to arm a
// clear, plays on past the moment both are switched on, then pauses long enough and returns.
TEST (DuckDetector, EnvelopesFollowTheKeyWhileDuckingAndClearAreOff)
{
    constexpr int block = 64;
    std::vector<float> key (static_cast<size_t> (samples (1.3)), 0.0f);
    for (size_t i = 0; i < key.size(); ++i)
    {
        const auto t = static_cast<double> (i) / sr;
        double level = 0.1;
        if (t < 0.2)
            level = 0.3;
        else if (t < 0.25)
            level = 0.003; // -50 dB
        else if (t < 0.45 || (t >= 0.7 && t < 1.1))
            level = 0.0;
        key[i] = static_cast<float> (level * std::sin (2.0 * 3.14159265 * 220.0 * t));
    }
    const auto blocks = static_cast<int> (key.size()) / block;

    DuckDetector off, faint;
    off.prepare (sr);
    faint.prepare (sr);
    std::array<float, block> gainOff {}, gainFaint {};
    std::array<bool, block> clearingOff {}, clearingFaint {};
    std::array<DuckDetector::Event, block> eventsOff {}, eventsFaint {};
    int clearsStarted = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // Off for the first half second, then ducking 12 dB with clear on (both alike).
        const bool on = b * block >= samples (0.5);
        off.setBlock (on ? 12.0f : 0.0f, false, 200.0f, on);
        faint.setBlock (on ? 12.0f : 1.0e-30f, false, 200.0f, on);
        const auto* k = key.data() + b * block;
        off.process (k, k, block, gainOff.data(), clearingOff.data(), eventsOff.data());
        faint.process (k, k, block, gainFaint.data(), clearingFaint.data(), eventsFaint.data());
        for (size_t j = 0; j < block; ++j)
        {
            ASSERT_EQ (gainOff[j], gainFaint[j]) << "block " << b << ", sample " << j;
            ASSERT_EQ (clearingOff[j], clearingFaint[j]) << "block " << b << ", sample " << j;
            ASSERT_EQ (eventsOff[j], eventsFaint[j]) << "block " << b << ", sample " << j;
            if (! on)
            {
                ASSERT_EQ (gainOff[j], 1.0f);
            }
            clearsStarted += eventsOff[j] == DuckDetector::clearStarts ? 1 : 0;
        }
        ASSERT_EQ (off.envelope(), faint.envelope()) << "block " << b;
    }
    EXPECT_EQ (clearsStarted, 1);        // the key's return after 0.4 s of pause
    EXPECT_GT (off.reductionDb(), 6.0f); // and it ducks
}
