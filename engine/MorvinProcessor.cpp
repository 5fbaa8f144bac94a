#include "engine/MorvinProcessor.h"

#include "engine/ParameterLayout.h"
#include "engine/dsp/Vector.h"
#include "services/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

    liveCount.fetch_add (1);
}

MorvinProcessor::~MorvinProcessor()
{
    // The last processor of the process lets the editor layer release what its editors share.
    // The members then go in reverse order: the platform (its timer and listener), the job guard
    // (the last one waits for the background jobs to end), the engine, the parameter tree, the
    // undo manager.
    if (liveCount.fetch_sub (1) == 1)
        if (auto* release = lastInstanceGone.load())
            release();
}

void MorvinProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host that reports no usable rate still gets a working echo.
    const auto rate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;

    // The lines are sized from the rate (8.3 s each): an absurd rate must not size them.
    if (! supportsSampleRate (rate))
    {
        prepared = false;
        refusedRate = true;
        zarn::log::write ("Sample rate " + juce::String (rate) + " Hz refused: MORVIN runs at "
                          + juce::String (minSampleRate) + " to " + juce::String (maxSampleRate)
                          + " Hz and passes the audio through unchanged");
        return;
    }

    refusedRate = false;

    sampleRate = rate;
    engine.prepare (sampleRate);

    for (auto* smoother : { &bypassSmoother, &mixSmoother, &widthSmoother, &sendSmoother, &spillSmoother })
        smoother->reset (sampleRate, 0.02);
    gainSmoother.reset (sampleRate, 0.02);

    setSmootherTargets (valueOf (morvin::Param::bypass) > 0.5f, true);
    prepared = true;
}

void MorvinProcessor::reset()
{
    engine.reset();
    heldNotes = 0;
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

    // An enabled sidechain may key any of these layouts, mono into stereo too: the VST3 wrapper
    // asks with the sidechain's arrangement even while the host leaves it off.
    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);

        if (! side.isDisabled() && side != mono && side != stereo)
            return false;
    }

    return true;
}

void MorvinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (refusedRate)
    {
        // At a rate the echo does not run at, the input passes as it does while bypassed.
        processBlockBypassed (buffer, midi);
        return;
    }

    platform.beginBlock (buffer, midi, false);

    if (! prepared)
    {
        // Nothing is sized before the host prepares us: answer with silence.
        buffer.clear();
        midi.clear();
        return;
    }

    renderBlock (buffer, midi);
    platform.applyOutputGate (buffer, 20.0);
    midi.clear();
}

void MorvinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    platform.beginBlock (buffer, midi, true);
    midi.clear();
    fixChannels (buffer);
}

float MorvinProcessor::valueOf (morvin::Param p) const noexcept
{
    const auto i = morvin::index (p);
    const auto v = rawValues[i]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : defaultValues[i];
}

void MorvinProcessor::setSmootherTargets (bool bypassed, bool snap)
{
    const auto output = valueOf (morvin::Param::output);
    const float targets[] {
        output > -100.0f ? std::pow (10.0f, 0.05f * output) : 0.0f,
        bypassed ? 1.0f : 0.0f,
        valueOf (morvin::Param::mix) / 100.0f,
        valueOf (morvin::Param::width) / 100.0f,
        valueOf (morvin::Param::send) > 0.5f ? 1.0f : 0.0f,
        valueOf (morvin::Param::spill) > 0.5f ? 1.0f : 0.0f,
    };

    // A snap jumps straight to the target; otherwise a target within rounding of the old one
    // keeps the running ramp (the smoother's own rule).
    auto set = [snap] (auto& smoother, float target) {
        if (snap)
            smoother.setCurrentAndTargetValue (target);
        else
            smoother.setTargetValue (target);
    };

    set (gainSmoother, targets[0]);
    set (bypassSmoother, targets[1]);
    set (mixSmoother, targets[2]);
    set (widthSmoother, targets[3]);
    set (sendSmoother, targets[4]);
    set (spillSmoother, targets[5]);
}

void MorvinProcessor::fixChannels (juce::AudioBuffer<float>& buffer) const
{
    fixChannels (buffer, 0, buffer.getNumSamples());
}

void MorvinProcessor::fixChannels (juce::AudioBuffer<float>& buffer, int start, int count) const
{
    const auto channels = buffer.getNumChannels();
    const auto a = getMainBusNumInputChannels();
    const auto b = std::min (getMainBusNumOutputChannels(), channels);

    if (a == 1 && b == 2)
    {
        buffer.copyFrom (1, start, buffer, 0, start, count);
        return;
    }

    for (auto ch = a; ch < b; ++ch)
        buffer.clear (ch, start, count);
}

