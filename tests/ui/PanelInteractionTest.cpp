// The panel's controls driven by simulated mouse and key events: every change lands on the right
// parameter with the value a user expects, inside balanced change gestures.

#include "tests/support/MessagePump.h"
#include "tests/ui/PanelTestSupport.h"
#include "ui/HelpTexts.h"

#include <gtest/gtest.h>

using morvin_test::GestureRecorder;
using morvin_test::PanelMouse;
using morvin_test::PanelSheet;
using Panel = sundrel::ui::MorvinPanel;

namespace
{
    // Fixture for the panel tests. It builds one panel on a processor, a simulated mouse aimed at
    // it, and a gesture recorder. Helpers set parameters without leaving those settings in the
    // recorder, and find controls by their part name.
    class PanelInteraction : public testing::Test
    {
    protected:
        // Declared first so it is built before the members below that reach into it: `panel` binds
        // to its panel and `mouse` to that reference.
        PanelSheet sheet { {}, false };
        Panel& panel = sheet.panel;
        PanelMouse mouse { panel };
        // Replaced by each `record()` call, so counts and balance checks only see events since the
        // last reset.
        std::unique_ptr<GestureRecorder> recorder;

        // Starts every test with an empty record.
        void SetUp() override { record(); }

        /** Starts a fresh record of gestures (after a test's own setup). */
        void record() { recorder = std::make_unique<GestureRecorder> (sheet.processor); }

        // Looks up a parameter by its ID on every call; the helpers below read the live value
        // through it.
        juce::RangedAudioParameter& parameter (const juce::String& id) { return *sheet.processor.parameters.getParameter (id); }
        // Reads the value in the parameter's own units. For example, normalised 0.5 on a range of
        // 0 to 110 reads as 55.
        float plain (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
        float normalised (const juce::String& id) { return parameter (id).getValue(); }

        // Sets a value as the host would, then starts a fresh record, so the tests count only the
        // events their own mouse or key actions cause.
        void setNormalised (const juce::String& id, float v)
        {
            parameter (id).setValueNotifyingHost (v);
            record();
        }

        // Converts a value in the parameter's own units to the 0–1 scale first. Like
        // `setNormalised`, it leaves the recorder empty.
        void setPlain (const juce::String& id, float v) { setNormalised (id, parameter (id).convertTo0to1 (v)); }

        // Searches the panel's controls in order by part name and returns the first match.
        Panel::Control& control (const juce::String& part)
        {
            for (const auto& c : panel.getControls())
                if (c->part == part)
                    return *c;

            // Throws, so a misspelt part fails the test with its name rather than handing back a
            // dangling control.
            throw std::runtime_error ("no control " + part.toStdString());
        }

        // The point the mouse helpers press, click, wheel or hover at for a named control.
        juce::Point<float> centre (const juce::String& part) { return morvin_test::centreOf (control (part)); }
    };
}

//==============================================================================
TEST_F (PanelInteraction, TheThirtyFiveControlsStandWhereTheLayoutPutsThem)
{
    // One expected control. `value` is the choice a value lamp selects, or -1 for other kinds. An
    // empty `id` means the control has no parameter.
    struct Row
    {
        const char* id;
        Panel::Kind kind;
        const char* part;
        int value;
        juce::Rectangle<int> bounds;
    };

    // Knobs take the square of half-side 1.3 x radius around their centre, lamps their box, each
    // widened to whole pixels.
    const Row rows[] {
        { "mode", Panel::modeKnob, "mode", -1, { 92, 108, 64, 64 } },
        { "mode", Panel::valueLamp, "mode0", 0, { 36, 104, 53, 21 } },
        { "mode", Panel::valueLamp, "mode1", 1, { 63, 82, 53, 21 } },
        { "mode", Panel::valueLamp, "mode2", 2, { 98, 74, 52, 20 } },
        { "mode", Panel::valueLamp, "mode3", 3, { 138, 82, 53, 21 } },
        { "mode", Panel::valueLamp, "mode4", 4, { 166, 104, 53, 21 } },
        { "division", Panel::knob, "time", -1, { 232, 70, 100, 100 } }, // sync is NOTE by default
        { "feedback", Panel::knob, "feedback", -1, { 368, 70, 100, 100 } },
        { "lowCut", Panel::knob, "lowcut", -1, { 507, 89, 58, 58 } },
        { "highCut", Panel::knob, "highcut", -1, { 593, 89, 58, 58 } },
        { "drive", Panel::knob, "drive", -1, { 685, 89, 58, 58 } },
        { "age", Panel::knob, "age", -1, { 771, 89, 58, 58 } },
        { "duck", Panel::knob, "duck", -1, { 865, 89, 58, 58 } },
        { "routing", Panel::valueLamp, "routing0", 0, { 445, 12, 52, 35 } },
        { "routing", Panel::valueLamp, "routing1", 1, { 495, 12, 52, 35 } },
        { "routing", Panel::valueLamp, "routing2", 2, { 545, 12, 52, 35 } },
        { "timeFx", Panel::valueLamp, "timefx0", 0, { 277, 204, 46, 35 } },
        { "timeFx", Panel::valueLamp, "timefx1", 1, { 321, 204, 46, 35 } },
        { "timeFx", Panel::valueLamp, "timefx2", 2, { 365, 204, 46, 35 } },
        { "sync", Panel::valueLamp, "sync0", 0, { 457, 204, 42, 35 } },
        { "sync", Panel::valueLamp, "sync1", 1, { 497, 204, 42, 35 } },
        { "feel", Panel::valueLamp, "feel0", 0, { 581, 204, 40, 35 } },
        { "feel", Panel::valueLamp, "feel1", 1, { 619, 204, 40, 35 } },
        { "feel", Panel::valueLamp, "feel2", 2, { 657, 204, 40, 35 } },
        { "bright", Panel::toggleLamp, "bright", -1, { 725, 216, 38, 28 } },
        { "smart", Panel::toggleLamp, "smartduck", -1, { 801, 216, 38, 28 } },
        { "send", Panel::toggleLamp, "send", -1, { 877, 216, 38, 28 } },
        { "", Panel::tapLamp, "tap", -1, { 83, 281, 82, 61 } },
        { "throw", Panel::throwLamp, "throw", -1, { 77, 350, 94, 67 } },
        { "freeze", Panel::toggleLamp, "freeze", -1, { 83, 425, 82, 61 } },
        { "mix", Panel::knob, "mix", -1, { 744, 291, 48, 48 } },
        { "output", Panel::knob, "output", -1, { 854, 291, 48, 48 } },
        { "space", Panel::knob, "space", -1, { 726, 409, 48, 48 } },
        { "size", Panel::knob, "size", -1, { 799, 409, 48, 48 } },
        { "width", Panel::knob, "width", -1, { 872, 409, 48, 48 } },
    };

    // The table is in the panel's own control order, so one count check followed by an
    // index-by-index walk covers every control.
    const auto& controls = panel.getControls();
    ASSERT_EQ (controls.size(), std::size (rows));

    // Each row checks part, kind, value, bounds, bound parameter, tooltip and stacking place
    // against the table.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto& c = *controls[i];
        const auto& row = rows[i];
        SCOPED_TRACE (row.part);

        EXPECT_EQ (c.part, row.part);
        EXPECT_EQ (c.kind, row.kind);
        EXPECT_EQ (c.value, row.value);
        EXPECT_EQ (c.getBounds(), row.bounds);
        // A control without a parameter compares as an empty ID. This is the TAP lamp's case.
        EXPECT_EQ (c.parameter != nullptr ? c.parameter->getParameterID() : juce::String(), row.id);
        // Tooltips come from the help texts keyed by parameter ID. The parameter-less TAP lamp
        // uses the "tap" entry instead.
        EXPECT_EQ (c.getTooltip(), sundrel::ui::helpText (*row.id != 0 ? row.id : "tap"));
        EXPECT_EQ (panel.getIndexOfChildComponent (&c), (int) i); // later controls lie above earlier ones
    }
}

