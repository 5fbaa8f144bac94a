// MORVIN's editor in the built MORVIN.vst3, opened by the framework's VST3 hosting in a window
// on the virtual display while audio runs.

#include "tests/host/OfflineSettings.h"
#include "tests/host/ScreenGrab.h"
#include "tests/host/Vst3AudioThread.h"
#include "tests/host/Vst3Loader.h"

#include <atomic>
#include <cmath>
#include <thread>

using morvin::test::loadVst3;
using morvin::test::pump;

namespace
{
    // The rate and block size are used for loading, preparing and the audio thread alike, so every
    // block the plug-in gets has the size it was prepared for.
    constexpr double editorRate = 48000.0;
    constexpr int editorBlockSize = 512;
}

TEST (Vst3Editor, OpensInAWindowAnimatesWithAudioRunningAndClosesWithoutAnAssertion)
{
    // Captures standard error from here on, so any framework assertion printed while the editor
    // opens, animates and closes is in the text read back at the end.
    morvin_host_test::StderrCapture errors;
    // The deleter closes the display on every way out of the test, a failed ASSERT included.
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (display, nullptr) << "needs an X display";

    {
        auto plugin = loadVst3 (editorRate, editorBlockSize);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->hasEditor());
        plugin->prepareToPlay (editorRate, editorBlockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1000) << "MORVIN's own 1000 x 540 picture, not a generic editor";
        EXPECT_EQ (editor->getHeight(), 540);

        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Lets the message loop run so the editor has painted before the first grab.
        pump (500);

        const auto area = editor->getScreenBounds();
        const auto root = DefaultRootWindow (display.get());
        // The grab covers exactly the editor's screen bounds, so coordinates in both grabs count
        // from the editor's top left corner.
        const auto still = morvin_host_test::grab (display.get(), root, area.getX(), area.getY(), area.getWidth(), area.getHeight());
        ASSERT_FALSE (still.isEmpty());
        EXPECT_GT (morvin_host_test::distinctColours (still), 200u) << "the editor has painted its bar and panel";

        // A second of audio: the meters and lamps move while the message loop runs.
        morvin_host_test::Grab moving;
        {
            // The thread starts on construction, and its destructor stops and joins it, so audio
            // has ended when this block closes and before the editor is torn down.
            morvin_host_test::AudioThread audio (*plugin, editorRate, editorBlockSize);
            pump (600);
            moving = morvin_host_test::grab (display.get(), root, area.getX(), area.getY(), area.getWidth(), area.getHeight());
            pump (400);
            // Each 512-sample block at 48000 Hz sleeps about 10.7 ms, so the 1000 ms of pumping
            // gives roughly 93 blocks; 50 leaves room for a loaded machine.
            EXPECT_GT (audio.blocks.load(), 50);
        }

        // The panel check starts at row 40 and the bar check ends at row 38, so the two rows in
        // between are left out of both.
        EXPECT_GT (morvin_host_test::differingPixels (still, moving, 0, 40, area.getWidth(), area.getHeight() - 40), 200)
            << "the panel shows the running audio";
        EXPECT_EQ (morvin_host_test::differingPixels (still, moving, 0, 0, area.getWidth(), 38), 0) << "the top bar stays as it was";

        plugin->editorBeingDeleted (editor.get());
        editor = nullptr;
        pump (200);
        plugin->releaseResources();
    }

    // Read after the plug-in's scope has closed, so assertions raised while it is destroyed are
    // counted too.
    const auto text = errors.stop();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}
