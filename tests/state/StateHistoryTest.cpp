// Undo steps of whole states and the A/B slots against a small stand-in for the platform: its
// parameters are two properties of a value tree that records into a real undo manager, so undo
// and redo replay what the history recorded, and every request for a fade is seen.

#include "state/StateHistory.h"

#include <gtest/gtest.h>

#include <vector>

using sundrel::PresetIdentity;
using sundrel::StateHistory;
using morvin::PresetBank;

namespace
{
    const juce::Identifier feedback { "feedback" };
    const juce::Identifier mix { "mix" };

    /** The platform as the history sees it. The identity sits under the lock the history is
        given, as the platform's does. */
    class FakeHistoryOwner final : public StateHistory::Owner
    {
    public:
        explicit FakeHistoryOwner (juce::UndoManager& um) : undoManager (um)
        {
            parameters.setProperty (feedback, 0.0, nullptr);
            parameters.setProperty (mix, 50.0, nullptr);
        }

        PresetIdentity getIdentity() const override
        {
            const juce::ScopedLock sl (lock);
            return identity;
        }

        void setIdentity (const PresetIdentity& newIdentity, bool) override
        {
            const juce::ScopedLock sl (lock);
            identity = newIdentity;
        }

        void perform (std::function<void()> action, bool fade) override
        {
            fades.push_back (fade);
            action();
        }

        void beginTransaction() override { undoManager.beginNewTransaction(); }
        void holdingProgramNotice (const std::function<void()>& body) override { body(); }
        void applying (const std::function<void()>& body) override { body(); }
        void syncTreeFromParameters() override {}

        /** A parameter the values leave out goes to its default, as a preset load does. */
        void applyValues (const juce::NamedValueSet& values, bool) override
        {
            set (feedback, values.getWithDefault (feedback, 0.0));
            set (mix, values.getWithDefault (mix, 50.0));
        }

        juce::NamedValueSet captureValues() override
        {
            juce::NamedValueSet values;
            values.set (feedback, parameters[feedback]);
            values.set (mix, parameters[mix]);
            return values;
        }

        /** A user's knob turn: recorded into the current step. */
        void set (const juce::Identifier& id, double value)
        {
            if (! juce::approximatelyEqual (static_cast<double> (parameters[id]), value))
                parameters.setProperty (id, value, &undoManager);
        }

        double operator[] (const juce::Identifier& id) const { return parameters[id]; }

        juce::CriticalSection lock;
        juce::UndoManager& undoManager;
        juce::ValueTree parameters { "PARAMS" };
        PresetIdentity identity;
        std::vector<bool> fades;
    };

    struct HistoryRig
    {
        HistoryRig()
        {
            undoManager.clearUndoHistory();
        }

        juce::UndoManager undoManager { 1, 100 };
        FakeHistoryOwner owner { undoManager };
        StateHistory history { owner, undoManager, owner.lock };
    };
}

