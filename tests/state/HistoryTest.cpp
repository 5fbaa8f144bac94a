// Undo and redo of labelled steps, faded undo of preset and A/B steps, and the A/B slots.

#include "state/FactoryBank.h"
#include "tests/state/PlatformFixture.h"

using morvin_test::HostSpy;
using morvin_test::PlatformRig;

namespace
{
    /** Runs blocks and timer ticks until every requested fade has completed. */
    void settle (PlatformRig& rig)
    {
        auto& platform = rig.platform();
        // Each round runs one audio block and then one timer tick, and the loop stops once the
        // count of completed fades catches up with the count requested; 200 rounds bound the wait.
        for (int i = 0; i < 200 && platform.gate.done.load() != platform.gate.requested.load(); ++i)
        {
            rig.runBlock();
            platform.timerCallback();
        }
        // Reached after the loop ends, so this fails only when 200 rounds were not enough.
        ASSERT_EQ (platform.gate.done.load(), platform.gate.requested.load()) << "the fade never completed";
    }

    /** A knob drag as the editor makes it, then a turn of the message thread. */
    void drag (PlatformRig& rig, const char* id, std::initializer_list<float> plainValues)
    {
        // Looked up by id each time, so one helper serves every parameter the tests drag.
        auto* p = rig.processor->parameters.getParameter (id);
        p->beginChangeGesture();
        for (auto v : plainValues)
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
        // Every drag ends with a turn of the message thread, so a test that undoes straight after
        // a drag finds the gesture as one finished step.
        rig.turnMessageThread();
    }

    /** A factory preset that moves "mix" and "feedback" away from their defaults. */
    int presetMovingMixAndFeedback()
    {
        const auto& list = sundrel::presets::factoryList();
        // Starts at 1: index 0 is the preset the rig starts on, which the tests name "Init".
        for (size_t i = 1; i < list.size(); ++i)
        {
            const auto values = sundrel::presets::valuesOf (list[i]);
            if (values.contains ("mix") && values.contains ("feedback")
                && static_cast<double> (values["mix"]) != 30.0 && static_cast<double> (values["feedback"]) != 40.0)
                return static_cast<int> (i);
        }
        // No preset qualifies; the caller asserts the index is above 0.
        return -1;
    }

    // Moves the three parameters that loads, undo and slot switches must leave alone to 1, away
    // from their defaults.
    void setExcludedNonDefault (PlatformRig& rig)
    {
        rig.setParameter ("throw", 1.0f);
        rig.setParameter ("freeze", 1.0f);
        rig.setParameter ("duckSource", 1.0f);
    }

    void expectExcludedKept (PlatformRig& rig, const char* when)
    {
        EXPECT_FLOAT_EQ (rig.plain ("throw"), 1.0f) << when;
        EXPECT_FLOAT_EQ (rig.plain ("freeze"), 1.0f) << when;
        EXPECT_FLOAT_EQ (rig.plain ("duckSource"), 1.0f) << when;
        // Bypass is never set here, so it must still read 0 afterwards.
        EXPECT_FLOAT_EQ (rig.plain ("bypass"), 0.0f) << when;
    }
}

//==============================================================================
TEST (History, AKnobDragIsOneUnnamedStepUndoneAndRedoneWithoutAFade)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock(); // audio is running: a faded step would be queued

    // Three values inside one gesture: undo should go straight from 70 to the starting 40.
    drag (rig, "feedback", { 50.0f, 60.0f, 70.0f });
    // An empty description shows the drag's step carries no label.
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "");
    ASSERT_TRUE (rig.processor->undoManager.canUndo());

    platform.undo();
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f) << "the whole drag is one step, undone at once";
    EXPECT_EQ (platform.gate.requested.load(), 0u) << "no fade";
    EXPECT_FALSE (rig.processor->undoManager.canUndo());

    platform.redo();
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 70.0f);
    EXPECT_EQ (platform.gate.requested.load(), 0u);

    // Undo with nothing to undo: no fade, nothing changes.
    platform.undo();
    // The undo above already took feedback from 70 back to 40; this one finds the history empty.
    platform.undo();
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f);
    EXPECT_EQ (platform.gate.requested.load(), 0u);
}

