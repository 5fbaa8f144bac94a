#include "tests/engine/echo/SwitchRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace morvin::test;
using morvin::EchoMode;
using morvin::EngineSettings;
using morvin::Routing;

// Changes that must not click: switches of mode, age, freeze and Reverse, changes of routing,
// size and time, and the cut-off smoothing across calls of any size.

// Leaving freeze with three heads moves the read back from head 1 alone to the heads' sum: the
// same crossfade, the other way.
TEST (EchoEngineSwitch, LeavingFreezeWithSeveralHeadsCrossfades)
{
    const int at = samples (2.0), n = samples (4.0);
    const auto input = sineBurst (n, 0, n, 110.0, 0.5f);
    auto s = cleanSettings (4800.0);
    s.mode = EchoMode::tape;
    s.headMask = 7;
    s.feedback = 0.5f;
    Rig rig (s);
    runWithChange (rig, input, samples (1.0), [] (auto& settings) { settings.freeze = true; });
    const auto out = runWithChange (rig, input, at, [] (auto& settings) { settings.freeze = false; });

    const auto steady = std::max (sineStep (out.left, at - samples (0.5), at, 110.0), maxStep (out.left, n - samples (0.5), n));
    EXPECT_LE (maxStep (out.left, at, at + samples (1.0)), 2.0f * steady);
}

// The cut-offs step every 16 samples of the stream, counted across calls: a sweep of both cuts
// and the resonance, its target changed at samples that begin a call at every size (28672 =
// 7 x 4096 = 448 x 64), renders identically in calls of 1, 7, 64 and 4096 samples. (Counted
// from the start of each call, the smoothing ran 16 times faster in calls of one sample.)
TEST (EchoEngineSwitch, CutOffSweepDoesNotDependOnTheCallSize)
{
    constexpr int change = 28672;
    EngineSettings s;
    s.mode = EchoMode::tape;
    s.routing = Routing::pingPong;
    s.delayL = 7000.3;
    s.delayR = 5000.7;
    s.feedback = 0.7f;
    s.space = 0.4f;
    s.lowCut = 60.0f;
    s.highCut = 9000.0f;
    s.q = 1.5f;

    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    Stereo input (3 * change);
    for (int i = 0; i < input.size(); ++i)
    {
        input.left[static_cast<size_t> (i)] = (i / 6000) % 3 != 2 ? noise (random) : 0.0f;
        input.right[static_cast<size_t> (i)] = noise (random);
    }

    auto render = [&] (int chunk) {
        Rig rig (s);
        Stereo out (input.size());
        for (int o = 0; o < input.size(); o += chunk)
        {
            if (o == change)
            {
                rig.settings.lowCut = 700.0f;
                rig.settings.highCut = 1500.0f;
                rig.settings.q = 3.0f;
            }
            if (o == 2 * change)
            {
                rig.settings.lowCut = 30.0f;
                rig.settings.highCut = 12000.0f;
            }
            const auto n = std::min (chunk, input.size() - o);
            const auto u = static_cast<size_t> (o);
            rig.engine->process (input.left.data() + u, input.right.data() + u, out.left.data() + u, out.right.data() + u, n,
                                 rig.settings, nullptr, nullptr);
        }
        return out;
    };

    const auto expected = render (4096);
    for (const int chunk : { 1, 7, 64 })
    {
        const auto out = render (chunk);
        EXPECT_EQ (out.left, expected.left) << "chunk " << chunk;
        EXPECT_EQ (out.right, expected.right) << "chunk " << chunk;
    }
}

// A change of several settings at once whose old state stays in the lines: a gliding head
// crosses, some hundred milliseconds later, the sample written at the moment of the change and
// plays it back. Anything that jumped there (the wow's excursion, the colour, the Diffuse-mode
// input diffusion, the routing, the space network's tuning) was heard then as a lone click,
// 0.3 to 2.5 full steps: Cloud Echo to Vocal Doubler at +273 ms, Init to Flanger Short at
// +166 ms, or sync, time, feedback and mode automated together; the pitch shifter entering or
// leaving the loop did the same. Nothing may stand out of its neighbourhood now (a click: a
// step more than twice every step within 1 ms around it).
TEST (EchoEngineSwitch, SettingsChangedTogetherLeaveNoLateClick)
{
    EngineSettings cloudEcho; // Diffuse, half notes at 120 bpm, 70 %, space 75 %, size 80 %
    cloudEcho.mode = EchoMode::diffuse;
    cloudEcho.delayL = cloudEcho.delayR = 48000.0;
    cloudEcho.feedback = 0.7f;
    cloudEcho.space = 0.75f;
    cloudEcho.size = 0.8f;
    EngineSettings vocalDoubler; // Digital, Dual, 24 ms and 33.6 ms, no feedback
    vocalDoubler.mode = EchoMode::digital;
    vocalDoubler.routing = Routing::dual;
    vocalDoubler.delayL = 1152.0;
    vocalDoubler.delayR = 1612.8;
    vocalDoubler.feedback = 0.0f;
    EngineSettings init; // Tape, ping-pong, dotted eighths, 40 %
    init.delayL = init.delayR = 18000.0;
    EngineSettings flangerShort; // Digital, Stereo, 3 ms, 70 %
    flangerShort.mode = EchoMode::digital;
    flangerShort.routing = Routing::stereo;
    flangerShort.delayL = flangerShort.delayR = 144.0;
    flangerShort.feedback = 0.7f;
    auto automated = init; // sync off with a short time, more feedback, BBD
    automated.mode = EchoMode::bbd;
    automated.delayL = automated.delayR = 2400.0;
    automated.feedback = 0.6f;

    EngineSettings fifths = init; // Digital, a fifth up on every pass
    fifths.mode = EchoMode::digital;
    fifths.pitch = 7.0f;
    fifths.feedback = 0.55f;
    auto unpitched = fifths;
    unpitched.pitch = 0.0f;
    auto reverse = fifths;
    reverse.mode = EchoMode::reverse;
    reverse.pitch = 0.0f;
    auto octaveDown = fifths;
    octaveDown.pitch = -12.0f;

    struct Case
    {
        const char* what;
        EngineSettings from, to;
    };
    for (const auto& c : { Case { "Cloud Echo -> Vocal Doubler", cloudEcho, vocalDoubler },
                           Case { "Init -> Flanger Short", init, flangerShort },
                           Case { "Init, then sync, time, feedback and mode", init, automated },
                           Case { "pitch +7 -> 0", fifths, unpitched },
                           Case { "pitch 0 -> +7", unpitched, fifths },
                           Case { "Reverse -> Digital at -12", reverse, octaveDown } })
    {
        for (const double hz : { 440.0, 110.0 })
        {
            const int at = samples (3.0), n = samples (5.0);
            Rig rig (c.from);
            const auto to = c.to;
            const auto out = runWithChange (rig, sineBurst (n, 0, n, hz, 0.5f), at, [&to] (auto& s) { s = to; });
            EXPECT_EQ (largestClick (out.left, at + samples (0.03), n), 0.0f) << c.what << " at " << hz << " Hz";
            EXPECT_EQ (largestClick (out.right, at + samples (0.03), n), 0.0f) << c.what << " at " << hz << " Hz";
        }
    }
}
