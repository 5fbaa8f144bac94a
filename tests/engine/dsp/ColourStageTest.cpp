#include "engine/dsp/ColourStage.h"
#include "tests/engine/dsp/SineProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using morvin::dsp::ColourStage;
using morvin::test::complexGainAt;
using morvin::test::decibels;

namespace
{
    struct Settings
    {
        ColourStage::Mode mode = ColourStage::tape;
        float driveDb = 0.0f;
        float age = 0.0f;
        bool bright = false;
        bool lofi = false;
        double delaySeconds = 0.375;
    };

    ColourStage stageFor (const Settings& s, double sampleRate = 48000.0, uint32_t seed = ColourStage::leftNoiseSeed)
    {
        ColourStage stage;
        stage.prepare (sampleRate, seed);
        stage.setup (s.mode, s.driveDb, s.age, s.bright, s.lofi, s.delaySeconds);
        return stage;
    }

    // Output after a constant input has settled: the band-pass bump passes no DC and every
    // low-pass has unity gain at DC, so this is the saturation curve itself.
    float settledOutput (ColourStage& stage, float x)
    {
        float y = 0.0f;
        for (int n = 0; n < 24000; ++n)
            y = stage.processSample (x);
        return y;
    }

    // Flush-to-zero and denormals-are-zero for a scope, as the processor runs its blocks.
    struct FlushDenormals
    {
#if defined(__SSE2__)
        unsigned int saved = _mm_getcsr();
        FlushDenormals() { _mm_setcsr (saved | 0x8040u); }
        ~FlushDenormals() { _mm_setcsr (saved); }
#endif
    };

    bool isNormalOrZero (float x)
    {
        const auto c = std::fpclassify (x);
        return c == FP_NORMAL || c == FP_ZERO;
    }

    // Analog band-pass prototype k j W / (1 - W^2 + j k W) at W = tan(pi f / sr) / tan(pi fc / sr).
    std::complex<double> prototypeBand (double f, double fc, double k, double sr)
    {
        const auto w = std::tan (std::numbers::pi * f / sr) / std::tan (std::numbers::pi * fc / sr);
        return std::complex<double> { 0.0, k * w } / std::complex<double> { 1.0 - w * w, k * w };
    }

    std::complex<double> prototypeLow (double f, double fc, double k, double sr)
    {
        fc = std::min (fc, 0.45 * sr);
        const auto w = std::tan (std::numbers::pi * f / sr) / std::tan (std::numbers::pi * fc / sr);
        return 1.0 / std::complex<double> { 1.0 - w * w, k * w };
    }
} // namespace

// Small signals through Tape: the saturation's slope at 0 is sech^2(0.12) = 0.985737 (-0.125 dB);
// the head bump adds bumpGain x the band-pass at 110 Hz (k 0.8333333), +0.75 dB at 110 Hz with
// 0.09; the treble loss is the one-pole (1 - a) / (1 - a e^-jw), a = exp(-2 pi fc / sr), with
// fc = 16 kHz x 0.25^(age / 10), doubled by "bright".
TEST (ColourStage, TapeTrebleLossGrowsWithAgeAndTheHeadBumpLiftsTheLows)
{
    constexpr double sr = 48000.0;
    // clang-format off
    struct Case { float age; bool bright; double hz; double toneHz; double bumpGain; };
    const Case cases[] = {
        { 0.0f, false, 110.0, 16000.0, 0.09 },  { 0.0f, false, 8000.0, 16000.0, 0.09 },
        { 5.0f, false, 8000.0, 8000.0, 0.09 },  { 10.0f, false, 8000.0, 4000.0, 0.09 },
        { 10.0f, false, 4000.0, 4000.0, 0.09 }, { 10.0f, true, 8000.0, 8000.0, 0.04 },
        { 0.0f, true, 8000.0, 21600.0, 0.04 },  { 2.0f, false, 1000.0, 16000.0 * std::pow (0.25, 0.2), 0.09 },
        { 10.0f, true, 110.0, 8000.0, 0.04 },
        { 0.0f, false, 55.0, 16000.0, 0.09 },   { 0.0f, false, 220.0, 16000.0, 0.09 }, // the bump's width
        { 10.0f, true, 220.0, 8000.0, 0.04 },
    };
    // clang-format on
    const auto slope = 1.0 - std::pow (std::tanh (0.12), 2.0);
    for (const auto& c : cases)
    {
        auto stage = stageFor ({ .mode = ColourStage::tape, .age = c.age, .bright = c.bright });
        const auto a = std::exp (-2.0 * std::numbers::pi * c.toneHz / sr);
        const auto tone = (1.0 - a) / (1.0 - a * std::polar (1.0, -2.0 * std::numbers::pi * c.hz / sr));
        const auto expected = slope * (1.0 + c.bumpGain * prototypeBand (c.hz, 110.0, 0.8333333, sr)) * tone;

        const auto measured = complexGainAt ([&] (float x) { return stage.processSample (x); }, c.hz, sr);
        EXPECT_NEAR (decibels (measured), decibels (expected), 0.02) << "age " << c.age << " bright " << c.bright << " at " << c.hz;
    }

    // The headline numbers: about +0.75 dB (1.09) of bump at 110 Hz on top of the saturation's
    // slope, and 8 kHz falling as age rises.
    auto bumped = stageFor ({ .mode = ColourStage::tape });
    const auto at110 = complexGainAt ([&] (float x) { return bumped.processSample (x); }, 110.0, sr);
    EXPECT_NEAR (decibels (at110) - 20.0 * std::log10 (slope), 0.75, 0.01);
    double previous = 1.0;
    for (const float age : { 0.0f, 2.5f, 5.0f, 7.5f, 10.0f })
    {
        auto stage = stageFor ({ .mode = ColourStage::tape, .age = age });
        const auto gain = std::abs (complexGainAt ([&] (float x) { return stage.processSample (x); }, 8000.0, sr));
        EXPECT_LT (gain, previous) << "age " << age;
        previous = gain;
    }
}

