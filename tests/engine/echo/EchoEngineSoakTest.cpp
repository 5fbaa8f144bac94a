#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace morvin::test;
using morvin::EngineSettings;
using morvin::Routing;
using morvin::TimeFx;

// The engine run for minutes of audio and over its extreme settings: nothing may drift, blow up
// or turn into NaN, Inf or subnormal values.

// Freeze turns the line into a loop that keeps its level and its treble for minutes while new
// input is shut out; releasing it lets the loop decay with the feedback. Rows include a
// fractional delay under Jump: the frozen head then sits on the nearest whole sample (a head
// left 0.4 samples between two would lose treble on every pass: 480 passes here).
TEST (EchoEngine, FreezeHoldsTheLoopForMinutesAndReleasesWithTheFeedback)
{
    struct Case
    {
        TimeFx fx;
        double delay;
        Routing routing;
    };
    for (const auto& c : { Case { TimeFx::glide, 18000.0, Routing::stereo }, Case { TimeFx::jump, 18000.4, Routing::stereo },
                           Case { TimeFx::fade, 18000.4, Routing::pingPong }, Case { TimeFx::glide, 18000.4, Routing::dual } })
    {
        auto s = cleanSettings (c.delay);
        s.timeFx = c.fx;
        s.routing = c.routing;
        s.feedback = 0.5f;
        Rig rig (s);

        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        auto noiseBlock = [&] (int n) {
            Stereo x (n);
            for (int i = 0; i < n; ++i)
                x.left[static_cast<size_t> (i)] = x.right[static_cast<size_t> (i)] = noise (random);
            return x;
        };
        // Treble measure: RMS of the first difference.
        auto slope = [] (const std::vector<float>& x) {
            double sum = 0.0;
            for (size_t i = 1; i < x.size(); ++i)
                sum += static_cast<double> (x[i] - x[i - 1]) * static_cast<double> (x[i] - x[i - 1]);
            return std::sqrt (sum / static_cast<double> (x.size() - 1));
        };

        rig.run (noiseBlock (samples (0.5)));
        rig.settings.freeze = true;
        rig.run (noiseBlock (samples (1.0))); // loud input keeps coming: it must not enter
        const auto early = rig.run (noiseBlock (18000));
        for (int minute = 0; minute < 3; ++minute)
            rig.run (noiseBlock (samples (60.0)));
        const auto late = rig.run (noiseBlock (18000));

        // Both sides together: in ping-pong the loop swaps sides on every pass.
        auto level = [] (const Stereo& x, int from, int to) {
            return std::hypot (rms (x.left, from, to), rms (x.right, from, to));
        };
        const auto label = ::testing::Message() << "fx " << code (c.fx) << " delay " << c.delay << " routing " << code (c.routing);
        ASSERT_GT (level (early, 0, 18000), 0.01) << label;
        EXPECT_NEAR (toDb (level (late, 0, 18000) / level (early, 0, 18000)), 0.0, 0.05) << label;
        EXPECT_NEAR (toDb (std::hypot (slope (late.left), slope (late.right)) / std::hypot (slope (early.left), slope (early.right))), 0.0, 0.05) << label;

        // Release, with silence in: each pass falls by about the feedback (filters at 20 Hz and
        // 20 kHz take a little more of white noise).
        rig.settings.freeze = false;
        const auto decay = rig.run (Stereo (4 * 18001));
        const auto first = level (decay, 18001, 2 * 18001), second = level (decay, 2 * 18001, 3 * 18001);
        EXPECT_GT (second / first, 0.4) << label;
        EXPECT_LT (second / first, 0.51) << label;
    }
}

// Extreme settings in every mode, without denormal flushing: no NaN, Inf or subnormal ever
// leaves the engine, and the output stays bounded (lines below 1.6, at most three heads or
// two reverse grains summed).
TEST (EchoEngine, ExtremeSettingsStayFiniteBoundedAndFreeOfDenormals)
{
    for (const auto mode : allModes)
        for (const float pitch : { -12.0f, 0.0f, 12.0f })
        {
            EngineSettings s;
            s.mode = mode;
            s.routing = Routing::pingPong;
            s.headMask = 7;
            s.delayL = 5.0;
            s.delayR = 0.001 * 4000.0 * sampleRate;
            s.feedback = 1.1f;
            s.q = 4.2426f;
            s.lowCut = 20.0f;
            s.highCut = 20000.0f;
            s.drive = 24.0f;
            s.age = 10.0f;
            s.bright = true;
            s.lofi = true;
            s.pitch = pitch;
            s.space = 1.0f;
            s.size = 1.0f;
            s.duck = 24.0f;
            s.smart = true;
            s.clear = true;
            Rig rig (s);
            auto input = sineBurst (samples (2.0), 0, samples (0.5), 3000.0, 1.0f);
            input.left[100] = 1.0e-30f; // a subnormal-bound value from the host
            const auto out = rig.run (input);
            const auto tail = rig.silence (samples (6.0));
            float loudest = 0.0f;
            for (const auto* x : { &out, &tail })
                for (const auto* channel : { &x->left, &x->right })
                    for (const auto v : *channel)
                    {
                        ASSERT_TRUE (isClean (v)) << "mode " << code (mode) << " pitch " << pitch << ": " << v;
                        loudest = std::max (loudest, std::fabs (v));
                    }
            EXPECT_LT (loudest, 4.0f) << "mode " << code (mode) << " pitch " << pitch;
        }
}

// Random automation of every setting over noise bursts and silence, and Reverse at 110 %
// feedback with freeze toggling: finite, free of denormals and bounded throughout. The
// benchmarks run the same soaks for five minutes each.
TEST (EchoEngine, RandomAutomationSoakStaysFiniteAndBounded)
{
    for (const uint32_t seed : { 1u, 2u })
    {
        const auto all = soak (40.0, seed, false);
        EXPECT_TRUE (all.clean) << "seed " << seed;
        EXPECT_LT (all.maxAbs, 4.0f) << "seed " << seed;
    }
    const auto frozen = soak (40.0, 3u, true);
    EXPECT_TRUE (frozen.clean);
    EXPECT_LT (frozen.maxAbs, 4.0f);
    EXPECT_GT (frozen.maxAbs, 0.1f);
}
