// The preset session against a small stand-in for the platform: no processor, no parameter tree,
// no fade. What a whole-processor test cannot see directly is asserted here: which loads ask for
// a fade, what the owner is told and what it is not told when an operation fails.

#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetSession.h"
#include "tests/state/LibraryFixture.h"

#include <thread>
#include <vector>

namespace presets = sundrel::presets;
using sundrel::PresetIdentity;
using sundrel::PresetSession;
using morvin::PresetBank;

namespace
{
    /** The platform as the session sees it: the parameters are a value set, actions run at once
        and every call is recorded. */
    class FakeSessionOwner final : public PresetSession::Owner
    {
    public:
        struct Applied
        {
            juce::NamedValueSet values;
            PresetIdentity identity;
            juce::String label;
            bool askedByHost = false;
        };

        PresetIdentity getIdentity() const override { return identity; }

        void setIdentity (const PresetIdentity& newIdentity, bool) override
        {
            identity = newIdentity;
            ++identitiesSet;
        }

        void announceChange() override { ++changesAnnounced; }

        void perform (std::function<void()> action, bool fade) override
        {
            fades.push_back (fade);
            action();
        }

        void runPending() override {}
        bool hasQueuedActions() const override { return queued; }

        void applyState (const juce::NamedValueSet& newValues, const PresetIdentity& newIdentity,
                         const juce::String& label, bool askedByHost) override
        {
            values = newValues;
            identity = newIdentity;
            applied.push_back ({ newValues, newIdentity, label, askedByHost });
        }

        int countChangedParameters (const juce::NamedValueSet& target) override
        {
            return target == values ? 0 : 1;
        }

        juce::NamedValueSet captureValues() override { return values; }

        void renameUserSlots (const juce::String& oldName, const juce::String& newName) override
        {
            slotRenames.push_back (oldName + ">" + newName);
        }

        PresetIdentity identity;
        juce::NamedValueSet values;
        bool queued = false;
        int identitiesSet = 0;
        int changesAnnounced = 0;
        std::vector<bool> fades;
        std::vector<Applied> applied;
        std::vector<juce::String> slotRenames;
    };

    class Session : public LibraryTest
    {
    protected:
        FakeSessionOwner owner;
        PresetSession session { owner };
    };

    const juce::String& factoryName (int index)
    {
        return presets::factoryList()[(size_t) index].name;
    }

    juce::File scratchFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morvin-session-test");
        folder.createDirectory();
        return folder;
    }
}

//==============================================================================
TEST_F (Session, ALoadFadesOnlyWhenItChangesSomethingAndKeepsTheActiveSlot)
{
    owner.identity.slot = 1;

    ASSERT_TRUE (session.loadFactory (3, false));
    ASSERT_EQ (owner.applied.size(), 1u);
    EXPECT_EQ (owner.applied[0].label, "Preset: " + factoryName (3));
    EXPECT_EQ (owner.applied[0].identity, (PresetIdentity { factoryName (3), PresetBank::factory, 1 }));
    EXPECT_FALSE (owner.applied[0].askedByHost) << "the user's load is made of gestures";

    // The same preset again changes no value: no fade. A step fades even to an identical preset.
    ASSERT_TRUE (session.loadFactory (3, false));
    session.step (0);
    EXPECT_EQ (owner.fades, (std::vector<bool> { true, false, true }));
    EXPECT_EQ (owner.applied.size(), 2u) << "a step of 0 has no target";

    // Out of range: nothing queued, nothing applied.
    EXPECT_FALSE (session.loadFactory (-1, false));
    EXPECT_FALSE (session.loadFactory (session.getNumPrograms(), false));
    EXPECT_FALSE (session.loadUserPreset ({}));
    EXPECT_EQ (owner.fades.size(), 3u);
}

