// Preset loading from the factory bank, the user library and any file; stepping; host programs.

#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "tests/state/LibraryFixture.h"
#include "tests/state/PlatformFixture.h"

#include <thread>

using morvin_test::PlatformRig;
namespace presets = sundrel::presets;

namespace
{
    class PresetLoading : public LibraryTest
    {};

    const juce::String& factoryName (int index)
    {
        return presets::factoryList()[(size_t) index].name;
    }

    int lastFactory()
    {
        return static_cast<int> (presets::factoryList().size()) - 1;
    }

    /** Runs one block of a 440 Hz sine of 0.5 on both channels through the rig's processor,
        carrying the sine's phase on, and moves the rig's clock by the block. */
    void runSineBlock (PlatformRig& rig, double& phase)
    {
        for (int i = 0; i < rig.block; ++i)
        {
            const auto s = static_cast<float> (0.5 * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rig.rate;
            rig.buffer.setSample (0, i, s);
            rig.buffer.setSample (1, i, s);
        }
        rig.processor->processBlock (rig.buffer, rig.midi);
        rig.clock.advance (rig.block * 1000.0 / rig.rate);
    }

    juce::File tempFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("morvin-loading-test");
        folder.createDirectory();
        return folder;
    }
}

//==============================================================================
TEST_F (PresetLoading, FactoryLoadsSetTheirValuesAndOnlyRealPresetsEnterTheRecentList)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.setParameter ("freeze", 1.0f);

    ASSERT_TRUE (platform.loadFactory (4, true));
    EXPECT_EQ (platform.getPresetName(), factoryName (4));
    EXPECT_EQ (presets::getRecent(), juce::StringArray ("F:" + factoryName (4)));

    rig.setParameter ("mix", 3.0f);
    ASSERT_TRUE (platform.loadFactory (0, true));
    for (auto* p : rig.processor->getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (! presets::isExcludedParameter (r->getParameterID()))
        {
            EXPECT_FLOAT_EQ (r->getValue(), r->getDefaultValue()) << r->getParameterID();
        }
    }
    EXPECT_FLOAT_EQ (rig.plain ("freeze"), 1.0f) << "loads never touch the excluded parameters";
    EXPECT_EQ (presets::getRecent().size(), 1) << "Init never enters the recent list";

    EXPECT_FALSE (platform.loadFactory (-1, true));
    EXPECT_FALSE (platform.loadFactory (lastFactory() + 1, true));
    EXPECT_TRUE (platform.loadFactoryByName (factoryName (9)));
    EXPECT_EQ (platform.getCurrentProgram(), 9);
    EXPECT_FALSE (platform.loadFactoryByName ("No Such Preset"));

    platform.loadInit();
    EXPECT_EQ (platform.getPresetName(), "Init");
}

TEST_F (PresetLoading, AFileOutsideTheFolderLoadsUnderItsStoredNameAndAUserPresetUnderItsFileName)
{
    PlatformRig rig;
    auto& platform = rig.platform();

    auto info = preset ("Stored Name", 71.0f);
    const auto outside = tempFolder().getChildFile ("file-name.morvin");
    ASSERT_TRUE (presets::writePresetFile (outside, info));

    ASSERT_TRUE (platform.loadFile (outside));
    EXPECT_EQ (platform.getPresetName(), "Stored Name");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::file);
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 71.0f);
    EXPECT_TRUE (presets::getRecent().isEmpty());
    EXPECT_EQ (rig.processor->undoManager.getUndoDescription(), "Preset: Stored Name");

    // The same file in the presets folder: its file name, the user bank, the recent list.
    presets::getPresetsFolder().createDirectory();
    const auto inside = presets::getPresetsFolder().getChildFile ("Mine.morvin");
    ASSERT_TRUE (outside.copyFileTo (inside));
    ASSERT_TRUE (platform.loadUserPreset ("Mine"));
    EXPECT_EQ (platform.getPresetName(), "Mine");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::user);
    EXPECT_EQ (presets::getRecent(), juce::StringArray ("U:Mine"));

    EXPECT_FALSE (platform.loadUserPreset (""));
    EXPECT_FALSE (platform.loadUserPreset ("Missing"));
    EXPECT_FALSE (platform.loadFile (tempFolder().getChildFile ("nothing.morvin")));
    EXPECT_EQ (platform.getPresetName(), "Mine");

    tempFolder().deleteRecursively();
}