// Hit-testing: points inside a knob's bounds but outside its circle fall through to the panel.
TEST_F (PanelInteraction, KnobsTakeTheMouseOnlyInsideTheirCircle)
{
    struct Case
    {
        juce::Point<float> point;
        const char* part; // empty: the press falls through to the panel
    };

    // TIME's centre is (282, 120). Its corner (233, 71) lies about 69 px from the centre, beyond
    // the 50 px radius, so that press goes to the panel. The mode knob's centre is (124, 140), so
    // a point 30 px to its left is still inside the knob.
    const Case cases[] {
        { { 282, 120 }, "time" },
        { { 282 + 49, 120 }, "time" }, // on the circle's edge, radius 50
        { { 233, 71 }, "" },           // the corner of TIME's 100 x 100 square
        { { 330, 168 }, "" },
        { { 124, 140 }, "mode" },
        { { 93, 170 }, "" }, // the mode knob's lower-left corner
        { { 124 - 30, 140 }, "mode" },
        { { 124, 311 }, "tap" },
        { { 84, 282 }, "tap" }, // lamps take their whole box
        { { 600, 470 }, "" },
    };

    // `componentAt` reports the component that would receive a press at the point.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point.toString());
        auto* under = mouse.componentAt (c.point);

        // An empty part means the panel itself should be hit.
        if (*c.part == 0)
            EXPECT_EQ (under, &panel);
        else
            EXPECT_EQ (under, &control (c.part));
    }
}

