#pragma once

#include "services/Log.h"
#include "services/Settings.h"

#include <gtest/gtest.h>

namespace morvin::test
{
    /** True when the process runs with the private HOME that the test runner (morvin_isolated) makes;
        the service tests delete the settings folder and must never touch a real one. */
    inline bool runsIsolated()
    {
        return juce::SystemStats::getEnvironmentVariable ("HOME", {}).contains ("morvin-test.");
    }

    /** Starts each test with no settings store in memory and no settings folder on disk. */
    class FreshSettingsFolder : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (runsIsolated()) << "run through morvin_isolated";
            zarn::settings::release();
            zarn::settings::folder().getParentDirectory().deleteRecursively(); // "Zarn DSP"
        }

        void TearDown() override
        {
            zarn::settings::release();
        }

        static void writeSettingsFile (const juce::String& text)
        {
            ASSERT_TRUE (zarn::settings::folder().createDirectory());
            ASSERT_TRUE (zarn::settings::file().replaceWithText (text, false, false, nullptr));
        }

        /** The next store reads this text from the settings file, with no file set aside and
            no log from before. */
        static void startFromSettingsFile (const juce::String& text)
        {
            zarn::settings::release();
            zarn::settings::setAsideFile().deleteFile();
            zarn::log::file().deleteFile();
            writeSettingsFile (text);
        }
    };
}
