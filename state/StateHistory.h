#pragma once

#include "engine/dsp/Codes.h"
#include "state/PresetIdentity.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>

namespace sundrel
{

    /** Undo steps of whole states and the A/B slots.

        A whole state (a preset load, a slot switch) is applied as one undo step named by its label,
        the preset identity travelling with it through an IdentityAction; undo and redo of such a
        step fade the output. The two slots hold a state each, captured when the user switches away
        from a slot or copies it.

        It records into the undo manager it is given and reaches the parameters, the identity and the
        action queue through its Owner.

        Threads: message thread only, except captureSlot, copyLabel and clearSlots, which may run on
        any thread. The slots are guarded by the lock it is given: the owner's re-entrant lock, which
        also guards the identity, so that a switch reads the active slot and the slots at once. */
    class StateHistory
    {
    public:
        /** One A/B slot. */
        struct Slot
        {
            bool filled = false;
            juce::NamedValueSet values;
            juce::String name;
            morvin::PresetBank bank = morvin::PresetBank::factory;
        };

        /** What the history is given of the rest of the state. */
        class Owner
        {
        public:
            virtual ~Owner() = default;

            /** Any thread; takes the lock the history was given. */
            virtual PresetIdentity getIdentity() const = 0;

            /** Any thread: stores the identity, tells the editor and, when notifyHost is set, the
                host of a changed program. */
            virtual void setIdentity (const PresetIdentity& identity, bool notifyHost) = 0;

            /** Message thread: runs the action now, or queues it behind an output fade. */
            virtual void perform (std::function<void()> action, bool fade) = 0;

            /** Message thread: flushes pending parameter values and closes the current undo
                transaction. */
            virtual void beginTransaction() = 0;

            /** Message thread: runs body with the host's program notice held until it returns, so
                that the host hears of a program change once its parameters are all set. */
            virtual void holdingProgramNotice (const std::function<void()>& body) = 0;

            /** Message thread: runs body as the owner's own writes, so that no gesture callback
                opens an undo step of its own. */
            virtual void applying (const std::function<void()>& body) = 0;

            /** Message thread: sets every preset parameter from the values (missing ones to their
                defaults); inside change gestures when inGestures is set. */
            virtual void applyValues (const juce::NamedValueSet& values, bool inGestures) = 0;

            /** Any thread: the current plain value of every preset parameter. */
            virtual juce::NamedValueSet captureValues() = 0;

            /** Message thread: writes the parameters' exact values back into the tree after an undo
                or redo, so the next flush records nothing. */
            virtual void syncTreeFromParameters() = 0;
        };

        /** Carries a preset identity change through undo and redo inside the step that changed
            the parameters. */
        class IdentityAction final : public juce::UndoableAction
        {
        public:
            IdentityAction (Owner& owner, const PresetIdentity& before, const PresetIdentity& after);

            bool perform() override;
            bool undo() override;
            int getSizeInUnits() override { return 1; }

        private:
            Owner& platform;
            PresetIdentity before, after;
        };

        /** The owner, the undo manager and the lock outlive the history. */
        StateHistory (Owner& owner, juce::UndoManager& undoManager, juce::CriticalSection& lock);

        /** Message thread: sets the given values on every preset parameter and the identity as one
            undo step named label. The parameters are set inside change gestures unless the host
            asked for the state (its program change): then they are no user's edits. */
        void applyState (const juce::NamedValueSet& values, const PresetIdentity& newIdentity, const juce::String& label,
                         bool askedByHost = false);

        /** Message thread: undoes or redoes one step; preset and A/B steps fade. */
        void undo();
        void redo();

        /** Message thread: switches to slot A (0) or B (1); other numbers use the nearer one. */
        void selectSlot (int slot);

        /** Message thread: copies the current state into the active slot and into the other one. */
        void copySlotToOther();

        /** A filled slot holding the current preset values, name and bank. */
        Slot captureSlot();

        /** "A → B" while A is active, "B → A" while B is. */
        juce::String copyLabel() const;

        /** Message thread: the filled slots that hold the user preset oldName take newName. */
        void renameUserSlots (const juce::String& oldName, const juce::String& newName);

        /** Any thread: both slots empty again (a whole state was read). */
        void clearSlots();

    private:
        void stepHistory (bool forward);

        Owner& owner;
        juce::UndoManager& undoManager;
        juce::CriticalSection& lock;
        std::array<Slot, 2> abSlots;

        JUCE_DECLARE_NON_COPYABLE (StateHistory)
    };

} // namespace sundrel
