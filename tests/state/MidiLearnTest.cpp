/*
 * Tests MIDI learn through the platform as a host would drive it. A LearnRig feeds MIDI into the
 * platform's block prologue, standing in for the audio thread, and calls its timer callback as the
 * message-thread tick. Learned mappings show up at once, but parameter values and the editor's
 * change message only arrive at the next tick. The tests cover which controllers count, how
 * controller values map onto parameter ranges, how one tick collapses into a single host gesture,
 * and how mappings save to a "MIDI" ValueTree and restore from one.
 */
#include "tests/state/PlatformFixture.h"

#include <vector>

using morvin_test::ChangeCounter;
using morvin_test::PlatformRig;
using Mapping = sundrel::MidiLearn::Mapping;

namespace
{
    // A host-side listener that counts value changes and gesture begins and ends, so a test can
    // check that one tick produces exactly one gesture.
    struct GestureCounter final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
        int changes = 0, begins = 0, ends = 0;
    };

    /** A processor, its map and a message counter; blocks carry the given MIDI through the
        platform's prologue, ticks are the platform's timer. */
    struct LearnRig
    {
        // The listener is added in the constructor and removed in the destructor body, while both
        // members are still alive, so it lives exactly as long as the rig.
        LearnRig() { learn().addChangeListener (&messages); }
        ~LearnRig() { learn().removeChangeListener (&messages); }

        sundrel::MidiLearn& learn() { return rig.platform().midiLearn; }

        void send (std::initializer_list<juce::MidiMessage> events)
        {
            // Each event gets its own sample position, 0, 1, 2 and so on, so events reach the
            // prologue in the order given; only the prologue runs, not the processor's audio path.
            juce::MidiBuffer midi;
            int position = 0;
            for (const auto& e : events)
                midi.addEvent (e, position++);
            rig.platform().beginBlock (rig.buffer, midi, false);
        }

        static juce::MidiMessage cc (int channel, int controller, int value)
        {
            return juce::MidiMessage::controllerEvent (channel, controller, value);
        }

        void tick() { rig.platform().timerCallback(); }

        /** Number of change messages since the last call. */
        int takeMessages()
        {
            // Change broadcasts are asynchronous; dispatching them here delivers pending ones
            // synchronously, so the count covers everything sent up to this call.
            learn().dispatchPendingMessages();
            const auto n = messages.count;
            messages.count = 0;
            return n;
        }

        PlatformRig rig;
        ChangeCounter messages;
    };
}

TEST (MidiLearn, AnArmedParameterTakesTheNextControllerOnAnyChannelAndFollowsIt)
{
    LearnRig r;
    // Arming alone sends one change message, so the editor can show the armed state.
    r.learn().startLearn ("mix");
    EXPECT_EQ (r.learn().getLearnTargetId(), "mix");
    EXPECT_EQ (r.takeMessages(), 1);

    // Mix was on controller 3; learning controller 7 on channel 10 moves it there.
    r.learn().restoreFrom ([] {
        // This seeds mix on controller 3, so the later learn of controller 7 must replace it
        // rather than add a second mapping.
        juce::ValueTree t ("MIDI");
        t.appendChild (juce::ValueTree ("CC", { { "cc", 3 }, { "param", "mix" } }), nullptr);
        return t;
    }());
    r.learn().startLearn ("mix");
    r.takeMessages();

    r.send ({ LearnRig::cc (10, 7, 127) });
    EXPECT_EQ (r.learn().getCcFor ("mix"), 7);
    EXPECT_EQ (r.learn().getMappings(), (std::vector<Mapping> { { 7, "mix" } }));
    EXPECT_TRUE (r.learn().getLearnTargetId().isEmpty());
    // Before the tick, mix still sits at its default of 30.
    EXPECT_FLOAT_EQ (r.rig.plain ("mix"), 30.0f) << "the audio thread only latches";
    EXPECT_EQ (r.takeMessages(), 0) << "the editor hears of the learn at the next tick";

    r.tick();
    // A value of 127 maps to the top of the 0 to 100 range, so the learning event itself moves mix
    // to 100.
    EXPECT_FLOAT_EQ (r.rig.plain ("mix"), 100.0f) << "the learning event's own value applies";
    EXPECT_EQ (r.takeMessages(), 1);

    // Value v / 127 mapped onto 0..100 %.
    r.send ({ LearnRig::cc (1, 7, 0) });
    r.tick();
    EXPECT_FLOAT_EQ (r.rig.plain ("mix"), 0.0f);
    r.send ({ LearnRig::cc (16, 7, 64) });
    r.tick();
    // 64 / 127 x 100 is about 50.39; channels 1 and 16 both drive it, so mappings ignore the
    // channel.
    EXPECT_NEAR (r.rig.plain ("mix"), 64.0f / 127.0f * 100.0f, 1.0e-4);
    EXPECT_EQ (r.takeMessages(), 0) << "moving a mapped controller changes no mapping";

    // An unmapped controller does nothing.
    r.send ({ LearnRig::cc (1, 8, 127) });
    r.tick();
    EXPECT_NEAR (r.rig.plain ("mix"), 64.0f / 127.0f * 100.0f, 1.0e-4);
}

