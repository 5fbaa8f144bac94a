#pragma once

#include "engine/EngineSettings.h"
#include "engine/ParameterIds.h"
#include "services/JobThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The plug-in's audio processor: buses, the parameter tree and the audio block.
    The host creates it through createPluginFilter() on the message thread. */
class MorvinProcessor : public juce::AudioProcessor
{
public:
    MorvinProcessor();
    ~MorvinProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "MORVIN"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 8.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Init"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    //==============================================================================
    /** Condenses the parameters, the held notes and the host tempo into the engine's
        settings for one block. Audio thread; no allocation, no locks. */
    void readSettings (EngineSettings& settings);

    /** Plain value of every parameter as the audio thread sees it; a value that is not a
        finite number reads as the parameter's default. Any thread. */
    morvin::ParameterValues readParameterValues() const noexcept;

    //==============================================================================
    juce::UndoManager undoManager { 1, 100 };
    juce::AudioProcessorValueTreeState parameters;

    /** Host tempo used for sync, for display. Written by the audio thread, read by the editor. */
    std::atomic<double> tempoBpm { 120.0 };

private:
    std::array<std::atomic<float>*, morvin::numParameters> rawValues {};
    morvin::ParameterValues defaultValues {};
    juce::RangedAudioParameter* bypassParameter = nullptr;

    double sampleRate = 48000.0;
    int heldNotes = 0;

    // Counts this processor among the live ones; the last one to go stops the background job
    // threads. Declared after the engine state and before the platform, so it is destroyed
    // after the platform and before the engine.
    zarn::online::JobGuard jobGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvinProcessor)
};
