// Instances of MORVIN.vst3 come and go as a host's tracks do: each is made on the host's message
// thread and deleted from a message a moment later, while another instance plays on; at the end
// the last one goes and the module is unloaded. Each time the module's own timers have left
// messages waiting for the host's loop (the host's loop was busy meanwhile). None of it may touch
// memory that is already freed; the sanitizer build of this test proves that.
#include "tests/host/Vst3Loader.h"

namespace
{
    /** What the host's loop does while it is busy for `ms`: nothing; then it turns again. */
    void busyThenTurn (int ms)
    {
        juce::Thread::sleep (ms);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void playABlock (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
}

TEST (Vst3Lifetime, InstancesDeletedWhileTheModulesMessagesWaitLeaveNothingBehind)
{
    auto playing = morvin::test::loadVst3 (48000.0, 256);
    ASSERT_NE (playing, nullptr);
    playing->prepareToPlay (48000.0, 256);

    for (int round = 0; round < 8; ++round)
    {
        auto instance = morvin::test::loadVst3 (48000.0, 256);
        ASSERT_NE (instance, nullptr) << round;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5 * (round % 4));
        playABlock (*playing);

        // The host's deferred delete, posted while its loop is busy for longer than the
        // module's timers wait: both are pending when the loop turns next.
        bool deleted = false;
        juce::MessageManager::callAsync ([&instance, &deleted] {
            instance.reset();
            deleted = true;
        });
        for (int i = 0; i < 50 && ! deleted; ++i)
            busyThenTurn (i == 0 ? 120 : 10);
        ASSERT_TRUE (deleted) << round;
        playABlock (*playing);
    }

    // The last instance goes with the module's messages waiting, and the module is unloaded.
    busyThenTurn (120);
    juce::Thread::sleep (120);
    playing.reset();
    busyThenTurn (20);
}
