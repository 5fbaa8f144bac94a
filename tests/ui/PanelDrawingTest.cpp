// The drawn panel, its meters and its animation: the scales and counts, what an animation step
// does with the processor's shared values, and pixel probes on the rendered panel.

#include "tests/support/Snapshots.h"
#include "tests/ui/PanelTestSupport.h"
#include "ui/MeterBallistics.h"
#include "ui/PanelDrawing.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin_test::PanelSheet;

TEST (MeterScale, FractionsOfTheColumn)
{
    // clang-format off
    const std::pair<float, float> cases[] {
        { 3.0f, 0.0f }, { 0.0f, 0.0f }, { -6.0f, 0.18f }, { -9.0f, 0.28f }, { -12.0f, 0.38f },
        { -36.0f, 0.795f }, { -48.0f, 0.95f }, { -60.0f, 1.0f }, { -90.0f, 1.0f },
    };
    // clang-format on

    for (const auto& [db, fraction] : cases)
        EXPECT_NEAR (sundrel::ui::meterFraction (db), fraction, 1.0e-5f) << db;
}

TEST (MeterScale, LedsLitOnThePeakAndDuckColumns)
{
    // 14 peak LEDs between y 289 and 449: the LEDs whose centre lies at or below the level.
    // clang-format off
    const std::pair<float, int> peaks[] {
        { 0.0f, 14 }, { 6.0f, 14 }, { -6.0f, 11 }, { -24.0f, 5 }, { -48.0f, 1 }, { -60.0f, 0 }, { -90.0f, 0 },
    };
    // clang-format on

    for (const auto& [db, lit] : peaks)
        EXPECT_EQ (sundrel::ui::peakLedsLit (db, 289.0f, 449.0f, 14), lit) << db;

    // One gain-reduction LED per 3 dB, rounded half to even, at most all ten.
    // clang-format off
    const std::pair<float, int> ducks[] {
        { 0.0f, 0 }, { 1.5f, 0 }, { 4.4f, 1 }, { 4.5f, 2 }, { 4.6f, 2 }, { 29.0f, 10 }, { 40.0f, 10 }, { -3.0f, 0 },
    };
    // clang-format on

    for (const auto& [db, lit] : ducks)
        EXPECT_EQ (sundrel::ui::duckLedsLit (db, 10), lit) << db;
}

TEST (MeterScale, ModeKnobFramesAndTimerSteps)
{
    // The pointer at -64, -32, 0, +32 and +64 degrees of a 270-degree sweep from -135.
    const std::pair<int, int> frames[] { { 0, 33 }, { 1, 48 }, { 2, 64 }, { 3, 79 }, { 4, 94 }, { -2, 33 }, { 9, 94 } };

    for (const auto& [index, frame] : frames)
        EXPECT_EQ (juce::roundToInt (127.0f * sundrel::ui::modeKnobPosition (index)), frame) << index;

    EXPECT_DOUBLE_EQ (sundrel::ui::frameSeconds (50.0, 0.0), 1.0 / 30.0); // the first tick
    EXPECT_DOUBLE_EQ (sundrel::ui::frameSeconds (50.05, 50.0), 50.05 - 50.0);
    EXPECT_DOUBLE_EQ (sundrel::ui::frameSeconds (52.0, 50.0), 0.1); // after a stall
    EXPECT_DOUBLE_EQ (sundrel::ui::frameSeconds (49.0, 50.0), 0.0);
}