// Settled outputs for constant inputs, worked out from the curves:
//   Tape (tanh(g x + 0.12) - tanh(0.12)) / g, tanh(0.12) = 0.1194273
//   BBD  u / (1 + |u|^2.5)^0.4 / g, u = g x (1 / 2^0.4 = 0.7578583 at u = 1)
//   Digital, Diffuse, Reverse: clamp(g x, -1, 1) / g when g > 1.0001 (10^(12/20) = 3.981072)
TEST (ColourStage, SaturationCurvesOfEachMode)
{
    struct Case
    {
        ColourStage::Mode mode;
        float driveDb;
        float x;
        float expected;
    };
    const Case cases[] = {
        { ColourStage::tape, 0.0f, 0.5f, 0.4317007f },   // tanh 0.62 - tanh 0.12
        { ColourStage::tape, 0.0f, -0.5f, -0.4821348f }, // the bias makes it asymmetric
        { ColourStage::tape, 12.0f, 1.0f, 0.2210522f },
        { ColourStage::tape, 12.0f, -1.0f, -0.2809650f },
        { ColourStage::tape, 24.0f, 0.1f, 0.0515234f },
        { ColourStage::tape, 6.0f, 0.25f, 0.2159493f },
        { ColourStage::bbd, 0.0f, 1.0f, 0.7578583f },
        { ColourStage::bbd, 0.0f, 0.5f, 0.4684814f },
        { ColourStage::bbd, 0.0f, -0.5f, -0.4684814f },
        { ColourStage::bbd, 12.0f, 1.0f, 0.2480799f },
        { ColourStage::bbd, 6.0f, 0.25f, 0.2343240f },
        { ColourStage::bbd, 0.0f, -2.0f, -0.9369629f },
        { ColourStage::digital, 12.0f, 0.5f, 0.2511886f }, // limited: 1 / 3.981072
        { ColourStage::digital, 12.0f, -0.3f, -0.2511886f },
        { ColourStage::digital, 12.0f, 0.1f, 0.1f }, // below the limit
        { ColourStage::diffuse, 12.0f, 0.5f, 0.2511886f },
        { ColourStage::reverse, 24.0f, -0.7f, -0.0630957f }, // 1 / 15.848932
        { ColourStage::digital, 0.0f, 3.0f, 3.0f },          // g = 1: no limit at all
    };
    for (const auto& c : cases)
    {
        auto stage = stageFor ({ .mode = c.mode, .driveDb = c.driveDb });
        EXPECT_NEAR (settledOutput (stage, c.x), c.expected, 5.0e-5) << "mode " << code (c.mode) << " drive " << c.driveDb << " x " << c.x;
    }
}

