// Whole states as undo steps, undo and redo, and the A/B slots.

#include "state/Platform.h"
#include "state/PresetValues.h"

namespace sundrel
{

namespace
{
    // Two identities match only when name, bank and slot all match, so a change to the slot alone
    // still counts as a different identity.
    bool sameIdentity (const Platform::Identity& a, const Platform::Identity& b)
    {
        return a.name == b.name && a.bank == b.bank && a.slot == b.slot;
    }

    // Each parameter's child in the tree state is found by its "id" property, which holds the
    // parameter ID, and keeps its stored value under "value".
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
}

//==============================================================================
Platform::IdentityAction::IdentityAction (Platform& owner, const Identity& identityBefore, const Identity& identityAfter)
    : platform (owner), before (identityBefore), after (identityAfter)
{
}

// The undo manager calls perform when the action is first recorded and again on redo, and undo
// when stepping back, so the identity follows the history in both directions.
bool Platform::IdentityAction::perform()
{
    platform.setIdentity (after, true);
    return true;
}

bool Platform::IdentityAction::undo()
{
    platform.setIdentity (before, true);
    return true;
}

//==============================================================================
void Platform::applyState (const juce::NamedValueSet& values, const Identity& newIdentity, const juce::String& label,
                           bool askedByHost)
{
    const ProgramNoticeHold hold (*this);

    // Closing any open transaction first keeps edits made before this call out of the labelled
    // step that follows.
    beginTransaction();
    undoManager.beginNewTransaction (label);

    {
        // applying stays true while the identity action and the values are written, and is reset
        // when this block ends, before the closing beginTransaction.
        const juce::ScopedValueSetter<bool> applyingNow (applying, true);

        // An identity action is recorded only when name, bank or slot differ, so reloading the
        // current preset records only value changes under the label.
        if (const auto current = getIdentity(); ! sameIdentity (current, newIdentity))
            undoManager.perform (new IdentityAction (*this, current, newIdentity));

        // The third argument is false only when the host asked for the change.
        presets::applyValues (parameterTree, values, ! askedByHost);
    }

    // The tree records the new values into the labelled transaction, which then closes.
    beginTransaction();
}

// Used after an undo or redo to bring the tree's stored values back in line with the parameters,
// with applying set for the whole write.
void Platform::syncTreeFromParameters()
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);
    writeParameterValues (parameterTree.state);
}

// Parameters that are not ranged, or that have no child with their ID in the state, are skipped;
// the rest get their current plain value.
void Platform::writeParameterValues (juce::ValueTree& state) const
{
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        auto child = state.getChildWithProperty (idProperty, parameter->getParameterID());

        if (! child.isValid())
            continue;

        // The normalised value is mapped to the parameter's own range, e.g. 0.5 on a linear 0 to
        // 200 range gives 100.
        const auto plain = parameter->convertFrom0to1 (parameter->getValue());
        const auto* stored = child.getPropertyPointer (valueProperty);

        // A stored value the parameter holds keeps its text.
        if (stored == nullptr || ! juce::approximatelyEqual (static_cast<float> (*stored), plain))
            child.setProperty (valueProperty, static_cast<double> (plain), nullptr);
    }
}

void Platform::undo()
{
    stepHistory (false);
}

void Platform::redo()
{
    stepHistory (true);
}

void Platform::stepHistory (bool forward)
{
    // Edits since the last step become a step of their own before anything is undone.
    beginTransaction();

    // applyState labels preset loads "Preset: " and slot switches "A/B: ", so only undoing or
    // redoing those steps fades; plain edits switch at once.
    const auto label = forward ? undoManager.getRedoDescription() : undoManager.getUndoDescription();
    const bool fade = label.startsWith ("Preset: ") || label.startsWith ("A/B: ");

    perform ([this, forward]
             {
                 const ProgramNoticeHold hold (*this);
                 const bool did = forward ? undoManager.redo() : undoManager.undo();

                 // When there was nothing to undo or redo, the tree is left as it is.
                 if (did)
                     syncTreeFromParameters();
             },
             fade);
}

//==============================================================================
void Platform::selectSlot (int slot)
{
    // Any index outside 0 to 1 is clamped, e.g. 5 selects B and -1 selects A.
    const auto b = juce::jlimit (0, 1, slot);
    bool fade = false;

    {
        const juce::ScopedLock sl (lock);
        // Only a switch to a filled other slot fades; an empty slot receives a copy of the current
        // state, so the sound does not change.
        fade = abSlots[(size_t) b].filled && b != identity.slot;
    }

    perform ([this, b]
             {
                 Slot target;

                 {
                     const juce::ScopedLock sl (lock);
                     const auto a = identity.slot;

                     // The slot is checked again here, under the lock, when the work runs;
                     // selecting the active slot changes nothing.
                     if (a == b)
                         return;

                     // The lock is re-entrant: captureSlot reads the identity under it again.
                     abSlots[(size_t) a] = captureSlot();

                     // A first visit to an empty slot copies the current one, so both slots start
                     // out equal.
                     if (! abSlots[(size_t) b].filled)
                         abSlots[(size_t) b] = abSlots[(size_t) a];

                     target = abSlots[(size_t) b];
                 }

                 // The identity carries the new slot index, and the "A/B: " label lets stepHistory
                 // fade when this step is undone or redone.
                 applyState (target.values, Identity { target.name, target.bank, b },
                             juce::String ("A/B: ") + (b == 0 ? "A" : "B"));
             },
             fade);
}

void Platform::copySlotToOther()
{
    perform ([this]
             {
                 const juce::ScopedLock sl (lock);
                 // Any non-zero slot counts as B here; the captured state goes to both slots, and
                 // no value changes, so nothing fades.
                 const auto a = identity.slot == 0 ? 0 : 1;
                 abSlots[(size_t) a] = captureSlot();
                 abSlots[(size_t) (1 - a)] = abSlots[(size_t) a];
             },
             false);
}

// Name and bank are read under the lock, the values from the tree after it; the slot index is not
// stored, the caller's array position decides it.
Platform::Slot Platform::captureSlot()
{
    Slot slot;
    slot.filled = true;

    {
        const juce::ScopedLock sl (lock);
        slot.name = identity.name;
        slot.bank = identity.bank;
    }

    slot.values = presets::captureValues (parameterTree);
    return slot;
}

juce::String Platform::copyLabel() const
{
    // The label reads from the active slot to the other, so with B active the B-first text is
    // shown.
    return getActiveSlot() == 1 ? juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A"))
                                : juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B"));
}

} // namespace sundrel