TEST (MidiLearn, OnlyControllers0To119AreLearnedOrLatched)
{
    struct Case
    {
        int controller;
        bool learned;
    };
    // Controllers 120 to 127 are MIDI channel mode messages. They must neither be learned nor
    // disarm the pending learn.
    const Case cases[] { { 0, true }, { 119, true }, { 120, false }, { 123, false }, { 127, false } };

    for (const auto& c : cases)
    {
        LearnRig r;
        r.learn().startLearn ("feedback");
        r.send ({ LearnRig::cc (1, c.controller, 127) });
        r.tick();

        EXPECT_EQ (r.learn().getCcFor ("feedback"), c.learned ? c.controller : -1) << c.controller;
        EXPECT_EQ (r.learn().getLearnTargetId().isEmpty(), c.learned) << "a mode message leaves the learn armed";
        // A learned controller at 127 drives feedback to its top of 110; otherwise feedback keeps
        // its default of 40.
        EXPECT_FLOAT_EQ (r.rig.plain ("feedback"), c.learned ? 110.0f : 40.0f) << c.controller;
    }
}

TEST (MidiLearn, OtherMessagesAreIgnored)
{
    LearnRig r;
    r.learn().startLearn ("mix");
    // Note, program change, pitch wheel and channel pressure all leave the learn armed.
    r.send ({ juce::MidiMessage::noteOn (1, 7, 1.0f), juce::MidiMessage::programChange (1, 7),
              juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::channelPressureChange (1, 7) });
    r.tick();
    EXPECT_EQ (r.learn().getLearnTargetId(), "mix");
    EXPECT_TRUE (r.learn().getMappings().empty());
}

TEST (MidiLearn, OnlyTheLatestValueOfATickIsAppliedAsOneGesture)
{
    LearnRig r;
    r.learn().startLearn ("width");
    r.send ({ LearnRig::cc (1, 12, 10) });
    r.tick();

    GestureCounter host;
    r.rig.processor->addListener (&host);

    // Three values over two blocks before one tick: only the last, 0, is applied, as one
    // begin/change/end triple.
    r.send ({ LearnRig::cc (1, 12, 20), LearnRig::cc (1, 12, 127) });
    r.send ({ LearnRig::cc (1, 12, 0) });
    r.tick();
    EXPECT_FLOAT_EQ (r.rig.plain ("width"), 0.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.changes, 1);

    // A latched value equal to the current one: no gesture, no host notification.
    r.send ({ LearnRig::cc (1, 12, 0) });
    r.tick();
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.changes, 1);

    r.rig.processor->removeListener (&host);
}