// BBD cut-off: 960 / delay, within [1500, 12000] Hz, Q 0.6; bright: 4.5 x that within
// [11000, 16000], Q 0.7071. Second section at 1.6 x, Q 0.55, limited to 0.45 sr = 21600 Hz.
TEST (ColourStage, BbdLowPassesFallAsTheDelayGrows)
{
    constexpr double sr = 48000.0;
    struct Case
    {
        double delaySeconds;
        bool bright;
        double firstHz;
        double q;
        double secondHz;
    };
    const Case cases[] = {
        { 0.01, false, 12000.0, 0.6, 19200.0 }, // 96000 clamped to 12000
        { 0.1, false, 9600.0, 0.6, 15360.0 },
        { 1.0, false, 1500.0, 0.6, 2400.0 }, // 960 raised to 1500
        { 4.0, false, 1500.0, 0.6, 2400.0 },
        { 0.0, false, 12000.0, 0.6, 19200.0 },   // delay floored at 1 ms
        { 1.0, true, 11000.0, 0.7071, 17600.0 }, // 6750 raised to 11000
        { 0.1, true, 16000.0, 0.7071, 21600.0 }, // 43200 capped; 25600 limited
        { 0.3, true, 14400.0, 0.7071, 21600.0 }, // 4.5 x 3200; 23040 limited
    };
    for (const auto& c : cases)
    {
        for (const double hz : { c.firstHz, std::round (0.5 * c.firstHz), 1000.0 })
        {
            auto stage = stageFor ({ .mode = ColourStage::bbd, .bright = c.bright, .delaySeconds = c.delaySeconds });
            const auto expected = prototypeLow (hz, c.firstHz, 1.0 / c.q, sr) * prototypeLow (hz, c.secondHz, 1.8181818, sr);
            const auto measured = complexGainAt ([&] (float x) { return stage.processSample (x); }, hz, sr);
            EXPECT_NEAR (decibels (measured), decibels (expected), 0.02)
                << "delay " << c.delaySeconds << " bright " << c.bright << " at " << hz;
        }
    }
}

// Silence in: Tape and BBD give their noise alone, uniform in [-L, L) with an RMS of L / sqrt 3.
// Tape L = 10^((4 age - 100) / 20): 1e-5 at age 0, 1e-3 at 10; BBD 10^((4 age - 98) / 20).
TEST (ColourStage, SilenceGivesOnlyTheModesNoiseFloor)
{
    // clang-format off
    struct Case { ColourStage::Mode mode; float age; double level; };
    const Case cases[] = {
        { ColourStage::tape, 0.0f, 1.0e-5 },       { ColourStage::tape, 10.0f, 1.0e-3 },
        { ColourStage::tape, 5.0f, 1.0e-4 },       { ColourStage::bbd, 0.0f, 1.2589254e-5 },
        { ColourStage::bbd, 10.0f, 1.2589254e-3 }, { ColourStage::digital, 10.0f, 0.0 },
        { ColourStage::diffuse, 10.0f, 0.0 },      { ColourStage::reverse, 10.0f, 0.0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto stage = stageFor ({ .mode = c.mode, .age = c.age, .lofi = true });
        double peak = 0.0, sumSquares = 0.0, sum = 0.0;
        constexpr int n = 96000;
        for (int i = 0; i < n; ++i)
        {
            const auto y = static_cast<double> (stage.processSample (0.0f));
            peak = std::max (peak, std::abs (y));
            sumSquares += y * y;
            sum += y;
        }
        if (c.level == 0.0)
        {
            EXPECT_EQ (peak, 0.0) << "mode " << code (c.mode);
            continue;
        }
        const auto what = ::testing::Message() << "mode " << code (c.mode) << " age " << c.age;
        EXPECT_LE (peak, c.level * (1.0 + 1.0e-6)) << what;
        EXPECT_GE (peak, 0.999 * c.level) << what;
        EXPECT_NEAR (std::sqrt (sumSquares / n) / (c.level / std::sqrt (3.0)), 1.0, 0.02) << what;
        EXPECT_NEAR (sum / n / c.level, 0.0, 0.01) << what;
    }
}

// xorshift32 (13, 17, 5) from the seeds, first step worked out:
//   left  0x9E3779B9 -> 0x510C4619 = 1359758873, x 2^-31 = 0.6331871
//   right 0x85EBCA6B -> 0x687C5338 = 1752978232, x 2^-31 = 0.8162941
// Second step: left 0xE02E553E = -533834434 (-0.2485860), right 0xA17F6495 (-0.7382998).
TEST (ColourStage, NoiseIsTheSeededXorshiftAndDiffersPerSide)
{
    auto left = stageFor ({ .mode = ColourStage::tape, .age = 10.0f });
    auto right = stageFor ({ .mode = ColourStage::tape, .age = 10.0f }, 48000.0, ColourStage::rightNoiseSeed);
    EXPECT_NEAR (left.processSample (0.0f), 0.6331871e-3f, 1.0e-9f);
    EXPECT_NEAR (right.processSample (0.0f), 0.8162941e-3f, 1.0e-9f);
    EXPECT_NEAR (left.processSample (0.0f), -0.2485860e-3f, 1.0e-9f);
    EXPECT_NEAR (right.processSample (0.0f), -0.7382998e-3f, 1.0e-9f);

    double cross = 0.0, l2 = 0.0, r2 = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const auto l = static_cast<double> (left.processSample (0.0f));
        const auto r = static_cast<double> (right.processSample (0.0f));
        cross += l * r;
        l2 += l * l;
        r2 += r * r;
    }
    EXPECT_LT (std::abs (cross / std::sqrt (l2 * r2)), 0.02);
}

