/*
 * Tests the platform's state layer through a prepared processor and a hand-moved clock, with no
 * real timers running. Actions go through `perform`, which either runs them at once or queues them
 * behind an output fade. The fade is tracked by the gate's `requested`, `silent` and `done`
 * counters. The audio thread marks silence, but only the message thread's `timerCallback` or
 * `runPending` empties the queue. Other tests check that undo steps follow gestures and automation
 * flushes, that the preset identity maps to host programs, and that the UI scale is clamped.
 */
#include "tests/state/PlatformFixture.h"

#include "services/Log.h"

#include "state/FactoryBank.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using morvin_test::ChangeCounter;
using morvin_test::HostSpy;
using morvin_test::PlatformRig;
using sundrel::Platform;

//==============================================================================
// perform: at once or behind a fade

TEST (PlatformPerform, RunsAtOnceWhenNothingIsQueuedAndNoFadeIsNeeded)
{
    // One row per condition under which `perform` must skip the fade and run the action inside the
    // call.
    struct Case
    {
        const char* what;
        bool fade;
        bool blocksRunning;
        bool bypassed;
        bool offline;
    };
    // Each row changes one thing from a running, active, realtime processor: no fade asked, no
    // block yet, bypass on, or offline rendering.
    const Case cases[] {
        { "no fade asked, audio running", false, true, false, false },
        { "fade asked, no block ever arrived", true, false, false, false },
        { "fade asked, bypass on", true, true, true, false },
        { "fade asked, rendering offline", true, true, false, true },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per row, so gate counters, bypass and the clock never carry over from the
        // row before.
        PlatformRig rig;
        if (c.blocksRunning)
            rig.runBlock();
        if (c.bypassed)
            rig.setParameter ("bypass", 1.0f);
        // Set on every row, including to false, so that only the offline row renders non-realtime.
        rig.processor->setNonRealtime (c.offline);

        bool ran = false;
        rig.platform().perform ([&] { ran = true; }, c.fade);
        EXPECT_TRUE (ran) << c.what;
        // `requested` staying at 0 shows that no fade was asked of the audio thread, and the timer
        // kept its normal pace.
        EXPECT_EQ (rig.platform().gate.requested.load(), 0u) << c.what;
        EXPECT_EQ (rig.platform().getTimerInterval(), Platform::normalTimerMs) << c.what;
    }
}

TEST (PlatformPerform, AudioRunningMeansABlockWithinFourBlockLengthsOrAtLeast100Ms)
{
    // 512 samples at 48 kHz = 10.667 ms per block: the window is max (42.7, 100) = 100 ms.
    PlatformRig rig;
    auto& platform = rig.platform();
    EXPECT_FALSE (platform.isAudioRunning()) << "before the first block";

    // `runBlock` stamps the block at the clock's current time, then moves the clock on by 512 /
    // 48000 s.
    rig.runBlock(); // block started at t, clock now t + 10.667
    EXPECT_TRUE (platform.isAudioRunning());
    rig.clock.advance (89.0); // 99.667 ms after the block started
    EXPECT_TRUE (platform.isAudioRunning());
    rig.clock.advance (0.5); // 100.167 ms
    EXPECT_FALSE (platform.isAudioRunning());

    // Long blocks: 48000 samples = 1000 ms; the window is 4000 ms.
    rig.runBlock (1.0f, 48000);
    rig.clock.advance (2990.0); // 3990 ms after the block started
    EXPECT_TRUE (platform.isAudioRunning());
    // Now 4010 ms after the long block started, past its 4000 ms window.
    rig.clock.advance (20.0);
    EXPECT_FALSE (platform.isAudioRunning());
}

