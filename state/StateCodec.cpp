#include "state/StateCodec.h"

#include "services/MarkupLimits.h"
#include "state/PresetInfo.h"
#include "state/PresetValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace sundrel
{

    namespace
    {
        using stateCodec::maxStateBytes;

        // The framework's XML block: "VC2!" (0x21324356 little-endian), the text length, the UTF-8
        // text on one line, a zero byte.
        constexpr std::uint32_t xmlBlockMagic = 0x21324356;

        // A valid block nests the root, its PARAM and MIDI children and MIDI's CC entries: three
        // levels, a few hundred elements and attributes at most.
        constexpr zarn::markup::Limits stateLimits { 3, 4096, 1024 };

        const juce::Identifier paramType { "PARAM" };
        const juce::Identifier midiType { "MIDI" };
        const juce::Identifier idProperty { "id" };
        const juce::Identifier valueProperty { "value" };
        const juce::Identifier stateVersionProperty { "stateVersion" };
        const juce::Identifier presetNameProperty { "presetName" };
        const juce::Identifier presetBankProperty { "presetBank" };
        const juce::Identifier uiSizeProperty { "uiSize" };

        juce::String bankText (morvin::PresetBank bank)
        {
            return bank == morvin::PresetBank::user ? "user" : bank == morvin::PresetBank::file ? "file"
                                                                                                : "factory";
        }

        morvin::PresetBank bankFromText (const juce::String& text)
        {
            return text == "user" ? morvin::PresetBank::user : text == "file" ? morvin::PresetBank::file
                                                                              : morvin::PresetBank::factory;
        }

        /** True when the given range holds the trailer of the framework's VST3 wrapper at a place
            from which the wrapper would have computed exactly the size given.

            The wrapper appends its own private data to a saved state: 8 bytes, a 64-bit length, the
            marker "JUCEPrivateData". Reading a state back, it takes that length from the data
            unchecked and hands on (size - length - 31) bytes, so a forged length makes it pass a
            size larger than the buffer it owns: only the bytes up to the end of its marker exist.
            A state of ours never holds such a trailer, since the wrapper cuts a real one off before
            handing the rest on, and no other place in the given range can have produced the given
            size. The scan stops at the first marker that did: bytes are read in order and never
            past the end of that marker, so a lying size leads to no read beyond the real data. */
        bool holdsWrapperTrailer (const char* bytes, int sizeGiven)
        {
            static constexpr char marker[] = "JUCEPrivateData";
            constexpr int markerBytes = static_cast<int> (sizeof (marker)) - 1;
            constexpr int lengthBytes = 8;

            for (int at = lengthBytes; at + markerBytes <= sizeGiven; ++at)
            {
                if (bytes[at] != marker[0] || std::memcmp (bytes + at, marker, static_cast<size_t> (markerBytes)) != 0)
                    continue;

                const auto privateBytes = juce::ByteOrder::littleEndianInt64 (bytes + at - lengthBytes);
                const auto end = static_cast<std::uint64_t> (at + markerBytes);
                const auto handedOn = end - static_cast<std::uint64_t> (privateBytes) - markerBytes - 2 * lengthBytes;

                if (static_cast<int> (handedOn) == sizeGiven)
                    return true;
            }

            return false;
        }

        /** The block's XML, parsed only when it is well formed as a block, no larger than a state
            can be, and holds nothing the parser would expand, descend into or pool without bound. */
        std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
        {
            // Nothing is read from a block larger than any state: the size alone refuses it.
            if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxStateBytes)
                return {};

            const auto* bytes = static_cast<const char*> (data);

            if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic || holdsWrapperTrailer (bytes, sizeInBytes))
                return {};

            const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

            // A block shorter than its length field and the closing zero say was cut off; the
            // parser would accept the part of a document that is left, so it is refused here.
            if (length <= 0 || length > sizeInBytes - 9 || bytes[8 + length] != 0)
                return {};

            // Damaged text is refused whole rather than decoded in part.
            if (! juce::CharPointer_UTF8::isValidString (bytes + 8, length))
                return {};

            return zarn::markup::parseWithinLimits (juce::String::fromUTF8 (bytes + 8, length), stateLimits);
        }

        /** Elements only: text between them has no place in a tree. Three levels at most (the
            markup limits), so the recursion stays shallow. */
        bool holdsElementsOnly (const juce::XmlElement& xml)
        {
            for (const auto* child : xml.getChildIterator())
                if (child->isTextElement() || ! holdsElementsOnly (*child))
                    return false;

            return true;
        }

        /** True when a node of the tree names one property twice, as no writer of XML does. */
        bool namesAPropertyTwice (const juce::ValueTree& tree)
        {
            std::vector<const void*> names;
            names.reserve (static_cast<size_t> (tree.getNumProperties()));

            // Identifiers are pooled: one name, one address.
            for (int i = 0; i < tree.getNumProperties(); ++i)
                names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());

            std::sort (names.begin(), names.end());

            if (std::adjacent_find (names.begin(), names.end()) != names.end())
                return true;

            for (const auto& child : tree)
                if (namesAPropertyTwice (child))
                    return true;

            return false;
        }

        /** True when a stored value reads as a number (text that is no number does not). */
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

        /** Values that are no finite number are removed (the parameter takes its default); values
            outside the parameter's range are set to the nearer end. Unknown parameters beyond the
            number carried are dropped. No undo manager is involved. */
        void sanitise (juce::ValueTree& state, const std::vector<stateCodec::KnownParameter>& known)
        {
            for (const auto& parameter : known)
            {
                auto child = state.getChildWithProperty (idProperty, parameter.id);

                if (! child.hasProperty (valueProperty))
                    continue;

                const auto number = numberIn (child.getProperty (valueProperty));

                // A finite number outside the range, however far, goes to the nearer end; only what
                // is no finite number falls back to the default. A double beyond what a float holds
                // is never narrowed (that is undefined): it lies beyond one end of every range.
                if (! number.has_value() || ! std::isfinite (*number))
                    child.removeProperty (valueProperty, nullptr);
                else if (std::abs (*number) > static_cast<double> (std::numeric_limits<float>::max()))
                    child.setProperty (valueProperty, static_cast<double> (*number > 0.0 ? parameter.end : parameter.start), nullptr);
                else if (static_cast<float> (*number) < parameter.start)
                    child.setProperty (valueProperty, static_cast<double> (parameter.start), nullptr);
                else if (static_cast<float> (*number) > parameter.end)
                    child.setProperty (valueProperty, static_cast<double> (parameter.end), nullptr);
            }

            const auto isKnown = [&known] (const juce::String& id) {
                return std::any_of (known.begin(), known.end(), [&id] (const auto& p) { return p.id == id; });
            };

            juce::Array<juce::ValueTree> beyondLimit;
            int unknown = 0;

            for (const auto& child : state)
                if (child.hasType (paramType) && ! isKnown (child.getProperty (idProperty).toString())
                    && ++unknown > stateCodec::maxCarriedUnknownParameters)
                    beyondLimit.add (child);

            for (const auto& child : beyondLimit)
                state.removeChild (child, nullptr);
        }
    }

    namespace stateCodec
    {

        juce::MemoryBlock write (const Record& record)
        {
            juce::ValueTree state (record.parameters.getType());
            state.setProperty (stateVersionProperty, 1, nullptr);
            state.setProperty (presetNameProperty, record.presetName, nullptr);
            state.setProperty (presetBankProperty, bankText (record.presetBank), nullptr);

            if (record.uiScale > 0.0f)
                state.setProperty (uiSizeProperty, static_cast<double> (record.uiScale), nullptr);

            for (const auto& child : record.parameters)
                state.appendChild (child.createCopy(), nullptr);

            if (record.midi.isValid())
                state.appendChild (record.midi.createCopy(), nullptr);

            juce::MemoryBlock block;

            if (const auto xml = state.createXml())
                juce::AudioProcessor::copyXmlToBinary (*xml, block);

            return block;
        }

        std::optional<Record> read (const void* data, int sizeInBytes, const juce::Identifier& stateType,
                                    const std::vector<KnownParameter>& known)
        {
            const auto xml = parseBlock (data, sizeInBytes);

            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()) || ! holdsElementsOnly (*xml))
                return std::nullopt;

            // The tree takes the parameter tree's own type whatever letter case the block used. The
            // conversion is linear in the block's size; a block naming one attribute twice is damaged.
            xml->setTagName (stateType.toString());
            auto state = juce::ValueTree::fromXml (*xml);

            if (namesAPropertyTwice (state))
                return std::nullopt;

            Record record;
            record.presetName = state.getProperty (presetNameProperty, "Init").toString().substring (0, presets::PresetInfo::maxNameLength);
            record.presetBank = bankFromText (state.getProperty (presetBankProperty).toString());

            if (const auto scale = static_cast<float> (static_cast<double> (state.getProperty (uiSizeProperty, 0.0))); scale > 0.0f)
                record.uiScale = std::clamp (scale, minUiScale, maxUiScale);

            record.midi = state.getChildWithName (midiType);
            state.removeChild (record.midi, nullptr);

            for (const auto& property : { stateVersionProperty, presetNameProperty, presetBankProperty, uiSizeProperty })
                state.removeProperty (property, nullptr);

            sanitise (state, known);
            record.parameters = state;
            return record;
        }

    } // namespace stateCodec

} // namespace sundrel
