// The state block's writer and reader on plain bytes: no processor, no parameter tree.

#include "state/PresetInfo.h"
#include "state/StateCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace codec = sundrel::stateCodec;
using Bytes = std::vector<char>;

namespace
{
    // The root type passed to every read; the cases below show a root in other letter case is
    // still accepted.
    const juce::Identifier stateType { "MorvinState" };

    /** Two parameters with plain ranges: mix 0..100 %, time 1..2000 ms. */
    const std::vector<codec::KnownParameter> known {
        { "mix", 0.0f, 100.0f },
        { "time", 1.0f, 2000.0f },
    };

    // Builds a PARAM child carrying "id" and "value" properties, the shape read looks for.
    juce::ValueTree param (const juce::String& id, const juce::var& value)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        return child;
    }

    // The sample covers a numeric value, a value stored as text, an id not among the known
    // parameters, and a MIDI map, so one round trip passes through each path of the writer and
    // reader.
    codec::Record sampleRecord()
    {
        codec::Record r;
        r.presetName = "Dub Chamber";
        r.presetBank = morvin::PresetBank::user;
        r.uiScale = 1.5f;
        r.parameters = juce::ValueTree (stateType);
        r.parameters.appendChild (param ("mix", 35.5), nullptr);
        // Stored as text, this value must come back as text after the read.
        r.parameters.appendChild (param ("time", "250.25"), nullptr);
        // "later" is not in the known list, so it tests carrying unknown parameters.
        r.parameters.appendChild (param ("later", 7), nullptr);
        r.midi = juce::ValueTree ("MIDI");
        juce::ValueTree cc ("CC");
        cc.setProperty ("cc", 74, nullptr);
        cc.setProperty ("param", "mix", nullptr);
        r.midi.appendChild (cc, nullptr);
        return r;
    }

    Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const char*> (block.getData());
        // Copies into a vector, so blocks can be compared whole and damaged freely.
        return Bytes (data, data + block.getSize());
    }

    /** Writes a 32-bit little-endian number. */
    void putLength (char* at, juce::uint32 value)
    {
        // Least significant byte first: 0x105 is written as 05 01 00 00.
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<char> ((value >> (8 * i)) & 0xff);
    }

    /** A block as the framework lays it out: "VC2!", the text length, the text, a zero byte. */
    Bytes blockOf (const std::string& text)
    {
        // Four bytes of magic, four of length, the text, then one zero byte left by the zero fill;
        // "<MorvinState/>" has 14 characters, giving 23 bytes with 14 in the length field.
        Bytes b (8 + text.size() + 1, 0);
        std::memcpy (b.data(), "VC2!", 4);
        putLength (b.data() + 4, static_cast<juce::uint32> (text.size()));
        std::memcpy (b.data() + 8, text.data(), text.size());
        return b;
    }

    std::optional<codec::Record> readBytes (const Bytes& b)
    {
        // A refused block comes back as an empty optional.
        return codec::read (b.data(), static_cast<int> (b.size()), stateType, known);
    }

    juce::var valueOf (const codec::Record& r, const juce::String& id)
    {
        // The first child with that id is used; when there is none the tree is invalid and the
        // property reads as void.
        return r.parameters.getChildWithProperty ("id", id).getProperty ("value");
    }

    int countParams (const codec::Record& r)
    {
        // Only PARAM children count, so the MIDI map is not included.
        int n = 0;
        for (const auto& child : r.parameters)
            n += child.hasType ("PARAM") ? 1 : 0;
        return n;
    }
}

