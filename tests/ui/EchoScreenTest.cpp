// The echo screen: where the repeats fall and how loud, the readouts, and what the screen draws
// from the processor's shared values.

#include "tests/support/Snapshots.h"
#include "tests/ui/PanelSheets.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin::EchoMode;
using morvin::Routing;
using sundrel::ui::EchoSettings;
using sundrel::ui::EchoTap;

namespace
{
    EchoSettings echo (double leftMs, double rightMs, float feedback, Routing routing = Routing::stereo, EchoMode mode = EchoMode::tape, bool freeze = false)
    {
        EchoSettings s;
        s.leftMs = leftMs;
        s.rightMs = rightMs;
        s.feedbackPercent = feedback;
        s.routing = routing;
        s.mode = mode;
        s.freeze = freeze;
        return s;
    }

    void expectTaps (const std::vector<EchoTap>& actual, const std::vector<EchoTap>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_NEAR (actual[i].timeSeconds, expected[i].timeSeconds, 1.0e-6); // plain values are floats
            EXPECT_EQ (actual[i].track, expected[i].track);
            EXPECT_NEAR (actual[i].gain, expected[i].gain, 1.0e-5f);
        }
    }
}

TEST (EchoTaps, StereoRepeatsFallOnEachTrackAtTheDelayTime)
{
    // 500 ms both sides, feedback 50 %: four repeats per track within two seconds, halving.
    // clang-format off
    expectTaps (sundrel::ui::echoTapsFor (echo (500, 500, 50)),
                { { 0.5, 0, 1.0f }, { 1.0, 0, 0.5f }, { 1.5, 0, 0.25f }, { 2.0, 0, 0.125f },
                  { 0.5, 1, 1.0f }, { 1.0, 1, 0.5f }, { 1.5, 1, 0.25f }, { 2.0, 1, 0.125f } });
    // clang-format on

    // Dual: each track at its own interval; feedback 0 leaves one repeat each.
    expectTaps (sundrel::ui::echoTapsFor (echo (300, 700, 0, Routing::dual)), { { 0.3, 0, 1.0f }, { 0.7, 1, 1.0f } });
}

TEST (EchoTaps, PingPongAlternatesBetweenTheTracks)
{
    // L = 0.3 s, R = 0.45 s: 0.3 left, 0.75 right, 1.05 left, 1.5 right, 1.8 left; 2.25 is past the screen.
    expectTaps (sundrel::ui::echoTapsFor (echo (300, 450, 50, Routing::pingPong)),
                { { 0.3, 0, 1.0f }, { 0.75, 1, 0.5f }, { 1.05, 0, 0.25f }, { 1.5, 1, 0.125f }, { 1.8, 0, 0.0625f } });

    // Ping-pong keeps at most 64 repeats.
    EXPECT_EQ (sundrel::ui::echoTapsFor (echo (10, 10, 0, Routing::pingPong, EchoMode::tape, true)).size(), 64u);
}

TEST (EchoTaps, GainsFollowFeedbackEngineAndFreeze)
{
    // BBD at 50 %: each repeat 0.5^0.37 (about 0.774) of the one before.
    const auto bbd = sundrel::ui::echoTapsFor (echo (500, 500, 50, Routing::stereo, EchoMode::bbd));
    ASSERT_GE (bbd.size(), 2u);
    EXPECT_NEAR (bbd[1].gain, std::pow (0.5f, 0.37f), 1.0e-5f);
    EXPECT_NEAR (bbd[1].gain, 0.774f, 1.0e-3f);

    // Above 100 % the gains grow but are stored as 1; the series stops only at two seconds.
    const auto hot = sundrel::ui::echoTapsFor (echo (250, 250, 110));
    EXPECT_EQ (hot.size(), 16u);

    for (const auto& tap : hot)
        EXPECT_FLOAT_EQ (tap.gain, 1.0f);

    // Quiet repeats below 0.02 are left out: 30 % feedback gives 1, 0.3, 0.09, 0.027, then 0.0081.
    EXPECT_EQ (sundrel::ui::echoTapsFor (echo (100, 100, 30)).size(), 8u);

    // Frozen, a 10 ms left time fills all 128 taps on the left track and leaves the right empty.
    const auto frozen = sundrel::ui::echoTapsFor (echo (10, 500, 20, Routing::stereo, EchoMode::tape, true));
    EXPECT_EQ (frozen.size(), 128u);
    EXPECT_TRUE (std::all_of (frozen.begin(), frozen.end(), [] (const EchoTap& t) { return t.track == 0 && t.gain == 1.0f; }));

    // No time on either side: nothing to draw.
    EXPECT_TRUE (sundrel::ui::echoTapsFor (echo (0, 500, 50)).empty());
    EXPECT_TRUE (sundrel::ui::echoTapsFor (echo (500, -1, 50)).empty());
}