TEST (MeterScale, DotColumnsMatchDrawnDiscs)
{
    // The screen's dots are copies of pre-drawn discs; they must look like the discs drawn in
    // place: halo 6.2 across at 0.22 of the alpha, core 3.1 across, 4.4 pixels apart.
    const auto reference = [] (juce::Graphics& g, float x, float y, float height, float alpha) {
        const auto n = juce::jmax (1, juce::roundToInt (height / 4.4f));

        for (int k = 0; k < n; ++k)
        {
            const auto cy = y - ((float) k + 0.5f) * 4.4f;
            g.setColour (zarn::screenAmber.withAlpha (0.22f * alpha));
            g.fillEllipse (x - 3.1f, cy - 3.1f, 6.2f, 6.2f);
            g.setColour (zarn::screenAmber.withAlpha (alpha));
            g.fillEllipse (x - 1.55f, cy - 1.55f, 3.1f, 3.1f);
        }
    };

    for (const auto scale : { 1.0f, 2.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        const auto size = juce::roundToInt (60 * scale);
        juce::Image stamped (juce::Image::RGB, size, size, true), drawn (juce::Image::RGB, size, size, true);

        for (auto* image : { &stamped, &drawn })
        {
            juce::Graphics g (*image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (juce::Colour (0xff0a0c0d));

            for (const auto& [x, alpha] : { std::pair { 10.3f, 1.0f }, std::pair { 25.0f, 0.45f }, std::pair { 41.77f, 0.3625f } })
            {
                if (image == &stamped)
                    sundrel::ui::drawDotColumn (g, x, 55.36f, 40.0f, alpha);
                else
                    reference (g, x, 55.36f, 40.0f, alpha);
            }
        }

        const auto all = stamped.getBounds();
        EXPECT_LT (morvin_test::largestDifference (stamped, all, drawn, all), 48);
        EXPECT_NEAR (morvin_test::countInk (stamped, all, juce::Colour (0xff0a0c0d), 24),
                     morvin_test::countInk (drawn, all, juce::Colour (0xff0a0c0d), 24), 0.03 * morvin_test::countInk (drawn, all, juce::Colour (0xff0a0c0d), 24));
    }
}

TEST (MeterBallistics, TheDuckColumnEasesTowardsTheReductionWithAFiftyMillisecondTimeConstant)
{
    sundrel::ui::MeterBallistics meters;
    const std::array<float, 4> silence {};

    // Steps of one time constant towards 12 dB: 12 (1 - e^-1) = 7.585, then 12 (1 - e^-2) = 10.376.
    meters.step (0.05, silence, 12.0f);
    EXPECT_NEAR (meters.duckShownDb(), 7.585f, 1.0e-3f);
    meters.step (0.05, silence, 12.0f);
    EXPECT_NEAR (meters.duckShownDb(), 10.376f, 1.0e-3f);

    // And back when the ducking lets go: 10.376 e^-1 = 3.817.
    meters.step (0.05, silence, 0.0f);
    EXPECT_NEAR (meters.duckShownDb(), 3.817f, 1.0e-3f);

    // Silence keeps the peak meters on their floor and the screen's columns at rest.
    EXPECT_EQ (meters.levelsDb(), (std::array<float, 4> { -90.0f, -90.0f, -90.0f, -90.0f }));
    EXPECT_EQ (meters.outputActivity(), 0.0f);
}

//==============================================================================
namespace
{
    class PanelAnimation : public testing::Test
    {
    protected:
        PanelSheet sheet { {}, false };
        sundrel::ui::MorvinPanel& panel = sheet.panel;

        void steps (int n, double dt = 1.0 / 30.0)
        {
            for (int i = 0; i < n; ++i)
                panel.advance (dt);
        }
    };
}

TEST_F (PanelAnimation, MetersJumpUpAndFallAtTwentyFourDecibelsPerSecond)
{
    sheet.processor.peaks[2].store (1.0f);
    steps (1);
    EXPECT_FLOAT_EQ (panel.getMeterDb()[2], 0.0f);
    EXPECT_EQ (sheet.processor.peaks[2].load(), 0.0f); // taken by the step

    steps (30);
    EXPECT_NEAR (panel.getMeterDb()[2], -24.0f, 1.0e-3f);

    steps (200);
    EXPECT_FLOAT_EQ (panel.getMeterDb()[2], -90.0f);

    // A peak raised between two steps is seen by the next one.
    sheet.processor.peaks[1].store (0.5f);
    steps (1);
    EXPECT_NEAR (panel.getMeterDb()[1], -6.0206f, 1.0e-3f);
    EXPECT_FLOAT_EQ (panel.getMeterDb()[0], -90.0f);
}

TEST_F (PanelAnimation, OutputActivityFollowsTheOutputMeters)
{
    for (int i = 0; i < 60; ++i)
    {
        sheet.processor.peaks[3].store (0.5f); // -6 dB
        steps (1);
    }

    EXPECT_GT (panel.getOutputActivity(), 0.99f);

    steps (150);
    EXPECT_LT (panel.getOutputActivity(), 0.01f);
}

TEST_F (PanelAnimation, BypassDimsTheLampsWithinAFewTenthsOfASecond)
{
    sheet.set ("bypass", 1.0f);
    steps (9);
    EXPECT_LT (panel.getLampLevel(), 0.16f);
    EXPECT_GE (panel.getLampLevel(), 0.15f);

    sheet.set ("bypass", 0.0f);
    steps (15);
    EXPECT_GT (panel.getLampLevel(), 0.99f);
}

TEST_F (PanelAnimation, AStepRedrawsTheWholePanelOnlyWhenMoreThanTheMovingPartsChanged)
{
    const auto all = panel.getLocalBounds();
    const auto moving = sundrel::ui::MorvinPanel::movingArea();
    EXPECT_TRUE (moving.contains (juce::Rectangle<int> (206, 277, 380, 188))); // the screen, with the duck column
    EXPECT_TRUE (moving.contains (juce::Rectangle<int> (627, 279, 64, 180)));  // the meters

    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), all);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), moving);

    // A host's automation moves a knob: the whole panel once.
    sheet.set ("lowCut", 400.0f);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), all);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), moving);

    // The lamps fade with bypass until they settle.
    sheet.set ("bypass", 1.0f);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), all);
    steps (100);
    EXPECT_EQ (panel.getLastStepArea(), moving);

    // The learn outline pulses on every step; the TAP flash lights and goes out.
    panel.setMidiState ("mix", {});
    steps (1);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), all);
    panel.setMidiState ({}, {});
    steps (2);
    EXPECT_EQ (panel.getLastStepArea(), moving);

    panel.tapTempo (1000.0);
    steps (1);
    EXPECT_EQ (panel.getLastStepArea(), all);
    steps (10);
    EXPECT_EQ (panel.getLastStepArea(), moving);
}

