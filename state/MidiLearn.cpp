/*
 * Maps controller numbers to parameter indices in atomic slots so the audio thread can learn and
 * latch control changes without locks while the message thread applies them and edits the map.
 * scanMidi fills a value and a pending flag per controller; applyPending drains them into
 * parameters inside host gestures, and the changed flag carries a completed learn across to the
 * message thread. A slot holds a parameter index or -1, and each assignment first clears that
 * index from every other slot. Persistence goes through toValueTree and restoreFrom, which match
 * parameters by id.
 */
#include "state/MidiLearn.h"

#include <cmath>

namespace sundrel
{

    namespace
    {
        /** A controller number as a state stores it: a whole number written as digits (or held as
            a number). Anything else, or a number beyond 127, gives -1; a value is never wrapped
            into range. */
        int controllerIn (const juce::var& value)
        {
            constexpr int outOfRange = -1;

            if (value.isString())
            {
                const auto text = value.toString().trim();

                // The length limit keeps getIntValue in range: "0120" is refused here, while "120"
                // passes and is dropped later by restoreFrom's mode-controller check.
                if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
                    return outOfRange;

                return text.getIntValue() < MidiLearn::numControllers ? text.getIntValue() : outOfRange;
            }

            if (value.isInt() || value.isInt64() || value.isDouble())
            {
                const auto number = static_cast<double> (value);
                // Whole numbers only: 12.0 gives 12, while 12.5, -1 and 128 give -1.
                return number >= 0.0 && number < MidiLearn::numControllers && number == std::floor (number)
                           ? static_cast<int> (number)
                           : outOfRange;
            }

            return outOfRange;
        }
    }

    MidiLearn::MidiLearn (juce::AudioProcessor& processorToUse)
        : processor (processorToUse)
    {
        for (auto& s : slots)
            s.store (-1);
        for (auto& v : values)
            v.store (0.0f);
        for (auto& p : pending)
            p.store (false);
    }

    juce::String MidiLearn::idAt (int index) const
    {
        const auto& list = processor.getParameters();

        // The unsigned cast folds negative indices into the too-large check, so -1 returns an
        // empty id.
        if (static_cast<unsigned> (index) >= static_cast<unsigned> (list.size()))
            return {};

        // Parameters that are not HostedAudioProcessorParameter have no id, so indexOf never finds
        // them and getMappings skips them.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (list[index]))
            return withId->getParameterID();

        return {};
    }

    int MidiLearn::indexOf (const juce::String& parameterId) const
    {
        const auto& list = processor.getParameters();

        for (int i = 0; i < list.size(); ++i)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (list[i]))
                if (withId->getParameterID() == parameterId)
                    return i;

