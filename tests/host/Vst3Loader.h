#pragma once

// Loading the built MORVIN.vst3 bundle through the framework's VST3 hosting, as a host does.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace morvin::test
{

    /** The message loop run for `milliseconds`: the plug-in's timers and messages. */
    inline void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    inline const juce::File& vst3Bundle()
    {
        static const juce::File bundle { MORVIN_VST3_BUNDLE };
        return bundle;
    }

    inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512,
                                                                juce::PluginDescription* descriptionOut = nullptr)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, vst3Bundle().getFullPathName());

        if (types.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << vst3Bundle().getFullPathName() << ", found " << types.size();
            return {};
        }

        if (descriptionOut != nullptr)
            *descriptionOut = *types[0];

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* q : p.getParameters())
            if (q->getName (100) == name)
                return q;
        return nullptr;
    }

    /** Sets a parameter through the host by the text the plug-in parses for it. */
    inline void setByText (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
    {
        auto* q = findParameter (p, name);
        ASSERT_NE (q, nullptr) << name;
        q->setValueNotifyingHost (q->getValueForText (text));
    }

} // namespace morvin::test