TEST_F (PanelAnimation, AStepRepaintsOnlyTheMovingPartsWhosePictureChanged)
{
    using sundrel::ui::MorvinPanel;
    const auto repainted = [this] {
        const auto& list = panel.getLastRepaint();
        return std::vector<juce::Rectangle<int>> (list.begin(), list.end());
    };
    const auto only = [] (juce::Rectangle<int> area) { return std::vector<juce::Rectangle<int>> { area }; };

    // A steady tone on all four meters: once the output activity has settled, nothing moves
    // and a step repaints nothing.
    const auto tone = [this] (float inPeak, float outPeak, int n) {
        for (int i = 0; i < n; ++i)
        {
            for (size_t m = 0; m < 4; ++m)
                sheet.processor.peaks[m].store (m < 2 ? inPeak : outPeak);

            steps (1);
        }
    };

    tone (0.35f, 0.35f, 1);
    EXPECT_EQ (repainted(), only (panel.getLocalBounds()));
    tone (0.35f, 0.35f, 150);
    EXPECT_EQ (panel.getLastStepArea(), MorvinPanel::movingArea());
    EXPECT_TRUE (repainted().empty());

    // A louder input lights more input LEDs and leaves the screen as it was.
    tone (0.9f, 0.35f, 1);
    EXPECT_EQ (repainted(), only (MorvinPanel::metersArea()));
    tone (0.9f, 0.35f, 1);
    EXPECT_TRUE (repainted().empty());

    // The engine reports a new delay: the screen's readout and repeats move, the meters not.
    sheet.processor.delayTimeMs[0].store (250.0);
    tone (0.9f, 0.35f, 1);
    EXPECT_EQ (repainted(), only (MorvinPanel::screenArea()));
    tone (0.9f, 0.35f, 1);
    EXPECT_TRUE (repainted().empty());

    // A paint that falls between two steps draws what the engine shows then; a step that
    // finds the earlier picture again draws the screen once more over it.
    const auto before = sheet.processor.delayTimeMs[0].load();
    sheet.processor.delayTimeMs[0].store (before * 2.0);
    morvin_test::render (sheet);
    sheet.processor.delayTimeMs[0].store (before);
    tone (0.9f, 0.35f, 1);
    EXPECT_EQ (repainted(), only (MorvinPanel::screenArea()));
    tone (0.9f, 0.35f, 1);
    EXPECT_TRUE (repainted().empty());

    // A knob moved by the host still redraws the whole panel once.
    sheet.set ("lowCut", 400.0f);
    tone (0.9f, 0.35f, 1);
    EXPECT_EQ (repainted(), only (panel.getLocalBounds()));
}