//==============================================================================
TEST_F (PresetLoading, SteppingWrapsThroughFactoryThenUserPresets)
{
    PlatformRig rig;
    auto& platform = rig.platform();

    // Factory only: -1 from Init is the last factory preset, +1 from it is Init again.
    platform.step (-1);
    EXPECT_EQ (platform.getPresetName(), factoryName (lastFactory()));
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::factory);
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), "Init");
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), factoryName (1));
    EXPECT_EQ (presets::getRecent().size(), 2) << "Init is not entered, the others are";

    // With user presets they follow the factory bank.
    save ("Alpha", 11.0f);
    save ("Beta", 22.0f);
    platform.loadInit();
    platform.step (-1);
    EXPECT_EQ (platform.getPresetName(), "Beta");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::user);
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 22.0f);
    platform.step (-1);
    EXPECT_EQ (platform.getPresetName(), "Alpha");
    platform.step (+1);
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), "Init");
    EXPECT_EQ (presets::getRecent()[0], "U:Beta");
}

TEST_F (PresetLoading, SteppingSkipsUserPresetFilesThatCannotBeRead)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    save ("Alpha", 11.0f);
    save ("Gamma", 33.0f);
    ASSERT_TRUE (presets::getPresetsFolder().getChildFile ("Beta.morvin").replaceWithText ("not a preset"));

    ASSERT_TRUE (platform.loadUserPreset ("Alpha"));
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), "Gamma") << "Beta is stepped over";
    platform.step (-1);
    EXPECT_EQ (platform.getPresetName(), "Alpha") << "in both directions";

    // Only unreadable user presets after the factory bank: +1 from the last factory wraps to Init.
    presets::getPresetsFolder().getChildFile ("Alpha.morvin").deleteFile();
    presets::getPresetsFolder().getChildFile ("Gamma.morvin").deleteFile();
    ASSERT_TRUE (platform.loadFactory (lastFactory(), false));
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), "Init");
}

TEST_F (PresetLoading, AHiddenCurrentPresetIsNotInTheListSoSteppingStartsAtEitherEnd)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    ASSERT_TRUE (platform.loadFactory (10, false));
    presets::setFactoryHidden (factoryName (10), true);

    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), "Init");

    ASSERT_TRUE (platform.loadFactory (10, false));
    platform.step (-1);
    EXPECT_EQ (platform.getPresetName(), factoryName (lastFactory()));

    // Shown anyway: it is in the list again.
    presets::setShowHidden (true);
    ASSERT_TRUE (platform.loadFactory (10, false));
    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), factoryName (11));
}

TEST_F (PresetLoading, AFileOutsideTheFolderIsLookedForAmongTheFactoryPresets)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    const auto outside = tempFolder().getChildFile ("x.morvin");
    ASSERT_TRUE (presets::writePresetFile (outside, preset (factoryName (3))));
    ASSERT_TRUE (platform.loadFile (outside));
    ASSERT_EQ (platform.getPresetBank(), morvin::PresetBank::file);

    platform.step (+1);
    EXPECT_EQ (platform.getPresetName(), factoryName (4));
    tempFolder().deleteRecursively();
}

//==============================================================================
TEST_F (PresetLoading, SavingWrappersKeepTheIdentityRight)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.setParameter ("feedback", 61.0f);

    // A chosen file with another extension gets ".morvin" and its name as the preset name.
    const auto chosen = tempFolder().getChildFile ("Shared.txt");
    ASSERT_TRUE (platform.saveToFile (chosen));
    const auto written = presets::readPresetFile (tempFolder().getChildFile ("Shared.morvin"));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->name, "Shared");
    EXPECT_EQ (platform.getPresetName(), "Init") << "a file elsewhere leaves the identity";

    presets::PresetMeta meta;
    meta.category = "Lead";
    EXPECT_EQ (platform.saveUserPreset ("Keeper", meta, false), morvin::SaveResult::saved);
    EXPECT_EQ (platform.getPresetName(), "Keeper");
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::user);
    EXPECT_EQ (platform.saveUserPreset ("Keeper", meta, false), morvin::SaveResult::alreadyExists);
    EXPECT_EQ (platform.saveCurrentUserPreset(), morvin::SaveResult::saved);
    EXPECT_EQ (platform.describeCurrentPreset().meta.category, "Lead");

    // Renaming follows into slot B; deleting turns the current preset into a file preset.
    platform.selectSlot (1);
    platform.selectSlot (0);
    ASSERT_TRUE (platform.renameUserPreset ("Keeper", "Holder"));
    EXPECT_EQ (platform.getPresetName(), "Holder");
    platform.selectSlot (1);
    EXPECT_EQ (platform.getPresetName(), "Holder");

    ASSERT_TRUE (platform.deleteUserPreset ("Holder"));
    EXPECT_EQ (platform.getPresetBank(), morvin::PresetBank::file);
    EXPECT_EQ (platform.saveCurrentUserPreset(), morvin::SaveResult::noLegalName) << "no current user preset: ask for a name";

    platform.loadInit();
    EXPECT_EQ (platform.describeCurrentPreset().name, "My preset");
    tempFolder().deleteRecursively();
}