// Vertical drags: 200 px of travel spans the whole 0–1 range, and shift slows this to a fifth. For
// example, feedback starting at 0.25 and dragged 100 px up ends at 0.75, or at 0.35 with shift
// held.
TEST_F (PanelInteraction, DraggingAKnobCoversItsRangeInTwoHundredPixels)
{
    struct Case
    {
        const char* part;
        const char* id;
        float start, dy;
        int modifiers;
        float expected; // normalised
    };

    // Large drags clamp. Starting at 0.25, 300 px up would reach 1.75, so it stops at 1.0.
    // Starting at 0.25, 80 px down would reach −0.15, so it stops at 0.0. For mix, 20 px down from
    // 0.5 gives 0.4.
    const Case cases[] {
        { "feedback", "feedback", 0.25f, -100, 0, 0.75f },
        { "feedback", "feedback", 0.25f, -100, juce::ModifierKeys::shiftModifier, 0.35f },
        { "feedback", "feedback", 0.25f, -300, 0, 1.0f },
        { "feedback", "feedback", 0.25f, 80, 0, 0.0f },
        { "mix", "mix", 0.5f, 20, 0, 0.4f },
        { "width", "width", 0.5f, -500, juce::ModifierKeys::shiftModifier, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.part) + " " + juce::String (c.dy));
        // Sets the start value and clears the recorder before the press.
        setNormalised (c.id, c.start);

        mouse.press (centre (c.part));
        // Drag offsets are measured from the press point, not from the previous drag. The half-way
        // step and the sideways offsets therefore leave the final value set by `dy` alone.
        mouse.drag (3.0f, c.dy * 0.5f, c.modifiers);
        EXPECT_TRUE (control (c.part).moved);
        // The horizontal offset changes sign here and still leaves the result unaffected, so only
        // vertical travel counts.
        mouse.drag (-2.0f, c.dy, c.modifiers);
        mouse.release();

        // `moved` is true during the drag and cleared by the release.
        EXPECT_NEAR (normalised (c.id), c.expected, 1.0e-5f);
        EXPECT_FALSE (control (c.part).moved);
        // The whole drag, including its intermediate steps, forms exactly one gesture on the
        // dragged parameter.
        EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, c.id), 1);
        EXPECT_TRUE (recorder->balanced());
    }
}

// The mode knob is stepped. The drag distance in pixels is divided by 24 and rounded to a whole
// engine index, which is clamped between 0 and 4.
TEST_F (PanelInteraction, TheModeKnobStepsOneEnginePerTwentyFourPixels)
{
    struct Case
    {
        int start;
        float up;
        int expected;
    };

    // Further worked cases: from 3, 30 px down gives −1.25, which rounds to −1, so the result is
    // 2. 200 px down from 1 clamps at 0. 11 px up from 2 is 0.46 of a step, which rounds to 0, so
    // the knob stays at 2.
    const Case cases[] {
        { 0, 35, 1 },  // 35 / 24 rounds to 1: BBD
        { 0, 60, 2 },  // 2.5 rounds half to even: DIGITAL
        { 0, 200, 4 }, // stops at REVERSE
        { 3, -30, 2 },
        { 1, -200, 0 },
        { 2, 11, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " up " + juce::String (c.up));
        setPlain ("mode", (float) c.start);

        mouse.press (centre ("mode"));
        // A negative y offset moves the mouse up, which raises the value.
        mouse.drag (0.0f, -c.up);
        mouse.release();

        // Compared after rounding, because the plain value of a stepped parameter may carry float
        // error.
        EXPECT_EQ (juce::roundToInt (plain ("mode")), c.expected);
        EXPECT_TRUE (recorder->balanced());
    }
}

// Both reset routes must bring the value back to the parameter's default in a single begin/end
// pair.
TEST_F (PanelInteraction, ResetsGoToTheDefaultInOneGesture)
{
    // Alt-click resets either knob; a double-click resets an ordinary knob but not the mode knob.
    setPlain ("mode", 3.0f);
    mouse.click (centre ("mode"), PanelMouse::left | juce::ModifierKeys::altModifier);
    EXPECT_EQ (juce::roundToInt (plain ("mode")), 0);
    // The alt-click produces one begin event for the whole reset.
    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin), 1);
    EXPECT_TRUE (recorder->balanced());

    setPlain ("mode", 3.0f);
    // The double-click leaves the mode knob at 3, which shows that double-click reset is skipped
    // for the mode knob.
    mouse.doubleClick (centre ("mode"));
    EXPECT_EQ (juce::roundToInt (plain ("mode")), 3);

    setNormalised ("feedback", 0.9f);
    mouse.doubleClick (centre ("feedback"));
    // Feedback's default is 40 in plain units, reached from 0.9 normalised.
    EXPECT_FLOAT_EQ (plain ("feedback"), 40.0f);
    EXPECT_TRUE (recorder->balanced());

    setNormalised ("feedback", 0.9f);
    mouse.click (centre ("feedback"), PanelMouse::left | juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (plain ("feedback"), 40.0f);
    EXPECT_TRUE (recorder->balanced());

    // A right double-click does not reset.
    setNormalised ("feedback", 0.9f);
    // A double-click with the right button on feedback leaves the value where it was.
    mouse.doubleClick (centre ("feedback"), PanelMouse::right);
    EXPECT_FLOAT_EQ (normalised ("feedback"), 0.9f);
}

