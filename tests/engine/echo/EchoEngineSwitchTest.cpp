#include "EngineRig.h"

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

namespace
{
    /** Runs `in` in calls of at most `chunk` samples, one of them ending at sample `at`, and
        calls `change` on the rig's settings before sample `at`. */
    Stereo runWithChange (Rig& rig, const Stereo& in, int at, const std::function<void (EngineSettings&)>& change, int chunk = 256)
    {
        Stereo out (in.size());
        for (int o = 0; o < in.size();)
        {
            if (o == at)
                change (rig.settings);
            const auto n = std::min ({ chunk, in.size() - o, o < at ? at - o : chunk });
            const auto u = static_cast<size_t> (o);
            rig.engine->process (in.left.data() + u, in.right.data() + u, out.left.data() + u, out.right.data() + u, n,
                                 rig.settings, nullptr, nullptr);
            o += n;
        }
        return out;
    }

    /** The largest step of a sine at `hz` as loud as [from, to) of `x` at its peak, with a
        quarter more for the harmonics a colour adds. */
    float sineStep (const std::vector<float>& x, int from, int to, double hz)
    {
        return 1.25f * peak (x, from, to) * static_cast<float> (2.0 * std::numbers::pi * hz / sampleRate);
    }
}

// A 110 Hz sine of 0.5 plays on through a 100 ms echo with 50 % feedback while one setting
// switches. The echo's own steady step is measured before the switch; after it, where a
// frozen loop would keep repeating whatever the switch wrote into it, it is taken from the
// level: a sine of peak A steps by at most A x 2 pi f / sr (a quarter more allows the colour's
// harmonics). During the second after the switch no step may exceed twice the larger. A hard
// switch steps by what the two sides differ at that instant, so each row switches at five
// instants spread over the sine's cycle and the wow's. Hard switches stepped far above that:
// age 2 -> 3 by 0.068 against 0.0087, Tape -> Digital at age 5 by 0.31 (the wow's excursion
// vanished in one sample), freeze with three heads by 0.48 at the moment the read moved from
// the heads' sum to head 1, Reverse in or out by 0.082 against 0.0044.
TEST (EchoEngineSwitch, SwitchesStepNoMoreThanTwiceTheSteadyStep)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineSettings&)> before, change;
    };
    const Case cases[] {
        { "age 2 -> 3", [] (auto& s) { s.mode = EchoMode::tape; s.age = 2.0f; }, [] (auto& s) { s.age = 3.0f; } },
        { "Tape -> Digital at age 5", [] (auto& s) { s.mode = EchoMode::tape; s.age = 5.0f; }, [] (auto& s) { s.mode = EchoMode::digital; } },
        { "Digital -> Tape at age 5", [] (auto& s) { s.mode = EchoMode::digital; s.age = 5.0f; }, [] (auto& s) { s.mode = EchoMode::tape; } },
        { "freeze on, heads 1+2+3", [] (auto& s) { s.mode = EchoMode::tape; s.headMask = 7; }, [] (auto& s) { s.freeze = true; } },
        { "heads 1 -> 1+2+3", [] (auto& s) { s.mode = EchoMode::tape; }, [] (auto& s) { s.headMask = 7; } },
        { "Digital -> Reverse", [] (auto& s) { s.mode = EchoMode::digital; }, [] (auto& s) { s.mode = EchoMode::reverse; } },
        { "Reverse -> Digital", [] (auto& s) { s.mode = EchoMode::reverse; }, [] (auto& s) { s.mode = EchoMode::digital; } },
        { "Stereo -> Ping-pong", [] (auto& s) { s.mode = EchoMode::digital; s.routing = Routing::stereo; }, [] (auto& s) { s.routing = Routing::pingPong; } },
        { "Digital -> Diffuse", [] (auto& s) { s.mode = EchoMode::digital; }, [] (auto& s) { s.mode = EchoMode::diffuse; } },
        { "size 0.8 -> 0.5 in Diffuse", [] (auto& s) { s.mode = EchoMode::diffuse; s.size = 0.8f; s.space = 0.5f; }, [] (auto& s) { s.size = 0.5f; } },
    };
    for (const auto& c : cases)
    {
        for (const double at : { 1.0, 1.3021, 1.6043, 1.9065, 2.2087 })
        {
            const int switchAt = samples (at), n = switchAt + samples (1.5);
            auto s = cleanSettings (4800.0);
            s.feedback = 0.5f;
            c.before (s);
            Rig rig (s);
            const auto out = runWithChange (rig, sineBurst (n, 0, n, 110.0, 0.5f), switchAt, c.change);

            for (const auto* side : { &out.left, &out.right })
            {
                const auto steady = std::max (maxStep (*side, switchAt - samples (0.5), switchAt), sineStep (*side, n - samples (0.5), n, 110.0));
                ASSERT_GT (steady, 0.001f) << c.what;
                EXPECT_LE (maxStep (*side, switchAt, switchAt + samples (1.0)), 2.0f * steady)
                    << c.what << " at " << at << " s, " << (side == &out.left ? "left" : "right");
            }
        }
    }
}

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

    struct Case { const char* what; EngineSettings from, to; };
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