TEST_F (PanelAnimation, APanelDrawnOnlyWhereItsPictureChangedLooksLikeOneDrawnWhole)
{
    // The steps of a fading tone, each painted only where the step repainted, into one
    // picture kept between them; at the end it must equal the panel drawn whole.
    juce::Image kept (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);

    for (int i = 0; i < 120; ++i)
    {
        const auto peak = i < 40 ? 0.8f : 0.8f * std::pow (0.9f, (float) (i - 40));

        for (auto& p : sheet.processor.peaks)
            p.store (peak);

        sheet.processor.delayTimeMs[0].store (i < 60 ? 300.0 : 450.0);
        sheet.processor.delayTimeMs[1].store (i < 60 ? 300.0 : 450.0);
        steps (1);

        for (const auto& area : panel.getLastRepaint())
        {
            juce::Graphics g (kept);
            g.reduceClipRegion (area);
            panel.paintEntireComponent (g, false);
        }
    }

    juce::Image whole (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (whole);
        panel.paintEntireComponent (g, false);
    }

    auto differing = 0;

    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
            if (whole.getPixelAt (x, y) != kept.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (differing, 0);
}

TEST_F (PanelAnimation, TheDuckColumnAndMetersFollowAToneWithDucking)
{
    PanelSheet playing ({ { "duck", 18.0f } });
    EXPECT_GT (playing.panel.getDuckShownDb(), 3.0f);
    EXPECT_GT (playing.panel.getMeterDb()[0], -12.0f);
    EXPECT_GT (playing.panel.getOutputActivity(), 0.1f);

    const auto image = morvin_test::render (playing);

    // The gain-reduction column fills from the top; the input meter from the bottom.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 566, 330), zarn::screenAmber, 2));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 637, 440), juce::Colour (0xff57d36a), 2));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 637, 292), juce::Colour (0xff111314), 2));

    // Silence: the meters fall and the column empties.
    playing.play (3.0, false);
    const auto quiet = morvin_test::render (playing);
    EXPECT_FALSE (morvin_test::isNear (morvin_test::pixelAt (quiet, 566, 330), zarn::screenAmber, 40));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (quiet, 637, 440), juce::Colour (0xff111314), 2));
}

//==============================================================================
namespace
{
    class DrawnPanel : public testing::Test
    {
    protected:
        PanelSheet sheet { {}, false };

        juce::Image render() { return morvin_test::render (sheet); }

        /** The smallest rectangle holding every pixel that differs between the two pictures. */
        static juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b)
        {
            juce::Rectangle<int> area;

            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (! morvin_test::isNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 8))
                        area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

