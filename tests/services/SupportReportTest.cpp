/*
 * Checks the plain-text support report built from a processor. It has nine newline-separated
 * lines, and its audio, layout and setup lines follow the processor's rate, latency, buses and
 * choice parameters. The tests also cover the wrapper's format name, memory and processor-brand
 * text, and path display that replaces the home folder with "~" or a variable name and otherwise
 * keeps only the file name. ScopedEnv sets XDG_CONFIG_HOME for one test and restores it
 * afterwards.
 */
#include "engine/MorvinProcessor.h"
#include "engine/SystemReport.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/SupportReport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    juce::String home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    }

    // Splits on newlines with no quote characters. The report has no trailing newline, so no empty
    // last line appears.
    juce::StringArray reportLines (MorvinProcessor& processor)
    {
        return juce::StringArray::fromTokens (sundrel::ui::systemReport (processor), "\n", "");
    }

    void setChoice (MorvinProcessor& processor, const juce::String& id, int index)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // The host-facing setter takes a 0..1 value, so the choice index goes through the
        // parameter's own range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    }

    /** Sets an environment variable for the life of the object. */
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const juce::String& value) : name (n)
        {
            // setenv may overwrite the text getenv returned, so the old value is copied into a
            // String before the change.
            if (const auto* old = std::getenv (n))
                previous = old, hadValue = true;

            setenv (n, value.toRawUTF8(), 1);
        }

        ~ScopedEnv()
        {
            // Restoring and unsetting are kept apart, so a variable that was absent does not come
            // back as an empty one.
            if (hadValue)
                setenv (name, previous.toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        // Not owned. The tests pass string literals, which outlive the object.
        const char* name;
        juce::String previous;
        bool hadValue = false;
    };
}

TEST (SupportReport, AnUnpreparedProcessorGivesNineLinesInOrder)
{
    MorvinProcessor processor;
    const auto lines = reportLines (processor);

    ASSERT_EQ (lines.size(), 9);
    EXPECT_FALSE (sundrel::ui::systemReport (processor).endsWith ("\n"));

    // Processors made outside a plug-in wrapper have no wrapper type, which is how the CLAP
    // module's processor looks too.
    EXPECT_EQ (lines[0], "MORVIN 1.0.3 (build 46, CLAP, 64-bit, built Nov 16 2026)");
    EXPECT_EQ (lines[1], "Host: " + juce::String (juce::PluginHostType().getHostDescription()));
    EXPECT_EQ (lines[2], "OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");
    EXPECT_TRUE (lines[3].startsWith ("CPU: " + zarn::processorBrand() + ", "
                                      + juce::String (juce::SystemStats::getNumPhysicalCpus()) + " cores / "
                                      + juce::String (juce::SystemStats::getNumCpus()) + " threads"))
        << lines[3];
    // The CPU line ends with the memory total, whose number is checked separately by memoryText.
    EXPECT_TRUE (lines[3].endsWith (" GB")) << lines[3];
    EXPECT_EQ (lines[4], "Audio: not playing, buffer 0, latency 0 samples");
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain off");
    EXPECT_EQ (lines[6], "Setup: mode Tape, routing Ping-pong, sync Note, duck source Input, sidechain off");
    EXPECT_EQ (lines[7], "Settings: ~/.config/Zarn DSP/MORVIN");
    EXPECT_EQ (lines[8], "Log: ~/.config/Zarn DSP/MORVIN/logs/morvin.log");
}

TEST (SupportReport, AudioLineShowsRateBufferLatencyAndOfflineRender)
{
    MorvinProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.setLatencySamples (512);

    // 512 samples at 48000 Hz: 512 * 1000 / 48000 = 10.666... ms, two decimals: 10.67.
    EXPECT_EQ (reportLines (processor)[4], "Audio: 48000 Hz, buffer 256, latency 512 samples (10.67 ms)");

    processor.setRateAndBufferSizeDetails (44100.0, 64);
    processor.setLatencySamples (0);
    // Offline rendering adds ", offline render" after the latency text.
    processor.setNonRealtime (true);
    EXPECT_EQ (reportLines (processor)[4], "Audio: 44100 Hz, buffer 64, latency 0 samples (0.00 ms), offline render");
}

TEST (SupportReport, LayoutAndSetupFollowTheBusesAndParameters)
{
    MorvinProcessor processor;
    // Input bus 1 is the sidechain. Enabling it turns "sidechain on" in both the layout and the
    // setup line.
    ASSERT_TRUE (processor.getBus (true, 1)->enable (true));
    setChoice (processor, "mode", 3);
    setChoice (processor, "routing", 2);
    setChoice (processor, "sync", 0);
    setChoice (processor, "duckSource", 1);

    const auto lines = reportLines (processor);
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain on");
    EXPECT_EQ (lines[6], "Setup: mode Diffuse, routing Dual, sync ms, duck source Sidechain, sidechain on");

    auto layout = processor.getBusesLayout();
    // A mono main input with the sidechain disabled must give "1 in" and "sidechain off".
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    EXPECT_EQ (reportLines (processor)[5], "Layout: 1 in / 2 out, sidechain off");
}

