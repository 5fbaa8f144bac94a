#include "engine/dsp/ReverseReader.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using morvin::dsp::DelayLine;
using morvin::dsp::ReverseReader;

namespace
{
    constexpr double readerRate = 48000.0;

    double ratioFor (double semitones)
    {
        return std::pow (2.0, semitones / 12.0);
    }

    // A main line (8.3 s, 524288 samples at 48 kHz) holding a ramp: the sample written n-th has
    // the value n, so a read tells exactly which recorded sample it came from.
    struct RampLine
    {
        DelayLine line;
        double written = 0.0;

        explicit RampLine (std::size_t prefill)
        {
            line.resize (8.3, readerRate);
            for (std::size_t i = 0; i < prefill; ++i)
                write();
        }

        void write()
        {
            line.write (static_cast<float> (written));
            written += 1.0;
        }
    };

    // Runs the reader for `samples` samples, writing the ramp on after each read as the engine
    // does, and checks every sample where one grain plays alone at full level (past its fade-in,
    // before its end, the other grain silent). Such a sample reads delay (ratio + 1) x pos + 2,
    // which holds the ramp value written - (ratio + 1) x pos - 2: one sample later it is `ratio`
    // lower, the recording played backwards at "ratio" times its speed. Returns how many samples
    // were checked.
    int checkBackwardsRamp (ReverseReader& reader, RampLine& ramp, double delay, double ratio, int samples, double tolerance)
    {
        int checked = 0;
        const auto fadeMax = 0.01 * readerRate;
        for (int i = 0; i < samples; ++i)
        {
            const auto before = reader.grains;
            const auto& current = before[static_cast<std::size_t> (reader.currentGrain)];
            const auto& other = before[static_cast<std::size_t> (1 - reader.currentGrain)];
            const auto fade = std::min (0.25 * current.len, fadeMax);
            const bool alone = current.active && ! other.active && current.pos >= fade && current.pos <= current.len;

            const auto out = reader.read (ramp.line, delay, ratio, readerRate);
            if (alone)
            {
                const auto expected = ramp.written - (ratio + 1.0) * current.pos - 2.0;
                EXPECT_NEAR (out, expected, tolerance) << "ratio " << ratio << ", sample " << i << ", grain pos " << current.pos;
                if (std::abs (static_cast<double> (out) - expected) > tolerance)
                    return checked;
                ++checked;
            }
            ramp.write();
        }
        return checked;
    }
} // namespace

// 100 ms grains at pitch 0, +12, -12 and +7: the recording plays backwards at 1, 2, 0.5 and
// 1.498 times its speed. Three grains of 4800 samples, each alone at full level for
// 4800 - 2 x 480 samples.
TEST (ReverseReader, PlaysTheRecordingBackwardsAtTheRatio)
{
    for (const double semitones : { 0.0, 12.0, -12.0, 7.0 })
    {
        const auto ratio = ratioFor (semitones);
        RampLine ramp (20000);
        ReverseReader reader;
        reader.start (ramp.line, 4800.0, ratio, readerRate);

        const auto checked = checkBackwardsRamp (reader, ramp, 4800.0, ratio, 3 * 4800, 0.05);
        EXPECT_GE (checked, 3 * (4800 - 2 * 480) - 3) << semitones << " semitones";
    }
}

// Consecutive grains start one grain length apart. A grain is as long as the delay, never
// shorter than 64 samples, and its fades (a quarter of it, at most 10 ms) overlap the next.
TEST (ReverseReader, GrainsFollowTheDelayButNeverFallBelow64Samples)
{
    struct Case
    {
        double delay;
        int expectedLength;
    };
    for (const auto& c : { Case { 0.0, 64 }, Case { 10.0, 64 }, Case { 64.0, 64 }, Case { 1000.0, 1000 }, Case { 24000.0, 24000 } })
    {
        RampLine ramp (0);
        ReverseReader reader;
        reader.start (ramp.line, c.delay, 1.0, readerRate);
        EXPECT_EQ (reader.grains[0].len, c.expectedLength);

        std::vector<int> starts;
        for (int i = 0; i < 4 * c.expectedLength + 10; ++i)
        {
            const auto grain = reader.currentGrain;
            reader.read (ramp.line, c.delay, 1.0, readerRate);
            ramp.write();
            if (reader.currentGrain != grain)
                starts.push_back (i + 1); // the new grain plays from the next sample
        }

        ASSERT_GE (starts.size(), 3u) << "delay " << c.delay;
        for (std::size_t k = 0; k < starts.size(); ++k)
            EXPECT_EQ (starts[k], (static_cast<int> (k) + 1) * c.expectedLength) << "delay " << c.delay;
    }
}

