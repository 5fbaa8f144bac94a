#include "tests/engine/echo/SwitchRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace morvin::test;
using morvin::EchoMode;
using morvin::EngineSettings;
using morvin::Routing;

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