TEST (PlatformPerform, QueuedActionsRunInOrderInOneFadeOnceTheOutputIsSilent)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    // One block makes audio count as running, so a faded action has to wait.
    rig.runBlock();

    std::vector<std::string> order;
    platform.perform ([&] { order.push_back ("load 1"); }, true);
    // Unfaded, but queued anyway because a faded action is already waiting ahead of it.
    platform.perform ([&] { order.push_back ("copy slot"); }, false);
    platform.perform ([&] { order.push_back ("load 2"); }, true);

    EXPECT_TRUE (order.empty());
    EXPECT_EQ (platform.gate.requested.load(), 1u) << "later actions join the pending fade";
    // While a fade is pending, the timer switches to its quick interval to poll for silence.
    EXPECT_EQ (platform.getTimerInterval(), Platform::fadeTimerMs);

    platform.timerCallback();
    EXPECT_TRUE (order.empty()) << "not silent yet";

    rig.runBlock(); // 512 samples: the 241-sample fade out ends inside this block
    // The audio thread reports silence by raising `silent`, but it runs none of the queued actions
    // itself.
    EXPECT_EQ (platform.gate.silent.load(), 1u);
    EXPECT_TRUE (order.empty()) << "only the message thread runs the queue";

    // The tick sees `silent` catch up with `requested`, runs the whole queue in order, marks the
    // fade done and drops back to the normal interval.
    platform.timerCallback();
    EXPECT_EQ (order, (std::vector<std::string> { "load 1", "copy slot", "load 2" }));
    EXPECT_EQ (platform.gate.done.load(), 1u);
    EXPECT_EQ (platform.getTimerInterval(), Platform::normalTimerMs);

    // Idle again: the next unfaded action runs at once.
    platform.perform ([&] { order.push_back ("edit"); }, false);
    // With nothing queued and `fade` false, the action runs inside `perform`.
    EXPECT_EQ (order.size(), 4u);
}

TEST (PlatformPerform, WhileAnOwnerDoesTheTicksTheTimerRunsOnlyForAFade)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();

    // Hands the ticks to an owner, which stops the platform's own timer while nothing is pending.
    platform.setTickedByOwner (true);
    EXPECT_FALSE (platform.isTimerRunning()) << "idle: the owner's ticks serve";

    // A faded action still gets its quick timer, which stops at its first tick after the fade.
    bool ran = false;
    platform.perform ([&] { ran = true; }, true);
    EXPECT_EQ (platform.getTimerInterval(), Platform::fadeTimerMs);

    // Giving the ticks back and taking them again, while a fade is pending, must not stop or slow
    // the quick timer.
    platform.setTickedByOwner (false);
    platform.setTickedByOwner (true);
    EXPECT_EQ (platform.getTimerInterval(), Platform::fadeTimerMs) << "handing over leaves a fade's timer alone";

    rig.runBlock();
    platform.timerCallback();
    EXPECT_TRUE (ran);
    // After the fade, with the owner ticking, the platform stops its own timer again.
    EXPECT_FALSE (platform.isTimerRunning());

    // The owner's own tick carries out what another thread left: a host's program change.
    std::thread ([&platform] { platform.setCurrentProgram (2); }).join();
    EXPECT_NE (platform.getCurrentProgram(), 2);
    // Moves 500 ms past the last block, beyond the 100 ms window, so the load runs without a fade.
    rig.clock.advance (500.0); // audio stopped: the load needs no fade
    // Stands in for the owner's tick, which carries out the deferred program change.
    platform.timerCallback();
    EXPECT_EQ (platform.getCurrentProgram(), 2);
    EXPECT_FALSE (platform.isTimerRunning());

    // Given back, the timer keeps its normal pace.
    platform.setTickedByOwner (false);
    // Once the ticks are given back, the platform's own timer restarts at the normal interval.
    EXPECT_EQ (platform.getTimerInterval(), Platform::normalTimerMs);
}

TEST (PlatformPerform, AnUnfadedActionNeverOvertakesAQueuedOne)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();

    std::vector<int> order;
    platform.perform ([&] { order.push_back (1); }, true);
    platform.perform ([&] { order.push_back (2); }, false);
    EXPECT_TRUE (order.empty());

    // Runs the queue at once, without waiting for silence, and counts the pending fade as done.
    platform.runPending();
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (platform.gate.done.load(), 1u) << "running the queue completes the fade";
}