void MorvinProcessor::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    // The events' own bytes are read where they lie: a message object would copy a long one
    // (system exclusive) to the heap.
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto* data = event.data;
        const auto status = data[0] & 0xf0;

        if (status == 0x90 && data[2] != 0)
            ++heldNotes;
        else if (status == 0x80 || status == 0x90)
            heldNotes = std::max (heldNotes - 1, 0);
        else if (status == 0xb0 && (data[1] == 123 || data[1] == 120)) // all notes off, all sound off
            heldNotes = 0;
    }

    const auto* outputBus = getBus (false, 0);
    const auto n = outputBus != nullptr ? std::min (buffer.getNumChannels(), std::min (outputBus->getNumberOfChannels(), 2)) : 0;

    if (n == 0)
    {
        fixChannels (buffer);
        return;
    }

    const auto samples = buffer.getNumSamples();
    auto* inL = buffer.getWritePointer (0);
    auto* inR = n >= 2 ? buffer.getWritePointer (1) : inL;

    // The sidechain keys the ducking only when it is chosen and the host gives it channels.
    const float* keyL = nullptr;
    const float* keyR = nullptr;

    if (morvin::choiceIndex (valueOf (morvin::Param::duckSource)) == 1 && getBusCount (true) > 1)
    {
        const auto* side = getBus (true, 1);
        const auto first = getMainBusNumInputChannels();
        const auto sideChannels = side != nullptr && side->isEnabled() ? side->getNumberOfChannels() : 0;

        if (sideChannels > 0 && first + sideChannels <= buffer.getNumChannels())
        {
            keyL = buffer.getReadPointer (first);
            keyR = sideChannels >= 2 ? buffer.getReadPointer (first + 1) : keyL;
        }
    }

    morvin::EngineSettings settings;
    readSettings (settings);
    const auto bypassed = valueOf (morvin::Param::bypass) > 0.5f;
    settings.active = ! bypassed;

    delayTimeMs[0].store (settings.delayL / sampleRate * 1000.0, std::memory_order_relaxed);
    delayTimeMs[1].store (settings.delayR / sampleRate * 1000.0, std::memory_order_relaxed);

    setSmootherTargets (bypassed, false);

    std::array<float, 4> blockPeaks {};

    for (int offset = 0; offset < samples; offset += chunkSize)
    {
        const auto count = std::min (chunkSize, samples - offset);
        const float* chunkKeyL = nullptr;
        const float* chunkKeyR = nullptr;

        if (keyL != nullptr)
        {
            std::copy_n (keyL + offset, count, keyCopyL.begin());
            std::copy_n (keyR + offset, count, keyCopyR.begin());
            chunkKeyL = keyCopyL.data();
            chunkKeyR = keyCopyR.data();
        }

        fixChannels (buffer, offset, count);
        engine.process (inL + offset, inR + offset, wetL.data(), wetR.data(), count, settings, chunkKeyL, chunkKeyR);

        mixChunk (inL + offset, inR + offset, count, n >= 2, blockPeaks);
    }

    raisePeaks (blockPeaks);
}

namespace
{
    /** One value for the whole chunk, or one per sample. */
    struct Steady
    {
        float value;
        float operator[] (int) const noexcept { return value; }
    };

    struct Ramp
    {
        const float* values;
        float operator[] (int j) const noexcept { return values[j]; }
    };

    /** Raised-cosine crossfade between the active output and the dry signal (exactly 0 or 1
        outside a switch, where the cosine need not be taken). */
    float bypassFade (float bypass) noexcept
    {
        return bypass == 0.0f   ? 0.0f
               : bypass == 1.0f ? 1.0f
                                : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * bypass);
    }

    /** Mix, send, width, output gain, bypass and spill of one chunk, written over the dry
        input (one side: the two wet sides summed). */
    template <bool stereo, typename Value>
    void mixSamples (const float* __restrict wetL, const float* __restrict wetR, float* __restrict inL, float* __restrict inR, int count,
                     Value mix, Value send, Value width, Value gain, Value spill, Value fade) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const auto wetGain = std::min (2.0f * mix[j], 1.0f) * (1.0f - send[j]) + send[j];
            const auto dryGain = std::min (2.0f * (1.0f - mix[j]), 1.0f) * (1.0f - send[j]);
            const auto f = fade[j];

            const auto mid = (wetL[j] + wetR[j]) * 0.5f;
            const auto side = (wetL[j] - wetR[j]) * 0.5f * width[j];
            const auto wl = (mid + side) * wetGain * gain[j];
            const auto wr = (mid - side) * wetGain * gain[j];
            const auto dryL = inL[j];

            if constexpr (stereo)
            {
                const auto dryR = inR[j];
                inL[j] = (wl + dryL * dryGain * gain[j]) * (1.0f - f) + f * dryL + f * spill[j] * wl;
                inR[j] = (dryR * dryGain * gain[j] + wr) * (1.0f - f) + f * dryR + f * spill[j] * wr;
            }
            else
            {
                const auto wet = (wl + wr) * 0.5f;
                inL[j] = (wet + dryL * dryGain * gain[j]) * (1.0f - f) + f * dryL + f * spill[j] * wet;
            }
        }
    }

    /** The largest |x| of a chunk, four samples at a time, and `peak` if that is larger. */
    float raisedPeak (float peak, const float* x, int count) noexcept
    {
        morvin::dsp::FourSamples largest {};
        int j = 0;
        for (; j + 4 <= count; j += 4)
        {
            morvin::dsp::FourSamples v;
            std::memcpy (&v, x + j, sizeof (v));
            v = morvin::dsp::absolute (v);
            largest = largest < v ? v : largest;
        }
        for (int k = 0; k < 4; ++k)
            peak = std::max (peak, largest[k]);
        for (; j < count; ++j)
            peak = std::max (peak, std::abs (x[j]));
        return peak;
    }
}