            return area;
        }

        juce::Rectangle<int> boundsOf (const juce::String& part)
        {
            for (const auto& c : sheet.panel.getControls())
                if (c->part == part)
                    return c->getBounds();

            return {};
        }
    };
}

TEST_F (DrawnPanel, TheBackgroundRunsFromDarkToLightTeal)
{
    EXPECT_EQ (zarn::tintTeal.darker (0.35f), juce::Colour (0xff1a3e47));
    EXPECT_EQ (zarn::tintTeal.brighter (0.25f), juce::Colour (0xff4f777f));

    const auto image = render();
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 0, 300), juce::Colour (0xff1a3e47), 1));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 999, 300), juce::Colour (0xff4f777f), 1));

    // The groove under the upper section: a dark line, then a light one.
    EXPECT_LT (morvin_test::pixelAt (image, 20, 249).getBrightness(), morvin_test::pixelAt (image, 20, 248).getBrightness());
    EXPECT_GT (morvin_test::pixelAt (image, 20, 250).getBrightness(), morvin_test::pixelAt (image, 20, 248).getBrightness());

    // The meter wells.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 634, 286), juce::Colour (0xff111314)));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 684, 452), juce::Colour (0xff111314)));
}

TEST_F (DrawnPanel, AParameterChangeRedrawsOnlyItsControl)
{
    struct Case
    {
        const char* id;
        float from, to;
        juce::Rectangle<int> where; // the area the change may touch
    };

    const auto lamps = [this] (const juce::String& prefix, int count) {
        // The lamps prefix0 … prefix<count - 1>; a lamp's lit dot stands above its button.
        juce::Rectangle<int> area = boundsOf (prefix + "0");

        for (int i = 1; i < count; ++i)
            area = area.getUnion (boundsOf (prefix + juce::String (i)));

        return area.withTrimmedTop (-10);
    };
    const auto lamp = [this] (const char* part) { return boundsOf (part).withTrimmedTop (-10); };

    const Case cases[] {
        { "lowCut", 20.0f, 800.0f, boundsOf ("lowcut") },
        { "output", 0.0f, 12.0f, boundsOf ("output") },
        { "bright", 0.0f, 1.0f, lamp ("bright") },
        { "timeFx", 0.0f, 2.0f, lamps ("timefx", 3) },
        { "mode", 0.0f, 2.0f, boundsOf ("mode").getUnion (lamps ("mode", 5)) },
        { "smart", 0.0f, 1.0f, lamp ("smartduck") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        sheet.set (c.id, c.from);
        const auto before = render();
        sheet.set (c.id, c.to);
        const auto after = render();

        const auto changed = changedArea (before, after);
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (c.where.contains (changed)) << changed.toString() << " outside " << c.where.toString();
    }
}

TEST_F (DrawnPanel, KnobPointersCoverTwoHundredSeventyDegrees)
{
    struct Case
    {
        const char* id;
        float plain;
        juce::Point<int> dot; // 0.55 of the radius out from the centre
    };

    // FEEDBACK (418, 120), radius 37.8: at -135 degrees the dot is 14.7 pixels left and down, at
    // +135 right and down. The mode knob (124, 140), radius 24, on DIGITAL points straight up.
    const Case cases[] {
        { "feedback", 0.0f, { 403, 135 } },
        { "feedback", 110.0f, { 433, 135 } },
        { "mode", 2.0f, { 124, 127 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        sheet.set (c.id, c.plain);
        EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (render(), c.dot.x, c.dot.y), zarn::paper, 24));
    }
}

TEST_F (DrawnPanel, LitLampsShowTheirDotAndBypassDimsThem)
{
    sheet.set ("bright", 1.0f);
    sheet.set ("throwArm", 1.0f);
    sheet.set ("mode", 0.0f);

    const auto lit = render();
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 744, 214), juce::Colour (0xffffd27a), 2)); // BRIGHT's dot
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 124, 348), zarn::throwRed, 2));            // THROW armed
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 62, 118), juce::Colour (0xffffd27a), 8));  // TAPE's dot
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (lit, 89, 96), juce::Colour (0xff1c1f21), 8));   // BBD unlit

    // Bypassed, the engine lamp's dot drifts towards the dark button colour while the button
    // lamps' dots fade to 15 %.
    sheet.set ("bypass", 1.0f);

    for (int i = 0; i < 30; ++i)
        sheet.panel.advance (1.0 / 30.0);

    const auto dim = render();
    const auto level = sheet.panel.getLampLevel();
    const auto modeDot = juce::Colour (0xffffd27a).interpolatedWith (juce::Colour (0xff1c1f21), 1.0f - level);
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (dim, 62, 118), modeDot, 8));

    // The background just above the dot, with the lamp yellow at the lamp level over it.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (dim, 744, 214),
                                            morvin_test::pixelAt (dim, 744, 209).interpolatedWith (juce::Colour (0xffffd27a), level), 6));
}