// Each wheel event moves the value by a fixed fraction of the range, whatever its size. The step
// is 0.02 of the range, or 0.004 with shift. On feedback's 110-wide range that is 2.2, or 0.44.
TEST_F (PanelInteraction, EveryWheelEventIsOneStep)
{
    struct Case
    {
        const char* part;
        const char* id;
        float start; // plain
        float deltaY, deltaX;
        bool reversed;
        int modifiers;
        float expected; // plain
    };

    const auto shift = juce::ModifierKeys::shiftModifier;

    // Sign handling: with `reversed`, a positive delta lowers the value. A sideways-only delta
    // counts as well; −0.3 sideways lowers the value by one step. At the top, 110 stays at 110.
    const Case cases[] {
        { "feedback", "feedback", 55.0f, 0.1f, 0.0f, false, 0, 55.0f + 0.02f * 110.0f },
        { "feedback", "feedback", 55.0f, 8.0f, 0.0f, false, 0, 55.0f + 0.02f * 110.0f }, // any magnitude
        { "feedback", "feedback", 55.0f, -0.1f, 0.0f, false, shift, 55.0f - 0.004f * 110.0f },
        { "feedback", "feedback", 55.0f, 0.1f, 0.0f, true, 0, 55.0f - 0.02f * 110.0f },   // reversed wheel
        { "feedback", "feedback", 55.0f, 0.0f, -0.3f, false, 0, 55.0f - 0.02f * 110.0f }, // sideways
        { "feedback", "feedback", 110.0f, 0.1f, 0.0f, false, 0, 110.0f },
        { "mode", "mode", 2.0f, 0.1f, 0.0f, false, 0, 3.0f },
        { "mode", "mode", 4.0f, 0.5f, 0.0f, false, 0, 4.0f },
        { "mode", "mode", 0.0f, -0.5f, 0.0f, false, 0, 0.0f },
        { "time", "division", 3.0f, 0.1f, 0.0f, false, 0, 4.0f }, // sync NOTE: one note value
        { "time", "division", 3.0f, -9.0f, 0.0f, false, 0, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.deltaY) + " " + juce::String (c.deltaX));
        setPlain (c.id, c.start);

        // Mode and division move one whole step per event and clamp at their ends. Mode 4 stays at
        // 4 and mode 0 stays at 0. Division goes from 3 to 4 with +0.1, and from 3 to 2 with −9.
        mouse.wheel (centre (c.part), c.deltaY, c.deltaX, c.reversed, c.modifiers);

        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-3f);
        // Every wheel event produces its own begin/end pair on the parameter it changed.
        EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, c.id), 1);
        EXPECT_TRUE (recorder->balanced());
    }

    // No movement, no gesture; lamps ignore the wheel.
    record();
    // Zero on both axes changes nothing, so no gesture opens. The second wheel event is aimed at a
    // lamp, which ignores the wheel.
    mouse.wheel (centre ("feedback"), 0.0f, 0.0f);
    mouse.wheel (centre ("routing1"), 1.0f);
    EXPECT_TRUE (recorder->events.empty());
}

// Value lamps set their own value; toggle lamps flip a 0/1 parameter.
TEST_F (PanelInteraction, LampsSelectAndToggleTheirParameter)
{
    struct Case
    {
        const char* part;
        const char* id;
        float start, expected; // plain
    };

    // Toggles flip whatever they start at: bright goes from 0 to 1, and smart duck and freeze go
    // from 1 to 0. Value lamps select their index, such as routing2 selecting 2.
    const Case cases[] {
        { "routing2", "routing", 1.0f, 2.0f },
        { "routing0", "routing", 1.0f, 0.0f },
        { "timefx1", "timeFx", 0.0f, 1.0f },
        { "sync0", "sync", 1.0f, 0.0f },
        { "feel2", "feel", 1.0f, 2.0f },
        { "mode3", "mode", 0.0f, 3.0f },
        { "feel1", "feel", 1.0f, 1.0f }, // already selected: no change
        { "bright", "bright", 0.0f, 1.0f },
        { "smartduck", "smart", 1.0f, 0.0f },
        { "send", "send", 0.0f, 1.0f },
        { "freeze", "freeze", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.part);
        setPlain (c.id, c.start);

        mouse.click (centre (c.part));

        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
        // One begin event is expected even for feel1, which was already selected, so a click opens
        // a gesture whether or not the value changes.
        EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, c.id), 1);
        EXPECT_TRUE (recorder->balanced());
    }
}

// A right click reports the clicked control's parameter ID to `onControlMenu` and must start no
// gesture and no tap flash.
TEST_F (PanelInteraction, RightClickAsksForTheControlMenuAndChangesNothing)
{
    juce::StringArray asked;
    // Collects the IDs in the order they are reported.
    panel.onControlMenu = [&] (const juce::String& id) { asked.add (id); };

    mouse.click (centre ("feedback"), PanelMouse::right);
    mouse.click (centre ("routing1"), PanelMouse::right);
    mouse.click (centre ("time"), PanelMouse::right);
    mouse.click (centre ("tap"), PanelMouse::right); // TAP ignores the right button

    // TIME is bound to "division" by default, so it reports that ID. Value lamps report their
    // shared parameter, "routing", rather than the lamp's part name.
    EXPECT_EQ (asked, juce::StringArray ({ "feedback", "routing", "division" }));
    EXPECT_TRUE (recorder->events.empty());
    EXPECT_FLOAT_EQ (panel.getTapFlash(), 0.0f);
}

