// The settings store reading its file (a real one, and one within every other limit that holds
// 120,000 elements with names of their own, which the parser once read for seconds) and writing
// one change, which takes the shared lock, reads the file again and replaces it.
#include "services/Settings.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
    /** A configuration folder of the benchmark's own, with this settings text in it. */
    class SettingsFolder
    {
    public:
        explicit SettingsFolder (const juce::String& text)
        {
            ::setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
            zarn::settings::folder().createDirectory();
            zarn::settings::file().replaceWithText (text, false, false, nullptr);
        }

        ~SettingsFolder() { root.deleteRecursively(); }

    private:
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvin-bench", "", false);
    };

    juce::String realSettings()
    {
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n");

        for (int i = 0; i < 40; ++i)
            text << "  <VALUE name=\"key" << i << "\" val=\"F:Tape Slap&#10;U:Mine " << i << "\"/>\r\n";

        return text + "</PROPERTIES>\r\n";
    }

    /** Elements of names of three characters each, a letter first, all different: 120,000 of
        them make some 720 kB, within the size limit. */
    juce::String uniqueElements (size_t count)
    {
        const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const std::string rest = letters + "0123456789_";

        // Built as a std::string: appending to a juce::String copies it whole each time.
        std::string text ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/><VALUE name=\"x\"><L>");

        for (size_t i = 0; i < count; ++i)
            text += std::string ("<") + letters[i % letters.size()] + rest[(i / letters.size()) % rest.size()]
                    + rest[i / (letters.size() * rest.size())] + "/>";

        return juce::String (text + "</L></VALUE></PROPERTIES>");
    }

    void SettingsReadReal (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const SettingsFolder folder (realSettings());

        for (auto _ : state)
        {
            zarn::settings::Store store (zarn::settings::file());
            benchmark::DoNotOptimize (store.getValue ("key39"));
        }
    }

    /** The file cannot be kept aside (a folder stands where it would go), so every read finds it
        again and refuses it again. */
    void SettingsRefused120kElements (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const SettingsFolder folder (uniqueElements (120000));
        zarn::settings::setAsideFile().getChildFile ("in the way").create();

        for (auto _ : state)
        {
            zarn::settings::Store store (zarn::settings::file());
            benchmark::DoNotOptimize (store.getValue ("tooltips"));
        }
    }

    void SettingsOneChangeWritten (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const SettingsFolder folder (realSettings());
        zarn::settings::Store store (zarn::settings::file());
        int round = 0;

        for (auto _ : state)
            store.setValue ("lastUpdateCheck", ++round);
    }
}

BENCHMARK (SettingsReadReal)->Unit (benchmark::kMicrosecond);
BENCHMARK (SettingsRefused120kElements)->Unit (benchmark::kMillisecond);
BENCHMARK (SettingsOneChangeWritten)->Unit (benchmark::kMicrosecond);