TEST (PlatformPerform, TheWaitEndsWhenAudioStops)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();

    bool ran = false;
    platform.perform ([&] { ran = true; }, true);

    // No more blocks. 10.667 ms have passed since the block started; the audio-running window is
    // 100 ms, the time-out 200 ms.
    rig.clock.advance (89.0);
    // 10.667 + 89 = 99.667 ms since the block started, still inside the 100 ms window, so the
    // action keeps waiting.
    platform.timerCallback();
    EXPECT_FALSE (ran);

    rig.clock.advance (1.0);
    // 100.667 ms: no block inside the window, so audio counts as stopped and the queue runs well
    // before the 200 ms time-out.
    platform.timerCallback();
    EXPECT_TRUE (ran) << "audio stopped: no fade will come";
    EXPECT_EQ (platform.gate.done.load(), 1u);
}

TEST (PlatformPerform, TheWaitEndsAfter200MsWhenBlocksKeepComingButNeverReachSilence)
{
    // One-sample blocks every millisecond: audio runs, but the 241-sample fade would need 241 ms.
    // Time-out: max (3 x 0.0208 + 5, 200) = 200 ms after the request.
    PlatformRig rig;
    auto& platform = rig.platform();
    // `runBlock` moves the clock on by one sample (0.0208 ms), and the extra advance makes each
    // call exactly 1 ms long.
    auto oneSampleBlock = [&] {
        rig.runBlock (1.0f, 1);
        rig.clock.advance (1.0 - 1000.0 / 48000.0);
    };
    oneSampleBlock();

    bool ran = false;
    platform.perform ([&] { ran = true; }, true);

    // Each pass is 1 ms, so at `ms` = 200 the request is exactly 200 ms old and must not have
    // timed out yet.
    for (int ms = 1; ms <= 200; ++ms)
    {
        oneSampleBlock();
        platform.timerCallback();
        ASSERT_FALSE (ran) << ms << " ms";
    }
    // Blocks kept coming, but the fade never reached silence.
    EXPECT_EQ (platform.gate.silent.load(), 0u);

    // 201 ms after the request, past the 200 ms time-out, so the queue runs without silence.
    oneSampleBlock();
    platform.timerCallback();
    EXPECT_TRUE (ran) << "201 ms: timed out";
}

TEST (PlatformPerform, LongBlocksStretchTheTimeOutToThreeBlocksPlus5Ms)
{
    // 48000-sample blocks: 1000 ms each; the time-out is 3 x 1000 + 5 = 3005 ms, the
    // audio-running window 4000 ms.
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock (1.0f, 48000);
    // Rewinds to the block's start, so the request is timed from there and audio is still inside
    // its 4000 ms window.
    rig.clock.advance (-1000.0); // back to the block's start: the request comes with it

    bool ran = false;
    platform.perform ([&] { ran = true; }, true);

    // Exactly 3005 ms: the time-out fires only once this limit is passed.
    rig.clock.advance (3005.0);
    platform.timerCallback();
    EXPECT_FALSE (ran);

    // 3006 ms, past 3 x 1000 + 5, so the action runs.
    rig.clock.advance (1.0);
    platform.timerCallback();
    EXPECT_TRUE (ran);
}

TEST (PlatformPerform, AThrowingActionIsReportedAndTheQueueGoesOn)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    juce::StringArray failures;
    // Receives the text of each action that threw, whether thrown by the queue or by the immediate
    // path.
    platform.onActionFailed = [&] (const juce::String& text) { failures.add (text); };
    rig.runBlock();

    std::vector<int> order;
    platform.perform ([&] { order.push_back (1); }, true);
    // Two failures of different kinds, a standard exception and a non-standard thrown value: each
    // is caught, and the actions after them still run.
    platform.perform ([] { throw std::runtime_error ("disk gone"); }, true);
    platform.perform ([] { throw 42; }, true);
    platform.perform ([&] { order.push_back (4); }, true);

    EXPECT_NO_THROW (platform.runPending());
    EXPECT_EQ (order, (std::vector<int> { 1, 4 }));
    EXPECT_EQ (platform.gate.done.load(), 1u);
    // One report each for the `runtime_error` and the thrown int. Only the first has a message to
    // check.
    ASSERT_EQ (failures.size(), 2);
    EXPECT_TRUE (failures[0].contains ("disk gone"));

    // The immediate path is guarded the same way.
    EXPECT_NO_THROW (platform.perform ([] { throw std::runtime_error ("now"); }, false));
    EXPECT_EQ (failures.size(), 3);

    // Each failure is in the log as well.
    EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("A state action failed: disk gone"));
}

