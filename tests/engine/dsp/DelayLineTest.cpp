#include "engine/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

using morvin::dsp::DelayLine;

namespace
{
    // A 16-sample line (mask 15) whose sample at delay k (k = 1 .. 15) is history[k].
    DelayLine lineWithHistory (const std::array<float, 16>& history)
    {
        DelayLine line;
        line.resize (0.0, 48000.0);
        for (int k = 15; k >= 1; --k)
            line.write (history[static_cast<size_t> (k)]);
        return line;
    }
} // namespace

// N(T) is the smallest power of two that is at least 16 and at least ceil(sr T) + 8.
TEST (DelayLine, LengthIsTheSmallestPowerOfTwoHoldingTheDurationPlusEight)
{
    struct Case
    {
        double seconds;
        double sampleRate;
        int32_t length;
    };
    const Case cases[] = {
        { 8.3, 44100.0, 524288 },   // 366030 + 8 lies above 2^18
        { 8.3, 48000.0, 524288 },   // 398400 + 8
        { 8.3, 96000.0, 1048576 },  // 796800 + 8 lies above 2^19
        { 0.2, 48000.0, 16384 },    // 9600 + 8
        { 0.1895, 44100.0, 16384 }, // ceil(8356.95) + 8 = 8365 lies above 2^13
        { 0.0, 48000.0, 16 },       // the floor of 16
        { 0.0001, 48000.0, 16 },    // ceil(4.8) + 8 = 13
        { 1.0, 1000.0, 1024 },      // 1008
        { 1.017, 1000.0, 2048 },    // 1025
    };
    for (const auto& c : cases)
        EXPECT_EQ (DelayLine::lengthFor (c.seconds, c.sampleRate), c.length) << c.seconds << " s at " << c.sampleRate;

    DelayLine line;
    line.resize (8.3, 48000.0);
    EXPECT_EQ (line.buffer.size(), 524288u);
    EXPECT_EQ (line.mask, 524287);
    EXPECT_EQ (line.writeIndex, 0);
}

// A unit impulse written at step 0 is d writes old at step d; the read precedes the write.
TEST (DelayLine, ImpulseReturnsAtExactlyTheSetDelay)
{
    for (const int delay : { 2, 3, 17, 480, 18000, 524283 })
    {
        DelayLine line;
        line.resize (8.3, 48000.0);
        line.write (1.0f);
        for (int step = 1; step <= delay + 2; ++step)
        {
            const auto out = line.readCubic (static_cast<double> (delay));
            if (step == delay)
                ASSERT_EQ (out, 1.0f) << "delay " << delay;
            else
                ASSERT_EQ (out, 0.0f) << "delay " << delay << " step " << step;
            line.write (0.0f);
        }
    }
}

TEST (DelayLine, WholeDelaysReturnTheStoredSampleExactly)
{
    DelayLine line;
    line.resize (0.01, 48000.0); // 480 + 8 -> 512
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> written;
    for (int n = 0; n < 1500; ++n) // wraps the line almost three times
    {
        written.push_back (noise (rng));
        line.write (written.back());
    }
    for (int delay = 2; delay <= line.mask - 4; ++delay)
    {
        const auto expected = written[written.size() - static_cast<size_t> (delay)];
        ASSERT_EQ (line.readCubic (static_cast<double> (delay)), expected) << "delay " << delay;
        ASSERT_EQ (line.sampleAt (delay), expected);
    }
}

