// Host programs as a DAW meets them through the built MORVIN.vst3 and the framework's VST3
// hosting. A DAW shows the program it was last told of and marks it modified when a parameter
// changes after that, or when the user touches a control (a change gesture); so a program the
// host loads must reach it as its values first and the program notice after them, with no
// gesture, and a preset step in MORVIN's editor must move the DAW's program.

#include "tests/host/OfflineSettings.h"
#include "tests/host/ScreenGrab.h"
#include "tests/host/Vst3AudioThread.h"
#include "tests/host/Vst3Loader.h"
#include "tests/host/XPointer.h"

#include <functional>
#include <mutex>
#include <vector>

using morvin::test::findParameter;
using morvin::test::loadVst3;
using morvin::test::pump;

namespace
{
    constexpr double programRate = 48000.0;
    constexpr int programBlockSize = 512;

    // MORVIN's own parameters come first; the framework's hosting adds the program parameter and
    // the MIDI controller parameters after them.
    constexpr int morvinParameters = 36;

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (done())
                return true;
            pump (10);
        }
        return done();
    }

    /** What the DAW hears from the plug-in, in order (the audio thread's reports included). */
    struct DawLog final : juce::AudioProcessorListener
    {
        enum Kind
        {
            value,
            gestureBegin,
            gestureEnd,
            program
        };

        struct Entry
        {
            Kind kind;
            int index;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { add ({ value, i }); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { add ({ gestureBegin, i }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { add ({ gestureEnd, i }); }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            if (d.programChanged)
                add ({ program, 0 });
        }

        void add (Entry e)
        {
            const std::lock_guard<std::mutex> g (lock);
            entries.push_back (e);
        }

        std::vector<Entry> take()
        {
            const std::lock_guard<std::mutex> g (lock);
            return std::exchange (entries, {});
        }

        std::mutex lock;
        std::vector<Entry> entries;
    };

    /** The log read as a DAW reads it. */
    struct Reading
    {
        explicit Reading (const std::vector<DawLog::Entry>& entries)
        {
            for (size_t i = 0; i < entries.size(); ++i)
            {
                const auto& e = entries[i];
                const bool morvins = e.index < morvinParameters;

                if (e.kind == DawLog::program)
                    lastNotice = static_cast<int> (i);
                else if (e.kind == DawLog::value && morvins)
                    lastValue = static_cast<int> (i), ++values;
                else if (e.kind != DawLog::value && morvins)
                    ++gestures;
            }
        }

        /** Nothing changed after the last program notice: the program shows unmodified. */
        bool unmodified() const { return lastNotice > lastValue; }

        int values = 0, gestures = 0, lastValue = -1, lastNotice = -1;
    };

    std::vector<float> morvinValues (juce::AudioPluginInstance& p)
    {
        std::vector<float> v;
        for (int i = 0; i < morvinParameters; ++i)
            v.push_back (p.getParameters()[i]->getValue());
        return v;
    }
}

TEST (Vst3Programs, AProgramTheHostLoadsArrivesAsItsValuesThenItsNoticeWithNoEdit)
{
    morvin_host_test::StderrCapture errors;

    {
        // What program 7 holds, from an instance that loads it with no audio running.
        auto reference = loadVst3 (programRate, programBlockSize);
        ASSERT_NE (reference, nullptr);
        const auto defaults = morvinValues (*reference);
        reference->setCurrentProgram (7);
        ASSERT_TRUE (pumpUntil ([&] { return morvinValues (*reference) != defaults; }, 3000));
        const auto expected = morvinValues (*reference);

        auto p = loadVst3 (programRate, programBlockSize);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (programRate, programBlockSize);
        DawLog log;
        p->addListener (&log);

        {
            morvin_host_test::AudioThread audio (*p, programRate, programBlockSize);
            pump (200);

            // The host picks program 7 in its own program list; the load waits for MORVIN's fade.
            p->setCurrentProgram (7);
            log.take();

            std::vector<DawLog::Entry> heard;
            ASSERT_TRUE (pumpUntil ([&] {
                for (const auto& e : log.take())
                    heard.push_back (e);
                return morvinValues (*p) == expected && Reading (heard).unmodified();
            },
                                    3000));

            // And it stays so while the host plays on.
            pump (300);
            for (const auto& e : log.take())
                heard.push_back (e);

            const Reading reading (heard);
            EXPECT_GT (reading.values, 5) << "the program's values reach the host";
            EXPECT_EQ (reading.gestures, 0) << "nobody touched a control";
            EXPECT_TRUE (reading.unmodified()) << "every value came before the program notice";
            EXPECT_EQ (p->getCurrentProgram(), 7);
            EXPECT_EQ (morvinValues (*p), expected);
        }

        p->removeListener (&log);
        p->releaseResources();
    }

    const auto text = errors.stop();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}

TEST (Vst3Programs, APresetStepInTheEditorMovesTheHostsProgramAndOnlyATouchedControlModifiesIt)
{
    morvin_host_test::StderrCapture errors;
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (display, nullptr) << "needs an X display";

    {
        auto p = loadVst3 (programRate, programBlockSize);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (programRate, programBlockSize);
        ASSERT_EQ (p->getCurrentProgram(), 0);

        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (500);

        // MORVIN's own window: the innermost one of its size inside the host's.
        const auto hostWindow = (Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
        const auto morvin = morvin_host_test::innermostWindowOfSize (display.get(), hostWindow, 1000, 540);
        ASSERT_NE (morvin, 0u);
        ASSERT_NE (morvin, hostWindow);

        DawLog log;
        p->addListener (&log);

        {
            morvin_host_test::AudioThread audio (*p, programRate, programBlockSize);
            pump (200);
            log.take();

            // The top bar's next key (424, 8, 22 x 23): from Init to the first factory preset.
            morvin_host_test::click (display.get(), morvin, 435, 19);

            std::vector<DawLog::Entry> heard;
            ASSERT_TRUE (pumpUntil ([&] {
                for (const auto& e : log.take())
                    heard.push_back (e);
                return p->getCurrentProgram() == 1 && Reading (heard).values > 0 && Reading (heard).unmodified();
            },
                                    3000))
                << "the host's program follows the editor";

            EXPECT_EQ (p->getProgramName (p->getCurrentProgram()), "Vocals - Vocal Eighth Dotted");

            // The loaded program stays unmodified while nothing is touched...
            pump (300);
            const Reading quiet (log.take());
            EXPECT_EQ (quiet.values, 0);
            EXPECT_EQ (quiet.gestures, 0);

            // ...until a control is: BRIGHT, the lamp at (744, 230) of the panel below the bar.
            auto* bright = findParameter (*p, "Bright");
            ASSERT_NE (bright, nullptr);
            const auto before = bright->getValue();
            morvin_host_test::click (display.get(), morvin, 744, 270);

            std::vector<DawLog::Entry> touched;
            ASSERT_TRUE (pumpUntil ([&] {
                for (const auto& e : log.take())
                    touched.push_back (e);
                return bright->getValue() != before && ! Reading (touched).unmodified() && Reading (touched).gestures >= 2;
            },
                                    3000))
                << "a touched control is the user's edit";
        }

        p->removeListener (&log);
        p->editorBeingDeleted (editor.get());
        editor = nullptr;
        pump (200);
        p->releaseResources();
    }

    const auto text = errors.stop();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}