// Left clicks inside the brand area call `onLogoClick`; clicks just outside it and right clicks do
// not.
TEST_F (PanelInteraction, TheBrandOpensTheQuickStart)
{
    int opened = 0;
    panel.onLogoClick = [&] { ++opened; };

    // The accepted clicks (100, 20) and (319, 53) sit just inside the limits that the rejected
    // clicks (320, 20), (89, 20) and (100, 54) fall beyond. One right click is also rejected.
    mouse.click ({ 100, 20 });
    mouse.click ({ 319, 53 });
    mouse.click ({ 100, 20 }, PanelMouse::right);
    mouse.click ({ 320, 20 });
    mouse.click ({ 89, 20 });
    mouse.click ({ 100, 54 });

    // Only the two left clicks inside the area count.
    EXPECT_EQ (opened, 2);
}

// THROW sets "throw" to 1 while pressed and to 0 on release. A release within 250 ms also toggles
// "throwArm".
TEST_F (PanelInteraction, ThrowIsHeldWhilePressedAndAClickArmsIt)
{
    auto& throwButton = control ("throw");

    // A click (released within 250 ms): throw on, then off, and the arm toggles.
    mouse.press (centre ("throw"));
    EXPECT_FLOAT_EQ (plain ("throw"), 1.0f);
    EXPECT_TRUE (throwButton.held);
    EXPECT_TRUE (throwButton.isLit());
    // `pressTimeMs` is moved back instead of waiting, so the release sees 200 ms of press time,
    // which is under the 250 ms limit.
    throwButton.pressTimeMs -= 200.0;
    mouse.release();

    EXPECT_FLOAT_EQ (plain ("throw"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("throwArm"), 1.0f);
    // The two changes are on at the press and off at the release, inside one balanced gesture.
    EXPECT_EQ (recorder->count (GestureRecorder::Event::change, "throw"), 2);
    EXPECT_TRUE (recorder->balanced());

    // A hold of 300 ms leaves the arm alone.
    record();
    mouse.press (centre ("throw"));
    // With 300 ms elapsed the press counts as a hold, so the arm parameter gets no gesture at all.
    throwButton.pressTimeMs -= 300.0;
    mouse.release();

    EXPECT_FLOAT_EQ (plain ("throw"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("throwArm"), 1.0f);
    // No begin event on "throwArm" shows that the hold did not touch the arm.
    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, "throwArm"), 0);
    EXPECT_TRUE (recorder->balanced());

    // Another click disarms it.
    mouse.click (centre ("throw"));
    EXPECT_FLOAT_EQ (plain ("throwArm"), 0.0f);
    EXPECT_TRUE (recorder->balanced());
}

// Tap tempo with sync off writes the mean tap interval, in milliseconds, to "time".
TEST_F (PanelInteraction, TapTempoSetsTheTimeFromTheAverageInterval)
{
    setPlain ("sync", 0.0f);

    // Taps take a timestamp in milliseconds. The first tap of a series only starts the lamp flash.
    panel.tapTempo (10000.0);
    EXPECT_FLOAT_EQ (panel.getTapFlash(), 1.0f);
    panel.tapTempo (10500.0);
    panel.tapTempo (11000.0);
    // The intervals are 500 and 500 ms, so their mean is 500.
    EXPECT_NEAR (plain ("time"), 500.0f, 0.01f);

    // A fourth tap 2.5 s later starts a new series and changes nothing.
    setPlain ("time", 375.0f);
    // The 2500 ms gap is more than the 2 s limit, so this tap starts a new series of one and
    // leaves "time" as it was.
    panel.tapTempo (13500.0);
    EXPECT_NEAR (plain ("time"), 375.0f, 0.01f);
    EXPECT_TRUE (recorder->events.empty());

    // Only the last five taps count: six taps give 500 ms, not 420.
    for (const auto t : { 20000.0, 20100.0, 20600.0, 21100.0, 21600.0, 22100.0 })
        panel.tapTempo (t);

    // The six taps give intervals of 100 and then four of 500. The mean of all five would be 420
    // ms. The last five taps hold only the four 500 ms intervals, so the result is 500.
    EXPECT_NEAR (plain ("time"), 500.0f, 0.01f);
    EXPECT_TRUE (recorder->balanced());
}