// Digital at drive 0 (g = 1, not above 1.0001) passes every sample bit for bit; Diffuse and
// Reverse ignore "lofi", "age" and "bright"; Tape and BBD ignore "lofi".
TEST (ColourStage, CleanModesPassUnchangedAndIgnoreWhatTheyDoNotUse)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-3.0f, 3.0f);
    std::vector<float> input (4800);
    for (auto& x : input)
        x = noise (rng);

    for (const auto mode : { ColourStage::digital, ColourStage::diffuse, ColourStage::reverse })
    {
        auto stage = stageFor ({ .mode = mode });
        for (const auto x : input)
            ASSERT_EQ (stage.processSample (x), x) << "mode " << code (mode);
    }

    struct Case
    {
        Settings plain;
        Settings extras;
    };
    const Case cases[] = {
        { { .mode = ColourStage::diffuse, .driveDb = 9.0f }, { .mode = ColourStage::diffuse, .driveDb = 9.0f, .age = 10.0f, .bright = true, .lofi = true } },
        { { .mode = ColourStage::reverse, .driveDb = 9.0f }, { .mode = ColourStage::reverse, .driveDb = 9.0f, .age = 7.0f, .bright = true, .lofi = true } },
        { { .mode = ColourStage::tape, .age = 4.0f }, { .mode = ColourStage::tape, .age = 4.0f, .lofi = true } },
        { { .mode = ColourStage::bbd, .age = 4.0f }, { .mode = ColourStage::bbd, .age = 4.0f, .lofi = true } },
    };
    for (const auto& c : cases)
    {
        auto plain = stageFor (c.plain);
        auto extras = stageFor (c.extras);
        for (const auto x : input)
            ASSERT_EQ (plain.processSample (x), extras.processSample (x)) << "mode " << code (c.plain.mode);
    }
}

// Digital lo-fi: a hold clock of 24 kHz x 0.25^(age / 10) and 2^(13 - 0.6 age) steps per unit.
// The clock starts at 1 and adds rate / sr each sample, taking a new value when it reaches 1:
//   age 0:  increment 0.5,   new values at samples 0, 1, 3, 5, ...   -> 500 in samples 100..1099
//   age 5:  increment 0.25,  new values at 0, 3, 7, 11, ...          -> 250
//   age 10: increment 0.125, new values at 0, 7, 15, 23, ...         -> 125
// A steep ramp makes every new held value differ from the last one.
TEST (ColourStage, LofiHoldsAtItsClockRateAndQuantisesToItsLevels)
{
    struct Case
    {
        float age;
        double sampleRate;
        int updates;
        double levels;
    };
    const Case cases[] = {
        { 0.0f, 48000.0, 500, 8192.0 },
        { 5.0f, 48000.0, 250, 1024.0 },
        { 10.0f, 48000.0, 125, 128.0 },
        { 0.0f, 96000.0, 250, 8192.0 },
    };
    for (const auto& c : cases)
    {
        auto stage = stageFor ({ .mode = ColourStage::digital, .age = c.age, .lofi = true }, c.sampleRate);
        float previous = 0.0f;
        int updates = 0;
        for (int n = 0; n < 1100; ++n)
        {
            const auto y = stage.processSample (-0.9f + 0.0016f * static_cast<float> (n));
            const auto steps = static_cast<double> (y) * c.levels;
            ASSERT_EQ (steps, std::round (steps)) << "age " << c.age << " sample " << n;
            if (n >= 100 && y != previous)
                ++updates;
            previous = y;
        }
        EXPECT_EQ (updates, c.updates) << "age " << c.age << " at " << c.sampleRate;
    }

    // At 44.1 kHz the 24 kHz clock takes 24000 / 44100 new values per sample on average:
    // 2400 in 4410 samples.
    auto stage = stageFor ({ .mode = ColourStage::digital, .lofi = true }, 44100.0);
    int updates = 0;
    float previous = 0.0f;
    for (int n = 0; n < 4510; ++n)
    {
        const auto y = stage.processSample (-0.9f + 0.0004f * static_cast<float> (n));
        updates += n >= 100 && y != previous ? 1 : 0;
        previous = y;
    }
    EXPECT_NEAR (updates, 2400, 2);
}

