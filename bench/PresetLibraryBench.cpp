#include "engine/MorvinProcessor.h"
#include "state/PresetFile.h"
#include "state/PresetListItems.h"
#include "state/UserPresetLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

// The preset browser's refresh (every preset as a browser item) and a look-up of a user preset
// that does not exist, with a library of 1,000 and of 10,000 user presets. The folder is listed
// and read once; the timed refreshes find it unchanged. Once listed the library reads nothing
// again, so a refresh with 10,000 presets is meant to stay well under 50 ms.
namespace
{
    /** A library of this many presets in a configuration folder of the benchmark's own, written
        once and left to settle (a folder changed less than two seconds ago is listed again). */
    class Library
    {
    public:
        explicit Library (int count)
        {
            use();
            const auto folder = sundrel::presets::getPresetsFolder();
            folder.createDirectory();

            for (int i = 0; i < count; ++i)
            {
                sundrel::presets::PresetInfo preset;
                preset.name = "Preset " + juce::String (i);
                preset.meta.category = i % 3 == 0 ? "Lead" : "Pad";
                preset.meta.tags = { "warm", "tape" };
                preset.meta.description = "A preset of the benchmark's library.";
                preset.values.set ("mode", static_cast<double> (i % 5));
                preset.values.set ("feedback", static_cast<double> (i % 100));
                preset.values.set ("mix", 30.0);
                sundrel::presets::writePresetFile (folder.getChildFile (preset.name + ".morvin"), preset);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2100));
        }

        ~Library() { root.deleteRecursively(); }

        /** Makes this library's configuration folder the one the plug-in uses. */
        void use() const { ::setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1); }

        /** The library of this size, made on first use and kept until the program ends (the
            benchmark runs its function several times). */
        static const Library& ofSize (int count)
        {
            static std::map<int, std::unique_ptr<Library>> libraries;
            auto& library = libraries[count];

            if (library == nullptr)
                library = std::make_unique<Library> (count);

            library->use();
            return *library;
        }

    private:
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvin-bench", "", false);
    };
}

static void presetBrowserRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    Library::ofSize (static_cast<int> (state.range (0)));
    MorvinProcessor processor;

    // The first refresh lists and reads the folder.
    benchmark::DoNotOptimize (sundrel::presets::toBrowserItems (sundrel::presets::listEntries (processor.parameters)));

    for (auto _ : state)
        benchmark::DoNotOptimize (sundrel::presets::toBrowserItems (sundrel::presets::listEntries (processor.parameters)));

    state.SetLabel (juce::String (state.range (0)).toStdString() + " user presets");
}
BENCHMARK (presetBrowserRefresh)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (2.0);

static void missingUserPresetLookup (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    Library::ofSize (static_cast<int> (state.range (0)));
    benchmark::DoNotOptimize (sundrel::presets::listUserPresetFiles());

    for (auto _ : state)
        benchmark::DoNotOptimize (sundrel::presets::fileForUserPreset ("No Such Preset"));

    state.SetLabel (juce::String (state.range (0)).toStdString() + " user presets");
}
BENCHMARK (missingUserPresetLookup)->Arg (10000)->Unit (benchmark::kMicrosecond);
