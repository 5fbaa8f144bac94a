// Test main for everything that links the plug-in's shared code: the framework is initialised
// for the whole run, and a framework assertion fails the test that raised it.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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

    juce::ScopedJuceInitialiser_GUI framework;
    AssertionsFailTests logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