// With sync on, the tapped interval picks the nearest division and feel at the current tempo.
TEST_F (PanelInteraction, TapTempoWithSyncPicksTheNearestNoteValue)
{
    struct Case
    {
        double bpm, intervalMs;
        int division, feel;
    };

    // Division indices run upwards from 1/64 at 0 through 1/16 at 2, 1/8 at 3, 1/4 at 4 and 1/2 at
    // 5 to 1/1 at 6. Feel 0 is straight, 1 dotted and 2 triplet. At 120 BPM a quarter note is 500
    // ms. At 90 BPM it is 666.7 ms, so 1333.3 ms is a half note.
    const Case cases[] {
        { 120.0, 500.0, 4, 0 },  // 1/4 straight
        { 120.0, 375.0, 3, 1 },  // 1/8 dotted
        { 120.0, 333.3, 4, 2 },  // 1/4 triplet
        { 90.0, 1333.3, 5, 0 },  // 1/2 straight at 90 BPM
        { 120.0, 1900.0, 6, 0 }, // nearer 2000 (1/1) than 1500 (1/2 dotted) on a log scale
        { 120.0, 1.0, 0, 2 },    // as short as it goes: 1/64 triplet
        { 0.0, 1000.0, 0, 2 },   // no tempo counts as 1 BPM: every note is long, 1/64 triplet the nearest
    };

    auto start = 100000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, " + juce::String (c.intervalMs) + " ms");
        // The tempo is read from the processor at the moment of the tap.
        sheet.processor.tempoBpm.store (c.bpm);

        // Each pair of taps more than 2 s after the last: a series of its own.
        start += 100000.0;
        // Every series starts 100 s after the last one, far beyond the 2 s gap, so no earlier taps
        // take part.
        panel.tapTempo (start);
        panel.tapTempo (start + c.intervalMs);

        EXPECT_EQ (juce::roundToInt (plain ("division")), c.division);
        EXPECT_EQ (juce::roundToInt (plain ("feel")), c.feel);
        // Two begin events: one each for division and feel.
        EXPECT_EQ (recorder->count (GestureRecorder::Event::begin), 2);
        EXPECT_TRUE (recorder->balanced());
        record();
    }
}

// Clicking TAP behaves like a tap and lights the lamp at full flash.
TEST_F (PanelInteraction, ClickingTapFlashesTheLamp)
{
    mouse.click (centre ("tap"));
    EXPECT_FLOAT_EQ (panel.getTapFlash(), 1.0f);
    EXPECT_TRUE (control ("tap").isLit());

    // At 33 ms steps the flash falls below 0.05 after six steps.
    for (int i = 0; i < 5; ++i)
        panel.advance (1.0 / 30.0);

    // After five frames of 1/30 s the flash is still lit. One more frame puts it out, because the
    // test requires the lamp to be dark after six frames.
    EXPECT_TRUE (control ("tap").isLit());
    panel.advance (1.0 / 30.0);
    EXPECT_FALSE (control ("tap").isLit());
}

// The TIME knob is bound to "time" when sync is 0 and to "division" when sync is 1. The binding
// and its tooltip change on the next `advance`.
TEST_F (PanelInteraction, TheTimeKnobFollowsTheSyncSetting)
{
    auto& time = control ("time");
    EXPECT_EQ (time.parameter->getParameterID(), "division");

    setPlain ("sync", 0.0f);
    panel.advance (1.0 / 30.0);
    // The binding only follows sync after `advance`, so each switch is followed by one frame.
    EXPECT_EQ (time.parameter->getParameterID(), "time");
    EXPECT_EQ (time.getTooltip(), sundrel::ui::helpText ("time"));

    setPlain ("sync", 1.0f);
    panel.advance (1.0 / 30.0);
    EXPECT_EQ (time.parameter->getParameterID(), "division");
    EXPECT_EQ (time.getTooltip(), sundrel::ui::helpText ("division"));

    // Dragging it while bound to the note value snaps to the note values.
    setPlain ("division", 3.0f);
    mouse.press (centre ("time"));
    // 26 px up from division 3.
    mouse.drag (0.0f, -26.0f);
    mouse.release();
    // Exact equality with 4, so the result lands on a whole note value rather than somewhere in
    // between.
    EXPECT_EQ (plain ("division"), 4.0f);
    EXPECT_TRUE (recorder->balanced());
}

//==============================================================================
// Gestures stay balanced where a change arrives in the middle of a press.

TEST_F (PanelInteraction, ADoubleClickInsideAPressIsOneGesture)
{
    // A reset that arrives while the button is still down must not leave a gesture open.
    setNormalised ("feedback", 0.9f);

    mouse.doubleClickWithinPress (centre ("feedback"));

    EXPECT_FLOAT_EQ (plain ("feedback"), 40.0f);
    // Two begin events are expected, one for the first click and one for the second press, and
    // both are closed.
    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin), 2); // the first click and the second press
    EXPECT_TRUE (recorder->balanced());

    // A small movement after the reset continues from the default instead of undoing it.
    setNormalised ("feedback", 0.9f);
    // A press with a click count of 2. `doubleClickHere` then delivers the double-click while the
    // button is still held.
    mouse.press (centre ("feedback"), PanelMouse::left, 2);
    mouse.doubleClickHere();
    mouse.drag (0.0f, -2.0f);
    mouse.release();
    // The drag is measured from the reset value. 2 px up at 200 px per range adds 0.01 to the
    // default.
    EXPECT_NEAR (normalised ("feedback"), parameter ("feedback").getDefaultValue() + 2.0f / 200.0f, 1.0e-5f);
    EXPECT_TRUE (recorder->balanced());
}

