// Test main for everything that links the plug-in's shared code: the framework is initialised
// for the whole run, and a framework assertion fails the test that raised it. Tests that open
// windows (built with MORVIN_TEST_DISPLAY) get their virtual display prepared first.
//
// An assertion after the last test has no test left to fail: it ends the process with a failure
// instead. The framework's leak detector reports at exit this way, so an object a test left
// behind (an editor's window, a timer, a posted call's owner) fails the run.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if MORVIN_TEST_DISPLAY
#include "tests/support/XDisplay.h"
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
    class AssertionsFailTests final : public juce::Logger
    {
    public:
        /** Set once the tests have run: from then on an assertion ends the process. */
        std::atomic<bool> testsOver { false };

    private:
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (! message.startsWith ("JUCE Assertion failure"))
                return;

            if (testsOver)
            {
                std::cerr << "An assertion after the tests (a leaked object is reported this way at exit)" << std::endl;
                std::fflush (stdout);
                std::_Exit (EXIT_FAILURE);
            }

            ADD_FAILURE() << message;
        }
    };
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

#if MORVIN_TEST_DISPLAY
    morvin_test::prepareXDisplay();
#endif

    // Never destroyed: the leak detector reports from static destructors, after main has
    // returned, and the logger must still be there to hear it.
    auto* logger = new AssertionsFailTests();
    juce::Logger::setCurrentLogger (logger);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
        logger->testsOver = true;
    }

    return result;
}
