#pragma once

#include "services/Settings.h"
#include "state/UserPresetLibrary.h"

#include <gtest/gtest.h>

/** Every test starts with no settings file, no presets folder and an empty trash (the test
    process runs with its own HOME and XDG folders). */
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { wipe(); }
    void TearDown() override { wipe(); }

    static void wipe()
    {
        zarn::settings::release();
        zarn::settings::folder().deleteRecursively();
        juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Trash").deleteRecursively();
    }

    static sundrel::presets::PresetInfo preset (const juce::String& name, float feedback = 55.0f)
    {
        sundrel::presets::PresetInfo p;
        p.name = name;
        p.meta.category = "Lead";
        p.meta.tags = { "warm", "tape" };
        p.meta.description = "A test preset.";
        p.values.set ("mode", 0.0);
        p.values.set ("feedback", static_cast<double> (feedback));
        return p;
    }

    static juce::String save (const juce::String& name, float feedback = 55.0f)
    {
        juce::String saved;
        EXPECT_EQ (sundrel::presets::saveUserPreset (preset (name, feedback), false, saved), morvin::SaveResult::saved) << name;
        return saved;
    }
};
