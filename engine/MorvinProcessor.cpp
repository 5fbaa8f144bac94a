#include "engine/MorvinProcessor.h"

#include "engine/ParameterLayout.h"

#include <cmath>

namespace
{
    juce::String toJuce (std::string_view s)
    {
        return juce::String (s.data(), s.size());
    }
}

MorvinProcessor::MorvinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, &undoManager, "MORVIN", morvin::createParameterLayout())
{
    for (std::size_t i = 0; i < morvin::numParameters; ++i)
    {
        const auto id = toJuce (morvin::parameterIds[i]);
        rawValues[i] = parameters.getRawParameterValue (id);
        auto* p = parameters.getParameter (id);
        defaultValues[i] = p->convertFrom0to1 (p->getDefaultValue());
    }

    bypassParameter = parameters.getParameter (toJuce (morvin::idOf (morvin::Param::bypass)));
}

MorvinProcessor::~MorvinProcessor() = default;

void MorvinProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;
}

bool MorvinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (out != mono && out != stereo)
        return false;

    if (! (in == out || (in == mono && out == stereo)))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);

        if (! side.isDisabled() && (in != out || (side != mono && side != stereo)))
            return false;
    }

    return true;
}

void MorvinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    platform.beginBlock (buffer, midi, false);

    EngineSettings settings;
    readSettings (settings);

    // The echo is not wired in yet: the main input passes through, other outputs are silent.
    const auto inputs = getMainBusNumInputChannels();
    for (auto ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    platform.applyOutputGate (buffer, 20.0);
    midi.clear();
}

void MorvinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    platform.beginBlock (buffer, midi, true);
    midi.clear();

    // The input passes unchanged; outputs without an input are silent.
    const auto inputs = getMainBusNumInputChannels();
    for (auto ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

morvin::ParameterValues MorvinProcessor::readParameterValues() const noexcept
{
    morvin::ParameterValues values {};

    for (std::size_t i = 0; i < morvin::numParameters; ++i)
    {
        const auto v = rawValues[i]->load (std::memory_order_relaxed);
        values[i] = std::isfinite (v) ? v : defaultValues[i];
    }

    return values;
}

void MorvinProcessor::readSettings (EngineSettings& settings)
{
    morvin::BlockContext context;
    context.heldNotes = heldNotes;
    context.sampleRate = sampleRate;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                context.hostBpm = *bpm;

    if (const auto tempo = morvin::makeEngineSettings (settings, readParameterValues(), context))
        tempoBpm.store (*tempo, std::memory_order_relaxed);
}

juce::AudioProcessorEditor* MorvinProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void MorvinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void MorvinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvinProcessor();
}