//==============================================================================
// Written and read back: the same record, and the same bytes when written again. The bytes are
// the framework's own block, so the framework's reader takes them too.
TEST (StateCodec, ARecordWrittenAndReadBackIsTheSameAndWritesTheSameBytes)
{
    const auto original = sampleRecord();
    const auto block = codec::write (original);

    const auto* data = static_cast<const char*> (block.getData());
    // More than the 8 header bytes and the closing zero, so there is some text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (data, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + 4), static_cast<juce::uint32> (block.getSize() - 9))
        << "the length counts the text without the header and the closing zero";
    EXPECT_EQ (data[block.getSize() - 1], 0);

    // The framework's own reader serves as an independent check on the layout.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MorvinState");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Dub Chamber");
    EXPECT_EQ (xml->getStringAttribute ("presetBank"), "user");
    // The editor scale is written under the attribute name uiSize.
    EXPECT_EQ (xml->getDoubleAttribute ("uiSize"), 1.5);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
    ASSERT_EQ (xml->getNumChildElements(), 4) << "three parameters, then the MIDI map";
    EXPECT_EQ (xml->getChildElement (3)->getTagName(), "MIDI");

    const auto read = readBytes (bytesOf (block));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->presetName, "Dub Chamber");
    EXPECT_EQ (read->presetBank, morvin::PresetBank::user);
    EXPECT_EQ (read->uiScale, 1.5f);
    EXPECT_EQ (read->parameters.getType(), stateType);
    // The name, bank and scale are moved into the record's fields, leaving the tree with only its
    // children.
    EXPECT_EQ (read->parameters.getNumProperties(), 0) << "the identity is taken out of the tree";
    EXPECT_EQ (static_cast<double> (valueOf (*read, "mix")), 35.5);
    EXPECT_EQ (valueOf (*read, "time").toString(), "250.25") << "text is kept as it was read";
    EXPECT_EQ (static_cast<int> (valueOf (*read, "later")), 7) << "an unknown parameter is carried";
    ASSERT_TRUE (read->midi.isValid());
    EXPECT_EQ (static_cast<int> (read->midi.getChild (0).getProperty ("cc")), 74);

    // Writing the read record again gives identical bytes, so reading changes nothing that the
    // writer puts out.
    EXPECT_EQ (bytesOf (codec::write (*read)), bytesOf (block));
}

TEST (StateCodec, WhatABlockLeavesOutTakesItsDefault)
{
    struct Case
    {
        const char* what;
        std::string text;
        juce::String name;
        morvin::PresetBank bank;
        float scale;
    };
    // Name "Init", bank factory and scale 0 (no scale) are the defaults; an unknown bank word also
    // falls back, and a scale outside 0.75..2 is clamped only when it is a positive number.
    const Case cases[] {
        { "a bare root", "<MorvinState/>", "Init", morvin::PresetBank::factory, 0.0f },
        { "the root in other letter case", "<MORVINSTATE presetName=\"Hall\"/>", "Hall", morvin::PresetBank::factory, 0.0f },
        { "a bank that is no known word", "<MorvinState presetBank=\"cloud\"/>", "Init", morvin::PresetBank::factory, 0.0f },
        { "a file", "<MorvinState presetBank=\"file\"/>", "Init", morvin::PresetBank::file, 0.0f },
        // The editor scale: 0.75..2, and none for what is no positive number.
        { "a scale too large", "<MorvinState uiSize=\"9\"/>", "Init", morvin::PresetBank::factory, 2.0f },
        { "a scale too small", "<MorvinState uiSize=\"0.1\"/>", "Init", morvin::PresetBank::factory, 0.75f },
        { "a negative scale", "<MorvinState uiSize=\"-1\"/>", "Init", morvin::PresetBank::factory, 0.0f },
        { "a scale that is no number", "<MorvinState uiSize=\"big\"/>", "Init", morvin::PresetBank::factory, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = readBytes (blockOf (c.text));
        ASSERT_TRUE (r.has_value()) << c.what;
        EXPECT_EQ (r->presetName, c.name) << c.what;
        EXPECT_EQ (r->presetBank, c.bank) << c.what;
        EXPECT_EQ (r->uiScale, c.scale) << c.what;
        EXPECT_EQ (r->parameters.getType(), stateType) << c.what;
        EXPECT_FALSE (r->midi.isValid()) << c.what;
    }

    // A 300-character name is shortened to the limit rather than making the block refused.
    const auto longName = std::string (300, 'n');
    const auto r = readBytes (blockOf ("<MorvinState presetName=\"" + longName + "\"/>"));
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->presetName.length(), sundrel::presets::PresetInfo::maxNameLength);
}