TEST (EchoTaps, DuckingShrinksTheColumnsAndSpaceLengthensTheTrails)
{
    EXPECT_NEAR (sundrel::ui::echoDuckFactor (0.0f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (sundrel::ui::echoDuckFactor (12.0f), 0.251f, 1.0e-3f);
    EXPECT_NEAR (sundrel::ui::echoDuckFactor (30.0f), 0.0316f, 1.0e-4f);
    EXPECT_EQ (sundrel::ui::echoDuckFactor (100.0f), 0.0f);

    // Space 0: at most three steps, halving; space 100 %: up to nine, 0.8 each.
    const auto dry = sundrel::ui::echoTrail (56.4f, 0.0f);
    ASSERT_EQ (dry.size(), 3u);
    EXPECT_FLOAT_EQ (dry[0], 28.2f);
    EXPECT_FLOAT_EQ (dry[2], 7.05f);

    const auto wet = sundrel::ui::echoTrail (56.4f, 1.0f);
    ASSERT_EQ (wet.size(), 9u);
    EXPECT_NEAR (wet[8], 56.4f * std::pow (0.8f, 9.0f), 1.0e-4f);

    // A trail ends before a step lower than 2.64 pixels.
    EXPECT_EQ (sundrel::ui::echoTrail (10.0f, 0.0f).size(), 1u); // 5, then 2.5 is too low
    EXPECT_TRUE (sundrel::ui::echoTrail (5.0f, 0.0f).empty());
}

TEST (EchoReadouts, TimeAndSyncTexts)
{
    struct TimeCase
    {
        double ms;
        const char* expected;
    };

    // clang-format off
    const TimeCase times[] {
        { 4.5, "4.5 MS" }, { 0.1, "0.1 MS" }, { 9.96, "10.0 MS" }, { 375.0, "375 MS" },
        { 999.6, "1000 MS" }, { 1000.0, "1.00 S" }, { 1250.0, "1.25 S" }, { 2000.0, "2.00 S" },
        { 0.0, "375 MS" },  // no delay yet: the time parameter's text, in capitals
        { -5.0, "375 MS" },
    };
    // clang-format on

    for (const auto& c : times)
        EXPECT_EQ (sundrel::ui::timeReadoutFor (c.ms, "375 ms"), c.expected) << c.ms;

    struct SyncCase
    {
        bool note;
        int division, feel;
        double bpm;
        const char* expected;
    };

    const SyncCase syncs[] {
        { true, 3, 1, 120.0, "1/8 D  -  120 BPM" },
        { true, 4, 0, 98.6, "1/4  -  99 BPM" },
        { true, 0, 2, 140.0, "1/64 T  -  140 BPM" },
        { true, 8, 0, 60.0, "4/1  -  60 BPM" },
        { true, 12, 7, 60.0, "4/1 T  -  60 BPM" }, // out of range: clamped
        { false, 3, 1, 120.0, "FREE" },
    };

    for (const auto& c : syncs)
        EXPECT_EQ (sundrel::ui::syncReadoutFor (c.note, c.division, c.feel, c.bpm), c.expected);
}

//==============================================================================
namespace
{
    class EchoScreen : public testing::Test
    {
    protected:
        morvin_test::PanelSheet sheet { {}, false };

        // The screen's plot: x = 240 + 150 t; the left track's dots stand on y = 365.36.
        static juce::Rectangle<int> leftTrackAt (float x) { return { juce::roundToInt (x) - 2, 312, 5, 52 }; }

        int amberIn (const juce::Image& image, juce::Rectangle<int> area)
        {
            return morvin_test::countInk (image, area, juce::Colour (0xff0a0c0d), 40);
        }
    };
}

TEST_F (EchoScreen, TheScreenReadsTheProcessorsSharedValues)
{
    // Before audio runs both sides fall back to the time parameter.
    sheet.set ("sync", 0.0f);
    sheet.set ("time", 400.0f);
    sheet.set ("routing", 0.0f);
    sheet.set ("feedback", 0.0f);
    expectTaps (sheet.panel.echoTaps(), { { 0.4, 0, 1.0f }, { 0.4, 1, 1.0f } });
    EXPECT_EQ (sheet.panel.timeReadout(), "400 MS");
    EXPECT_EQ (sheet.panel.syncReadout(), "FREE");

    // The audio thread's delay times and tempo, read whole.
    sheet.processor.delayTimeMs[0].store (250.0);
    sheet.processor.delayTimeMs[1].store (1000.0);
    sheet.processor.tempoBpm.store (133.4);
    sheet.set ("sync", 1.0f);
    sheet.set ("division", 5.0f);
    sheet.set ("feel", 2.0f);

    expectTaps (sheet.panel.echoTaps(), { { 0.25, 0, 1.0f }, { 1.0, 1, 1.0f } });
    EXPECT_EQ (sheet.panel.timeReadout(), "250 MS");
    EXPECT_EQ (sheet.panel.syncReadout(), "1/2 T  -  133 BPM");

    // A real block writes them too.
    sheet.set ("sync", 0.0f);
    sheet.set ("time", 620.0f);
    sheet.play (0.1, false);
    EXPECT_EQ (sheet.panel.timeReadout(), "620 MS");
}

TEST_F (EchoScreen, RepeatsStandAtTheirTimeOnTheirTrack)
{
    sheet.set ("routing", 0.0f);
    sheet.set ("freeze", 1.0f);
    sheet.processor.delayTimeMs[0].store (500.0);
    sheet.processor.delayTimeMs[1].store (500.0);

    const auto image = morvin_test::render (sheet);

    // Repeats at 0.5, 1, 1.5 and 2 s: x = 315, 390, 465 and 540; nothing halfway between.
    for (const auto x : { 315.0f, 390.0f, 465.0f, 540.0f })
        EXPECT_GT (amberIn (image, leftTrackAt (x)), 40) << x;

    for (const auto x : { 345.0f, 430.0f, 505.0f })
        EXPECT_EQ (amberIn (image, leftTrackAt (x)), 0) << x;

    // The big readout says FREEZE.
    EXPECT_GT (morvin_test::countNear (image, { 324, 281, 110, 24 }, zarn::screenAmber, 40), 30);
}

TEST_F (EchoScreen, TheDrawnFrameAndTheDimmingWithBypass)
{
    sheet.processor.delayTimeMs[0].store (375.0);
    sheet.processor.delayTimeMs[1].store (375.0);
    const auto lit = morvin_test::render (sheet);

    // Without artwork the screen draws its own bezel, face and grid.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 200, 300), juce::Colour (0xff141616)));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 300, 455), juce::Colour (0xff0a0c0d)));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 315, 400), juce::Colour (0xff22282c)));

    // Bypassed, the screen falls to 36 % brightness.
    sheet.set ("bypass", 1.0f);

    for (int i = 0; i < 30; ++i)
        sheet.panel.advance (1.0 / 30.0);

    const auto dim = morvin_test::render (sheet);
    const juce::Rectangle<int> readout { 324, 281, 110, 24 };
    const auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int best = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getRed());

        return best;
    };

    // Full amber lit; dimmed, the text at 0.3625 over its faint glow (0.18 of that) on the face.
    EXPECT_EQ (brightest (lit, readout), 255);
    EXPECT_NEAR (brightest (dim, readout), 104, 15);
}