TEST_F (DrawnPanel, MidiLearnOutlinesPulseAndTagsStandUnderKnobs)
{
    const auto plain = render();

    // Armed on FEEDBACK: an amber ring that pulses with the frame count.
    sheet.panel.setMidiState ("feedback", {});
    const auto armed = render();
    const auto feedback = boundsOf ("feedback");
    EXPECT_GT (morvin_test::largestDifference (plain, feedback, armed, feedback), 40);

    sheet.panel.advance (1.0 / 30.0);
    sheet.panel.advance (1.0 / 30.0);
    sheet.panel.advance (1.0 / 30.0);
    sheet.panel.advance (1.0 / 30.0);
    sheet.panel.advance (1.0 / 30.0);
    EXPECT_GT (morvin_test::largestDifference (armed, feedback, render(), feedback), 20);

    // Armed on a value lamp's parameter: no outline; on a toggle lamp: an outline around it.
    sheet.panel.setMidiState ("routing", {});
    const auto routing = boundsOf ("routing0").getUnion (boundsOf ("routing2")).expanded (3);
    EXPECT_EQ (morvin_test::largestDifference (plain, routing, render(), routing), 0);

    sheet.panel.setMidiState ("send", {});
    const auto send = boundsOf ("send").expanded (3);
    EXPECT_GT (morvin_test::largestDifference (plain, send, render(), send), 40);

    // "CC 74" under MIX; a mapped lamp shows no tag.
    sheet.panel.setMidiState ({}, { { 74, "mix" }, { 75, "routing" } });
    const auto mapped = render();
    const auto mix = boundsOf ("mix");
    const juce::Rectangle<int> tag { mix.getX(), mix.getBottom() - 6, mix.getWidth(), 11 };
    EXPECT_GT (morvin_test::countNear (mapped, tag, zarn::panelOrange, 60), 5);
    EXPECT_EQ (morvin_test::largestDifference (plain, routing, mapped, routing), 0);
}

TEST_F (DrawnPanel, HoveringAKnobShowsItsValueAbove)
{
    const auto drive = boundsOf ("drive");
    // The upper half of the bubble, above the knob's dark skirt.
    const juce::Rectangle<int> bubble { drive.getCentreX() - 10, drive.getY() - 4, 20, 8 };

    EXPECT_EQ (morvin_test::countNear (render(), bubble, zarn::ink0Tint, 30), 0);

    morvin_test::PanelMouse mouse (sheet.panel);
    mouse.enter (drive.toFloat().getCentre());
    const auto hovered = render();
    EXPECT_GT (morvin_test::countNear (hovered, bubble, zarn::ink0Tint, 30), 40);
    EXPECT_GT (morvin_test::countNear (hovered, bubble, zarn::paper, 60), 3); // the text "0.0 dB"
}
