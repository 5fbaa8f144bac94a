/*
 * Applies whole states as labelled undo steps and switches between the two A/B slots, working
 * through the given undo manager and Owner. applyState opens a transaction, records an
 * IdentityAction only when the identity changes, sets the values, then closes the step with a
 * second beginTransaction. Undo and redo close pending edits first and run through owner.perform,
 * fading when the step's label starts with "Preset: " or "A/B: ". Slot methods read and write the
 * slots under the shared re-entrant lock, and a switch reaches the parameters through applyState,
 * so each switch is an undo step of its own.
 */
#include "state/StateHistory.h"

namespace sundrel
{

    //==============================================================================
    StateHistory::IdentityAction::IdentityAction (Owner& owner, const PresetIdentity& identityBefore,
                                                  const PresetIdentity& identityAfter)
        : platform (owner), before (identityBefore), after (identityAfter)
    {
    }

    // The undo manager calls this once when the action is first performed and again on each redo.
    // Returning true keeps the action in the step.
    bool StateHistory::IdentityAction::perform()
    {
        platform.setIdentity (after, true);
        return true;
    }

    bool StateHistory::IdentityAction::undo()
    {
        platform.setIdentity (before, true);
        return true;
    }

    //==============================================================================
    StateHistory::StateHistory (Owner& ownerToUse, juce::UndoManager& undoManagerToUse, juce::CriticalSection& lockToUse)
        : owner (ownerToUse), undoManager (undoManagerToUse), lock (lockToUse)
    {
    }

    void StateHistory::applyState (const juce::NamedValueSet& values, const PresetIdentity& newIdentity,
                                   const juce::String& label, bool askedByHost)
    {
        // The notice is held across the whole step, so the host hears of the program change once,
        // after every parameter is set.
        owner.holdingProgramNotice ([&] {
            // Closes any pending edits first, so earlier user edits do not land in this labelled
            // step.
            owner.beginTransaction();
            undoManager.beginNewTransaction (label);

            owner.applying ([&] {
                // An unchanged identity records no action, so the step then holds only the
                // parameter changes.
                if (const auto current = owner.getIdentity(); ! (current == newIdentity))
                    undoManager.perform (new IdentityAction (owner, current, newIdentity));

                // A state the host asked for is set outside change gestures.
                owner.applyValues (values, ! askedByHost);
            });

            // The tree records the new values into the labelled transaction, which then closes.
            owner.beginTransaction();
        });
    }

    void StateHistory::undo()
    {
        stepHistory (false);
    }

    void StateHistory::redo()
    {
        stepHistory (true);
    }

    void StateHistory::stepHistory (bool forward)
    {
        // Edits since the last step become a step of their own before anything is undone.
        owner.beginTransaction();

        // The label is read before the step runs, because undoing or redoing moves the
        // descriptions.
        const auto label = forward ? undoManager.getRedoDescription() : undoManager.getUndoDescription();
        const bool fade = label.startsWith ("Preset: ") || label.startsWith ("A/B: ");

        owner.perform ([this, forward] {
            owner.holdingProgramNotice ([&] {
                // did is false when there is nothing to step through, and then the tree is left
                // alone.
                const bool did = forward ? undoManager.redo() : undoManager.undo();

                if (did)
                    owner.syncTreeFromParameters();
            });
        },
                       fade);
    }

    //==============================================================================
    void StateHistory::selectSlot (int slot)
    {
        // Out-of-range numbers snap to the nearer slot: 5 selects B (1), and -3 selects A (0).
        const auto b = juce::jlimit (0, 1, slot);
        bool fade = false;

        {
            const juce::ScopedLock sl (lock);
            // Only a switch to another, filled slot fades; an empty target takes the current
            // state, so the sound does not change.
            fade = abSlots[(size_t) b].filled && b != owner.getIdentity().slot;
        }

        owner.perform ([this, b] {
            Slot target;

            {
                const juce::ScopedLock sl (lock);
                const auto a = owner.getIdentity().slot;

                if (a == b)
                    return;

                // The lock is re-entrant: captureSlot reads the identity under it again.
                abSlots[(size_t) a] = captureSlot();

                // On the first visit to an empty slot it starts as a copy of the slot being left.
                if (! abSlots[(size_t) b].filled)
                    abSlots[(size_t) b] = abSlots[(size_t) a];

                // The target is copied so that applyState runs after the lock is released.
                target = abSlots[(size_t) b];
            }

            applyState (target.values, PresetIdentity { target.name, target.bank, b },
                        juce::String ("A/B: ") + (b == 0 ? "A" : "B"));
        },
                       fade);
    }

    void StateHistory::copySlotToOther()
    {
        owner.perform ([this] {
            const juce::ScopedLock sl (lock);
            // Any slot number other than 0 counts as B.
            const auto a = owner.getIdentity().slot == 0 ? 0 : 1;
            abSlots[(size_t) a] = captureSlot();
            abSlots[(size_t) (1 - a)] = abSlots[(size_t) a];
        },
                       false);
    }

    StateHistory::Slot StateHistory::captureSlot()
    {
        Slot slot;
        slot.filled = true;

        {
            const juce::ScopedLock sl (lock);
            const auto identity = owner.getIdentity();
            slot.name = identity.name;
            slot.bank = identity.bank;
        }

        slot.values = owner.captureValues();
        return slot;
    }

    juce::String StateHistory::copyLabel() const
    {
        return owner.getIdentity().slot == 1 ? juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A"))
                                             : juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B"));
    }

    void StateHistory::renameUserSlots (const juce::String& oldName, const juce::String& newName)
    {
        const juce::ScopedLock sl (lock);

        // Only slots from the user bank match, so a factory slot with the same name keeps it.
        for (auto& slot : abSlots)
            if (slot.filled && slot.bank == morvin::PresetBank::user && slot.name == oldName)
                slot.name = newName;
    }

    void StateHistory::clearSlots()
    {
        const juce::ScopedLock sl (lock);
        abSlots = {};
    }

} // namespace sundrel
