// How the editor keeps the panel and the top bar in step without a display: the MIDI learn map
// reaching the panel through the editor's change messages (learning armed from a control menu,
// a controller learned from a processed block, forgetting and clearing), the editor's timer
// repainting the panel while a control is armed, and the top bar catching up on every eighth
// tick of that timer when no change message tells it.

#include "tests/services/OnlineTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/Snapshots.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/MenuWalk.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using morvin_test::EditorRig;
using morvin_test::pick;
using morvin_test::pumpFor;
using morvin_test::pumpUntil;
using morvin_test::rowNamed;
using morvin_test::rowsOf;
using Mappings = std::vector<sundrel::MidiLearn::Mapping>;

namespace
{
    /** Counts the repaints of a whole component (a repaint() without an area) while it lives;
        repaints of a part of it, such as the panel's own animation step, are not counted. The
        component draws nothing meanwhile: render it once the probe has gone. */
    class WholeRepaints
    {
    public:
        explicit WholeRepaints (juce::Component& c)
            : component (c)
        {
            component.setCachedComponentImage (new Counter (count));
            *count = 0; // setting the probe repaints once
        }

        ~WholeRepaints()
        {
            component.setCachedComponentImage (nullptr);
        }

        int counted() const { return *count; }

    private:
        struct Counter final : juce::CachedComponentImage
        {
            explicit Counter (std::shared_ptr<int> c) : count (std::move (c)) {}

            void paint (juce::Graphics&) override {}
            bool invalidateAll() override
            {
                ++*count;
                return true;
            }
            bool invalidate (const juce::Rectangle<int>&) override { return true; }
            void releaseResources() override {}

            std::shared_ptr<int> count;
        };

        juce::Component& component;
        std::shared_ptr<int> count = std::make_shared<int> (0);
    };

    /** Does nothing; it only makes a step for the undo manager to offer. */
    struct NoChange final : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };

    class EditorInStep : public testing::Test
    {
    protected:
        EditorInStep()
        {
            rig.processor->prepareToPlay (48000.0, blockSamples);
        }

        void TearDown() override
        {
            pumpFor (20);
            rig.close();
            rig.processor->releaseResources();
        }

        /** One block of silence through the processor, as the host plays it, with a control
            change of the controller on channel 1 in it. */
        void playControlChange (int controller, int value)
        {
            juce::AudioBuffer<float> buffer (2, blockSamples);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 10);
            rig.processor->processBlock (buffer, midi);
        }

        /** Arms the parameter for learning with its control menu's row, as a click on it does. */
        void learnFromMenu (const char* id)
        {
            pick (rowNamed (rowsOf (rig->buildControlMenu (id)), "MIDI learn"));
        }

        sundrel::ui::MorvinPanel& panel() { return rig->getPanel(); }
        sundrel::MidiLearn& midiLearn() { return rig.processor->platform.midiLearn; }

        juce::Rectangle<int> boundsOf (const juce::String& part)
        {
            for (const auto& control : panel().getControls())
                if (control->part == part)
                    return control->getBounds();

            ADD_FAILURE() << "no control " << part;
            return {};
        }

        /** Orange pixels of the "CC" tag under a knob. */
        int tagInk (const juce::Image& image, const juce::String& part)
        {
            const auto knob = boundsOf (part);
            return morvin_test::countNear (image, { knob.getX(), knob.getBottom() - 6, knob.getWidth(), 11 }, zarn::panelOrange, 60);
        }

        /** The panel rendered where its learn outline is at least half lit (it pulses with the
            panel's frames). */
        juce::Image renderLitOutline()
        {
            while (std::sin (0.3f * (float) panel().getFrameCount()) < 0.2f)
                panel().advance (1.0 / 30.0);

            return morvin_test::render (panel());
        }

        static constexpr int blockSamples = 512;

        morvin_test::QuietEditorSettings settings;
        EditorRig rig;
    };
}

//==============================================================================
TEST_F (EditorInStep, ALearnFromAControlMenuAndTheControllerThatAnswersItReachThePanel)
{
    const auto mix = boundsOf ("mix");
    const auto plain = morvin_test::render (panel());
    const auto tagBefore = tagInk (plain, "mix");

    // The control menu arms MIX; the panel hears of it from the editor, in a later message.
    learnFromMenu ("mix");
    EXPECT_EQ (midiLearn().getLearnTargetId(), "mix");
    EXPECT_TRUE (panel().getLearnTargetId().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return panel().getLearnTargetId() == "mix"; }));
    EXPECT_GT (morvin_test::largestDifference (plain, mix, renderLitOutline(), mix), 40) << "the learn outline";

    // While it is armed, the editor's timer repaints the whole panel on its ticks.
    {
        WholeRepaints repaints (panel());
        EXPECT_TRUE (pumpUntil ([&] { return repaints.counted() >= 4; }, 10000)) << repaints.counted();
    }

    // Controller 21 moves in the next block the host plays: it is learned, MIX follows it, and
    // the panel shows its tag instead of the outline.
    playControlChange (21, 127);
    ASSERT_TRUE (pumpUntil ([&] { return ! panel().getCcTags().empty(); }));
    EXPECT_EQ (panel().getCcTags(), (Mappings { { 21, "mix" } }));
    EXPECT_TRUE (panel().getLearnTargetId().isEmpty());
    EXPECT_FLOAT_EQ (rig.processor->parameters.getParameter ("mix")->getValue(), 1.0f);

    const auto mapped = morvin_test::render (panel());
    EXPECT_GT (tagInk (mapped, "mix"), tagBefore + 5) << "CC 21 under MIX";

    // Nothing armed: the timer leaves the panel alone.
    {
        WholeRepaints repaints (panel());
        pumpFor (300);
        EXPECT_EQ (repaints.counted(), 0);
    }
}