void MorvinProcessor::mixChunk (float* inL, float* inR, int count, bool stereo, std::array<float, 4>& blockPeaks) noexcept
{
    blockPeaks[0] = raisedPeak (blockPeaks[0], inL, count);
    blockPeaks[1] = raisedPeak (blockPeaks[1], inR, count);

    auto mixWith = [&] (auto... values) {
        if (stereo)
            mixSamples<true> (wetL.data(), wetR.data(), inL, inR, count, values...);
        else
            mixSamples<false> (wetL.data(), wetR.data(), inL, inR, count, values...);
    };

    const auto smoothing = mixSmoother.isSmoothing() || sendSmoother.isSmoothing() || widthSmoother.isSmoothing()
                           || gainSmoother.isSmoothing() || spillSmoother.isSmoothing() || bypassSmoother.isSmoothing();

    if (! smoothing)
    {
        // Every smoother sits on its target: one value each for the whole chunk.
        mixWith (Steady { mixSmoother.getTargetValue() }, Steady { sendSmoother.getTargetValue() },
                 Steady { widthSmoother.getTargetValue() }, Steady { gainSmoother.getTargetValue() },
                 Steady { spillSmoother.getTargetValue() }, Steady { bypassFade (bypassSmoother.getTargetValue()) });
    }
    else
    {
        // Each smoother's values over the chunk, all six in one loop (their steps overlap), on
        // copies whose states stay in registers.
        auto mix = mixSmoother;
        auto send = sendSmoother;
        auto width = widthSmoother;
        auto gain = gainSmoother;
        auto spill = spillSmoother;
        auto bypass = bypassSmoother;
        for (int j = 0; j < count; ++j)
        {
            const auto u = static_cast<size_t> (j);
            ramps.mix[u] = mix.getNextValue();
            ramps.send[u] = send.getNextValue();
            ramps.width[u] = width.getNextValue();
            ramps.gain[u] = gain.getNextValue();
            ramps.spill[u] = spill.getNextValue();
            ramps.fade[u] = bypass.getNextValue();
        }
        mixSmoother = mix;
        sendSmoother = send;
        widthSmoother = width;
        gainSmoother = gain;
        spillSmoother = spill;
        bypassSmoother = bypass;

        if (ramps.fade[0] != ramps.fade[(size_t) count - 1])
            for (int j = 0; j < count; ++j)
                ramps.fade[(size_t) j] = bypassFade (ramps.fade[(size_t) j]);
        else
            std::fill_n (ramps.fade.begin(), count, bypassFade (ramps.fade[0]));

        mixWith (Ramp { ramps.mix.data() }, Ramp { ramps.send.data() }, Ramp { ramps.width.data() },
                 Ramp { ramps.gain.data() }, Ramp { ramps.spill.data() }, Ramp { ramps.fade.data() });
    }

    blockPeaks[2] = raisedPeak (blockPeaks[2], inL, count);
    blockPeaks[3] = stereo ? raisedPeak (blockPeaks[3], inR, count) : blockPeaks[2];
}

void MorvinProcessor::raisePeaks (const std::array<float, 4>& blockPeaks) noexcept
{
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        auto stored = peaks[i].load (std::memory_order_relaxed);

        while (blockPeaks[i] > stored && ! peaks[i].compare_exchange_weak (stored, blockPeaks[i]))
        {
        }
    }
}

float MorvinProcessor::getDuckReductionDb() const noexcept
{
    return engine.duckReductionDb.load (std::memory_order_relaxed);
}

morvin::ParameterValues MorvinProcessor::readParameterValues() const noexcept
{
    morvin::ParameterValues values {};

    for (std::size_t i = 0; i < morvin::numParameters; ++i)
        values[i] = valueOf (static_cast<morvin::Param> (i));

    return values;
}

void MorvinProcessor::readSettings (morvin::EngineSettings& settings)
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
    return createMorvinEditor (*this);
}

void MorvinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    platform.getStateInformation (destData);
}

void MorvinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

bool MorvinProcessor::loadState (const void* data, int sizeInBytes)
{
    return platform.setStateInformation (data, sizeInBytes);
}
