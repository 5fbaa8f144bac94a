// What an open editor at rest costs its host: the built MORVIN.vst3 is loaded through the
// framework's VST3 hosting, a tone plays at the pace of real time on an audio thread, and the
// process's CPU time (user and system, the ticks pidstat reads from /proc) is taken over a
// stretch with no editor and then over a stretch with the editor open at the given scale, the
// pointer away from it. Prints both as shares of one core and the editor's share on top of the
// audio; and the same without the audio thread's own time, which is the steadier figure on a
// busy machine (the audio thread does the same work in both stretches, but how long it takes
// varies with what else runs). Needs an X display big enough for the editor (2560 x 1440 holds it
// at 200 %):
//
//   xvfb-run -a -s "-screen 0 2560x1440x24 -nolisten tcp" morvin_editor_load MORVIN.vst3 [scale %] [seconds]
//
// The program works in a settings folder of its own (automatic update checks off, quick start
// already shown), so it never reaches the network and never touches the user's settings.

#include "tests/support/XDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace juce::detail
{
    // The framework's own step of its message loop on Linux; false waits for the next message.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** The CPU time used so far, in seconds (utime + stime, as pidstat reads them), by the whole
        process (/proc/self/stat) or by one of its threads (/proc/self/task/<tid>/stat). */
    double cpuSeconds (const std::string& statFile)
    {
        std::ifstream file (statFile);
        std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        // The command name may hold blanks: the fields are counted after its closing parenthesis.
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;

        for (int i = 3; fields >> field; ++i)
        {
            if (i == 14)
                user = std::stoull (field);

            if (i == 15)
            {
                system = std::stoull (field);
                break;
            }
        }

        return (double) (user + system) / (double) sysconf (_SC_CLK_TCK);
    }

    double processCpuSeconds() { return cpuSeconds ("/proc/self/stat"); }
    double threadCpuSeconds (long tid) { return cpuSeconds ("/proc/self/task/" + std::to_string (tid) + "/stat"); }

    /** Blocks of a tone (220 Hz, -9 dBFS) at the pace of real time, until destroyed. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioProcessor& p)
            : thread ([this, &p] {
                  tid = (long) syscall (SYS_gettid);
                  juce::AudioBuffer<float> buffer (2, blockSize);
                  juce::MidiBuffer midi;
                  double phase = 0.0;
                  const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / rate));
                  auto due = std::chrono::steady_clock::now();

                  while (! stop)
                  {
                      for (int i = 0; i < blockSize; ++i)
                      {
                          const auto sample = 0.355f * (float) std::sin (phase);
                          buffer.setSample (0, i, sample);
                          buffer.setSample (1, i, 0.8f * sample);
                          phase = std::fmod (phase + juce::MathConstants<double>::twoPi * 220.0 / rate, juce::MathConstants<double>::twoPi);
                      }

                      p.processBlock (buffer, midi);
                      due += period;
                      std::this_thread::sleep_until (due);
                  }
              })
        {
        }

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        std::atomic<long> tid { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    /** Runs the message loop for that long as a host's event loop does, waiting for each next
        event (runDispatchLoopUntil would look for one every millisecond, which costs more than
        what is measured). */
    void pump (double seconds)
    {
        bool done = false;
        juce::Timer::callAfterDelay ((int) (seconds * 1000.0), [&done] { done = true; });

        while (! done)
            juce::detail::dispatchNextMessageOnSystemQueue (false);
    }

    /** Shares of one core while the message loop runs for that long: the whole process, and
        the process without the audio thread. */
    struct Shares
    {
        double process = 0.0, withoutAudio = 0.0;
    };

    Shares measure (double seconds, const AudioThread& audio)
    {
        const auto processBefore = processCpuSeconds();
        const auto audioBefore = threadCpuSeconds (audio.tid);
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        pump (seconds);
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        const auto process = processCpuSeconds() - processBefore;
        const auto audioThread = threadCpuSeconds (audio.tid) - audioBefore;
        return { 100.0 * process / wall, 100.0 * (process - audioThread) / wall };
    }

    /** A settings folder of the program's own, removed at exit. */
    struct PrivateSettings
    {
        PrivateSettings()
        {
            char folder[] = "/tmp/morvin-editor-load.XXXXXX";

            if (mkdtemp (folder) == nullptr)
                std::abort();

            root = juce::File (folder);
            const auto config = root.getChildFile ("home/.config");
            config.getChildFile ("Zarn DSP/MORVIN").createDirectory();
            config.getChildFile ("Zarn DSP/MORVIN/settings.xml")
                .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                                  "<PROPERTIES>\n"
                                  "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n"
                                  "  <VALUE name=\"quickStartShown\" val=\"1\"/>\n"
                                  "</PROPERTIES>\n");
            setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        }

        ~PrivateSettings() { root.deleteRecursively(); }

        juce::File root;
    };
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s MORVIN.vst3 [scale %%] [seconds]\n", argv[0]);
        return 2;
    }

    const auto scalePercent = argc > 2 ? std::atoi (argv[2]) : 100;
    const auto seconds = argc > 3 ? std::atof (argv[3]) : 30.0;

    PrivateSettings settings;
    juce::ScopedJuceInitialiser_GUI framework;
    morvin_test::prepareXDisplay();

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
    {
        std::fprintf (stderr, "needs an X display\n");
        return 2;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (argv[1]).getFullPathName());

    if (types.size() != 1)
    {
        std::fprintf (stderr, "no plug-in in %s\n", argv[1]);
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], rate, blockSize, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    plugin->prepareToPlay (rate, blockSize);

    Shares audioOnly, withEditor;

    {
        AudioThread audio (*plugin);
        pump (2.0);
        audioOnly = measure (seconds, audio);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::fprintf (stderr, "no editor\n");
            return 1;
        }

        // The host resizes the window: the editor takes the new size as its scale.
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (0.5);
        editor->setSize (10 * scalePercent, (int) std::lround (5.4 * scalePercent));
        pump (0.5);

        // The pointer away from the editor, in the screen's far corner.
        const auto root = DefaultRootWindow (display.get());
        XWarpPointer (display.get(), None, root, 0, 0, 0, 0,
                      DisplayWidth (display.get(), DefaultScreen (display.get())) - 1,
                      DisplayHeight (display.get(), DefaultScreen (display.get())) - 1);
        XSync (display.get(), False);
        pump (2.0);

        withEditor = measure (seconds, audio);
        std::printf ("editor %d x %d\n", editor->getWidth(), editor->getHeight());

        plugin->editorBeingDeleted (editor.get());
        editor = nullptr;
        pump (0.2);
    }

    plugin->releaseResources();
    plugin = nullptr;

    std::printf ("scale %d %%, %.0f s each: audio only %.2f %% of a core, with the editor open %.2f %%, "
                 "the editor %.2f %%; without the audio thread %.2f %% and %.2f %%, the editor %.2f %%\n",
                 scalePercent, seconds, audioOnly.process, withEditor.process, withEditor.process - audioOnly.process,
                 audioOnly.withoutAudio, withEditor.withoutAudio, withEditor.withoutAudio - audioOnly.withoutAudio);
    return 0;
}