TEST_F (Session, AFailedSaveLeavesTheIdentityAndTellsNoOne)
{
    owner.identity = { "Keeper", PresetBank::user, 1 };
    owner.values.set ("feedback", 40.0);
    save ("Taken");

    // The presets folder's place held by a plain file: no user preset can be written.
    const auto blockedLibrary = [] {
        zarn::settings::folder().createDirectory();
        presets::getPresetsFolder().deleteRecursively();
        return presets::getPresetsFolder().replaceWithText ("not a folder");
    };

    const auto notAFolder = scratchFolder().getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    /** A user preset save that must fail with `expected`: true when it saved anyway. */
    const auto savesUser = [] (morvin::SaveResult got, morvin::SaveResult expected) {
        EXPECT_EQ (got, expected);
        return got == morvin::SaveResult::saved;
    };

    struct Case
    {
        const char* what;
        std::function<bool (PresetSession&)> failingSave;
    };

    using morvin::SaveResult;
    const std::vector<Case> cases {
        { "a file whose folder cannot exist", [&] (auto& s) { return s.saveToFile (notAFolder.getChildFile ("Out.morvin")); } },
        { "a name already taken", [&] (auto& s) { return savesUser (s.saveUserPreset ("Taken", {}, false), SaveResult::alreadyExists); } },
        { "no legal name", [&] (auto& s) { return savesUser (s.saveUserPreset ("  ", {}, true), SaveResult::noLegalName); } },
        { "no current user preset file", [&] (auto& s) { return savesUser (s.saveCurrentUserPreset(), SaveResult::noLegalName); } },
        { "no presets folder", [&] (auto& s) {
              EXPECT_TRUE (blockedLibrary());
              return savesUser (s.saveUserPreset ("Fresh", {}, true), SaveResult::writeFailed); } },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.failingSave (session)) << c.what;
        EXPECT_EQ (owner.identity, (PresetIdentity { "Keeper", PresetBank::user, 1 })) << c.what;
        EXPECT_EQ (owner.identitiesSet, 0) << c.what;
        EXPECT_EQ (owner.changesAnnounced, 0) << c.what;
    }

    scratchFolder().deleteRecursively();
}

TEST_F (Session, ARenameOrDeleteThatFailsLeavesTheIdentityAndTheSlots)
{
    save ("Kept");
    owner.identity = { "Kept", PresetBank::user, 0 };

    EXPECT_FALSE (session.renameUserPreset ("Missing", "Other"));
    EXPECT_FALSE (session.renameUserPreset ("Kept", ""));
    EXPECT_FALSE (session.deleteUserPreset ("Missing"));
    EXPECT_EQ (owner.identitiesSet, 0);
    EXPECT_TRUE (owner.slotRenames.empty());

    // Done: the slots hear of the rename under the name the library chose.
    ASSERT_TRUE (session.renameUserPreset ("Kept", " Held "));
    EXPECT_EQ (owner.slotRenames, (std::vector<juce::String> { "Kept>Held" }));
    EXPECT_EQ (owner.identity, (PresetIdentity { "Held", PresetBank::user, 0 }));

    ASSERT_TRUE (session.deleteUserPreset ("Held"));
    EXPECT_EQ (owner.identity, (PresetIdentity { "Held", PresetBank::file, 0 }));
}

//==============================================================================
TEST_F (Session, TheHostsProgramFollowsFactoryPresetsAndStaysPutForOthers)
{
    struct Case
    {
        PresetIdentity identity;
        int programAfter;
        bool changed;
    };

    // One after another: each row starts where the one above left the program.
    const std::vector<Case> cases {
        { { factoryName (7), PresetBank::factory, 0 }, 7, true },
        { { factoryName (7), PresetBank::factory, 1 }, 7, false },
        { { "Mine", PresetBank::user, 0 }, 7, false },
        { { factoryName (7), PresetBank::file, 0 }, 7, false },
        { { "Not in the bank", PresetBank::factory, 0 }, 0, true },
        { { "Init", PresetBank::factory, 0 }, 0, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (session.followIdentity (c.identity), c.changed) << c.identity.name;
        EXPECT_EQ (session.getCurrentProgram(), c.programAfter) << c.identity.name;
    }
}

TEST_F (Session, AHostsProgramRequestWaitsForTheMessageThreadAndOnlyTheLatestCounts)
{
    std::thread hostThread ([this] {
        session.setCurrentProgram (3);
        session.setCurrentProgram (5);
        session.setCurrentProgram (session.getNumPrograms()); // out of range: ignored
    });
    hostThread.join();

    EXPECT_TRUE (session.hasPendingProgram());
    EXPECT_TRUE (owner.applied.empty()) << "nothing is loaded off the message thread";

    session.takePendingProgram();
    ASSERT_EQ (owner.applied.size(), 1u);
    EXPECT_EQ (owner.applied[0].identity.name, factoryName (5));
    EXPECT_TRUE (owner.applied[0].askedByHost) << "the host's program is no user's edit";
    EXPECT_FALSE (session.hasPendingProgram());
    EXPECT_TRUE (presets::getRecent().isEmpty());

    // The program already loaded is not loaded again, unless loads still wait for their fade.
    session.setCurrentProgram (5);
    EXPECT_EQ (owner.applied.size(), 1u);
    owner.queued = true;
    session.setCurrentProgram (5);
    EXPECT_EQ (owner.applied.size(), 2u);

    // A whole state read drops a request still waiting.
    std::thread ([this] { session.setCurrentProgram (9); }).join();
    session.dropPendingProgram();
    session.takePendingProgram();
    EXPECT_EQ (owner.applied.size(), 2u);
}