TEST (PlatformPerform, AnActionQueuedFromInsideAQueuedActionRunsInTheSameFade)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();

    std::vector<int> order;
    platform.perform ([&] {
        order.push_back (1);
        // Queued while the queue is being run. It is appended and runs in the same pass, without
        // asking for a second fade.
        platform.perform ([&] { order.push_back (2); }, true);
    },
                      true);

    rig.runBlock();
    platform.timerCallback();
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    // `requested` stays at 1, which shows the nested action joined the fade already open.
    EXPECT_EQ (platform.gate.requested.load(), 1u);
    EXPECT_EQ (platform.gate.done.load(), 1u);
}

//==============================================================================
// Undo transactions

TEST (PlatformUndo, AKnobDragIsOneUndoStep)
{
    PlatformRig rig;
    auto* feedback = rig.processor->parameters.getParameter ("feedback");
    auto& undo = rig.processor->undoManager;
    ASSERT_FALSE (undo.canUndo());

    // Three values inside one gesture, with a tree flush after each, as the tree's timer would do
    // mid-drag.
    feedback->beginChangeGesture();
    for (const auto plain : { 45.0f, 55.0f, 70.0f })
    {
        feedback->setValueNotifyingHost (feedback->convertTo0to1 (plain));
        [[maybe_unused]] const auto flushed = rig.processor->parameters.copyState(); // the tree's timer during the drag
    }
    feedback->endChangeGesture();
    // Flushes the last value and ticks the platform, which closes the drag's transaction.
    rig.turnMessageThread();

    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0) << "the drag's transaction is closed";

    ASSERT_TRUE (undo.undo());
    // One undo returns feedback to 40, its value before the drag, not to 45 or 55.
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f);
}

TEST (PlatformUndo, TwoDragsAreTwoStepsAndEditsBeforeADragGetTheirOwnStep)
{
    PlatformRig rig;
    auto& undo = rig.processor->undoManager;

    // Automation without a gesture, then a drag of another parameter, then one of the first.
    // A click that sets a value at once (begin, set, end in one event) is a drag as well.
    rig.setParameter ("mix", 60.0f);
    rig.turnMessageThread();

    for (const auto& [id, plain] : { std::pair { "width", 150.0f }, { "mix", 90.0f } })
    {
        auto* p = rig.processor->parameters.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
        p->endChangeGesture();
        rig.turnMessageThread();
    }

    // Three steps: mix automation, the width drag and the mix drag.
    EXPECT_EQ (undo.getUndoDescriptions().size(), 3);
    undo.undo();
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 60.0f);
    undo.undo();
    EXPECT_FLOAT_EQ (rig.plain ("width"), 100.0f);
    undo.undo();
    // The third undo takes mix from 60 back to 30, the value before the automation.
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 30.0f);
}