TEST (SupportReport, NamesTheFormatOfTheWrapper)
{
    MorvinProcessor unwrapped;
    // A processor created with no announced wrapper type is reported as CLAP.
    EXPECT_EQ (zarn::wrapperName (unwrapped), "CLAP");

    // A wrapper announces its type before it creates the processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    MorvinProcessor vst3;
    EXPECT_EQ (zarn::wrapperName (vst3), "VST3");
    EXPECT_TRUE (reportLines (vst3)[0].contains ("(build 46, VST3, 64-bit,"));

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    MorvinProcessor au;
    EXPECT_EQ (zarn::wrapperName (au), "AU");
    // The next-plug-in type is process-wide state, so it is reset here and later processors are
    // not made as AU.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
}

TEST (SupportReport, UnknownParameterIdsShowAQuestionMark)
{
    MorvinProcessor processor;
    EXPECT_EQ (sundrel::ui::parameterText (processor, "noSuchParameter"), "?");
    EXPECT_EQ (sundrel::ui::parameterText (processor, "mode"), "Tape");
}

TEST (SupportReport, NeverShowsTheHomeFolder)
{
    MorvinProcessor processor;
    const auto report = sundrel::ui::systemReport (processor);

    // Requires more than "/" as home, because every absolute path would contain "/" and the check
    // below would be meaningless.
    ASSERT_TRUE (home().length() > 1);
    EXPECT_FALSE (report.contains (home())) << report;

    // The user's name is the home folder's last name in a usual set-up.
    const auto userName = juce::File (home()).getFileName();
    // The user name must not appear as a whole folder name in any path line.
    EXPECT_FALSE (zarn::pathLines().joinIntoString ("\n").contains ("/" + userName + "/"));
}

TEST (SupportReport, MemoryIsWholeMebibytesPlusOneInGibibytesWithOneDecimal)
{
    // (16301 + 1) / 1024 = 15.92 -> 15.9; (8191 + 1) / 1024 = 8 -> 8.0; (1535 + 1) / 1024 = 1.5.
    EXPECT_EQ (zarn::memoryText (16301), "15.9");
    EXPECT_EQ (zarn::memoryText (8191), "8.0");
    EXPECT_EQ (zarn::memoryText (1535), "1.5");
}

TEST (SupportReport, TheProcessorBrandIsTrimmedText)
{
    // The brand string is 48 bytes padded with blanks or zeros; what is left is plain text.
    const auto brand = zarn::processorBrand();

    // Trimming must change nothing, so the brand has no blanks or zeros at either end.
    EXPECT_EQ (brand, brand.trim());
    EXPECT_LE (brand.length(), 48);
    EXPECT_FALSE (brand.containsAnyOf ("\n\r\t"));
}

TEST (DisplayPath, ShortensTheUsersFoldersAndHidesOtherPaths)
{
    // A configuration folder inside home shortens to "~/.config/..." like any other path under
    // home.
    const ScopedEnv env ("XDG_CONFIG_HOME", home() + "/.config");

    const std::pair<juce::String, juce::String> cases[] {
        { home() + "/.config/Zarn DSP/MORVIN", "~/.config/Zarn DSP/MORVIN" },
        { home() + "/music/echo.wav", "~/music/echo.wav" },
        { home(), "~" },
        { home() + "bar/file.txt", "~bar/file.txt" }, // the prefix test looks for no separator
        { "/opt/zarn/MORVIN/settings.xml", "settings.xml" },
        { "/", "" },
    };

    // Paths outside home keep only their file name, so "/" gives an empty string.
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (zarn::displayPath (juce::File (path)), expected) << path;

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Runs only where the documents folder lies under home, because only there does the "~" form
    // apply.
    if (documents.getFullPathName().startsWith (home() + "/"))
    {
        EXPECT_EQ (zarn::displayPath (documents.getChildFile ("MORVIN-User-Manual.pdf")),
                   "~" + documents.getFullPathName().substring (home().length()) + "/MORVIN-User-Manual.pdf");
    }
}

TEST (DisplayPath, AConfigurationFolderOutsideHomeIsNamedByItsVariable)
{
    const ScopedEnv env ("XDG_CONFIG_HOME", "/srv/shared-config");

    // A path under XDG_CONFIG_HOME outside home is shown as "$XDG_CONFIG_HOME" followed by the
    // rest of the path.
    EXPECT_EQ (zarn::displayPath (juce::File ("/srv/shared-config/Zarn DSP/MORVIN")), "$XDG_CONFIG_HOME/Zarn DSP/MORVIN");
    // A path outside both home and the configuration folder keeps only its file name.
    EXPECT_EQ (zarn::displayPath (juce::File ("/srv/other/file")), "file");
}