//==============================================================================
TEST (StateHistoryParts, ASwapItsUndoAndItsRedoCarryEachSlotsValuesAndIdentityAndFade)
{
    HistoryRig rig;
    auto& owner = rig.owner;

    // A holds the user preset "Alpha" at 10 %; B, filled by the first switch, becomes the
    // factory preset "Beta" at 70 %.
    rig.history.applyState ({}, { "Alpha", PresetBank::user, 0 }, "Preset: Alpha");
    owner.set (feedback, 10.0);
    rig.history.selectSlot (1);
    rig.history.applyState ({ { feedback, 70.0 } }, { "Beta", PresetBank::factory, 1 }, "Preset: Beta");
    owner.fades.clear();

    rig.history.selectSlot (0);
    EXPECT_EQ (owner[feedback], 10.0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Alpha", PresetBank::user, 0 }));
    EXPECT_EQ (rig.undoManager.getUndoDescription(), "A/B: A");

    rig.history.undo();
    EXPECT_EQ (owner[feedback], 70.0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Beta", PresetBank::factory, 1 }));

    rig.history.redo();
    EXPECT_EQ (owner[feedback], 10.0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Alpha", PresetBank::user, 0 }));

    // Back in B the slot still holds what B was when A was selected.
    rig.history.selectSlot (1);
    EXPECT_EQ (owner[feedback], 70.0);
    EXPECT_EQ (owner[mix], 50.0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Beta", PresetBank::factory, 1 }));

    EXPECT_EQ (owner.fades, (std::vector<bool> { true, true, true, true })) << "switch, undo, redo, switch";
}

TEST (StateHistoryParts, UndoAndRedoFadeOnlyForPresetAndSlotStepsAndDoNothingPastTheEnds)
{
    HistoryRig rig;
    auto& owner = rig.owner;

    // A knob turn after a load: its own unnamed step, closed by the undo.
    rig.history.applyState ({ { feedback, 30.0 } }, { "Gamma", PresetBank::factory, 0 }, "Preset: Gamma");
    owner.set (mix, 80.0);

    rig.history.undo(); // the knob
    EXPECT_EQ (owner[mix], 50.0);
    EXPECT_EQ (owner.identity.name, "Gamma");
    rig.history.undo(); // the load
    EXPECT_EQ (owner[feedback], 0.0);
    EXPECT_EQ (owner.identity, PresetIdentity {});
    rig.history.undo(); // nothing left
    EXPECT_EQ (owner[feedback], 0.0);

    rig.history.redo(); // the load
    rig.history.redo(); // the knob
    rig.history.redo(); // nothing left
    EXPECT_EQ (owner[feedback], 30.0);
    EXPECT_EQ (owner[mix], 80.0);

    EXPECT_EQ (owner.fades, (std::vector<bool> { false, true, false, true, false, false }));
}

TEST (StateHistoryParts, SlotNumbersOutsideTheRangeUseTheNearerSlotAndTheActiveOneAddsNoStep)
{
    struct Case
    {
        int from, asked, active;
        bool newStep;
    };

    const std::vector<Case> cases {
        { 0, 5, 1, true },
        { 1, -3, 0, true },
        { 0, 0, 0, false },
        { 1, 1, 1, false },
        { 1, 7, 1, false },
    };

    for (const auto& c : cases)
    {
        HistoryRig rig;
        rig.owner.identity.slot = c.from;

        rig.history.selectSlot (c.asked);
        EXPECT_EQ (rig.owner.identity.slot, c.active) << c.from << " asked " << c.asked;
        EXPECT_EQ (rig.undoManager.canUndo(), c.newStep) << c.from << " asked " << c.asked;
        EXPECT_EQ (rig.owner.fades, (std::vector<bool> { false })) << "an empty slot is a copy: no fade";
    }
}

TEST (StateHistoryParts, ARenameReachesOnlyFilledUserSlotsOfThatNameAndAReadStateEmptiesBoth)
{
    HistoryRig rig;
    auto& owner = rig.owner;

    // A holds the user preset "Echo"; B, a copy of it at the switch, is now the factory preset
    // of the same name. The rename reaches A, which is not active.
    owner.identity = { "Echo", PresetBank::user, 0 };
    rig.history.selectSlot (1);
    owner.identity = { "Echo", PresetBank::factory, 1 };
    rig.history.renameUserSlots ("Echo", "Echo 2");
    rig.history.selectSlot (0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Echo 2", PresetBank::user, 0 }));

    // B, captured when A was selected, holds the factory "Echo": a user rename leaves it.
    rig.history.renameUserSlots ("Echo", "Echo 3");
    rig.history.selectSlot (1);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Echo", PresetBank::factory, 1 }));

    // Emptied: switching copies the current state again, with no fade.
    EXPECT_EQ (rig.history.copyLabel(), juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));
    owner.set (feedback, 25.0);
    rig.history.clearSlots();
    owner.fades.clear();
    rig.history.selectSlot (0);
    EXPECT_EQ (owner.fades, (std::vector<bool> { false }));
    EXPECT_EQ (owner[feedback], 25.0);
    EXPECT_EQ (owner.identity, (PresetIdentity { "Echo", PresetBank::factory, 0 }));
    EXPECT_EQ (rig.history.copyLabel(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B")));
}
