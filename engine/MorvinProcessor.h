#pragma once

#include "engine/EchoEngine.h"
#include "engine/EngineSettings.h"
#include "engine/ParameterIds.h"
#include "services/JobThread.h"
#include "state/Platform.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The plug-in's audio processor: buses, the parameter tree and the audio block.
    The host creates it through createPluginFilter() on the message thread; the audio callbacks
    run on the host's audio thread and take no lock of their own. */
class MorvinProcessor : public juce::AudioProcessor
{
public:
    MorvinProcessor();
    ~MorvinProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "MORVIN"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 8.0; }

    // Host programs are the factory presets; the platform owns them. Program names are fixed.
    int getNumPrograms() override { return platform.getNumPrograms(); }
    int getCurrentProgram() override { return platform.getCurrentProgram(); }
    void setCurrentProgram (int index) override { platform.setCurrentProgram (index); }
    const juce::String getProgramName (int index) override { return platform.getProgramName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** setStateInformation with its answer: false when the block was refused and nothing
        changed. Any thread but the audio thread. */
    bool loadState (const void* data, int sizeInBytes);

    /** The sample rates the echo runs at. prepareToPlay at any other finite positive rate leaves
        the echo unprepared and says so in the log: the processor then passes its input through
        unchanged, as it does while bypassed; a rate that is 0 or no number is taken as 44.1 kHz. */
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 1536000.0;
    static bool supportsSampleRate (double rate) noexcept { return rate >= minSampleRate && rate <= maxSampleRate; }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    /** The platform's program notices for a VST3 host. */
    juce::VST3ClientExtensions* getVST3ClientExtensions() override { return &platform.hostProgramNotice; }

    //==============================================================================
    /** The audio of one active block: held notes, channel layout, key, settings, the engine in
        chunks of at most 256 samples, then mix, send, width, output, bypass and spill per
        sample, and the meters. Audio thread. */
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    /** Mono input into a stereo output is copied to both sides; any other output channel
        without an input is cleared. Audio thread. */
    void fixChannels (juce::AudioBuffer<float>& buffer) const;

    /** The same for `count` samples from `start`. */
    void fixChannels (juce::AudioBuffer<float>& buffer, int start, int count) const;

    /** Condenses the parameters, the held notes and the host tempo into the engine's
        settings for one block. Audio thread; no allocation, no locks. */
    void readSettings (morvin::EngineSettings& settings);

    /** Plain value of every parameter as the audio thread sees it; a value that is not a
        finite number reads as the parameter's default. Any thread. */
    morvin::ParameterValues readParameterValues() const noexcept;

    /** The echo's current gain reduction from ducking, in dB. Any thread. */
    float getDuckReductionDb() const noexcept;

    /** Number of MIDI notes held down (they throw the input into the echo). Audio thread. */
    int getHeldNotes() const noexcept { return heldNotes; }

    /** Processors constructed and not yet destroyed in this process. */
    inline static std::atomic<int> liveCount { 0 };

    /** Run by the processor that takes liveCount back to 0, on the thread that destroys it and
        before its platform and job guard go. The editor layer sets it to release what its
        editors share across instances (the panel's image cache); the processor knows nothing of
        what that is. */
    inline static std::atomic<void (*)()> lastInstanceGone { nullptr };

    //==============================================================================
    juce::UndoManager undoManager { 1, 100 };
    juce::AudioProcessorValueTreeState parameters;

private:
    std::array<std::atomic<float>*, morvin::numParameters> rawValues {};
    morvin::ParameterValues defaultValues {};
    juce::RangedAudioParameter* bypassParameter = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> gainSmoother { 1.0f };
    juce::SmoothedValue<float> bypassSmoother { 0.0f };
    juce::SmoothedValue<float> mixSmoother { 0.0f };
    juce::SmoothedValue<float> widthSmoother { 1.0f };
    juce::SmoothedValue<float> sendSmoother { 0.0f };
    juce::SmoothedValue<float> spillSmoother { 1.0f };

    double sampleRate = 48000.0;
    bool prepared = false;
    bool refusedRate = false; // the last prepareToPlay asked for a rate the echo does not run at

    morvin::EchoEngine engine;
    int heldNotes = 0;

    static constexpr int chunkSize = 256;
    std::array<float, chunkSize> wetL {};
    std::array<float, chunkSize> wetR {};
    // The sidechain key of one chunk, copied out before the channel fixing, which may write
    // over it (mono in, stereo out: the copied channel is the key's first).
    std::array<float, chunkSize> keyCopyL {};
    std::array<float, chunkSize> keyCopyR {};

    // Each moving smoother's values over one chunk (the bypass as its crossfade).
    struct Ramps
    {
        std::array<float, chunkSize> mix {}, send {}, width {}, gain {}, spill {}, fade {};
    } ramps;

public:
    /** Highest absolute sample since the editor last took them: input left, input right,
        output left, output right. The audio thread raises them by compare-and-exchange; the
        editor exchanges them with 0, so no peak is lost between the two. */
    std::array<std::atomic<float>, 4> peaks {};

    /** Host tempo used for sync, for display. Written by the audio thread, read by the editor. */
    std::atomic<double> tempoBpm { 120.0 };

    /** Current left and right delay in ms, for display. Written by the audio thread. */
    std::array<std::atomic<double>, 2> delayTimeMs {};

private:
    // Counts this processor among the live ones; the last one to go stops the background job
    // threads. Declared after the engine state and before the platform, so it is destroyed
    // after the platform and before the engine.
    zarn::online::JobGuard jobGuard;

public:
    /** State and preset authority: block prologue, output gate, MIDI learn, queued state
        changes. Built last, after everything it may touch. */
    sundrel::Platform platform { *this, parameters, undoManager };

private:
    float valueOf (morvin::Param p) const noexcept;
    void setSmootherTargets (bool bypassed, bool snap);
    void raisePeaks (const std::array<float, 4>& blockPeaks) noexcept;

    /** Mix, send, width, output, bypass and spill of one chunk of the engine's output (in
        wetL, wetR) into the dry input, and the chunk's input and output peaks. */
    void mixChunk (float* inL, float* inR, int count, bool stereo, std::array<float, 4>& blockPeaks) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvinProcessor)
};

/** The processor's editor, which the host owns. Declared here for createEditor, defined by the
    editor layer (ui/MorvinEditor.cpp): the one place where the processor reaches its editor.
    Message thread. */
juce::AudioProcessorEditor* createMorvinEditor (MorvinProcessor& processor);