TEST (PlatformUndo, AGestureStepOpensAtItsFirstChangeWhicheverFlushCarriesIt)
{
    // The gesture callbacks never touch the tree or the undo manager; the step still holds
    // exactly the gesture, whether the tree's timer flushes before the step would close or not.
    for (const bool flushDuringGesture : { false, true })
    {
        SCOPED_TRACE (flushDuringGesture ? "flushed during the gesture" : "flushed after it");
        PlatformRig rig;
        auto& undo = rig.processor->undoManager;
        rig.setParameter ("width", 120.0f); // automation, flushed into a step of its own
        rig.turnMessageThread();

        auto* feedback = rig.processor->parameters.getParameter ("feedback");
        feedback->beginChangeGesture();
        // Beginning a gesture adds no step and opens no transaction. The step starts with the
        // first change that is flushed.
        EXPECT_EQ (undo.getUndoDescriptions().size(), 1) << "nothing happens in the callback";
        feedback->setValueNotifyingHost (feedback->convertTo0to1 (90.0f));

        if (flushDuringGesture)
        {
            [[maybe_unused]] const auto flushed = rig.processor->parameters.copyState();
        }

        feedback->endChangeGesture();
        rig.turnMessageThread();
        rig.setParameter ("width", 180.0f); // automation after the gesture: a step of its own
        rig.turnMessageThread();
        // Closes the open transaction, so the last width automation counts as an undo step of its
        // own.
        rig.platform().beginTransaction();

        ASSERT_EQ (undo.getUndoDescriptions().size(), 3);
        undo.undo();
        // The first undo reverts only the later width automation (180 back to 120); feedback stays
        // at 90.
        EXPECT_FLOAT_EQ (rig.plain ("width"), 120.0f);
        EXPECT_FLOAT_EQ (rig.plain ("feedback"), 90.0f);
        undo.undo();
        // The second undo reverts only the gesture (feedback back to 40), leaving the earlier
        // width step untouched.
        EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f);
        EXPECT_FLOAT_EQ (rig.plain ("width"), 120.0f);
    }
}

TEST (PlatformUndo, GesturelessAutomationIsSplitIntoStepsOf256Actions)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    auto& undo = rig.processor->undoManager;

    // Alternating two parameters defeats coalescing: every flushed change is one action.
    int step = 0;
    auto automate = [&] (int changes) {
        for (int i = 0; i < changes; ++i, ++step)
        {
            // Values cycle from 10 to 59 while mix and width alternate, so no two changes in a row
            // hit the same parameter.
            rig.setParameter (step % 2 == 0 ? "mix" : "width", static_cast<float> (10 + (step % 50)));
            [[maybe_unused]] const auto flushed = rig.processor->parameters.copyState();
        }
    };

    automate (255);
    ASSERT_EQ (undo.getNumActionsInCurrentTransaction(), 255);
    platform.timerCallback();
    // With 255 actions the tick leaves the transaction open.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 255) << "below 256: no split";

    automate (1);
    // 256 actions are now counted, but the split happens only at a tick, so it stays open here.
    ASSERT_EQ (undo.getNumActionsInCurrentTransaction(), 256);

    // While a gesture is open the transaction belongs to the gesture.
    auto* feedback = rig.processor->parameters.getParameter ("feedback");
    feedback->beginChangeGesture();
    const auto steps = undo.getUndoDescriptions().size();
    feedback->setValueNotifyingHost (feedback->convertTo0to1 (60.0f));
    // Automation during the gesture lands in the gesture's transaction.
    automate (10);
    const auto inGesture = undo.getNumActionsInCurrentTransaction();
    platform.timerCallback();
    // Even with more than 256 actions, the tick does not split a transaction while a gesture is
    // open.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), inGesture);
    feedback->endChangeGesture();
    rig.turnMessageThread();
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps + 1);

    automate (256);
    platform.timerCallback();
    // Outside a gesture, a tick that finds 256 actions starts a new step.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0) << "256 reached: a new step begins";
}

TEST (PlatformUndo, MidiDrivenChangesDoNotSplitTheCurrentStep)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    auto& undo = rig.processor->undoManager;

    // Arms learning for mix, so the next controller in a block is mapped to it.
    platform.midiLearn.startLearn ("mix");
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    platform.beginBlock (rig.buffer, cc, false);

    // An automated edit is open in the current transaction when the MIDI value is applied.
    rig.setParameter ("width", 150.0f);
    [[maybe_unused]] auto flushed = rig.processor->parameters.copyState();
    ASSERT_EQ (undo.getNumActionsInCurrentTransaction(), 1);

    // The tick applies the learned controller: value 127 sets mix to 100.
    platform.timerCallback();
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 100.0f);
    flushed = rig.processor->parameters.copyState();
    // The MIDI change joins the open transaction beside the width edit, giving two actions.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 2) << "the MIDI gesture opened no transaction";
}