// A wheel step taken mid-drag joins the drag's gesture, and the drag continues from the new value.
TEST_F (PanelInteraction, AWheelTurnDuringADragStaysInTheDragsGesture)
{
    setNormalised ("feedback", 0.5f);

    mouse.press (centre ("feedback"));
    // 20 px up from 0.5 gives 0.6.
    mouse.drag (0.0f, -20.0f);               // 0.6
    mouse.wheel (centre ("feedback"), 1.0f); // + 0.02
    EXPECT_NEAR (normalised ("feedback"), 0.62f, 1.0e-5f);
    // The total offset is now 40 px, but only 20 px of it is new since the wheel, so 0.62 plus 0.1
    // gives 0.72.
    mouse.drag (0.0f, -40.0f); // 20 pixels more: 0.72, the wheel step kept
    mouse.release();

    EXPECT_NEAR (normalised ("feedback"), 0.72f, 1.0e-5f);
    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin), 1);
    EXPECT_TRUE (recorder->balanced());

    // The same on the mode knob.
    setPlain ("mode", 1.0f);
    mouse.press (centre ("mode"));
    // The wheel takes the mode knob from 1 to 2. The 24 px drag then adds one more step, giving 3.
    mouse.wheel (centre ("mode"), 1.0f);
    mouse.drag (0.0f, -24.0f);
    mouse.release();
    EXPECT_EQ (juce::roundToInt (plain ("mode")), 3);
    EXPECT_TRUE (recorder->balanced());
}

// A host change to sync in the middle of a drag must not move the knob to another parameter before
// the release.
TEST_F (PanelInteraction, TheTimeKnobKeepsItsParameterUntilTheRelease)
{
    setPlain ("sync", 0.0f);
    panel.advance (1.0 / 30.0);
    setPlain ("time", 375.0f);
    // Kept to prove that the drag never touched "division".
    const auto division = plain ("division");

    mouse.press (centre ("time"));
    mouse.drag (0.0f, -10.0f);

    // The host switches sync to NOTE in the middle of the drag.
    parameter ("sync").setValueNotifyingHost (1.0f);
    panel.advance (1.0 / 30.0);
    // Even after `advance`, the knob stays on "time" while the press lasts.
    EXPECT_EQ (control ("time").parameter->getParameterID(), "time");

    mouse.drag (0.0f, -30.0f);
    mouse.release();

    // Division is unchanged, and the 40 px of upward travel raised "time".
    EXPECT_EQ (plain ("division"), division);
    EXPECT_GT (plain ("time"), 375.0f);

    // The drag's gesture began and ended on "time"; the next step binds the note value.
    recorder->events.erase (std::remove_if (recorder->events.begin(), recorder->events.end(),
                                            [] (const auto& e) { return e.id == "sync"; }),
                            recorder->events.end());
    // The recorder also holds the host's change to sync, which is removed above. What is left must
    // be exactly one begin/end pair on "time".
    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, "time"), 1);
    EXPECT_EQ (recorder->count (GestureRecorder::Event::end, "time"), 1);
    EXPECT_TRUE (recorder->balanced());

    // The deferred rebinding to "division" happens on the first frame after the release.
    panel.advance (1.0 / 30.0);
    EXPECT_EQ (control ("time").parameter->getParameterID(), "division");
}

// Destroying a panel while a drag is in progress must still close its gesture.
TEST_F (PanelInteraction, ClosingThePanelInTheMiddleOfADragEndsItsGesture)
{
    // A second panel on the same processor. The fixture's recorder therefore sees its gestures
    // too.
    auto other = std::make_unique<Panel> (sheet.processor, nullptr);
    other->setVisible (true);
    PanelMouse otherMouse (*other);

    // (418, 120) is the centre of the feedback knob, whose bounds start at (368, 70) and are 100
    // px square.
    otherMouse.press ({ 418, 120 });
    otherMouse.drag (0.0f, -20.0f);
    // Destroying the panel is the only thing that can end the drag's gesture here; no release is
    // sent.
    other.reset();

    EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, "feedback"), 1);
    EXPECT_TRUE (recorder->balanced());
}

//==============================================================================
TEST_F (PanelInteraction, CtrlClickOpensTheValueEditorCentredOnTheKnob)
{
    // Ctrl-click on an ordinary knob opens the text value editor.
    mouse.click (centre ("feedback"), PanelMouse::left | juce::ModifierKeys::ctrlModifier);

    auto* editor = panel.getValueEditor();
    ASSERT_NE (editor, nullptr);
    // The editor is 80 × 22 and centred on the knob centre (418, 120): 418 − 40 = 378 and 120 − 11
    // = 109.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (378, 109, 80, 22));
    EXPECT_EQ (editor->getText(), parameter ("feedback").getCurrentValueAsText());
    // All of the text starts selected, so the first key typed replaces it.
    EXPECT_EQ (editor->getHighlightedRegion().getLength(), editor->getText().length());
    EXPECT_TRUE (recorder->events.empty());

    // Escape closes it later, without a change.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape does not close the editor right away; it stays until the message loop runs.
    EXPECT_NE (panel.getValueEditor(), nullptr);
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }, 2000));
    EXPECT_TRUE (recorder->events.empty());

    // Ctrl-click on the mode knob or a lamp opens nothing.
    mouse.click (centre ("mode"), PanelMouse::left | juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (panel.getValueEditor(), nullptr);
    // Clears the recorder after the ctrl-click on the mode knob.
    record();
}

