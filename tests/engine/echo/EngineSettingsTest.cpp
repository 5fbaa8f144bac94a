/*
 * Tests makeEngineSettings and its helpers noteTimeMs and choiceIndex. A Fixture starts from the
 * layout's default values, lets a test overwrite single values with chained with() calls, and
 * make() converts them with its BlockContext into its EngineSettings. make returns the tempo used
 * while sync is on and nothing while it is off. The cases trace delays from note values, tempo,
 * routing, swing, ratio and push. They also cover head masks, scaled factors, switches, held notes
 * and how halves round.
 */
#include "engine/EngineSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin::Param;
using morvin::EngineSettings;

namespace
{
    // The layout's defaults, as plain values.
    morvin::ParameterValues defaults()
    {
        // Value-initialised, so every parameter not set below reads 0.
        morvin::ParameterValues v {};
        auto set = [&v] (Param p, float x) { v[morvin::index (p)] = x; };
        set (Param::routing, 1.0f);
        set (Param::time, 375.0f);
        set (Param::division, 3.0f);
        set (Param::sync, 1.0f);
        set (Param::feel, 1.0f);
        set (Param::ratioR, 1.0f);
        set (Param::feedback, 40.0f);
        set (Param::lowCut, 20.0f);
        set (Param::highCut, 20000.0f);
        set (Param::age, 2.0f);
        set (Param::duckRelease, 200.0f);
        set (Param::size, 50.0f);
        set (Param::width, 100.0f);
        set (Param::mix, 30.0f);
        set (Param::spill, 1.0f);
        return v;
    }

    struct Fixture
    {
        morvin::ParameterValues values = defaults();
        morvin::BlockContext context;
        EngineSettings settings;

        Fixture& with (Param p, float x)
        {
            values[morvin::index (p)] = x;
            return *this;
        }

        // Overwrites settings in place, so calling make again on one Fixture replaces the earlier
        // result.
        std::optional<double> make() { return morvin::makeEngineSettings (settings, values, context); }
    };
}

TEST (EngineSettings, DefaultsGiveDottedEighthsAt120BpmOnBothSides)
{
    Fixture f;
    f.context.sampleRate = 48000.0;
    const auto tempo = f.make();

    // 1/8 dotted = 0.5 x 1.5 beats of 500 ms = 375 ms = 18000 samples at 48 kHz.
    EXPECT_DOUBLE_EQ (f.settings.delayL, 18000.0);
    EXPECT_DOUBLE_EQ (f.settings.delayR, 18000.0);
    ASSERT_TRUE (tempo.has_value());
    EXPECT_DOUBLE_EQ (*tempo, 120.0);

    // The routing default 1 is ping-pong, heads 0 gives mask 1, and reso 0 leaves q at 0.7071.
    EXPECT_EQ (f.settings.routing, morvin::Routing::pingPong);
    EXPECT_EQ (f.settings.mode, morvin::EchoMode::tape);
    EXPECT_EQ (f.settings.headMask, 1);
    EXPECT_FLOAT_EQ (f.settings.feedback, 0.4f);
    EXPECT_FLOAT_EQ (f.settings.q, 0.7071f);
    EXPECT_FLOAT_EQ (f.settings.size, 0.5f);
    EXPECT_FLOAT_EQ (f.settings.age, 2.0f);
    EXPECT_FALSE (f.settings.throwOn);
}

TEST (EngineSettings, NoteTimesFollowDivisionFeelAndTempo)
{
    struct Case
    {
        int division;
        int feel;
        double bpm;
        double expectedMs;
    };
    // Feel 1 multiplies by 1.5 and feel 2 by 2/3. In the third case a 200 ms beat times 0.0625
    // times 2/3 gives 8.33 ms. In the fourth, 3000 ms beats make 72 s, which clamps to 4000 ms.
    const Case cases[] {
        { 2, 0, 120.0, 125.0 },                                  // 1/16 at 120: a quarter of 500 ms
        { 4, 0, 90.0, 60000.0 / 90.0 },                          // 1/4 is one beat
        { 0, 2, 300.0, 60000.0 / 300.0 * 0.0625 * (2.0 / 3.0) }, // 8.33 ms
        { 8, 1, 20.0, 4000.0 },                                  // 72 s, clamped
        { 0, 0, 0.5, 60000.0 / 1.0 * 0.0625 },                   // tempo below 1 counts as 1
        { 12, 0, 120.0, 4000.0 },                                // division clamped to 4/1
        { -3, 7, 120.0, 31.25 },                                 // clamped to 1/64, unknown feel is straight
    };

    for (const auto& c : cases)
        EXPECT_NEAR (morvin::noteTimeMs (c.division, c.feel, c.bpm), c.expectedMs, 1.0e-9)
            << c.division << " " << c.feel << " " << c.bpm;

    // At 100000 bpm the note time falls below the floor and returns the float 0.1 widened to
    // double, so the comparison is exact.
    EXPECT_EQ (morvin::noteTimeMs (0, 2, 100000.0), static_cast<double> (0.1f));
}

