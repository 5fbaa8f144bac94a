#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace sundrel
{

    /** Binds MIDI control changes to plug-in parameters.

        Each of the 128 controller numbers can drive one parameter (only 0..119 ever get a mapping;
        120..127 carry the channel-mode messages). One parameter at a time can be armed for learning;
        the next qualifying control change takes it.

        The map is lock-free. The audio thread calls scanMidi() for every block (active or bypassed);
        the message thread applies the latched controller values with applyPending() and runs the
        editor's operations. Change messages tell the editor that the mappings or the learn target
        changed. A parameter index is a position in the processor's getParameters() list. */
    class MidiLearn : public juce::ChangeBroadcaster
    {
    public:
        static constexpr int numControllers = 128;

        /** Controllers at or above this number are channel-mode messages and are never learned. */
        static constexpr int firstModeController = 120;

        struct Mapping
        {
            int controller = -1;
            juce::String parameterId;

            bool operator== (const Mapping&) const = default;
        };

        /** Message thread. */
        explicit MidiLearn (juce::AudioProcessor& processor);

        /** Audio thread: learns and latches the control changes of one block. No lock, no allocation. */
        void scanMidi (const juce::MidiBuffer& midi) noexcept;

        /** Message thread: sets each parameter whose controller moved since the last call (one
            gesture per change), then sends a change message when a learn has completed. */
        void applyPending();

        /** Message thread: arms the parameter with this id; an unknown id does nothing. */
        void startLearn (const juce::String& parameterId);

        /** Message thread: disarms; sends a change message only when something was armed. */
        void cancelLearn();

        /** Message thread: frees the lowest controller that drives this parameter. */
        void forget (const juce::String& parameterId);

        /** Message thread: removes every mapping and disarms; always sends a change message. */
        void clearAll();

        /** Any thread: the lowest controller driving the parameter, -1 when none. */
        int getCcFor (const juce::String& parameterId) const;

        /** Any thread: the id of the armed parameter, empty when nothing is armed. */
        juce::String getLearnTargetId() const;

        /** Any thread: every mapping in ascending controller order. */
        std::vector<Mapping> getMappings() const;

        /** Any thread: the persisted form, a "MIDI" tree with one "CC" child ("cc", "param") per
            mapping. The learn target is not saved. */
        juce::ValueTree toValueTree() const;

        /** Any thread: replaces every mapping from the persisted form and disarms. Children naming a
            controller outside 0..119 (or no whole number at all) or an unknown parameter are
            dropped; a later child wins. */
        void restoreFrom (const juce::ValueTree& tree);

        /** Any thread: the position of the parameter with this id, -1 when none. */
        int indexOf (const juce::String& parameterId) const;

    private:
        juce::String idAt (int index) const;
        void removeFromAllSlots (int index) noexcept;

        juce::AudioProcessor& processor;
        std::array<std::atomic<int>, numControllers> slots;
        std::array<std::atomic<float>, numControllers> values;
        std::array<std::atomic<bool>, numControllers> pending;
        std::atomic<int> learnTarget { -1 };
        std::atomic<bool> changed { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
    };

} // namespace sundrel
