// The plug-in state and the host programs as a host sees them through the built MORVIN.vst3.
#include "tests/host/Vst3Loader.h"

using morvin::test::findParameter;

namespace
{
    juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

TEST (Vst3State, AStateSetOnAFreshInstanceIsSavedAgainByteForByte)
{
    auto first = morvin::test::loadVst3();
    ASSERT_NE (first, nullptr);
    morvin::test::setByText (*first, "Feedback", "83");
    morvin::test::setByText (*first, "Mix", "61");
    morvin::test::setByText (*first, "Mode", "Digital");
    const auto saved = stateOf (*first);
    ASSERT_GT (saved.getSize(), 0u);

    auto second = morvin::test::loadVst3();
    ASSERT_NE (second, nullptr);
    // A fresh instance's state must differ before the state is set; otherwise the byte-for-byte
    // equality below would prove nothing.
    EXPECT_NE (stateOf (*second), saved) << "a fresh instance differs before the state is set";

    // The block's size_t length is cast to the int that setStateInformation takes.
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (stateOf (*second), saved);
    // Parameters are compared by their shown text, so this holds whatever normalised values stand
    // behind "83" and "61".
    EXPECT_EQ (findParameter (*second, "Feedback")->getCurrentValueAsText(), findParameter (*first, "Feedback")->getCurrentValueAsText());
    EXPECT_EQ (findParameter (*second, "Mix")->getCurrentValueAsText(), findParameter (*first, "Mix")->getCurrentValueAsText());
    EXPECT_EQ (findParameter (*second, "Mode")->getCurrentValueAsText(), "Digital");
}

TEST (Vst3State, TheHostSeesInitAndTheFactoryBankAsPrograms)
{
    auto p = morvin::test::loadVst3();
    ASSERT_NE (p, nullptr);

    // 96 programs: Init at index 0 and the factory bank at 1 to 95.
    ASSERT_EQ (p->getNumPrograms(), 96);
    EXPECT_EQ (p->getProgramName (0), "Init");
    EXPECT_EQ (p->getProgramName (1), "Vocals - Vocal Eighth Dotted");
    // Only the last program's name is checked, and only for the " - " separator that program 1's
    // name also has.
    EXPECT_TRUE (p->getProgramName (95).contains (" - "));

    p->setCurrentProgram (3);
    // The message loop runs for 200 ms so that any messages the program change posts are handled
    // before the program is read back.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (p->getCurrentProgram(), 3);
}