// Lo-fi quantises towards zero: a held value never has more magnitude than what it holds, so
// inside the echo's loop a decaying signal can only shrink to silence. At age 0 (8192 steps per
// unit): 0.9 steps hold 0, -0.9 steps hold 0 (not -1), 1.7 steps hold 1, -2.5 steps hold -2.
TEST (ColourStage, LofiQuantisesTowardsZero)
{
    struct Case
    {
        double stepsIn;
        double stepsHeld;
    };
    for (const auto [stepsIn, stepsHeld] : { Case { 0.9, 0.0 }, Case { -0.9, 0.0 }, Case { 1.7, 1.0 }, Case { -2.5, -2.0 } })
    {
        auto stage = stageFor ({ .mode = ColourStage::digital, .lofi = true });
        // A constant settles through the anti-alias low-pass (unity at DC) to itself.
        const auto held = settledOutput (stage, static_cast<float> (stepsIn / 8192.0));
        EXPECT_EQ (static_cast<double> (held) * 8192.0, stepsHeld) << stepsIn;
    }
}

TEST (ColourStage, ExtremeSettingsGiveNoNanInfOrDenormal)
{
    const FlushDenormals flush;
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> loud (-1.6f, 1.6f);

    for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
        for (const auto mode : { ColourStage::tape, ColourStage::bbd, ColourStage::digital, ColourStage::diffuse, ColourStage::reverse })
            for (const float drive : { 0.0f, 24.0f })
                for (const float age : { 0.0f, 10.0f })
                    for (const bool bright : { false, true })
                        for (const double delaySeconds : { 0.0001, 11.0 })
                        {
                            auto stage = stageFor ({ mode, drive, age, bright, true, delaySeconds }, sampleRate);
                            const auto what = ::testing::Message() << "mode " << code (mode) << " drive " << drive << " age " << age
                                                                   << " bright " << bright << " delay " << delaySeconds << " at " << sampleRate;
                            for (int n = 0; n < 4000; ++n)
                            {
                                // Loud noise, full-scale Nyquist and large spikes, then silence.
                                const auto x = n < 1000 ? loud (rng) : (n < 2000 ? (n % 2 == 0 ? 1.6f : -1.6f) : (n == 2500 ? 100.0f : 0.0f));
                                const auto y = stage.processSample (x);
                                ASSERT_TRUE (std::isfinite (y)) << what;
                                ASSERT_TRUE (isNormalOrZero (y)) << what;
                            }
                            for (int n = 0; n < static_cast<int> (sampleRate); ++n)
                                ASSERT_TRUE (isNormalOrZero (stage.processSample (0.0f))) << what;
                            for (const auto state : { stage.toneState, stage.bump.s1, stage.bump.s2, stage.bbd1.s1, stage.bbd1.s2,
                                                      stage.bbd2.s1, stage.bbd2.s2, stage.antiAlias.s1, stage.antiAlias.s2, stage.lofiHeld })
                                ASSERT_TRUE (isNormalOrZero (state)) << what;
                        }
}

// A stage that has been fed loud signal and then reset must give exactly what a twin that has
// only ever heard silence gives: no tail, and the noise generator not restarted.
TEST (ColourStage, ResetFlushesTheTailButTheNoiseRunsOn)
{
    for (const auto mode : { ColourStage::tape, ColourStage::bbd, ColourStage::digital, ColourStage::diffuse, ColourStage::reverse })
    {
        const Settings settings { .mode = mode, .driveDb = 6.0f, .age = 6.0f, .lofi = true, .delaySeconds = 0.05 };
        auto played = stageFor (settings);
        auto silent = stageFor (settings);
        for (int n = 0; n < 2000; ++n)
        {
            played.processSample (n % 37 < 18 ? 0.8f : -0.8f);
            silent.processSample (0.0f);
        }
        played.reset();
        silent.reset();
        EXPECT_EQ (played.lofiPhase, 1.0);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (played.processSample (0.0f), silent.processSample (0.0f)) << "mode " << code (mode) << " sample " << n;
    }
}