//==============================================================================
// Every block the reader refuses, whole: nothing of it is handed back.
TEST (StateCodec, RefusesShortForeignDamagedAndHostileBlocks)
{
    // The baseline must read, so each refusal below comes from its own damage.
    const auto valid = bytesOf (codec::write (sampleRecord()));
    ASSERT_TRUE (readBytes (valid).has_value());

    // Each case damages its own copy, leaving the valid bytes unchanged for the next.
    const auto changed = [&valid] (const std::function<void (Bytes&)>& change) {
        auto b = valid;
        change (b);
        return b;
    };

    // The framework's VST3 wrapper trailer: an 8-byte length L and "JUCEPrivateData" (15
    // bytes) after n bytes of block. From the end of the marker at n + 23 the wrapper hands on
    // n + 23 - L - 31 bytes; L = -31 - extra makes that the size given plus extra.
    const auto withTrailer = [&valid] (std::int64_t extra) {
        auto b = valid;
        // For extra = 0, L = -31 and the count is n + 23 + 31 - 31 = n + 23, the whole vector; for
        // extra = 4096 it is 4096 more, the amount the case adds to the size passed to read.
        const auto length = static_cast<juce::int64> (-31 - extra);
        char lengthBytes[8];
        for (int i = 0; i < 8; ++i)
            lengthBytes[i] = static_cast<char> ((static_cast<juce::uint64> (length) >> (8 * i)) & 0xff);
        b.insert (b.end(), lengthBytes, lengthBytes + 8);
        const char marker[] = "JUCEPrivateData";
        // Only the 15 letters, without the string's terminating zero.
        b.insert (b.end(), marker, marker + 15);
        return b;
    };

    // The nesting root, PARAM, A, B is one level deeper than read accepts.
    const std::string deep = "<MorvinState><PARAM id=\"mix\"><A><B/></A></PARAM></MorvinState>";
    std::string manyElements = "<MorvinState>";
    // 1100 empty elements under the root, past the element limit read keeps.
    for (int i = 0; i < 1100; ++i)
        manyElements += "<X/>";
    manyElements += "</MorvinState>";
    std::string manyAttributes = "<MorvinState>";
    for (int i = 0; i < 5; ++i)
    {
        manyAttributes += "<X";
        // Five elements with 1000 attributes each, 5000 attributes in all.
        for (int a = 0; a < 1000; ++a)
            manyAttributes += " a" + std::to_string (a) + "=\"1\"";
        manyAttributes += "/>";
    }
    manyAttributes += "</MorvinState>";

    struct Case
    {
        const char* what;
        Bytes bytes;
        int extraSize = 0;
    };
    const Case cases[] {
        { "nothing", {} },
        { "a header alone", Bytes (valid.begin(), valid.begin() + 8) },
        { "another magic", changed ([] (Bytes& b) { b[0] = 'X'; }) },
        { "cut off before its end", Bytes (valid.begin(), valid.end() - 10) },
        { "a length beyond the block", changed ([] (Bytes& b) { putLength (b.data() + 4, static_cast<juce::uint32> (b.size())); }) },
        { "a length of zero", changed ([] (Bytes& b) { putLength (b.data() + 4, 0); }) },
        { "a negative length", changed ([] (Bytes& b) { putLength (b.data() + 4, 0xfffffff0u); }) },
        { "no closing zero", changed ([] (Bytes& b) { b.back() = '>'; }) },
        { "text that is no UTF-8", blockOf ("<MorvinState presetName=\"\xff\xfe\"/>") },
        { "a document type", blockOf ("<!DOCTYPE MorvinState [<!ENTITY e \"x\">]><MorvinState presetName=\"&e;\"/>") },
        { "markup four levels deep", blockOf (deep) },
        { "more elements than a state holds", blockOf (manyElements) },
        { "more attributes than a state holds", blockOf (manyAttributes) },
        { "markup cut off inside", blockOf ("<MorvinState><PARAM id=\"mix\" value=\"1\"/>") },
        { "a root of another type", blockOf ("<Settings presetName=\"x\"/>") },
        { "text between elements", blockOf ("<MorvinState>text<PARAM id=\"mix\" value=\"1\"/></MorvinState>") },
        { "an attribute named twice", blockOf ("<MorvinState><PARAM id=\"mix\" value=\"1\" value=\"2\"/></MorvinState>") },
        { "the root naming an attribute twice", blockOf ("<MorvinState presetName=\"a\" presetName=\"b\"/>") },
        { "the wrapper's trailer", withTrailer (0) },
        // A size that lies beyond the real bytes: reading stops at the marker that made it.
        { "the wrapper's trailer with a forged size", withTrailer (4096), 4096 },
        { "larger than any state", changed ([] (Bytes& b) { b.resize (static_cast<size_t> (codec::maxStateBytes) + 1, ' '); }) },
    };

    for (const auto& c : cases)
    {
        // An empty vector is passed as null with size zero.
        const auto* data = c.bytes.empty() ? nullptr : c.bytes.data();
        // extraSize claims more bytes than the vector holds; only the forged trailer case sets it,
        // and read must refuse before reaching past the real bytes.
        EXPECT_FALSE (codec::read (data, static_cast<int> (c.bytes.size()) + c.extraSize, stateType, known).has_value())
            << c.what;
    }
}