//==============================================================================
TEST_F (PresetLoading, HostProgramsAreInitThenCategoryAndName)
{
    PlatformRig rig;
    auto& processor = *rig.processor;

    EXPECT_EQ (processor.getNumPrograms(), 96);
    EXPECT_EQ (processor.getProgramName (0), "Init");
    EXPECT_EQ (processor.getProgramName (1), "Vocals - Vocal Eighth Dotted");
    const auto& last = presets::factoryList()[95];
    EXPECT_EQ (processor.getProgramName (95), last.category + " - " + last.name);
    EXPECT_EQ (processor.getProgramName (96), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    processor.changeProgramName (1, "Renamed");
    EXPECT_EQ (processor.getProgramName (1), "Vocals - Vocal Eighth Dotted");

    // On the message thread the program loads at once; out-of-range indices do nothing.
    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (rig.platform().getPresetName(), factoryName (5));
    const auto steps = processor.undoManager.getUndoDescriptions().size();
    processor.setCurrentProgram (5);
    processor.setCurrentProgram (96);
    processor.setCurrentProgram (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions().size(), steps);
    EXPECT_TRUE (presets::getRecent().isEmpty()) << "host program changes never enter the recent list";

    // From another thread: only the latest request is carried out, on the message thread.
    std::thread host ([&] {
        processor.setCurrentProgram (7);
        processor.setCurrentProgram (12);
    });
    host.join();
    EXPECT_EQ (processor.getCurrentProgram(), 5) << "nothing loads on the host's thread";
    rig.platform().timerCallback();
    EXPECT_EQ (processor.getCurrentProgram(), 12);
    EXPECT_EQ (rig.platform().getPresetName(), factoryName (12));
}

TEST_F (PresetLoading, AFastSwitchAwayAndBackEndsOnTheLastRequestedProgram)
{
    // Program 31 is loaded; the host asks for 3 and, within the fade, for 31 again: from its
    // own message thread, and from another thread between two timer ticks.
    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "from a host thread" : "on the message thread");
        PlatformRig rig (48000.0, 128);
        auto& platform = rig.platform();
        platform.setCurrentProgram (31);
        ASSERT_EQ (platform.getPresetName(), factoryName (31));

        auto ask = [&] (int index) {
            if (fromHostThread)
            {
                std::thread host ([&] { platform.setCurrentProgram (index); });
                host.join();
                platform.timerCallback();
            }
            else
            {
                platform.setCurrentProgram (index);
            }
        };

        rig.runBlock(); // audio runs: the load of 3 waits for its fade
        ask (3);
        ASSERT_EQ (platform.getPresetName(), factoryName (31)) << "3 waits for the fade";
        ask (31);

        for (int i = 0; i < 100 && platform.gate.done.load() != platform.gate.requested.load(); ++i)
        {
            rig.runBlock();
            platform.timerCallback();
        }

        EXPECT_EQ (platform.getCurrentProgram(), 31);
        EXPECT_EQ (platform.getPresetName(), factoryName (31));
        EXPECT_FLOAT_EQ (rig.plain ("mix"), static_cast<float> (static_cast<double> (presets::resolveValues (rig.processor->parameters, presets::valuesOf (presets::factoryList()[31]))["mix"])));
    }
}

