// The plug-in state block: what the host saves with its project and hands back later.

#include "services/MarkupLimits.h"
#include "state/Platform.h"
#include "state/PresetValues.h"

#include <cmath>

namespace sundrel
{

namespace
{
    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // The framework's XML block: "VC2!" (0x21324356 little-endian), the text length, the UTF-8
    // text on one line, a zero byte.
    constexpr std::uint32_t xmlBlockMagic = 0x21324356;

    // A valid block nests the root, its PARAM and MIDI children and MIDI's CC entries.
    constexpr int maxStateDepth = 3;

    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier midiType { "MIDI" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier stateVersionProperty { "stateVersion" };
    const juce::Identifier presetNameProperty { "presetName" };
    const juce::Identifier presetBankProperty { "presetBank" };
    const juce::Identifier uiSizeProperty { "uiSize" };

    juce::String bankText (int bank)
    {
        return bank == 1 ? "user" : bank == 2 ? "file" : "factory";
    }

    int bankFromText (const juce::String& text)
    {
        return text == "user" ? 1 : text == "file" ? 2 : 0;
    }

    /** The block's XML, parsed only when it is well formed as a block and holds nothing the
        parser would expand or descend into without bound. */
    std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
            return {};

        const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

        // A block shorter than its length field says was cut off; the parser would accept the
        // part of a document that is left, so it is refused here.
        if (length <= 0 || length > sizeInBytes - 8)
            return {};

        const auto textBytes = static_cast<int> (length);

        // Damaged text is refused whole rather than decoded in part.
        if (! juce::CharPointer_UTF8::isValidString (bytes + 8, textBytes))
            return {};

        const auto text = juce::String::fromUTF8 (bytes + 8, textBytes);

        // The parser expands entities declared in a document type and recurses into elements
        // without a limit; a state block needs neither.
        if (! zarn::markup::isWithinLimits (text, { maxStateDepth }))
            return {};

        // The parser builds what it can of a document that breaks off; a block with a parse
        // error is refused whole rather than read in part.
        juce::XmlDocument document (text);
        auto root = document.getDocumentElement();

        if (document.getLastParseError().isNotEmpty())
            return {};

        return root;
    }

    /** True when a stored value reads as a finite number (text that is no number does not). */
    std::optional<double> numberIn (const juce::var& value)
    {
        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (! presets::looksLikeNumber (text))
                return std::nullopt;

            return text.getDoubleValue();
        }

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return static_cast<double> (value);

        return std::nullopt;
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

    juce::ValueTree state (stateType);
    state.setProperty (stateVersionProperty, 1, nullptr);
    state.setProperty (presetNameProperty, current.name, nullptr);
    state.setProperty (presetBankProperty, bankText (current.bank), nullptr);

    if (const auto scale = uiScale.load(); scale > 0.0f)
        state.setProperty (uiSizeProperty, static_cast<double> (scale), nullptr);

    juce::StringArray knownIds;

    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        knownIds.add (id);
        const auto v = parameter->getValue();

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);

        // A value read from the last state that this parameter still holds is written back as
        // it was read, so precision and text survive a save that changed nothing.
        const auto keptChild = kept.getChildWithProperty (idProperty, id);
        const auto* keptValue = keptChild.isValid() ? keptChild.getPropertyPointer (valueProperty) : nullptr;

        if (keptValue != nullptr
            && std::abs (parameter->convertTo0to1 (static_cast<float> (*keptValue)) - v) <= 1.0e-6f)
            child.setProperty (valueProperty, *keptValue, nullptr);
        else
            child.setProperty (valueProperty, static_cast<double> (parameter->convertFrom0to1 (v)), nullptr);

        state.appendChild (child, nullptr);
    }

    for (const auto& child : kept)
        if (child.hasType (paramType) && ! knownIds.contains (child.getProperty (idProperty).toString()))
            state.appendChild (child.createCopy(), nullptr);

    state.appendChild (midiLearn.toValueTree(), nullptr);

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void Platform::setStateInformation (const void* data, int sizeInBytes)
{
    pendingProgram.store (-1);

    const auto xml = parseBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    // The tree takes the parameter tree's own type whatever letter case the block used.
    juce::ValueTree state (stateType);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    const auto name = state.getProperty (presetNameProperty, "Init").toString();
    const auto bank = bankFromText (state.getProperty (presetBankProperty).toString());

    if (const auto scale = static_cast<float> (static_cast<double> (state.getProperty (uiSizeProperty, 0.0))); scale > 0.0f)
        setUiScale (scale);

    const auto midi = state.getChildWithName (midiType);
    midiLearn.restoreFrom (midi);
    state.removeChild (midi, nullptr);

    for (const auto& property : { stateVersionProperty, presetNameProperty, presetBankProperty, uiSizeProperty })
        state.removeProperty (property, nullptr);

    // Values that are no finite number, or lie outside the parameter's range, are dropped: the
    // parameter then takes its default.
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        auto child = state.getChildWithProperty (idProperty, parameter->getParameterID());

        if (! child.hasProperty (valueProperty))
            continue;

        const auto number = numberIn (child.getProperty (valueProperty));
        const auto w = number.has_value() ? static_cast<float> (*number) : std::numeric_limits<float>::quiet_NaN();
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite (w) || w < range.start || w > range.end)
            child.removeProperty (valueProperty, nullptr);
    }

    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        abSlots = {};
        keptState = state.createCopy();
    }

    parameterTree.replaceState (state);

    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        const auto child = state.getChildWithProperty (idProperty, parameter->getParameterID());

        if (! child.hasProperty (valueProperty))
            continue;

        const auto n = parameter->convertTo0to1 (static_cast<float> (child.getProperty (valueProperty)));

        if (std::abs (parameter->getValue() - n) > 1.0e-6f)
            parameter->setValueNotifyingHost (n);
    }

    {
        const juce::ScopedLock sl (lock);
        identity = Identity { name, bank, 0 };
    }

    program.store (programFor (Identity { name, bank, 0 }));
    sendChangeMessage();

    if (onMessageThread())
    {
        [[maybe_unused]] const auto flushed = parameterTree.copyState();
        undoManager.clearUndoHistory();

        if (fadePending)
        {
            gate.done.store (wantedGeneration);
            fadePending = false;
            startTimer (normalTimerMs);
        }
    }

    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withProgramChanged (true));
}

} // namespace sundrel