TEST (MidiLearn, ChoiceParametersLandOnAStep)
{
    // "mode" has five choices, plain 0..4: 64 / 127 = 0.504 -> 2.016 -> snapped to 2 (Digital).
    LearnRig r;
    r.learn().startLearn ("mode");
    r.send ({ LearnRig::cc (1, 1, 64) });
    r.tick();
    EXPECT_EQ (r.rig.plain ("mode"), 2.0f);
    // Step 2 of the plain range 0 to 4 is normalised 2 / 4 = 0.5.
    EXPECT_EQ (r.rig.processor->parameters.getParameter ("mode")->getValue(), 0.5f);
}

TEST (MidiLearn, LearningAControllerOfAnotherParameterTakesItOver)
{
    LearnRig r;
    r.learn().startLearn ("mix");
    // The first learn latches controller 7 for mix without any tick; re-arming for width and
    // sending 7 again moves the controller to width.
    r.send ({ LearnRig::cc (1, 7, 0) });
    r.learn().startLearn ("width");
    r.send ({ LearnRig::cc (1, 7, 127) });
    r.tick();

    EXPECT_EQ (r.learn().getCcFor ("mix"), -1);
    EXPECT_EQ (r.learn().getCcFor ("width"), 7);
    EXPECT_EQ (r.learn().getMappings(), (std::vector<Mapping> { { 7, "width" } }));
}

TEST (MidiLearn, CancelForgetAndClearSendMessagesOnlyWhenTheySay)
{
    LearnRig r;

    // A message is sent only when the armed state or the mappings actually change; an unknown id
    // arms nothing.
    r.learn().cancelLearn();
    EXPECT_EQ (r.takeMessages(), 0) << "nothing was armed";
    r.learn().startLearn ("no such parameter");
    EXPECT_EQ (r.takeMessages(), 0);
    EXPECT_TRUE (r.learn().getLearnTargetId().isEmpty());

    r.learn().startLearn ("mix");
    r.learn().startLearn ("time");
    EXPECT_EQ (r.learn().getLearnTargetId(), "time") << "arming another replaces the armed one";
    r.takeMessages();
    r.learn().cancelLearn();
    EXPECT_EQ (r.takeMessages(), 1);
    r.send ({ LearnRig::cc (1, 5, 100) });
    EXPECT_TRUE (r.learn().getMappings().empty()) << "a cancelled learn takes nothing";

    r.learn().startLearn ("time");
    r.send ({ LearnRig::cc (1, 5, 100) });
    r.tick();
    r.takeMessages();

    r.learn().forget ("mix");
    EXPECT_EQ (r.takeMessages(), 0) << "mix had no controller";
    r.learn().forget ("time");
    EXPECT_EQ (r.takeMessages(), 1);
    EXPECT_EQ (r.learn().getCcFor ("time"), -1);

    r.learn().clearAll();
    EXPECT_EQ (r.takeMessages(), 1) << "clearAll always sends";

    // clearAll also disarms a learn that is armed but has not yet taken a controller.
    r.learn().startLearn ("time");
    r.send ({ LearnRig::cc (1, 5, 100) });
    r.learn().startLearn ("mix");
    r.learn().clearAll();
    EXPECT_TRUE (r.learn().getMappings().empty());
    EXPECT_TRUE (r.learn().getLearnTargetId().isEmpty());
}

TEST (MidiLearn, BypassedBlocksAreScannedToo)
{
    LearnRig r;
    r.learn().startLearn ("feedback");
    juce::MidiBuffer midi;
    midi.addEvent (LearnRig::cc (1, 30, 127), 0);
    // The bypassed path runs the same MIDI scan as an active block, then clears the buffer.
    r.rig.processor->processBlockBypassed (r.rig.buffer, midi);
    r.tick();
    EXPECT_EQ (r.learn().getCcFor ("feedback"), 30);
    EXPECT_FLOAT_EQ (r.rig.plain ("feedback"), 110.0f);
    EXPECT_TRUE (midi.isEmpty()) << "the processor passes no MIDI on";
}