// Values from a block are handed on only within their parameter's range: a finite number
// outside it goes to the nearer end, what is no finite number is dropped (the parameter then
// takes its default), and what is within it is kept as it was written.
TEST (StateCodec, KeepsKnownValuesWithinTheirRanges)
{
    struct Case
    {
        // Known range for mix is 0..100, so each case shows keeping, clamping to an end, or
        // dropping.
        const char* written;
        const char* expected;
    }; // expected: nullptr = dropped
    const Case cases[] {
        { "42.5", "42.5" },
        { "0", "0" },
        { "100", "100" },
        { "100.5", "100" },
        { "-3", "0" },
        { "1e30", "100" },
        { "-1e300", "0" },    // beyond what a float holds: the nearer end, never narrowed
        { "1e400", nullptr }, // reads as infinity
        { "nan", nullptr },
        { "inf", nullptr },
        { "loud", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        // The value is written as attribute text, so the reader's number parsing is what is
        // tested.
        const auto r = readBytes (blockOf (std::string ("<MorvinState><PARAM id=\"mix\" value=\"") + c.written + "\"/></MorvinState>"));
        ASSERT_TRUE (r.has_value()) << c.written;
        const auto child = r->parameters.getChildWithProperty ("id", "mix");
        // The PARAM child stays even when its value is dropped; only the value property goes.
        ASSERT_TRUE (child.isValid()) << c.written;
        if (c.expected == nullptr)
            EXPECT_FALSE (child.hasProperty ("value")) << c.written;
        else
            EXPECT_EQ (static_cast<double> (child.getProperty ("value")), juce::String (c.expected).getDoubleValue()) << c.written;
    }
}

TEST (StateCodec, CarriesAtMostSixtyFourUnknownParameters)
{
    // One known parameter first, 70 unknown ones, then another known one last.
    std::string text = "<MorvinState><PARAM id=\"mix\" value=\"10\"/>";
    for (int i = 0; i < 70; ++i)
        text += "<PARAM id=\"future" + std::to_string (i) + "\" value=\"1\"/>";
    text += "<PARAM id=\"time\" value=\"300\"/></MorvinState>";

    const auto r = readBytes (blockOf (text));
    ASSERT_TRUE (r.has_value());
    // Two known plus the carried limit; unknown entries beyond it are dropped while reading goes
    // on.
    EXPECT_EQ (countParams (*r), 2 + codec::maxCarriedUnknownParameters);
    EXPECT_TRUE (r->parameters.getChildWithProperty ("id", "future63").isValid());
    // Ids future0 to future63 are the 64 kept; future64 onward are dropped.
    EXPECT_FALSE (r->parameters.getChildWithProperty ("id", "future64").isValid()) << "the first 64 are carried";
    EXPECT_EQ (static_cast<double> (valueOf (*r, "time")), 300.0) << "a known parameter after them is kept";
}

//==============================================================================
// Random damage to a valid block: the reader never fails, and what it accepts is within range.
// Deterministic (a fixed seed), so a failure repeats.
TEST (StateCodec, RandomDamageIsRefusedOrReadWithinRange)
{
    auto base = sampleRecord();
    for (int i = 0; i < 6; ++i)
        base.parameters.appendChild (param ("extra" + juce::String (i), -1.5 * i), nullptr);
    const auto valid = bytesOf (codec::write (base));

    // A fixed seed repeats the same damage on every run.
    juce::Random random (20261214);
    int accepted = 0;
    int refused = 0;
    // Characters that matter to markup and number parsing, plus two bytes outside ASCII; sizeof
    // minus one keeps the terminating zero out of the draw.
    const char interesting[] = "<>/=\"' &;!?-e.0123456789\xff\x80";

    for (int round = 0; round < 4000; ++round)
    {
        auto b = valid;
        // Between one and four changes per round.
        const auto changes = 1 + random.nextInt (4);

        for (int k = 0; k < changes && ! b.empty(); ++k)
        {
            // The loop condition keeps b non-empty, so the index range is never zero.
            const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (b.size())));
            // Five kinds of damage: a random byte, an interesting character overwriting a byte, a
            // deletion, an insertion, or cutting the block short at that point.
            switch (random.nextInt (5))
            {
                case 0: b[at] = static_cast<char> (random.nextInt (256)); break;
                case 1: b[at] = interesting[random.nextInt (static_cast<int> (sizeof (interesting)) - 1)]; break;
                case 2: b.erase (b.begin() + static_cast<long> (at)); break;
                case 3: b.insert (b.begin() + static_cast<long> (at), interesting[random.nextInt (static_cast<int> (sizeof (interesting)) - 1)]); break;
                // Cutting at 0 empties the block, which ends the loop for this round.
                default: b.resize (at); break;
            }
        }

        // Half the rounds mend the length field, so the damage reaches the markup.
        if (round % 2 == 0 && b.size() > 9)
            putLength (b.data() + 4, static_cast<juce::uint32> (b.size() - 9));

        const auto r = readBytes (b);

        if (! r.has_value())
        {
            ++refused;
            continue;
        }

        ++accepted;
        // Whatever is accepted must keep every rule the reader promises: the root type, the name
        // limit, and a scale of 0 or within the allowed range.
        ASSERT_EQ (r->parameters.getType(), stateType);
        ASSERT_LE (r->presetName.length(), sundrel::presets::PresetInfo::maxNameLength);
        ASSERT_TRUE (r->uiScale == 0.0f || (r->uiScale >= codec::minUiScale && r->uiScale <= codec::maxUiScale)) << r->uiScale;

        int unknown = 0;
        for (const auto& child : r->parameters)
        {
            if (! child.hasType ("PARAM"))
                continue;

            const auto id = child.getProperty ("id").toString();
            // Linear search in the known list; the end pointer means the id is unknown.
            const auto* p = std::find_if (known.data(), known.data() + known.size(), [&id] (const auto& k) { return k.id == id; });

            if (p == known.data() + known.size())
            {
                ++unknown;
                continue;
            }

            // The first entry of an id is the one a parameter takes.
            if (r->parameters.getChildWithProperty ("id", id) != child || ! child.hasProperty ("value"))
                continue;

            const auto value = child.getProperty ("value");
            // Text values are parsed as a double; other vars are converted directly.
            const auto number = value.isString() ? value.toString().getDoubleValue() : static_cast<double> (value);
            ASSERT_TRUE (std::isfinite (number)) << id;
            // Compared as floats, matching the float type of the known ranges.
            ASSERT_GE (static_cast<float> (number), p->start) << id << " = " << value.toString();
            ASSERT_LE (static_cast<float> (number), p->end) << id << " = " << value.toString();
        }
        // The carried-unknown limit holds even after damage.
        ASSERT_LE (unknown, codec::maxCarriedUnknownParameters);
    }

    // Both outcomes are reached, so the damage went past the header checks.
    EXPECT_GT (accepted, 100);
    EXPECT_GT (refused, 100);
}