//==============================================================================
// Identity, scale, construction

TEST (PlatformIdentity, StartsOnInitAndBroadcastsEverySetIdentity)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    EXPECT_EQ (platform.getPresetName(), "Init");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::factory);
    EXPECT_EQ (platform.getActiveSlot(), 0);
    EXPECT_EQ (platform.getCurrentProgram(), 0);
    EXPECT_FALSE (rig.processor->undoManager.canUndo());

    ChangeCounter changes;
    platform.addChangeListener (&changes);
    HostSpy host;
    rig.processor->addListener (&host);

    // Name, bank and slot. The flag lets the host be told if the program changes.
    platform.setIdentity ({ "My Dub", morvin::PresetBank::user, 1 }, true);
    // Delivers the queued change message at once, so the listener count can be checked here.
    platform.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (platform.getPresetName(), "My Dub");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::user);
    EXPECT_EQ (platform.getActiveSlot(), 1);
    EXPECT_EQ (platform.getCurrentProgram(), 0) << "a user preset leaves the host at the last program, Init";
    EXPECT_EQ (host.programChanges, 0) << "the program did not change, the host is not told";

    rig.processor->removeListener (&host);
    platform.removeChangeListener (&changes);
}

TEST (PlatformIdentity, AFactoryNameSelectsItsHostProgramAndTheHostHearsOfEachChangeOnce)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    HostSpy host;
    rig.processor->addListener (&host);

    const auto& list = sundrel::presets::factoryList();
    ASSERT_GT (list.size(), 5u);
    const auto fifth = list[5].name;

    // A factory name selects the host program at that name's index in the factory list.
    platform.setIdentity ({ fifth, morvin::PresetBank::factory, 0 }, true);
    EXPECT_EQ (platform.getCurrentProgram(), 5);
    EXPECT_EQ (host.programChanges, 1);

    // Only the slot differs, so the program stays 5 and the host is not told again.
    platform.setIdentity ({ fifth, morvin::PresetBank::factory, 1 }, true);
    EXPECT_EQ (host.programChanges, 1) << "the same program twice tells the host once";

    platform.setIdentity ({ fifth, morvin::PresetBank::user, 0 }, true);
    EXPECT_EQ (platform.getCurrentProgram(), 5) << "a user preset of that name is no program: the host keeps showing the last one";
    EXPECT_EQ (host.programChanges, 1);

    // The program still moves to 7, but with the flag false the host hears nothing.
    platform.setIdentity ({ list[7].name, morvin::PresetBank::factory, 0 }, false);
    EXPECT_EQ (platform.getCurrentProgram(), 7);
    EXPECT_EQ (host.programChanges, 1) << "not asked to tell the host";

    platform.setIdentity ({ "No such factory preset", morvin::PresetBank::factory, 0 }, true);
    EXPECT_EQ (platform.getCurrentProgram(), 0) << "an unknown factory name counts as program 0";
    // The program goes from 7 to 0, a real change, so the host is told.
    EXPECT_EQ (host.programChanges, 2);

    rig.processor->removeListener (&host);
}

TEST (PlatformIdentity, UiScaleIsClampedOrCleared)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    EXPECT_EQ (platform.getUiScale(), 0.0f) << "never set";

    // clang-format off
    const std::pair<float, float> cases[] {
        { 3.0f, 2.0f }, { 0.5f, 0.75f }, { -1.0f, 0.0f }, { 1.25f, 1.25f }, { 0.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    // clang-format on
    for (const auto& [given, stored] : cases)
    {
        // Stored values are clamped between 0.75 and 2, and zero, negative and NaN scales are
        // stored as 0 (not set).
        platform.setUiScale (given);
        EXPECT_EQ (platform.getUiScale(), stored) << given;
    }
}