        return -1;
    }

    void MidiLearn::removeFromAllSlots (int index) noexcept
    {
        for (auto& s : slots)
        {
            auto expected = index;
            // Clears a slot only if it still holds this index, so a slot rebound meanwhile on
            // another thread is left alone.
            s.compare_exchange_strong (expected, -1);
        }
    }

    void MidiLearn::scanMidi (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto event : midi)
        {
            const auto* data = event.data;

            // Needs status, controller and value bytes; the channel nibble is masked off, so all
            // sixteen channels share one map.
            if (event.numBytes <= 2 || (data[0] & 0xf0) != 0xb0)
                continue;

            const int cc = data[1] & 0x7f;
            if (cc >= firstModeController)
                continue;

            const auto slot = static_cast<std::size_t> (cc);

            // A plain load first, so the writing exchange happens only while something is armed.
            if (learnTarget.load() >= 0)
            {
                // The exchange settles a race with cancelLearn(): only a target still armed here is taken.
                const auto target = learnTarget.exchange (-1);

                if (target >= 0)
                {
                    removeFromAllSlots (target);
                    // The learnt controller replaces whatever parameter it drove before.
                    slots[slot].exchange (target);
                    changed.exchange (true);
                }
            }

            // The event that completes a learn is latched too, so it also moves the parameter;
            // only a block's last value per controller survives, e.g. data 64 stores 64/127, about
            // 0.504.
            if (slots[slot].load() >= 0)
            {
                values[slot].store (static_cast<float> (data[2] & 0x7f) / 127.0f);
                pending[slot].store (true);
            }
        }
    }

    void MidiLearn::applyPending()
    {
        const auto& list = processor.getParameters();

        for (std::size_t cc = 0; cc < numControllers; ++cc)
        {
            // Taking the flag before reading the value: a value stored in between is applied again
            // at the next call, which changes nothing.
            if (! pending[cc].exchange (false))
                continue;

            const auto index = slots[cc].load();
            // Skips a slot cleared since latching, or an index beyond the current list.
            if (static_cast<unsigned> (index) >= static_cast<unsigned> (list.size()))
                continue;

            auto* parameter = list[index];
            const auto v = values[cc].load();
            auto target = v;

            // Choice and stepped parameters land exactly on a step.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                target = ranged->convertTo0to1 (ranged->convertFrom0to1 (v));

            // An unchanged value sends no gesture, so repeats of the same controller value stay
            // silent to the host.
            if (! juce::approximatelyEqual (parameter->getValue(), target))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (target);
                parameter->endChangeGesture();
            }
        }

        if (changed.exchange (false))
            sendChangeMessage();
    }

    void MidiLearn::startLearn (const juce::String& parameterId)
    {
        const auto index = indexOf (parameterId);
        if (index < 0)
            return;

        // Arming replaces any earlier target without a separate cancel.
        learnTarget.exchange (index);
        sendChangeMessage();
    }

    void MidiLearn::cancelLearn()
    {
        // The exchange returns the previous target, so only a real disarm notifies.
        if (learnTarget.exchange (-1) >= 0)
            sendChangeMessage();
    }

    void MidiLearn::forget (const juce::String& parameterId)
    {
        const auto index = indexOf (parameterId);
        if (index < 0)
            return;

        for (auto& s : slots)
        {
            auto expected = index;
            // Only the first match, lowest controller first, is freed, and a change message goes
            // out only when one was.
            if (s.compare_exchange_strong (expected, -1))
            {
                sendChangeMessage();
                return;
            }
        }
    }

    void MidiLearn::clearAll()
    {
        for (auto& s : slots)
            s.exchange (-1);

        learnTarget.exchange (-1);
        sendChangeMessage();
    }

    int MidiLearn::getCcFor (const juce::String& parameterId) const
    {
        const auto index = indexOf (parameterId);
        if (index < 0)
            return -1;

        // Ascending scan, so the lowest controller bound to the index wins.
        for (int cc = 0; cc < numControllers; ++cc)
            if (slots[static_cast<std::size_t> (cc)].load() == index)
                return cc;

        return -1;
    }

    juce::String MidiLearn::getLearnTargetId() const
    {
        const auto target = learnTarget.load();
        return target >= 0 ? idAt (target) : juce::String();
    }

    std::vector<MidiLearn::Mapping> MidiLearn::getMappings() const
    {
        std::vector<Mapping> result;

        for (int cc = 0; cc < numControllers; ++cc)
        {
            const auto index = slots[static_cast<std::size_t> (cc)].load();
            if (index < 0)
                continue;

            // Mappings whose parameter has no id are left out, so the saved form holds only
            // id-named bindings.
            if (auto id = idAt (index); id.isNotEmpty())
                result.push_back ({ cc, std::move (id) });
        }

        return result;
    }

    juce::ValueTree MidiLearn::toValueTree() const
    {
        juce::ValueTree tree ("MIDI");

        for (const auto& m : getMappings())
        {
            juce::ValueTree child ("CC");
            child.setProperty ("cc", m.controller, nullptr);
            child.setProperty ("param", m.parameterId, nullptr);
            tree.appendChild (child, nullptr);
        }

        return tree;
    }

    void MidiLearn::restoreFrom (const juce::ValueTree& tree)
    {
        // Everything is cleared before reading, so a restore replaces rather than merges; an
        // invalid tree leaves no mappings and still notifies.
        for (auto& s : slots)
            s.exchange (-1);

        learnTarget.exchange (-1);

        if (tree.isValid())
        {
            for (const auto& child : tree)
            {
                const auto cc = controllerIn (child.getProperty ("cc"));
                const auto index = indexOf (child.getProperty ("param").toString());

                // controllerIn allows up to 127, so the mode controllers are refused here.
                if (cc < 0 || cc >= firstModeController || index < 0)
                    continue;

                // A later child wins both ways: (5, A) then (7, A) leaves A on 7 only, and (5, A)
                // then (5, B) leaves 5 driving B.
                removeFromAllSlots (index);
                slots[static_cast<std::size_t> (cc)].exchange (index);
            }
        }

        // Sent even when nothing changed, so the editor always re-reads after a restore.
        sendChangeMessage();
    }

} // namespace sundrel