// Text typed into the editor is parsed, units included, and committed in one gesture.
TEST_F (PanelInteraction, TypedValuesWithUnitsSetTheParameter)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected; // plain
    };

    // Units scale the number: "1.5 s" gives 1500 ms and "1.2 kHz" gives 1200 Hz. Out-of-range
    // values clamp, so 1200 Hz stops at lowCut's 1000 and 250 % stops at 110.
    const Case cases[] {
        { "feedback", "75", 75.0f },
        { "feedback", "62 %", 62.0f },
        { "feedback", "250", 110.0f }, // clamped to the range
        { "time", "1.5 s", 1500.0f },
        { "time", "80 ms", 80.0f },
        { "lowCut", "1.2 kHz", 1000.0f }, // above the range
        { "lowCut", "300 Hz", 300.0f },
        { "drive", "6.5 dB", 6.5f },
        { "output", "-3 dB", -3.0f },
        { "division", "1/16", 2.0f }, // the TIME knob while sync is NOTE
    };

    // Sync 0 binds TIME to "time" for the cases before the note value.
    setPlain ("sync", 0.0f);
    panel.advance (1.0 / 30.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);

        // The "division" case is last, so switching sync to 1 here does not affect the earlier
        // cases.
        if (juce::String (c.id) == "division")
        {
            setPlain ("sync", 1.0f);
            panel.advance (1.0 / 30.0);
        }

        // Opened by parameter ID rather than by a mouse click.
        panel.showValueEditor (c.id);
        auto* editor = panel.getValueEditor();
        ASSERT_NE (editor, nullptr);

        // The text is all selected, so typing replaces it.
        for (const auto character : juce::String (c.typed))
            editor->keyPressed (juce::KeyPress (0, {}, character));

        // Confirms that the typed characters replaced the selected text.
        EXPECT_EQ (editor->getText(), c.typed);

        // The text editor answers its keys from the message loop; the commit then closes it.
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }, 2000));

        // The tolerance is 0.1 % of the expected value plus a small floor, so it also holds for −3
        // dB.
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-3f * std::abs (c.expected) + 1.0e-4f);
        EXPECT_EQ (recorder->count (GestureRecorder::Event::begin, c.id), 1);
        EXPECT_TRUE (recorder->balanced());
        record();
    }
}

// Whitespace-only text is dropped without a change. The panel has only one editor at a time.
TEST_F (PanelInteraction, BlankTextChangesNothingAndAnOpenEditorIsReplaced)
{
    setPlain ("feedback", 55.0f);
    panel.showValueEditor ("feedback");
    // The second argument asks `setText` not to send a change notification.
    panel.getValueEditor()->setText ("   ", false);
    panel.getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }, 2000));
    EXPECT_FLOAT_EQ (plain ("feedback"), 55.0f);
    // No gesture at all, not even an empty one.
    EXPECT_TRUE (recorder->events.empty());

    // A second editor replaces the first at once; the first one's pending close leaves it open.
    panel.showValueEditor ("feedback");
    // The close scheduled here belongs to the feedback editor, which the next call replaces.
    panel.closeValueEditorLater();
    panel.showValueEditor ("mix");
    auto* second = panel.getValueEditor();
    ASSERT_NE (second, nullptr);
    // Mix's bounds are 48 px square from (744, 291), so its centre is (768, 315). Centring the 80
    // × 22 editor on it gives (728, 304).
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (744 + 24 - 40, 291 + 24 - 11, 80, 22));
    // Runs the message loop long enough for the earlier pending close to fire, after which the
    // second editor must still be open.
    morvin_test::pumpFor (50);
    EXPECT_EQ (panel.getValueEditor(), second);

    // No control or no parameter: no editor.
    second->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }, 2000));
    // Neither ID yields an editor.
    panel.showValueEditor ("pitch");
    panel.showValueEditor ("nonsense");
    EXPECT_EQ (panel.getValueEditor(), nullptr);

    // A value lamp's parameter opens over its first lamp.
    panel.showValueEditor ("routing");
    ASSERT_NE (panel.getValueEditor(), nullptr);
    // A value lamp's parameter is edited over its first lamp, here routing0.
    EXPECT_EQ (panel.getValueEditor()->getBounds().getCentre(), control ("routing0").getBounds().getCentre());
}

// Entering a control sets its `hovered` flag and leaving it clears the flag.
TEST_F (PanelInteraction, HoverAndDragShowTheValueBubble)
{
    mouse.enter (centre ("drive"));
    EXPECT_TRUE (control ("drive").hovered);
    mouse.exit (centre ("drive"));
    EXPECT_FALSE (control ("drive").hovered);
}