// Between delay i (t = 0) and delay i + 1 (t = 1) the Catmull-Rom spline weights the four
// neighbours y(i-1), y(i), y(i+1), y(i+2) by
//   w(i-1) = (-t^3 + 2t^2 - t) / 2        w(i)   = (3t^3 - 5t^2 + 2) / 2
//   w(i+1) = (-3t^3 + 4t^2 + t) / 2       w(i+2) = (t^3 - t^2) / 2
// At t = 0.25: -0.0703125, 0.8671875, 0.2265625, -0.0234375
// At t = 0.5:  -0.0625,    0.5625,    0.5625,    -0.0625
// At t = 0.75: -0.0234375, 0.2265625, 0.8671875, -0.0703125
TEST (DelayLine, FractionalDelaysInterpolateWithTheCatmullRomWeights)
{
    std::array<float, 16> history {};
    const float values[] = { 0.0f, 0.0f, 0.0f, 1.0f, -2.0f, 0.5f, 4.0f, 0.25f, -1.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (size_t k = 0; k < 16; ++k)
        history[k] = values[k];
    const auto line = lineWithHistory (history);

    struct Weights
    {
        double t;
        double w[4];
    };
    const Weights table[] = {
        { 0.25, { -0.0703125, 0.8671875, 0.2265625, -0.0234375 } },
        { 0.5, { -0.0625, 0.5625, 0.5625, -0.0625 } },
        { 0.75, { -0.0234375, 0.2265625, 0.8671875, -0.0703125 } },
    };
    for (int i = 3; i <= 9; ++i)
    {
        for (const auto& row : table)
        {
            double expected = 0.0;
            for (int j = 0; j < 4; ++j)
                expected += row.w[j] * static_cast<double> (history[static_cast<size_t> (i - 1 + j)]);
            EXPECT_NEAR (static_cast<double> (line.readCubic (i + row.t)), expected, 1.0e-6) << "delay " << i + row.t;
        }
    }

    // Two values worked out in full: a lone 1 at delay 4 read at 4.5 gives 9/16; read at 3.5 it
    // is the far neighbour and gives -1/16.
    std::array<float, 16> lone {};
    lone[4] = 1.0f;
    const auto spike = lineWithHistory (lone);
    EXPECT_FLOAT_EQ (spike.readCubic (4.5), 0.5625f);
    EXPECT_FLOAT_EQ (spike.readCubic (2.5), -0.0625f);
    EXPECT_FLOAT_EQ (spike.readCubic (3.5), 0.5625f);
}

// A cubic Hermite spline reproduces straight lines, so a ramp reads back its exact position.
TEST (DelayLine, RampReadsBackTheFractionalPosition)
{
    DelayLine line;
    line.resize (0.01, 48000.0);
    for (int n = 0; n < 600; ++n)
        line.write (static_cast<float> (n)); // delay k holds 600 - k
    for (const double d : { 2.0, 2.125, 10.3, 99.99, 250.5, 506.75 })
        EXPECT_NEAR (static_cast<double> (line.readCubic (d)), 600.0 - d, 1.0e-4) << "delay " << d;
}

TEST (DelayLine, DelaysOutsideTheReadableRangeAreClamped)
{
    DelayLine line;
    line.resize (0.01, 48000.0); // mask 511: readable 2 .. 507
    for (int n = 0; n < 512; ++n)
        line.write (static_cast<float> (n));
    const auto atTwo = line.readCubic (2.0);
    const auto atTop = line.readCubic (507.0);
    for (const double d : { 1.999, 1.0, 0.0, -5.0 })
        EXPECT_EQ (line.readCubic (d), atTwo) << d;
    for (const double d : { 507.001, 508.0, 511.0, 1.0e9 })
        EXPECT_EQ (line.readCubic (d), atTop) << d;
}

TEST (DelayLine, ClearSilencesTheLineAndRestartsWriting)
{
    DelayLine line;
    line.resize (0.01, 48000.0);
    for (int n = 0; n < 700; ++n)
        line.write (1.0f);
    line.clear();
    EXPECT_EQ (line.writeIndex, 0);
    for (int d = 2; d <= line.mask - 4; ++d)
        ASSERT_EQ (line.readCubic (d + 0.5), 0.0f);
    // Writing wraps with the mask.
    for (int n = 0; n < 512; ++n)
        line.write (0.0f);
    EXPECT_EQ (line.writeIndex, 0);
}

// Clearing all but the newest samples keeps exactly those, at the same delays, whichever way
// they wrap around the buffer; rewinding makes the next writes replace the newest samples.
TEST (DelayLine, ClearAllButKeepsTheNewestAndRewindReplacesThem)
{
    for (const int written : { 5, 12, 16, 23 }) // the newest wrap around the end of the buffer or not
    {
        DelayLine line;
        line.resize (0.0, 48000.0); // 16 samples
        for (int n = 1; n <= written; ++n)
            line.write (static_cast<float> (n));

        const auto writeIndex = line.writeIndex;
        line.clearAllBut (3);
        EXPECT_EQ (line.writeIndex, writeIndex);
        for (int d = 1; d <= 16; ++d)
            EXPECT_EQ (line.sampleAt (d & 15), d <= 3 ? static_cast<float> (written + 1 - d) : 0.0f) << written << " written, delay " << d;

        line.rewind (2);
        line.write (-1.0f);
        line.write (-2.0f);
        EXPECT_EQ (line.writeIndex, writeIndex);
        EXPECT_EQ (line.sampleAt (1), -2.0f);
        EXPECT_EQ (line.sampleAt (2), -1.0f);
        EXPECT_EQ (line.sampleAt (3), static_cast<float> (written - 2));
    }

    DelayLine line;
    line.resize (0.0, 48000.0);
    line.write (1.0f);
    line.clearAllBut (0);
    line.clearAllBut (99); // more than the line holds keeps everything
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (line.sampleAt (d), 0.0f);
}