TEST (History, AutomationWithoutAGestureBecomesItsOwnStepBeforeAnUndo)
{
    PlatformRig rig;
    drag (rig, "mix", { 50.0f });
    rig.setParameter ("feedback", 80.0f); // host automation: no gesture

    // Feedback 80 was set without a gesture, so it is undone before the mix drag.
    rig.platform().undo();
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f) << "the automated change is undone first";
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 50.0f) << "the drag before it stays";
}

TEST (History, APresetLoadIsOneFadedStepThatUndoAndRedoFadeAgainWithItsIdentity)
{
    const auto index = presetMovingMixAndFeedback();
    ASSERT_GT (index, 0);
    const auto& preset = sundrel::presets::factoryList()[(size_t) index];
    // The preset value is read as a double and then narrowed to float to compare with rig.plain.
    const auto wantMix = static_cast<float> (static_cast<double> (sundrel::presets::valuesOf (preset)["mix"]));

    PlatformRig rig;
    auto& platform = rig.platform();
    HostSpy host;
    rig.processor->addListener (&host);
    setExcludedNonDefault (rig);
    drag (rig, "mix", { 55.0f });
    // With a block run, the load must wait for a fade instead of applying at once.
    rig.runBlock();

    ASSERT_TRUE (platform.loadFactory (index, false));
    EXPECT_EQ (platform.gate.requested.load(), 1u) << "audio runs: the load waits for silence";
    EXPECT_EQ (platform.getPresetName(), "Init");
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 55.0f);

    // Only after the fade completes do the name, bank, program and values change.
    settle (rig);
    EXPECT_EQ (platform.getPresetName(), preset.name);
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::factory);
    EXPECT_EQ (platform.getCurrentProgram(), index);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), wantMix);
    EXPECT_EQ (host.programChanges, 1);
    expectExcludedKept (rig, "after the load");
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "Preset: " + preset.name);

    platform.undo();
    // The fade counter goes from 1 to 2, so the undo requested its own fade.
    EXPECT_EQ (platform.gate.requested.load(), 2u) << "undoing a preset step fades";
    EXPECT_EQ (platform.getPresetName(), preset.name) << "nothing changes before the silence";
    settle (rig);
    EXPECT_EQ (platform.getPresetName(), "Init");
    EXPECT_EQ (platform.getCurrentProgram(), 0);
    // 55 is the value of the drag made before the load.
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 55.0f);
    EXPECT_EQ (host.programChanges, 2);
    expectExcludedKept (rig, "after undo");

    platform.redo();
    EXPECT_EQ (platform.gate.requested.load(), 3u) << "redoing it fades too";
    settle (rig);
    EXPECT_EQ (platform.getPresetName(), preset.name);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), wantMix);
    EXPECT_EQ (host.programChanges, 3);
    expectExcludedKept (rig, "after redo");

    // The tree matches the parameters exactly after undo and redo: the next flush adds nothing.
    rig.platform().beginTransaction();
    EXPECT_FALSE (rig.processor->undoManager.canRedo());
    // The top step is still the preset's, so the flush recorded nothing new.
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "Preset: " + preset.name);

    // The spy is destroyed before the rig, so it is removed from the processor first.
    rig.processor->removeListener (&host);
}

TEST (History, LoadingThePresetAlreadyLoadedAddsNoStepAndNoFade)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    // Audio is running, so a zero fade count means no fade was asked for, not that none was
    // needed.
    rig.runBlock();

    // Program 0 is already loaded at the start, so this load changes nothing.
    ASSERT_TRUE (platform.loadFactory (0, false));
    EXPECT_EQ (platform.gate.requested.load(), 0u);
    EXPECT_FALSE (rig.processor->undoManager.canUndo());
}

