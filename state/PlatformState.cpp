// The plug-in state block: what the host saves with its project and hands back later.

#include "state/Platform.h"
#include "state/PlatformTree.h"
#include "state/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sundrel
{

    namespace
    {
        using platformTree::idProperty;
        using platformTree::onMessageThread;
        using platformTree::valueProperty;

        const juce::Identifier paramType { "PARAM" };

        template <typename Fn>
        void forEachRangedParameter (juce::AudioProcessor& processor, Fn&& fn)
        {
            for (auto* p : processor.getParameters())
                if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
                    fn (*parameter);
        }

        std::vector<stateCodec::KnownParameter> knownParameters (juce::AudioProcessor& processor)
        {
            std::vector<stateCodec::KnownParameter> known;

            forEachRangedParameter (processor, [&] (juce::RangedAudioParameter& parameter) {
                const auto& range = parameter.getNormalisableRange();
                known.push_back ({ parameter.getParameterID(), range.start, range.end });
            });

            return known;
        }
    }

    //==============================================================================
    void Platform::getStateInformation (juce::MemoryBlock& destination)
    {
        juce::ValueTree kept;
        Identity current;

        {
            const juce::ScopedLock sl (lock);
            kept = keptState;
            current = identity;
        }

        stateCodec::Record record;
        record.presetName = current.name;
        record.presetBank = current.bank;
        record.uiScale = uiScale.load();
        record.parameters = juce::ValueTree (stateType);
        auto& state = record.parameters;

        juce::StringArray knownIds;

        forEachRangedParameter (processor, [&] (juce::RangedAudioParameter& parameter) {
            const auto id = parameter.getParameterID();
            knownIds.add (id);
            const auto v = parameter.getValue();

            juce::ValueTree child (paramType);
            child.setProperty (idProperty, id, nullptr);

            // A value read from the last state that this parameter still holds is written back as
            // it was read, so precision and text survive a save that changed nothing.
            const auto keptChild = kept.getChildWithProperty (idProperty, id);
            const auto* keptValue = keptChild.isValid() ? keptChild.getPropertyPointer (valueProperty) : nullptr;

            if (keptValue != nullptr
                && std::abs (parameter.convertTo0to1 (static_cast<float> (*keptValue)) - v) <= 1.0e-6f)
                child.setProperty (valueProperty, *keptValue, nullptr);
            else
                child.setProperty (valueProperty, static_cast<double> (parameter.convertFrom0to1 (v)), nullptr);

            state.appendChild (child, nullptr);
        });

        for (const auto& child : kept)
            if (child.hasType (paramType) && ! knownIds.contains (child.getProperty (idProperty).toString()))
                state.appendChild (child.createCopy(), nullptr);

        record.midi = midiLearn.toValueTree();
        destination = stateCodec::write (record);
    }

    bool Platform::setStateInformation (const void* data, int sizeInBytes)
    {
        session.dropPendingProgram();

        auto record = stateCodec::read (data, sizeInBytes, stateType, knownParameters (processor));

        if (! record.has_value())
            return false;

        const auto name = record->presetName;
        const auto bank = record->presetBank;

        if (record->uiScale > 0.0f)
            setUiScale (record->uiScale);

        midiLearn.restoreFrom (record->midi);
        auto state = record->parameters;

        {
            const juce::ScopedLock sl (lock);
            queue.clear();
            history.clearSlots();
            keptState = state.createCopy();
        }

        setParametersFrom (state);

        {
            // The tree goes to the message thread only now: until here this thread still reads it.
            const juce::ScopedLock sl (lock);
            identity = Identity { name, bank, 0 };
            restoredState = state;
            restorePending = true;
        }

        session.followIdentity (Identity { name, bank, 0 });
        sendChangeMessage();

        // On the message thread the parameter tree is swapped now; from a host thread the message
        // thread does it at its next turn (the timer, or the next action, undo or gesture step).
        completeRestore();

        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withProgramChanged (true));
        return true;
    }

    void Platform::setParametersFrom (const juce::ValueTree& state)
    {
        forEachRangedParameter (processor, [&] (juce::RangedAudioParameter& parameter) {
            const auto* value = state.getChildWithProperty (idProperty, parameter.getParameterID()).getPropertyPointer (valueProperty);
            const auto n = value != nullptr ? parameter.convertTo0to1 (static_cast<float> (*value)) : parameter.getDefaultValue();

            if (std::abs (parameter.getValue() - n) > 1.0e-6f)
                parameter.setValueNotifyingHost (n);
        });
    }

    void Platform::completeRestore()
    {
        if (! restorePending.load() || ! onMessageThread())
            return;

        juce::ValueTree state;

        {
            const juce::ScopedLock sl (lock);
            state = std::exchange (restoredState, {});
            restorePending = false;
        }

        if (state.isValid())
            swapParameterTree (state);
    }

    void Platform::swapParameterTree (juce::ValueTree state)
    {
        {
            // The parameters may have moved since the state was read (automation, a gesture): the
            // tree takes their values, so the swap itself moves no parameter.
            const juce::ScopedValueSetter<bool> applyingNow (applying, true);
            writeParameterValues (state);
            parameterTree.replaceState (state);
            [[maybe_unused]] const auto flushed = parameterTree.copyState();
        }

        undoManager.clearUndoHistory();
        std::fill (stepStartsAt.begin(), stepStartsAt.end(), false);
        stepEndDue = false;

        // A fade that waited for the dropped actions ends now.
        if (fadePending)
        {
            gate.complete (wantedGeneration);
            fadePending = false;
            startTimer (normalTimerMs);
        }
    }

} // namespace sundrel
