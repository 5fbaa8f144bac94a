// One version source: every place that shows or sends the product's version or build number
// takes it from the generated services/Version.h, which CMake writes from the project's VERSION
// and build number. A text typed by hand somewhere would let users see, or never see, an update.

#include "engine/SystemReport.h"
#include "services/EditorLink.h"
#include "services/UpdateChecker.h"
#include "services/Version.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/MenuWalk.h"
#include "views/AboutCard.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String version (morvin::versionText);
}

TEST (OneVersion, TheGeneratedHeaderHoldsTheProjectsVersionAndBuildAsTheModulesDo)
{
    EXPECT_EQ (version, MORVIN_PROJECT_VERSION);
    EXPECT_EQ (morvin::buildNumber, MORVIN_PROJECT_BUILD_NUMBER);

    // The framework's plug-in version (the VST3 module's class info) comes from the same project
    // version through the plug-in target.
    EXPECT_EQ (version, JucePlugin_VersionString);
    EXPECT_EQ (juce::String::toHexString (JucePlugin_VersionCode),
               juce::String::toHexString ((version.upToFirstOccurrenceOf (".", false, false).getIntValue() << 16)
                                          + (version.fromFirstOccurrenceOf (".", false, false).getIntValue() << 8)
                                          + version.fromLastOccurrenceOf (".", false, false).getIntValue()));
}

TEST (OneVersion, TheUserAgentUpdateCheckerSupportReportAndLinkTextUseIt)
{
    EXPECT_EQ (zarn::online::userAgent(), "MORVIN/" + version + " (" + juce::SystemStats::getOperatingSystemName() + ")");
    EXPECT_EQ (zarn::online::UpdateChecker::instance().currentVersion, version);
    EXPECT_EQ (zarn::online::manualCheckMessage (zarn::online::UpdateChecker::upToDate),
               "You're up to date: MORVIN " + version + " is the latest version.");

    MorvinProcessor processor;
    const auto firstLine = sundrel::ui::systemReport (processor).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (firstLine.startsWith ("MORVIN " + version + " (build " + juce::String (morvin::buildNumber) + ", "))
        << firstLine;
}

TEST (OneVersion, TheAboutCardAndTheMainMenuShowIt)
{
    const auto info = sundrel::ui::aboutInfo();
    EXPECT_EQ (info.version, version);
    EXPECT_EQ (info.build, morvin::buildNumber);

    morvin_test::QuietEditorSettings settings;
    morvin_test::EditorRig rig;
    const auto menu = rig->buildMainMenu();
    EXPECT_EQ (morvin_test::rowNamed (morvin_test::rowsOf (menu), "About MORVIN").shortcut, "v" + version);
}