//==============================================================================
TEST (ABSlots, SwitchingToAnEmptySlotCopiesWithoutAFadeAndItsUndoFades)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    // The label names the active slot first; it flips once B is active.
    EXPECT_EQ (platform.copyLabel(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B")));
    drag (rig, "feedback", { 66.0f });
    rig.runBlock();

    // B is empty, so it takes A's state (feedback 66) straight away.
    platform.selectSlot (1);
    EXPECT_EQ (platform.gate.requested.load(), 0u) << "B was empty: no fade";
    EXPECT_EQ (platform.getActiveSlot(), 1);
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 66.0f);
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "A/B: B");
    EXPECT_EQ (platform.copyLabel(), juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));

    // Selecting the active slot again does nothing, and adds no step.
    platform.selectSlot (1);
    platform.selectSlot (5); // beyond B: B
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "A/B: B");
    // Undoing through the undo manager directly applies no fade; it checks the history holds a
    // single A/B step.
    rig.processor->undoManager.undo();
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "") << "only one A/B step was recorded";
    rig.processor->undoManager.redo();
    // Brings the tree back in line with the parameters before the platform's own undo is tried.
    platform.syncTreeFromParameters();

    platform.undo();
    EXPECT_EQ (platform.gate.requested.load(), 1u) << "an A/B step fades when undone";
    settle (rig);
    EXPECT_EQ (platform.getActiveSlot(), 0);
}

TEST (ABSlots, EachSlotKeepsItsOwnEditsAndSwitchesFadeWhileTheExcludedParametersStay)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    setExcludedNonDefault (rig);
    drag (rig, "mix", { 20.0f });
    rig.runBlock();

    // B is empty, so it starts as a copy of A with mix 20; the edits below change only B.
    platform.selectSlot (1);
    drag (rig, "mix", { 90.0f });
    drag (rig, "time", { 1200.0f });

    platform.selectSlot (-4); // below A: A
    EXPECT_EQ (platform.gate.requested.load(), 1u) << "A is filled: the switch fades";
    settle (rig);
    EXPECT_EQ (platform.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 20.0f);
    // Time was dragged only in B, so A still has the starting 375.
    EXPECT_FLOAT_EQ (rig.plain ("time"), 375.0f);
    expectExcludedKept (rig, "in A");

    platform.selectSlot (1);
    EXPECT_EQ (platform.gate.requested.load(), 2u);
    settle (rig);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 90.0f);
    // A tolerance is used for time, whose value may not come back exactly as 1200.
    EXPECT_NEAR (rig.plain ("time"), 1200.0f, 0.01f);
    expectExcludedKept (rig, "in B");
    // The last switch into B is the step on top of the history.
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "A/B: B");
}

TEST (ABSlots, CopyPutsTheCurrentStateInBothSlotsWithoutAStep)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    platform.setIdentity ({ "Before", morvin::PresetBank::user, 0 }, false);
    drag (rig, "mix", { 25.0f });
    // Ends the drag's transaction first, so the count includes its step and only the copy could
    // change it.
    platform.beginTransaction();
    const auto stepsBefore = rig.processor->undoManager.getUndoDescriptions().size();

    platform.copySlotToOther();
    EXPECT_EQ (rig.processor->undoManager.getUndoDescriptions().size(), stepsBefore);

    drag (rig, "mix", { 75.0f });
    platform.setIdentity ({ "Edited", morvin::PresetBank::user, 0 }, false);
    // B was filled by the copy, so this switch fades and needs settling.
    platform.selectSlot (1);
    settle (rig);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 25.0f) << "B holds the state from before the edit";
    // The copy took the identity too, not only the values.
    EXPECT_EQ (platform.getPresetName(), "Before") << "with its name";
    EXPECT_EQ (platform.getActiveSlot(), 1);
}

TEST (History, OnlyTheLastHundredStepsCanBeUndone)
{
    PlatformRig rig;
    // 101 drags, each one step, setting feedback to 1, 2, up to 101.
    for (int i = 1; i <= 101; ++i)
        drag (rig, "feedback", { static_cast<float> (i) });

    // The count of 200 only bounds the loop; it ends when nothing is left to undo.
    for (int i = 0; i < 200 && rig.processor->undoManager.canUndo(); ++i)
        rig.platform().undo();

    // With 100 steps kept, the step from 40 to 1 was dropped, so 100 undos take feedback from 101
    // back to 1.
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 1.0f) << "the first turn can no longer be undone";
}
