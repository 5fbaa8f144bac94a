#include "engine/dsp/ReadHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using morvin::dsp::DelayLine;
using morvin::dsp::ReadHead;

namespace
{
    constexpr double headRate = 48000.0;

    // A line whose every sample holds its own write count: since a cubic Hermite spline reproduces
    // straight lines, a head that reads r before sample n is written returns n - r, so the read
    // position of every step can be recovered from the output.
    struct RampLine
    {
        DelayLine line;
        int written = 0;

        RampLine()
        {
            line.resize (1.0, headRate); // 65536 samples
            while (written < 50000)
                advance();
        }
        void advance() { line.write (static_cast<float> (written++)); }
        double positionOf (float out) const { return static_cast<double> (written) - static_cast<double> (out); }
    };

    ReadHead headAt (double delaySamples)
    {
        ReadHead head;
        head.prepare (headRate);
        head.setImmediately (delaySamples);
        return head;
    }
} // namespace

// The glide is the one-pole current += (R - current) c with c = 1 - exp(-1 / (0.2 sr)); after
// 0.2 sr steps the distance left is (1 - c)^(0.2 sr) = exp(-1), so 375 ms -> 750 ms covers
// 1 - 1/e of the 18000 samples: the head reads at 18000 + 18000 (1 - 1/e) = 29378.17.
TEST (ReadHead, GlideCoversOneMinusOneOverEOfTheDistanceIn200ms)
{
    RampLine ramp;
    auto head = headAt (18000.0);
    float out = 0.0f;
    for (int n = 0; n < 9600; ++n)
    {
        out = head.step (ramp.line, 36000.0, 0.0, ReadHead::glide);
        ramp.advance();
    }
    --ramp.written; // position of the last read, taken before its write
    EXPECT_NEAR (head.current, 29378.17005891404, 1.0e-6);
    EXPECT_NEAR (ramp.positionOf (out), 29378.17005891404, 0.01);
    EXPECT_FALSE (head.crossfading);
}

TEST (ReadHead, ModulationOffsetsTheReadPositionWithoutMovingTheHead)
{
    for (const auto fx : { ReadHead::glide, ReadHead::jump, ReadHead::fade })
    {
        RampLine ramp;
        auto head = headAt (1000.0);
        const auto out = head.step (ramp.line, 1000.0, 3.25, fx);
        EXPECT_NEAR (ramp.positionOf (out), 1003.25, 0.01) << "fx " << code (fx);
        EXPECT_EQ (head.current, 1000.0);
    }
}

// Jump and Fade move from the old position A to the new one B with the raised cosine
// w = 0.5 - 0.5 cos(pi k / L), L = T sr: 0.004 x 48000 = 192 samples, 0.12 x 48000 = 5760.
// On a ramp the output (1 - w)(n - A) + w (n - B) gives w back as (n - A - out) / (B - A).
TEST (ReadHead, JumpAndFadeCrossfadeWithARaisedCosineOverTheirTimes)
{
    struct Case
    {
        morvin::TimeFx fx;
        int length;
    };
    for (const auto [fx, length] : { Case { ReadHead::jump, 192 }, Case { ReadHead::fade, 5760 } })
    {
        RampLine ramp;
        constexpr double a = 18000.0, b = 24000.0;
        auto head = headAt (a);
        int k = 0;
        while (k == 0 || head.crossfading)
        {
            const auto out = head.step (ramp.line, b, 0.0, fx);
            const auto w = (ramp.positionOf (out) - a) / (b - a);
            const auto expected = 0.5 - 0.5 * std::cos (std::numbers::pi * k / length);
            ASSERT_NEAR (w, expected, 1.0e-3) << "fx " << code (fx) << " step " << k;
            ramp.advance();
            ASSERT_LE (++k, length + 1) << "fx " << code (fx);
        }
        EXPECT_GE (k, length) << "fx " << code (fx);
        EXPECT_EQ (head.current, b);

        const auto out = head.step (ramp.line, b, 0.0, fx);
        EXPECT_NEAR (ramp.positionOf (out), b, 0.01);
    }
}

TEST (ReadHead, ChangesOfHalfASampleOrLessStartNoCrossfade)
{
    for (const auto fx : { ReadHead::jump, ReadHead::fade })
    {
        RampLine ramp;
        auto head = headAt (1000.0);
        for (const double target : { 1000.5, 999.5, 1000.25 })
        {
            const auto out = head.step (ramp.line, target, 0.0, fx);
            EXPECT_FALSE (head.crossfading) << target;
            EXPECT_NEAR (ramp.positionOf (out), 1000.0, 0.01) << target;
            ramp.advance();
        }
        head.step (ramp.line, 1000.51, 0.0, fx);
        EXPECT_TRUE (head.crossfading);
        EXPECT_EQ (head.to, 1000.51);
    }
}

