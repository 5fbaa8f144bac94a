#pragma once

// The fixture of the editor's window tests: quick start already seen, no update check, and
// nothing held or left open for the next test.

#include "services/Settings.h"
#include "tests/services/OnlineTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace morvin_test
{
    class EditorWindow : public testing::Test
    {
    protected:
        void SetUp() override
        {
            zarn::settings::keys::quickStartShown.write (true);
            zarn::settings::keys::checkForUpdates.write (false);
        }

        void TearDown() override
        {
            // No button or key stays held for the next test.
            juce::ModifierKeys::currentModifiers = {};

            // Alerts left open close with their keys.
            while (auto* alert = morvin_test::topModal<juce::AlertWindow>())
                alert->exitModalState (0);

            morvin_test::pumpFor (50);
            morvin_test::OfflineUpdates::checker().status = 0;
        }
    };
}