// At long delays and high pitch a grain as long as the delay would read (ratio + 1) x its
// length back, beyond the line's oldest sample, and play the wrong audio. Every grain, the
// first included, is limited to maxD / (ratio + 1) - 10 ms with maxD = 524287 - 12 = 524275:
// at +12 that is 174758.33 - 480 = 174278.33 samples, at +4 (ratio 1.2599) 231981.4 - 480.
// With a full line of ramp, every sample played alone comes from the right place, for the
// first grain and the two after it.
TEST (ReverseReader, EveryGrainIncludingTheFirstStaysInsideTheLine)
{
    for (const double semitones : { 12.0, 4.0 })
    {
        const auto ratio = ratioFor (semitones);
        const auto limit = 524275.0 / (ratio + 1.0) - 480.0;
        const auto delay = 400000.0;

        RampLine ramp (524288);
        ReverseReader reader;
        reader.start (ramp.line, delay, ratio, readerRate);
        EXPECT_DOUBLE_EQ (reader.grains[0].len, limit) << semitones << " semitones";

        const auto samples = static_cast<int> (3.0 * limit);
        const auto checked = checkBackwardsRamp (reader, ramp, delay, ratio, samples, 1.0);
        EXPECT_GE (checked, samples - 4 * 480 - 8) << semitones << " semitones";
        for (const auto& grain : reader.grains)
            EXPECT_LE ((ratio + 1.0) * (grain.len + 480.0) + 2.0, ramp.line.mask - 4.0);
    }
}

// start() begins again from one fresh grain, dropping whatever was playing.
TEST (ReverseReader, StartDropsTheRunningGrains)
{
    RampLine ramp (10000);
    ReverseReader reader;
    reader.start (ramp.line, 2000.0, 1.0, readerRate);
    for (int i = 0; i < 2100; ++i)
    {
        reader.read (ramp.line, 2000.0, 1.0, readerRate);
        ramp.write();
    }
    ASSERT_TRUE (reader.grains[0].active && reader.grains[1].active);

    reader.start (ramp.line, 3000.0, 1.0, readerRate);
    EXPECT_EQ (reader.currentGrain, 0);
    EXPECT_TRUE (reader.grains[0].active);
    EXPECT_EQ (reader.grains[0].pos, 0.0);
    EXPECT_EQ (reader.grains[0].len, 3000.0);
    EXPECT_FALSE (reader.grains[1].active);
    // The fresh grain fades in from silence.
    EXPECT_EQ (reader.read (ramp.line, 3000.0, 1.0, readerRate), 0.0f);
}

// Full-scale noise dying away through the denormal range, read at the extreme ratios and at the
// shortest and the longest delays, under flush-to-zero.
TEST (ReverseReader, NoNanInfOrDenormalAtExtremeSettings)
{
    const morvin::test::FlushToZeroScope ftz;
    for (const double semitones : { -12.0, 12.0 })
        for (const double delay : { 0.0, 524275.0 })
        {
            const auto ratio = ratioFor (semitones);
            DelayLine line;
            line.resize (8.3, readerRate);
            ReverseReader reader;
            reader.start (line, delay, ratio, readerRate);

            float level = 1.0f;
            for (const auto v : morvin::test::whiteNoise (200000, 1.0f, 31))
            {
                const auto out = reader.read (line, delay, ratio, readerRate);
                ASSERT_TRUE (morvin::test::isCleanSample (out));
                line.write (v * (level *= 0.9995f));
            }
        }
}

// A change of pitch in the middle of a grain takes over at the next grain: the grain playing
// keeps its speed, so the reversed ramp moves on by its own ratio every sample instead of
// jumping by (new - old) x pos (here 1 x 2400 = 2400). Grains of 4800 samples (100 ms), pitch
// 0 for the first half of the second grain, then +12; the next grain plays at twice the speed.
TEST (ReverseReader, APitchChangeTakesOverAtTheNextGrain)
{
    RampLine ramp (96000);
    ReverseReader reader;
    reader.start (ramp.line, 4800.0, 1.0, readerRate);

    std::vector<float> out;
    std::vector<double> ratios;
    for (int i = 0; i < 4 * 4800; ++i)
    {
        const auto ratio = i < 4800 + 2400 ? 1.0 : 2.0;
        out.push_back (reader.read (ramp.line, 4800.0, ratio, readerRate));
        ratios.push_back (reader.grains[static_cast<std::size_t> (reader.currentGrain)].ratio);
        ramp.write();
    }

    // Alone and at full level (480 samples of fade each side), a grain moves by -ratio per
    // sample: -1 all through the second grain, -2 through the third.
    for (int i = 4800 + 481; i < 2 * 4800 - 1; ++i)
        ASSERT_NEAR (out[static_cast<std::size_t> (i)] - out[static_cast<std::size_t> (i - 1)], -1.0f, 1.0e-2f) << i;
    for (int i = 2 * 4800 + 481; i < 3 * 4800 - 1; ++i)
        ASSERT_NEAR (out[static_cast<std::size_t> (i)] - out[static_cast<std::size_t> (i - 1)], -2.0f, 1.0e-2f) << i;
    EXPECT_EQ (ratios[2 * 4800 + 10], 2.0);
}