// A mode switch crossfades from the old colour to the new over 10 ms (480 samples at 48 kHz),
// running both meanwhile; after that the sections the new mode does not use stand still and
// resume from where they were when the mode returns.
TEST (ColourStage, SwitchingModesKeepsTheStatesOfUnusedSections)
{
    auto stage = stageFor ({ .mode = ColourStage::tape, .age = 3.0f });
    for (int n = 0; n < 300; ++n)
        stage.processSample (0.5f * std::sin (0.05f * static_cast<float> (n)));

    stage.setup (ColourStage::digital, 0.0f, 3.0f, false, true, 0.375);
    for (int n = 0; n < 480; ++n)
        stage.processSample (0.3f);
    const auto tone = stage.toneState;
    const auto bump = stage.bump;
    for (int n = 0; n < 300; ++n)
        stage.processSample (0.3f);
    stage.setup (ColourStage::tape, 0.0f, 3.0f, false, false, 0.375);

    EXPECT_EQ (stage.toneState, tone);
    EXPECT_EQ (stage.bump.s1, bump.s1);
    EXPECT_EQ (stage.bump.s2, bump.s2);
}

// Switching the colour while a sine plays. Spliced hard from one setting to the other, the
// output steps by far more than the sine's own steady step (0.5 x 2 pi 440 / 48000 = 0.029):
// the rows are chosen so that it does, switched at a crest. Switched on a running stage, the 10 ms crossfade of the
// modes (and the 10 ms glide of the drive) keep the largest step within twice the steady one.
TEST (ColourStage, SwitchesGlideInsteadOfStepping)
{
    struct Case
    {
        Settings from, to;
    };
    const Case cases[] {
        { { .mode = ColourStage::tape, .driveDb = 12.0f, .age = 5.0f }, { .mode = ColourStage::digital, .age = 5.0f } },
        { { .mode = ColourStage::bbd, .driveDb = 12.0f, .age = 2.0f, .delaySeconds = 1.0 }, { .mode = ColourStage::tape, .age = 2.0f } },
        { { .mode = ColourStage::bbd, .driveDb = 0.0f }, { .mode = ColourStage::bbd, .driveDb = 18.0f } },
        { { .mode = ColourStage::tape, .driveDb = 18.0f }, { .mode = ColourStage::diffuse } },
        { { .mode = ColourStage::digital }, { .mode = ColourStage::digital, .driveDb = 24.0f } },
    };
    const auto steady = 0.5 * 2.0 * std::numbers::pi * 440.0 / 48000.0;
    auto sine = [] (int n) { return 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * n / 48000.0)); };
    constexpr int switchAt = 4827; // at a crest of the sine, where the colours differ most
    for (const auto& c : cases)
    {
        auto switched = stageFor (c.from);
        auto before = stageFor (c.from), after = stageFor (c.to);
        float previous = 0.0f, previousSpliced = 0.0f, largest = 0.0f, largestSpliced = 0.0f;
        for (int n = 0; n < 9600; ++n)
        {
            if (n == switchAt)
                switched.setup (c.to.mode, c.to.driveDb, c.to.age, c.to.bright, c.to.lofi, c.to.delaySeconds);
            const auto y = switched.processSample (sine (n));
            const auto a = before.processSample (sine (n)), b = after.processSample (sine (n));
            const auto spliced = n < switchAt ? a : b;
            if (n > 2400)
            {
                largest = std::max (largest, std::abs (y - previous));
                largestSpliced = std::max (largestSpliced, std::abs (spliced - previousSpliced));
            }
            previous = y;
            previousSpliced = spliced;
        }
        const auto label = ::testing::Message() << "mode " << code (c.from.mode) << " drive " << c.from.driveDb << " -> mode " << code (c.to.mode) << " drive " << c.to.driveDb;
        EXPECT_GT (largestSpliced, 2.0 * steady) << label;
        EXPECT_LT (largest, 2.0 * steady) << label;
    }
}