TEST (EngineSettings, HostTempoIsUsedOnlyWhenAboveOne)
{
    struct Case
    {
        std::optional<double> host;
        double expectedBpm;
    };
    // Only a finite host tempo above 1 is taken. Exactly 1, 0, NaN and infinity all fall back to
    // 120, while 1.5 is used.
    const Case cases[] { { std::nullopt, 120.0 }, { 1.0, 120.0 }, { 0.0, 120.0 }, { 1.5, 1.5 }, { 90.0, 90.0 }, { std::nan (""), 120.0 }, { INFINITY, 120.0 } };

    for (const auto& c : cases)
    {
        Fixture f;
        f.context.hostBpm = c.host;
        const auto tempo = f.make();
        ASSERT_TRUE (tempo.has_value());
        EXPECT_DOUBLE_EQ (*tempo, c.expectedBpm);
        // Even a NaN or infinite host tempo must leave a finite delay.
        EXPECT_TRUE (std::isfinite (f.settings.delayL));
    }
}

TEST (EngineSettings, FreeTimeLeavesTheTempoAlone)
{
    Fixture f;
    // With sync off, the host tempo is ignored and make returns no tempo. 250 ms at 48 kHz is
    // 12000 samples.
    f.with (Param::sync, 0.0f).with (Param::time, 250.0f).with (Param::routing, 0.0f);
    f.context.hostBpm = 90.0;
    EXPECT_FALSE (f.make().has_value());
    EXPECT_DOUBLE_EQ (f.settings.delayL, 250.0 * 0.001 * 48000.0);
    EXPECT_DOUBLE_EQ (f.settings.delayR, f.settings.delayL);
}

TEST (EngineSettings, RoutingSwingRatioAndPushShapeTheTwoSides)
{
    struct Case
    {
        const char* what;
        float routing, time, swing, ratio, push;
        double leftMs, rightMs;
    };
    // Ping-pong swing s gives h = s / 200: at 75 % the left side is time x 1.375 and the right
    // side time x 0.625. An unknown routing 7 with swing 50 gives 1.25 and 0.75. Dual sets right =
    // time x ratio, capped at 4000 ms. Push is added first, and the result is floored at 0.1 ms.
    const Case cases[] {
        { "ping-pong swing 75 %: h = 0.375", 1.0f, 400.0f, 75.0f, 1.0f, 0.0f, 400.0 * 1.375, 400.0 * 0.625 },
        { "stereo ignores swing", 0.0f, 400.0f, 75.0f, 1.0f, 0.0f, 400.0, 400.0 },
        { "dual: right = time x ratio", 2.0f, 300.0f, 0.0f, 0.5f, 0.0f, 300.0, 150.0 },
        { "dual ratio 4 at 2 s clamps the right side", 2.0f, 2000.0f, 0.0f, 4.0f, 0.0f, 2000.0, 4000.0 },
        { "push is added before the sides", 0.0f, 100.0f, 0.0f, 1.0f, 12.5f, 112.5, 112.5 },
        { "push -30 on 10 ms clamps to 0.1 ms", 0.0f, 10.0f, 0.0f, 1.0f, -30.0f, 0.1, 0.1 },
        { "routing 1.5 rounds to even: dual", 1.5f, 300.0f, 50.0f, 2.0f, 0.0f, 300.0, 600.0 },
        { "routing 0.5 rounds to even: stereo", 0.5f, 300.0f, 50.0f, 2.0f, 0.0f, 300.0, 300.0 },
        { "unknown routing is ping-pong", 7.0f, 300.0f, 50.0f, 2.0f, 0.0f, 300.0 * 1.25, 300.0 * 0.75 },
    };

    for (const auto& c : cases)
    {
        Fixture f;
        f.with (Param::sync, 0.0f).with (Param::routing, c.routing).with (Param::time, c.time).with (Param::swing, c.swing).with (Param::ratioR, c.ratio).with (Param::push, c.push);
        // At 44.1 kHz each millisecond is 44.1 samples, which toSamples uses with the same 0.1 ms
        // floor.
        f.context.sampleRate = 44100.0;
        f.make();

        // The single-precision inputs are widened, so compare with a tolerance of one part in 1e6.
        const auto toSamples = [] (double ms) { return std::max (ms, static_cast<double> (0.1f)) * 44.1; };
        EXPECT_NEAR (f.settings.delayL, toSamples (c.leftMs), toSamples (c.leftMs) * 1.0e-6) << c.what;
        EXPECT_NEAR (f.settings.delayR, toSamples (c.rightMs), toSamples (c.rightMs) * 1.0e-6) << c.what;
    }
}

