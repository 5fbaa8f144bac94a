// Test main for everything that links the plug-in's shared code: the framework is initialised
// for the whole run, and a framework assertion fails the test that raised it. Tests that open
// windows (built with MORVIN_TEST_DISPLAY) get their virtual display prepared first.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if MORVIN_TEST_DISPLAY
 #include "tests/support/XDisplay.h"
#endif

#include <iostream>

namespace
{
    class AssertionsFailTests final : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (message.startsWith ("JUCE Assertion failure"))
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

    juce::ScopedJuceInitialiser_GUI framework;
    AssertionsFailTests logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