TEST (MidiLearn, MappingsSurviveSaveAndRestoreIntoAFreshProcessor)
{
    LearnRig a;
    const std::pair<const char*, int> learns[] { { "time", 74 }, { "mix", 1 }, { "feedback", 119 } };
    // No tick between learns: mappings are recorded during the block itself, so toValueTree sees
    // all three.
    for (const auto& [id, controller] : learns)
    {
        a.learn().startLearn (id);
        a.send ({ LearnRig::cc (1, controller, 64) });
    }

    const auto saved = a.learn().toValueTree();
    // Children are written in ascending controller order, not learn order.
    EXPECT_EQ (saved.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<MIDI><CC cc=\"1\" param=\"mix\"/><CC cc=\"74\" param=\"time\"/>"
               "<CC cc=\"119\" param=\"feedback\"/></MIDI>");

    // Through the text form, as a host project would carry it.
    const auto reread = juce::ValueTree::fromXml (saved.toXmlString());
    LearnRig b;
    b.learn().startLearn ("width");
    b.takeMessages();
    // Restoring into a rig with a learn armed both replaces the mappings and disarms, with one
    // message.
    b.learn().restoreFrom (reread);
    EXPECT_EQ (b.takeMessages(), 1);
    EXPECT_EQ (b.learn().getMappings(), a.learn().getMappings());
    EXPECT_TRUE (b.learn().getLearnTargetId().isEmpty()) << "restoring disarms";
    EXPECT_TRUE (b.learn().toValueTree().isEquivalentTo (saved));

    b.send ({ LearnRig::cc (3, 74, 127) });
    b.tick();
    // 127 on the restored controller 74 drives time to its top of 4000, and the channel does not
    // matter.
    EXPECT_FLOAT_EQ (b.rig.plain ("time"), 4000.0f) << "the restored controller drives its parameter";
}

TEST (MidiLearn, RestoreDropsBadChildrenAndLetsTheLaterChildWin)
{
    juce::ValueTree t ("MIDI");
    auto add = [&] (const juce::var& controller, const juce::String& id, const char* type = "CC") {
        t.appendChild (juce::ValueTree (type, { { "cc", controller }, { "param", id } }), nullptr);
    };
    add (130, "mix");
    add (-1, "mix");
    add (120, "mix");
    add (5, "no such parameter");
    add (10, "mix");
    add (11, "width");
    add (11, "feedback");       // same controller: the later one holds it
    add (12, "mix");            // same parameter: controller 10 is freed
    add ("20", "time", "X");    // any child type, a text number
    add ("4294967303", "duck"); // 2^32 + 7: no controller, not 7
    add ("7.5", "drive");       // no whole number
    add ("7x", "age");          // not a number at all

    LearnRig r;
    r.learn().restoreFrom (t);
    // Out-of-range, non-integer and unknown-parameter children are dropped. Width loses 11 to
    // feedback, and mix's move to 12 frees 10. The result lists mappings by ascending controller.
    EXPECT_EQ (r.learn().getMappings(),
               (std::vector<Mapping> { { 11, "feedback" }, { 12, "mix" }, { 20, "time" } }));

    // An invalid tree and an empty "MIDI" tree both clear the map, and each sends one message even
    // when nothing was mapped.
    r.learn().restoreFrom (juce::ValueTree());
    EXPECT_TRUE (r.learn().getMappings().empty()) << "an invalid tree clears the map";
    EXPECT_EQ (r.takeMessages(), 1);

    r.learn().restoreFrom (juce::ValueTree ("MIDI"));
    EXPECT_EQ (r.takeMessages(), 1) << "an empty map is announced too";
    EXPECT_EQ (r.learn().toValueTree().getNumChildren(), 0);
}