TEST_F (EditorInStep, CancellingForgettingAndClearingReachThePanel)
{
    // Two controllers learned, as a host's blocks bring them.
    for (const auto& [id, controller] : { std::pair { "feedback", 7 }, std::pair { "width", 8 } })
    {
        learnFromMenu (id);
        playControlChange (controller, 64);
        ASSERT_TRUE (pumpUntil ([&, cc = controller] { return midiLearn().getCcFor (id) == cc; })) << id;
    }

    ASSERT_TRUE (pumpUntil ([&] { return panel().getCcTags().size() == 2; }));
    EXPECT_EQ (panel().getCcTags(), (Mappings { { 7, "feedback" }, { 8, "width" } }));
    EXPECT_GT (tagInk (morvin_test::render (panel()), "feedback"), 5);

    // A learn cancelled from its control menu.
    learnFromMenu ("time");
    ASSERT_TRUE (pumpUntil ([&] { return panel().getLearnTargetId() == "time"; }));
    pick (rowNamed (rowsOf (rig->buildControlMenu ("time")), "Cancel MIDI learn"));
    ASSERT_TRUE (pumpUntil ([&] { return panel().getLearnTargetId().isEmpty(); }));

    // FEEDBACK's controller forgotten from its control menu: its tag goes, WIDTH's stays.
    pick (rowNamed (rowsOf (rig->buildControlMenu ("feedback")), "Clear MIDI (CC 7)"));
    ASSERT_TRUE (pumpUntil ([&] { return panel().getCcTags().size() == 1; }));
    EXPECT_EQ (panel().getCcTags(), (Mappings { { 8, "width" } }));
    const auto forgotten = morvin_test::render (panel());
    EXPECT_LE (tagInk (forgotten, "feedback"), 2);
    EXPECT_GT (tagInk (forgotten, "width"), 5);

    // The main menu's "Clear all", with a learn armed: no tag, no outline.
    learnFromMenu ("mix");
    ASSERT_TRUE (pumpUntil ([&] { return panel().getLearnTargetId() == "mix"; }));
    {
        const auto menu = rig->buildMainMenu();
        const auto midi = rowsOf (*rowNamed (rowsOf (menu), "MIDI learn").subMenu);
        pick (rowNamed (midi, "Clear all"));
    }

    ASSERT_TRUE (pumpUntil ([&] { return panel().getCcTags().empty() && panel().getLearnTargetId().isEmpty(); }));
    EXPECT_LE (tagInk (morvin_test::render (panel()), "width"), 2);
}

TEST_F (EditorInStep, TheTopBarCatchesUpOnEveryEighthTickWithoutAChangeMessage)
{
    auto& bar = rig->getTopBar();
    auto& undoKey = bar.getKey (zarn::TopBar::Key::undo);
    auto& checker = morvin_test::OfflineUpdates::checker();
    const auto savedKey = checker.feedKey;
    checker.feedKey = morvin_test::testKeys().publicKey;

    // The editor's ticks run by hand, and no message is delivered meanwhile. A check run on
    // this thread sends no change message: only a tick can show its pill, within eight.
    rig->stopTimer();
    checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.4"); };
    ASSERT_TRUE (checker.check (true));
    EXPECT_TRUE (bar.getPillText().isEmpty());

    int ticks = 0;

    while (bar.getPillText().isEmpty() && ticks < 8)
    {
        rig->timerCallback();
        ++ticks;
    }

    EXPECT_EQ (bar.getPillText(), "UPDATE 1.0.4") << "after " << ticks << " ticks";

    // From that tick on, only every eighth one refreshes: a new undo step shows on the eighth.
    auto& undoManager = rig.processor->undoManager;
    undoManager.beginNewTransaction();
    undoManager.perform (new NoChange());
    ASSERT_TRUE (undoManager.canUndo());

    for (int tick = 1; tick < 8; ++tick)
    {
        rig->timerCallback();
        EXPECT_FALSE (undoKey.isEnabled()) << "tick " << tick;
    }

    rig->timerCallback();
    EXPECT_TRUE (undoKey.isEnabled());

    // With the timer stopped, a check that finds no newer version leaves the pill up, however
    // long messages are delivered (the undo step's change message among them); once the
    // editor's own timer runs again, the pill goes.
    checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.3"); };
    pumpFor (100);
    ASSERT_FALSE (checker.check (true));
    pumpFor (400);
    EXPECT_EQ (bar.getPillText(), "UPDATE 1.0.4");

    rig->startTimer (MorvinEditor::timerMs);
    EXPECT_TRUE (pumpUntil ([&] { return bar.getPillText().isEmpty(); }, 10000));

    checker.feedKey = savedKey;
    checker.status = 0;
}