// A target that moves during a crossfade waits; a switch to Glide lets the crossfade finish.
TEST (ReadHead, ACrossfadeRunsToItsEndBeforeANewTargetIsTaken)
{
    RampLine ramp;
    auto head = headAt (2000.0);
    head.step (ramp.line, 3000.0, 0.0, ReadHead::jump);
    ramp.advance();
    for (int k = 1; k < 150; ++k, ramp.advance())
        head.step (ramp.line, 4000.0, 0.0, ReadHead::jump);
    EXPECT_TRUE (head.crossfading);
    EXPECT_EQ (head.to, 3000.0);

    // Glide from here on: the jump still completes before the glide starts moving.
    while (head.crossfading)
    {
        head.step (ramp.line, 4000.0, 0.0, ReadHead::glide);
        ramp.advance();
    }
    EXPECT_EQ (head.current, 3000.0);
    head.step (ramp.line, 4000.0, 0.0, ReadHead::glide);
    EXPECT_NEAR (head.current, 3000.0 + 1000.0 * head.glideCoef, 1.0e-9);

    // Back to Jump: the next step compares the new target with where the head now is.
    auto jumper = headAt (3000.0);
    jumper.step (ramp.line, 3000.0, 0.0, ReadHead::jump);
    EXPECT_FALSE (jumper.crossfading);
    jumper.step (ramp.line, 4000.0, 0.0, ReadHead::jump);
    EXPECT_TRUE (jumper.crossfading);
    EXPECT_EQ (jumper.from, 3000.0);
    EXPECT_EQ (jumper.to, 4000.0);
}

// A 500 Hz sine of amplitude 1 steps by at most 2 sin(pi 500 / 48000) = 0.0654 per sample.
// A crossfade adds at most |s_B - s_A| max dw <= 2 x (pi / 2) / L = pi / L (0.0164 for Jump);
// a glide only changes the reading speed (here between 1 and -0.875 samples per sample), which
// lowers the step. A plain switch between the two positions would step by up to 2.
TEST (ReadHead, TimeChangesDoNotClick)
{
    const double naturalStep = 2.0 * std::sin (std::numbers::pi * 500.0 / headRate);
    struct Case
    {
        morvin::TimeFx fx;
        double allowance;
    };
    for (const auto [fx, allowance] : { Case { ReadHead::glide, 1.0e-3 },
                                        Case { ReadHead::jump, std::numbers::pi / 192.0 },
                                        Case { ReadHead::fade, std::numbers::pi / 5760.0 } })
    {
        DelayLine line;
        line.resize (1.0, headRate);
        int n = 0;
        auto writeSine = [&] {
            line.write (static_cast<float> (std::sin (2.0 * std::numbers::pi * 500.0 * n++ / headRate)));
        };
        while (n < 50000)
            writeSine();

        auto head = headAt (18000.0);
        float previous = head.step (line, 18000.0, 0.0, fx);
        writeSine();
        double largest = 0.0;
        for (int i = 0; i < 12000; ++i)
        {
            const auto out = head.step (line, 36024.0, 0.0, fx);
            largest = std::max (largest, static_cast<double> (std::abs (out - previous)));
            previous = out;
            writeSine();
        }
        EXPECT_LE (largest, naturalStep + allowance + 1.0e-4) << "fx " << code (fx);
    }
}

// Targets and modulation beyond the line read at its ends (delay 2 and mask - 4) and stay finite.
TEST (ReadHead, TargetsBeyondTheLineReadAtItsEnds)
{
    for (const auto fx : { ReadHead::glide, ReadHead::jump, ReadHead::fade })
    {
        RampLine ramp;
        const auto top = static_cast<double> (ramp.line.mask - 4); // 65531
        auto head = headAt (1000.0);
        auto out = 0.0f;
        for (int n = 0; n < 48000; ++n, ramp.advance())
            head.step (ramp.line, 1.0e12, 1.0e9, fx);
        out = head.step (ramp.line, 1.0e12, 1.0e9, fx);
        EXPECT_NEAR (ramp.positionOf (out), top, 0.02) << "fx " << code (fx);

        auto low = headAt (1000.0);
        for (int n = 0; n < 48000; ++n, ramp.advance())
            low.step (ramp.line, -50.0, -1.0e9, fx);
        out = low.step (ramp.line, -50.0, -1.0e9, fx);
        EXPECT_NEAR (ramp.positionOf (out), 2.0, 0.02) << "fx " << code (fx);
    }
}