TEST_F (PresetLoading, AProgramChangeWhileAudioRunsFadesOutLoadsInSilenceAndFadesBackIn)
{
    PlatformRig rig (48000.0, 256);
    auto& platform = rig.platform();
    const int index = 20;

    // A 440 Hz sine in; the echo's output is whatever it is, but it is never silent on its own.
    double phase = 0.0;
    auto runSine = [&] {
        runSineBlock (rig, phase);
        return rig.buffer.getMagnitude (0, rig.block);
    };

    for (int i = 0; i < 10; ++i)
        ASSERT_GT (runSine(), 0.01f);

    rig.processor->setCurrentProgram (index);
    EXPECT_EQ (platform.getPresetName(), "Init") << "the load waits for the fade";

    // The fade out (5 ms = 240 samples) ends inside a block of 256; the load runs at the next
    // timer tick; the gate then holds silence for 20 ms (960 samples: 3 whole blocks of 256)
    // and fades in over 10 ms.
    bool endedSilent = false;
    bool loaded = false;
    int silentAfterLoad = 0;
    int blocksAfterLoad = 0;
    float lastPeak = 0.0f;

    for (int i = 0; i < 100 && blocksAfterLoad < 20; ++i)
    {
        const auto peak = runSine();

        if (! loaded)
        {
            endedSilent = rig.buffer.getMagnitude (0, rig.block - 16, 16) == 0.0f
                          && rig.buffer.getMagnitude (1, rig.block - 16, 16) == 0.0f;
            platform.timerCallback();
            loaded = platform.getPresetName() == factoryName (index);
            if (loaded)
            {
                EXPECT_TRUE (endedSilent) << "the parameters changed only after the output fell silent";
            }
        }
        else
        {
            if (peak == 0.0f)
                ++silentAfterLoad;
            ++blocksAfterLoad;
            lastPeak = peak;
        }
    }

    EXPECT_GE (silentAfterLoad, 3) << "the output holds silence after the load";
    EXPECT_TRUE (loaded);
    EXPECT_EQ (platform.getCurrentProgram(), index);
    EXPECT_GT (lastPeak, 0.01f) << "the output came back";
    EXPECT_EQ (platform.gate.done.load(), platform.gate.requested.load());
}

// Switching host programs while a 440 Hz sine plays: the platform fades out, loads and fades
// back in cleanly, but what the engine's lines held from the old program stayed there, and a
// gliding head crossed, some hundred milliseconds later, the sample written at the moment of
// the change: whatever jumped then (the wow, the colour, the Diffuse-mode diffusion, the
// routing, the space's tuning) came back as a lone click: Cloud Echo -> Vocal Doubler 0.33 at
// +278 ms, Init -> Flanger Short 0.32 at +171 ms. For two seconds after the load no step may
// stand out of its neighbourhood (twice every step within 1 ms around it, and above 0.01).
TEST_F (PresetLoading, ProgramChangesWhileAudioRunsLeaveNoLateClick)
{
    struct Case
    {
        const char* from;
        const char* to;
    };
    for (const auto& c : { Case { "Cloud Echo", "Vocal Doubler" }, Case { "Init", "Flanger Short" } })
    {
        PlatformRig rig (48000.0, 256);
        auto& platform = rig.platform();
        double phase = 0.0;
        std::vector<float> out;
        auto runSine = [&] {
            runSineBlock (rig, phase);
            for (int i = 0; i < rig.block; ++i)
                out.push_back (rig.buffer.getSample (0, i));
        };
        auto load = [&] (const char* name) {
            rig.processor->setCurrentProgram (presets::factoryIndexOf (name));
            for (int i = 0; i < 200 && platform.getPresetName() != name; ++i)
            {
                runSine();
                platform.timerCallback();
            }
            ASSERT_EQ (platform.getPresetName(), juce::String (name));
        };

        load (c.from);
        for (int i = 0; i < 600; ++i) // 3.2 s: the echo of the first program fills its lines
            runSine();
        load (c.to);
        const auto loadedAt = static_cast<int> (out.size());
        for (int i = 0; i < 400; ++i)
            runSine();

        const int span = 48;
        auto step = [&out] (int i) { return std::abs (out[static_cast<size_t> (i)] - out[static_cast<size_t> (i - 1)]); };
        float click = 0.0f;
        for (int i = loadedAt + span; i < static_cast<int> (out.size()) - span; ++i)
        {
            float around = 0.0f;
            for (int j = i - span; j < i + span; ++j)
                if (j < i - 1 || j > i + 1)
                    around = std::max (around, step (j));
            if (step (i) > 0.01f && step (i) > 2.0f * around)
                click = std::max (click, step (i));
        }
        EXPECT_EQ (click, 0.0f) << c.from << " -> " << c.to;
    }
}