TEST (EngineSettings, ChoicesSwitchesAndFactors)
{
    struct Case
    {
        float heads;
        int mask;
    };
    // Values 0 to 6 give masks 1, 2, 4, 3, 5, 6, 7: single heads, then pairs, then all three.
    // Values beyond the range clamp, so 9 gives 7 and -2 gives 1.
    for (const auto [heads, mask] : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 4 }, Case { 3, 3 }, Case { 4, 5 },
                                      Case { 5, 6 }, Case { 6, 7 }, Case { 9, 7 }, Case { -2, 1 } })
    {
        Fixture f;
        f.with (Param::heads, heads).make();
        EXPECT_EQ (f.settings.headMask, mask) << heads;
    }

    Fixture f;
    // Resonance 100 scales q by 6, and feedback 110 % becomes 1.1 unclamped. Mode 4 is reverse,
    // and timeFx 5 clamps to fade. Bright at exactly 0.5 stays off, lofi at 0.51 turns on, and
    // space 25 % becomes 0.25.
    f.with (Param::reso, 100.0f).with (Param::feedback, 110.0f).with (Param::mode, 4.0f).with (Param::timeFx, 5.0f).with (Param::bright, 0.5f).with (Param::lofi, 0.51f).with (Param::space, 25.0f).with (Param::freeze, 1.0f).with (Param::clear, 1.0f).with (Param::throwArm, 1.0f).with (Param::smart, 1.0f).make();

    EXPECT_NEAR (f.settings.q, 0.7071f * 6.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (f.settings.feedback, 1.1f);
    EXPECT_EQ (f.settings.mode, morvin::EchoMode::reverse);
    EXPECT_EQ (f.settings.timeFx, morvin::TimeFx::fade);
    EXPECT_FALSE (f.settings.bright) << "a switch is on only above 0.5";
    EXPECT_TRUE (f.settings.lofi);
    EXPECT_FLOAT_EQ (f.settings.space, 0.25f);
    EXPECT_TRUE (f.settings.freeze && f.settings.clear && f.settings.throwArm && f.settings.smart);
}

TEST (EngineSettings, AHeldNoteThrowsEvenWithTheSwitchOff)
{
    Fixture f;
    f.make();
    EXPECT_FALSE (f.settings.throwOn);

    // A held note in the context turns throwOn on even though the throw parameter is still 0.
    f.context.heldNotes = 1;
    f.make();
    EXPECT_TRUE (f.settings.throwOn);

    Fixture g;
    g.with (Param::throwOn, 1.0f).make();
    EXPECT_TRUE (g.settings.throwOn);
}

TEST (EngineSettings, ChoiceIndexRoundsHalvesToEven)
{
    struct Case
    {
        float v;
        int expected;
    };
    // Halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and -0.5 gives 0.
    // Other values round to the nearest integer.
    for (const auto [v, expected] : { Case { 0.5f, 0 }, Case { 1.5f, 2 }, Case { 2.5f, 2 }, Case { 2.49f, 2 },
                                      Case { 2.51f, 3 }, Case { -0.5f, 0 }, Case { 3.0f, 3 } })
        EXPECT_EQ (morvin::choiceIndex (v), expected) << v;
}
