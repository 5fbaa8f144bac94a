// Editor creation and the instance lifetime: the processors share the panel's image cache and
// the background job threads, and the last one to go releases both.

#include "services/JobThread.h"
#include "services/Settings.h"
#include "tests/support/Snapshots.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/PanelLayout.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** Opens an editor for the processor and draws it once, as a host window would. */
    void openAndDraw (MorvinProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<MorvinEditor*> (editor.get()), nullptr) << "the processor's own editor";
        morvin_test::render (*editor, 2.0f);
        processor.editorBeingDeleted (editor.get());
    }

    class Lifetime : public testing::Test
    {
    protected:
        void SetUp() override
        {
            zarn::settings::keys::quickStartShown.write (true);
            zarn::settings::keys::checkForUpdates.write (false);
            ASSERT_EQ (MorvinProcessor::liveCount.load(), 0);
        }

        void TearDown() override
        {
            sundrel::ui::setResourceSource ({});
        }

        morvin_test::OfflineUpdates offline;
    };
}

TEST_F (Lifetime, TheImageCacheIsKeptUntilTheLastProcessorGoes)
{
    // Counts the look-ups of the 2x images that the drawings below ask for (the panel's check
    // for the artwork looks up a 1x file).
    std::atomic<int> lookups { 0 };
    sundrel::ui::setResourceSource ([&lookups] (const juce::String& name) {
        if (name.contains ("_2x."))
            ++lookups;

        return zarn::resources::find (name);
    });

    auto first = std::make_unique<MorvinProcessor>();
    auto second = std::make_unique<MorvinProcessor>();
    EXPECT_EQ (MorvinProcessor::liveCount.load(), 2);
    EXPECT_TRUE (first->hasEditor());

    openAndDraw (*first);
    const auto cached = sundrel::ui::imageCache().size();
    ASSERT_GT (cached, 0u) << "drawing the panel asks for its images";

    // One instance closed: the cache stays, and the other's editor finds every image in it.
    first = nullptr;
    EXPECT_EQ (MorvinProcessor::liveCount.load(), 1);
    EXPECT_EQ (sundrel::ui::imageCache().size(), cached);

    lookups = 0;
    openAndDraw (*second);
    EXPECT_EQ (lookups.load(), 0) << "no image is looked up or decoded again";

    // The last one empties it; a processor made afterwards starts anew.
    second = nullptr;
    EXPECT_EQ (MorvinProcessor::liveCount.load(), 0);
    EXPECT_EQ (sundrel::ui::imageCache().size(), 0u);

    auto later = std::make_unique<MorvinProcessor>();
    openAndDraw (*later);
    EXPECT_GT (lookups.load(), 0);
    EXPECT_EQ (sundrel::ui::imageCache().size(), cached);
}

TEST_F (Lifetime, TheLastProcessorEmptiesTheCacheThenWaitsForAJobThatIgnoresItsStop)
{
    auto processor = std::make_unique<MorvinProcessor>();
    openAndDraw (*processor);
    ASSERT_GT (sundrel::ui::imageCache().size(), 0u);

    // A job that notices the stop, records what it sees then, and goes on for a while regardless:
    // the destructor returns only after the job's end.
    std::atomic<int> liveAtStop { -1 };
    std::atomic<size_t> imagesAtStop { 999 };
    std::atomic<double> jobEnded { 0.0 };

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] {
        while (! zarn::online::stopRequested())
            juce::Thread::sleep (1);

        liveAtStop = MorvinProcessor::liveCount.load();
        imagesAtStop = sundrel::ui::imageCache().size();
        juce::Thread::sleep (300);
        jobEnded = nowMs();
    }));

    const auto start = nowMs();
    processor = nullptr;
    const auto returned = nowMs();

    // In order: the count drops and the cache empties, then the jobs are stopped and waited for,
    // and only then do the engine and the parameters go.
    EXPECT_EQ (liveAtStop.load(), 0);
    EXPECT_EQ (imagesAtStop.load(), 0u);
    EXPECT_GT (jobEnded.load(), 0.0) << "the destructor waited for the job";
    EXPECT_LE (jobEnded.load(), returned);
    EXPECT_LT (returned - start, (double) zarn::online::stopWaitMs) << "never longer than the stop's limit";
    EXPECT_EQ (zarn::online::updateSlot, nullptr) << "the slot is left empty";
}

TEST_F (Lifetime, AProcessorThatIsNotTheLastStopsNoJob)
{
    auto first = std::make_unique<MorvinProcessor>();
    auto second = std::make_unique<MorvinProcessor>();
    std::atomic<bool> askedToStop { false }, release { false };

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] {
        while (! release)
        {
            if (zarn::online::stopRequested())
                askedToStop = true;

            juce::Thread::sleep (1);
        }
    }));

    first = nullptr;
    juce::Thread::sleep (50);
    EXPECT_FALSE (askedToStop.load());
    EXPECT_NE (zarn::online::updateSlot, nullptr);

    release = true;
    second = nullptr;
    EXPECT_EQ (zarn::online::updateSlot, nullptr);
}
