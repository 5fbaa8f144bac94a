// Where the editor's ticks come from in a real window on a 1366 x 728 screen: the display's
// frames while the editor is on the screen, its own timer when it leaves it; and what a change
// made on another thread looks like to a panel at rest.

#include "engine/MorvinProcessor.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/EditorWindowFixture.h"
#include "tests/ui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using morvin_test::EditorRig;
using morvin_test::EditorWindow;

namespace
{
    /** Pumps messages until the panel has made n more animation steps (false after 3 s). */
    bool pumpSteps (sundrel::ui::MorvinPanel& panel, int n)
    {
        const auto until = panel.getFrameCount() + n;
        return morvin_test::pumpUntil ([&] { return panel.getFrameCount() >= until; }, 3000);
    }
}

TEST_F (EditorWindow, OnAScreenTheDisplaysFramesDoTheTicksOfTheEditorAndThePlatform)
{
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 0.0f, 0.0f });
    EditorRig rig;
    auto& platform = rig.processor->platform;
    auto& panel = rig->getPanel();

    // Off the screen the editor's own timer ticks, and the platform leaves its idle ticks to it.
    EXPECT_FALSE (rig->ticksFromFrames());
    EXPECT_EQ (rig->getTimerInterval(), MorvinEditor::timerMs);
    EXPECT_TRUE (platform.isTickedByOwner());
    EXPECT_FALSE (platform.isTimerRunning());

    // On the screen the frames take over: the editor's timer only watches, once a second, and
    // the panel still steps.
    ASSERT_TRUE (morvin_test::showOnDesktop (*rig));
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->ticksFromFrames(); }, 2000));
    EXPECT_EQ (rig->getTimerInterval(), MorvinEditor::frameWatchMs);
    EXPECT_TRUE (pumpSteps (panel, 10));
    EXPECT_FALSE (platform.isTimerRunning());

    // A host program change from a thread that may not post messages lands at a frame.
    std::thread ([&platform] { platform.setCurrentProgram (3); }).join();
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return platform.getCurrentProgram() == 3; }, 2000));

    // Off the screen again, the frames stop coming and the timer takes the ticks back.
    rig->removeFromDesktop();
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! rig->ticksFromFrames(); }, 3000));
    EXPECT_EQ (rig->getTimerInterval(), MorvinEditor::timerMs);
    EXPECT_TRUE (pumpSteps (panel, 5));

    // Closed, the editor gives the platform its ticks back.
    rig.close();
    EXPECT_FALSE (platform.isTickedByOwner());
    EXPECT_EQ (platform.getTimerInterval(), sundrel::Platform::normalTimerMs);
}

TEST_F (EditorWindow, APanelAtRestDrawsNothingAndALampSetOnAnotherThreadLightsAtTheNextFrames)
{
    // No audio: the meters and the screen stand still, so after a few steps nothing is drawn.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 0.0f, 0.0f });
    EditorRig rig;
    auto& panel = rig->getPanel();
    ASSERT_TRUE (morvin_test::showOnDesktop (*rig));
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->ticksFromFrames(); }, 2000));
    ASSERT_TRUE (pumpSteps (panel, 5));

    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (pumpSteps (panel, 1));
        EXPECT_TRUE (panel.getLastRepaint().isEmpty()) << "step " << i;
    }

    // FREEZE switched on by the host on its audio thread, as a VST3 host's automation does: the
    // lamp is drawn lit by the second frame after (the next step, or the one after it when the
    // change lands while a step is running).
    auto* freeze = panel.findControl ("freeze");
    ASSERT_NE (freeze, nullptr);
    ASSERT_FALSE (freeze->isLit());

    const auto before = panel.getFrameCount();
    std::thread ([&] { freeze->parameter->setValueNotifyingHost (1.0f); }).join();

    auto drawnLit = [&] {
        return freeze->isLit() && panel.getLastRepaint().containsRectangle (freeze->getBounds());
    };

    ASSERT_TRUE (morvin_test::pumpUntil (drawnLit, 2000));
    EXPECT_LE (panel.getFrameCount() - before, 2);

    // Then it rests again.
    ASSERT_TRUE (pumpSteps (panel, 2));
    EXPECT_TRUE (panel.getLastRepaint().isEmpty());
}
