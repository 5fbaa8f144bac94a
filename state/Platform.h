#pragma once

#include "engine/dsp/Codes.h"
#include "state/HostProgramNotice.h"
#include "state/MidiLearn.h"
#include "state/MillisecondClock.h"
#include "state/OutputGate.h"
#include "state/PresetIdentity.h"
#include "state/PresetInfo.h"
#include "state/PresetSession.h"
#include "state/StateCodec.h"
#include "state/StateHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sundrel
{

    /** The state authority inside the plug-in processor.

        It owns the current preset's identity, the MIDI learn map, the output gate, the copy of the
        last plug-in state read and a queue of state actions, and composes the preset session (loads,
        steps, the user preset wrappers and the host programs) and the history (whole states as undo
        steps, undo and redo, the A/B slots), which reach the rest through narrow interfaces. Every change of the whole
        parameter set runs through perform(): at once when nothing is queued and no fade is needed,
        else queued until the audio thread has faded the output to silence.

        Threads: beginBlock() and applyOutputGate() belong to the audio thread and touch only atomics
        and audio-owned fields. Everything else runs on the message thread unless its comment says
        otherwise. The one re-entrant lock guards the identity, the slots, the kept state, the queue
        and a restored state waiting for the message thread; it is never held while an action runs,
        while parameters are set or while the host is called, and the audio thread never takes it.

        The parameter tree and the undo manager are touched on the message thread only: a state read
        on a host thread sets the parameters, the identity and the kept state at once and leaves the
        swap of the tree, with the undo history it clears, to the message thread's next turn. Gesture
        callbacks, which the framework calls with the parameter's listener lock held, never touch the
        tree or the undo manager either: they mark where the gesture's undo step begins and ends, and
        the step is opened when the gesture's first change reaches the tree. */
    class Platform : public juce::AudioProcessorListener,
                     public juce::Timer,
                     public juce::ChangeBroadcaster,
                     private juce::ValueTree::Listener
    {
    public:
        /** The current preset. */
        using Identity = PresetIdentity;

        /** What a preset load applies. */
        using Target = PresetSession::Target;

        /** One A/B slot. */
        using Slot = StateHistory::Slot;

        /** Carries a preset identity change through undo and redo. */
        using IdentityAction = StateHistory::IdentityAction;

        /** True when generation g lies behind w, counting across the wrap at 2^32. */
        static constexpr bool isBehind (std::uint32_t g, std::uint32_t w) noexcept
        {
            return OutputGate::isBehind (g, w);
        }

        static constexpr int normalTimerMs = 33;
        static constexpr int fadeTimerMs = 2;

        /** Undo steps of gesture-less automation are split once they hold this many actions. */
        static constexpr int maxActionsPerTransaction = 256;

        /** Message thread. Built by the processor after its parameter tree and undo manager. */
        Platform (juce::AudioProcessor& processor,
                  juce::AudioProcessorValueTreeState& parameterTree,
                  juce::UndoManager& undoManager);
        ~Platform() override;

        //==============================================================================
        /** Audio thread, first in every block: MIDI learn scan, block timing and the gate's view of
            the fade generations. A bypassed (inactive) block settles a pending fade at once. */
        void beginBlock (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool inactive) noexcept;

        /** Audio thread, after an active block is rendered: runs the gate over the channels the main
            output bus has. Does nothing after an inactive block. */
        void applyOutputGate (juce::AudioBuffer<float>& buffer, double holdMs) noexcept;

        /** Message thread: whether a fade can be expected to complete. */
        bool isAudioRunning() const;

        /** Message thread: runs the action now, or queues it behind an output fade. An action never
            overtakes one already queued. */
        void perform (std::function<void()> action, bool fade);

        /** Message thread: runs every queued action in order and completes a pending fade. */
        void runPending();

        /** Message thread: flushes pending parameter values into the tree and closes the current undo
            transaction (after carrying out a state read left for the message thread). Does nothing
            on other threads. */
        void beginTransaction();

        /** Any thread: stores the identity, updates the host program and sends a change message;
            tells the host when notifyHost is set and the program changed. While a whole state is
            being applied on the message thread (a load, an A/B switch, an undo or redo step), the
            host is told once its parameters have all been set, so that it takes their changes for
            part of the program rather than for edits made after it. */
        void setIdentity (const Identity& newIdentity, bool notifyHost);

        Identity getIdentity() const;
        juce::String getPresetName() const;
        morvin::PresetBank getPresetBank() const;
        int getActiveSlot() const;

        /** Any thread. Values above 0 are clamped to 0.75..2; 0 or less means "never set". */
        void setUiScale (float scale);
        float getUiScale() const noexcept { return uiScale.load(); }

        //==============================================================================
        /** Host thread: writes the plug-in state block (the framework's "VC2!" XML block): the
            preset identity, the editor scale, every parameter's plain value, the unknown parameters
            of the last state read and the MIDI mappings. */
        void getStateInformation (juce::MemoryBlock& destination);

        /** Host thread: reads a state block; false when it is refused. A block that is short,
            foreign, damaged or hostile changes nothing (a pending host program change is still
            dropped). On any thread the parameters, the identity, the editor scale and the MIDI
            mappings are in force when this returns, so a state written right after gives back what
            was read; off the message thread the parameter tree and the undo history follow at the
            message thread's next turn. */
        bool setStateInformation (const void* data, int sizeInBytes);

        /** Largest state block read, and the most unknown "PARAM" entries carried from one. A real
            block is a few KiB and a build knows all but a handful of parameters. */
        static constexpr int maxStateBytes = stateCodec::maxStateBytes;
        static constexpr int maxCarriedUnknownParameters = stateCodec::maxCarriedUnknownParameters;

        //==============================================================================
        /** Message thread: sets the given values on every preset parameter and the identity as one
            undo step named label. The parameters are set inside change gestures unless the host
            asked for the state (its program change): then they are no user's edits. */
        void applyState (const juce::NamedValueSet& values, const Identity& newIdentity, const juce::String& label,
                         bool askedByHost = false);

        /** Message thread: writes the parameters' exact values back into the tree after an undo or
            redo, so the next flush records nothing. */
        void syncTreeFromParameters();

        /** Message thread: undoes or redoes one step; preset and A/B steps fade. */
        void undo();
        void redo();

        /** Message thread: switches to slot A (0) or B (1); other numbers use the nearer one. */
        void selectSlot (int slot);

        /** Message thread: copies the current state into the active slot and into the other one. */
        void copySlotToOther();

        /** Message thread: a filled slot holding the current preset values, name and bank. */
        Slot captureSlot();

        /** Any thread: "A → B" while A is active, "B → A" while B is. */
        juce::String copyLabel() const;

        //==============================================================================
        /** Message thread: loads factory list entry index ("Init" is 0); false when out of range. */
        bool loadFactory (int index, bool addToRecent);
        bool loadFactoryByName (const juce::String& name);
        void loadInit();

        /** Message thread: loads a ".morvin" file; false when it cannot be read. */
        bool loadFile (const juce::File& file);

        /** Message thread: loads the user preset of that name; false when it cannot be read. */
        bool loadUserPreset (const juce::String& name);

        /** Message thread: loads the next (+1) or previous (-1) preset of the visible list, wrapping
            at both ends; user preset files that cannot be read are stepped over. */
        void step (int delta);

        /** Message thread: the current state described as a preset. */
        presets::PresetInfo describeCurrentPreset();

        /** Message thread: writes the current state as a ".morvin" file (the extension is forced). */
        bool saveToFile (juce::File file);

        /** Message thread: stores the current state as a user preset; returns the library's result. */
        morvin::SaveResult saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite);

        /** Message thread: rewrites the current user preset in place; noLegalName when it is none. */
        morvin::SaveResult saveCurrentUserPreset();

        bool renameUserPreset (const juce::String& oldName, const juce::String& newName);
        bool deleteUserPreset (const juce::String& name);
        bool rewriteUserPresetMeta (const juce::String& name, const presets::PresetMeta& meta);

        //==============================================================================
        /** Host programs: "Init" and then the factory bank. Any thread. The current program is the
            factory index of the current preset; a user preset or a file leaves it at the last
            factory program, since a host's program list has no entry for them. */
        int getNumPrograms() const;
        int getCurrentProgram() const noexcept { return session.getCurrentProgram(); }
        juce::String getProgramName (int index) const;

        /** Any thread: loads the factory program on the message thread (at once when called there,
            else at the timer's (or the owner's) next tick; only the latest request counts). Out-of-range indices are
            ignored, and so is the program already loaded. */
        void setCurrentProgram (int index);

        //==============================================================================
        /** Message thread, before audio starts: where time is read (the system counter by default). */
        void setClock (const MillisecondClock& newClock) noexcept { clock.store (&newClock); }

        /** Message thread: told the text of a queued action's exception (which is also written to
            the log); the action is dropped and the queue goes on. Empty by default. */
        std::function<void (const juce::String&)> onActionFailed;

        //==============================================================================
        /** Message thread. An owner that already wakes at the timer's pace (the open editor, on
            each of its frames) may do the platform's ticks by calling timerCallback() itself; the
            platform's own timer then runs only while a fade is awaited (at fadeTimerMs), and stops
            at its first tick after. Work left by other threads (a host's program change, a state
            read, MIDI control) waits for the owner's next tick. false gives the ticks back to the
            platform's own timer. */
        void setTickedByOwner (bool ticked);
        bool isTickedByOwner() const noexcept { return tickedByOwner; }

        void timerCallback() override;

        /** Any thread: a value that is no finite number (a host may send one) is replaced at once by
            the parameter's last finite value, so it never reaches the tree, the state or the editor. */
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;

    private:
        /** Message thread, around the setting of a whole state: the host's program notice waits
            until the parameters are set, and the outermost hold sends it when one came due. */
        class ProgramNoticeHold
        {
        public:
            explicit ProgramNoticeHold (Platform& owner);
            ~ProgramNoticeHold();

        private:
            Platform& platform;
            bool outermost;

            JUCE_DECLARE_NON_COPYABLE (ProgramNoticeHold)
        };

        /** What the preset session and the history are given of the platform. */
        class Parts final : public PresetSession::Owner,
                            public StateHistory::Owner
        {
        public:
            explicit Parts (Platform& owner) : platform (owner) {}

            Identity getIdentity() const override;
            void setIdentity (const Identity& identity, bool notifyHost) override;
            void announceChange() override;
            void perform (std::function<void()> action, bool fade) override;
            void runPending() override;
            bool hasQueuedActions() const override;
            void applyState (const juce::NamedValueSet& values, const Identity& identity, const juce::String& label,
                             bool askedByHost) override;
            int countChangedParameters (const juce::NamedValueSet& values) override;
            juce::NamedValueSet captureValues() override;
            void renameUserSlots (const juce::String& oldName, const juce::String& newName) override;
            void beginTransaction() override;
            void holdingProgramNotice (const std::function<void()>& body) override;
            void applying (const std::function<void()>& body) override;
            void applyValues (const juce::NamedValueSet& values, bool inGestures) override;
            void syncTreeFromParameters() override;

        private:
            Platform& platform;
        };

        double nowMs() const noexcept { return clock.load()->nowMs(); }
        void runAction (const std::function<void()>& action);
        void tellHostProgramChanged();
        void setParametersFrom (const juce::ValueTree& state);
        void completeRestore();
        void swapParameterTree (juce::ValueTree state);
        void writeParameterValues (juce::ValueTree& state) const;
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& parameterTree;
        juce::UndoManager& undoManager;
        juce::Identifier stateType;
        bool tickedByOwner = false;

    public:
        /** The MIDI learn map; the editor reaches it directly. */
        MidiLearn midiLearn;

        /** Written by the message thread (counters) and the audio thread (the rest). */
        OutputGate gate;

        /** The VST3 host's own program notices; the processor hands it to the framework's VST3
            client. */
        HostProgramNotice hostProgramNotice;

    private:
        juce::CriticalSection lock;
        Identity identity;
        Parts parts { *this };
        PresetSession session { parts };
        StateHistory history { parts, undoManager, lock }; // the slots are guarded by `lock`
        juce::ValueTree keptState;
        std::deque<std::function<void()>> queue;
        juce::ValueTree restoredState; // read on a host thread, waiting for the message thread
        std::atomic<bool> restorePending { false };
        std::atomic<float> uiScale { 0.0f };
        bool applying = false;
        bool holdingProgramNotice = false; // message thread: a whole state is being applied
        bool programNoticeDue = false;     // the host is told once it has been applied
        std::atomic<int> gestureDepth { 0 };
        std::vector<bool> stepStartsAt; // per parameter: a gesture's undo step opens at its next recorded change
        bool stepEndDue = false;        // a gesture ended: its step closes at the next turn
        bool fadePending = false;
        std::uint32_t wantedGeneration = 0;
        double fadeRequestMs = 0.0;
        std::atomic<double> blockStartMs { -1.0e12 };
        std::atomic<double> blockMs { 0.0 };
        std::atomic<bool> blockInactive { false };

        std::atomic<const MillisecondClock*> clock { &MillisecondClock::system() };
        std::atomic<float>* bypassValue = nullptr;
        std::unique_ptr<std::atomic<float>[]> lastFiniteValues; // per parameter, normalised

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Platform)
    };

} // namespace sundrel
