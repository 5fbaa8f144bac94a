#pragma once

// Host tests open the plug-in's editor, which would start the automatic update check against the
// maker's server. Before any test runs, the settings file the modules read says "no automatic
// checks" (tests reach no network), and that quick start has been shown, so the editor opens on
// its panel. The test process's configuration folder is a fresh one (the test runner, morvin_isolated),
// so nothing of the developer's is touched.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace morvin_host_test
{
    inline void writeOfflineSettings()
    {
        const char* configHome = std::getenv ("XDG_CONFIG_HOME");
        const char* home = std::getenv ("HOME");
        const auto base = configHome != nullptr && *configHome == '/' ? std::filesystem::path (configHome)
                                                                      : std::filesystem::path (home != nullptr ? home : "/tmp") / ".config";
        const auto folder = base / "Zarn DSP" / "MORVIN";
        std::filesystem::create_directories (folder);

        const auto file = folder / "settings.xml";

        if (! std::filesystem::exists (file))
            std::ofstream (file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                                    "<PROPERTIES>\n"
                                    "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n"
                                    "  <VALUE name=\"quickStartShown\" val=\"1\"/>\n"
                                    "</PROPERTIES>\n";
    }

    struct OfflineSettings final : testing::Environment
    {
        void SetUp() override { writeOfflineSettings(); }
    };

    inline testing::Environment* const offlineSettings = testing::AddGlobalTestEnvironment (new OfflineSettings);
}
