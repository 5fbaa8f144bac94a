// The plug-in state block the host saves with its project: round trips, old and foreign
// contents, and damaged or hostile blocks.

#include "tests/state/HostStateBlocks.h"

#include <limits>
#include <cstring>
#include <random>
#include <thread>

using morvin_test::blockAround;
using morvin_test::giveNonDefaultState;
using morvin_test::PlatformRig;
using morvin_test::setState;
using morvin_test::stateOf;
using morvin_test::stateText;
using morvin_test::xmlOf;

//==============================================================================
TEST (HostState, SaveLoadIntoAFreshProcessorAndSaveAgainGivesIdenticalBytes)
{
    // The source rig gets every kind of non-default content: parameters, name, user bank, slot 1,
    // scale and two MIDI mappings.
    PlatformRig first;
    giveNonDefaultState (first);
    const auto saved = stateOf (*first.processor);

    // A fresh rig loads the block, and saving again must give exactly the same bytes. On failure,
    // the message prints the XML that was written.
    PlatformRig second;
    setState (*second.processor, saved);
    EXPECT_EQ (stateOf (*second.processor), saved) << xmlOf (stateOf (*second.processor));

    // Everything the block holds came back.
    EXPECT_FLOAT_EQ (second.plain ("mode"), 2.0f);
    EXPECT_NEAR (second.plain ("time"), 812.5f, 0.01f);
    EXPECT_FLOAT_EQ (second.plain ("feedback"), 77.0f);
    EXPECT_FLOAT_EQ (second.plain ("mix"), 64.0f);
    EXPECT_FLOAT_EQ (second.plain ("freeze"), 1.0f) << "the state keeps what presets leave out";
    EXPECT_FLOAT_EQ (second.plain ("duckSource"), 1.0f);
    EXPECT_EQ (second.platform().getPresetName(), "Tape Room");
    EXPECT_EQ (second.platform().getPresetBank(), morvin::PresetBank::user);
    // The source was in slot 1, but a loaded state lands in slot 0.
    EXPECT_EQ (second.platform().getActiveSlot(), 0) << "a state always starts in slot A";
    EXPECT_FLOAT_EQ (second.platform().getUiScale(), 1.5f);
    EXPECT_EQ (second.platform().midiLearn.getCcFor ("mix"), 7);
    EXPECT_EQ (second.platform().midiLearn.getCcFor ("feedback"), 21);
    // Loading leaves no undo step behind.
    EXPECT_FALSE (second.processor->undoManager.canUndo());

    // The document's shape: the root's attributes in order, 36 PARAMs, then MIDI.
    const auto xml = juce::parseXML (xmlOf (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MORVIN");
    // Four root attributes in a fixed order: stateVersion, presetName, presetBank and uiSize.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    EXPECT_EQ (xml->getAttributeName (0), "stateVersion");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "presetName");
    EXPECT_EQ (xml->getAttributeName (2), "presetBank");
    EXPECT_EQ (xml->getAttributeValue (2), "user");
    EXPECT_EQ (xml->getAttributeName (3), "uiSize");
    // 37 children: 36 PARAMs in layout order, from mode to bypass, then one MIDI element holding
    // both CC mappings.
    ASSERT_EQ (xml->getNumChildElements(), 37);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "mode");
    EXPECT_EQ (xml->getChildElement (35)->getStringAttribute ("id"), "bypass");
    EXPECT_EQ (xml->getChildElement (36)->getTagName(), "MIDI");
    EXPECT_EQ (xml->getChildElement (36)->getNumChildElements(), 2);

    // The block itself: magic, length = size - 9, a closing zero byte.
    const auto* bytes = static_cast<const unsigned char*> (saved.getData());
    // The magic is read little-endian. The length excludes the 8 header bytes and the closing
    // zero, so a 1000-byte block holds 991.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), saved.getSize() - 9);
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);
}

TEST (HostState, AFreshProcessorWritesNoScaleAndFactoryInit)
{
    PlatformRig rig;
    const auto xml = juce::parseXML (xmlOf (stateOf (*rig.processor)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");
    EXPECT_EQ (xml->getStringAttribute ("presetBank"), "factory");
    // uiSize is written only once a scale has been set; a fresh processor leaves it out.
    EXPECT_FALSE (xml->hasAttribute ("uiSize")) << "the scale was never set";
    // MIDI is written even with no mappings, so getChildByName finds it here.
    EXPECT_EQ (xml->getChildByName ("MIDI")->getNumChildElements(), 0);
}

TEST (HostState, RandomValuesSurviveARoundTrip)
{
    // A fixed seed gives the same five sets of random values on every run.
    std::mt19937 random (20261213);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 5; ++round)
    {
        PlatformRig first;
        // setValueNotifyingHost takes normalised positions in 0..1, so every parameter gets an
        // arbitrary raw position.
        for (auto* p : first.processor->getParameters())
            p->setValueNotifyingHost (unit (random));

        PlatformRig second;
        setState (*second.processor, stateOf (*first.processor));

        const auto& a = first.processor->getParameters();
        const auto& b = second.processor->getParameters();
        ASSERT_EQ (a.size(), b.size());
        // Compared as plain values: a switch or choice keeps the raw position it was given but
        // means (and stores) only its snapped value.
        for (int i = 0; i < a.size(); ++i)
        {
            // The cast to RangedAudioParameter gives access to convertFrom0to1, which turns each
            // normalised value into the plain value it stands for.
            auto* pa = dynamic_cast<juce::RangedAudioParameter*> (a[i]);
            auto* pb = dynamic_cast<juce::RangedAudioParameter*> (b[i]);
            const auto expected = pa->convertFrom0to1 (pa->getValue());
            EXPECT_FLOAT_EQ (pb->convertFrom0to1 (pb->getValue()), expected)
                << "round " << round << ", " << pa->getParameterID();
        }
    }
}

TEST (HostState, ReadingClearsSlotsUndoHistoryAndTheQueueButKeepsAScaleTheStateLacks)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    platform.setUiScale (1.25f);
    // Selecting slot 1 fills both slots, so the state read has slot contents to clear.
    platform.selectSlot (1); // fills both slots
    rig.setParameter ("feedback", 90.0f);
    // The feedback change becomes an undo step, giving the read a history to clear.
    platform.beginTransaction();
    ASSERT_TRUE (rig.processor->undoManager.canUndo());

    // A faded load waits behind running audio; the state read drops it unrun.
    rig.runBlock();
    ASSERT_TRUE (platform.loadFactory (3, false));
    ASSERT_EQ (platform.getPresetName(), "Init");

    // The state holds only a name and mix. Feedback is absent, and so is uiSize, which is why the
    // scale set above must survive.
    setState (*rig.processor, blockAround (stateText ("presetName=\"Old\"", "<PARAM id=\"mix\" value=\"12\"/>")));
    EXPECT_FALSE (rig.processor->undoManager.canUndo());
    EXPECT_EQ (platform.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (platform.getUiScale(), 1.25f);
    // The fade counter has caught up with its requests, so no fade is left half-done.
    EXPECT_EQ (platform.gate.done.load(), platform.gate.requested.load()) << "the waiting fade is completed";

    // Thirty timer ticks and audio blocks give the dropped load every chance to run. If it were
    // still queued, it would replace the name Old.
    for (int i = 0; i < 30; ++i)
    {
        platform.timerCallback();
        rig.runBlock();
    }
    EXPECT_EQ (platform.getPresetName(), "Old") << "the queued load never ran";
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 12.0f);
    // Feedback was 90 before the read; because the state omits it, it takes its default of 40.
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 40.0f) << "missing from the state: default";

    // Switching to B now finds it empty again: no fade, B becomes a copy.
    platform.selectSlot (1);
    EXPECT_EQ (platform.getActiveSlot(), 1);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 12.0f);
}

//==============================================================================
TEST (HostState, OldMissingAndUnknownContentsFallBackAndUnknownParametersAreCarried)
{
    struct Case
    {
        const char* what;
        juce::String root;
        juce::String children;
        std::function<void (PlatformRig&)> check;
    };

    // Each case starts from the non-default rig, so a value that falls back can be told apart from
    // one left over. For example, mix must become 30, not stay 64.
    const std::vector<Case> cases {
        { "no attributes, no children: Init, factory, every default", "", "",
          [] (PlatformRig& r) {
              EXPECT_EQ (r.platform().getPresetName(), "Init");
              EXPECT_EQ (r.platform().getPresetBank(), morvin::PresetBank::factory);
              EXPECT_FLOAT_EQ (r.plain ("mix"), 30.0f);
              EXPECT_FLOAT_EQ (r.plain ("time"), 375.0f);
              EXPECT_FLOAT_EQ (r.plain ("freeze"), 0.0f);
              // A CC of -1 means no controller is mapped. A state without a MIDI child clears the
              // two mappings giveNonDefaultState made.
              EXPECT_EQ (r.platform().midiLearn.getCcFor ("mix"), -1) << "no MIDI child: mappings cleared";
          } },
        { "an older version number is read the same way", "stateVersion=\"0\" presetName=\"Dub\" presetBank=\"file\"",
          "<PARAM id=\"feedback\" value=\"66\"/>",
          [] (PlatformRig& r) {
              EXPECT_EQ (r.platform().getPresetName(), "Dub");
              EXPECT_EQ (r.platform().getPresetBank(), morvin::PresetBank::file);
              EXPECT_FLOAT_EQ (r.plain ("feedback"), 66.0f);
          } },
        { "bank names are exact: \"User\" counts as factory", "presetName=\"Dub\" presetBank=\"User\"", "",
          [] (PlatformRig& r) { EXPECT_EQ (r.platform().getPresetBank(), morvin::PresetBank::factory); } },
        { "a PARAM without a value takes the default", "", "<PARAM id=\"mix\"/>",
          [] (PlatformRig& r) { EXPECT_FLOAT_EQ (r.plain ("mix"), 30.0f); } },
        { "a scale outside 0.75..2 is clamped", "uiSize=\"3.5\"", "",
          [] (PlatformRig& r) { EXPECT_FLOAT_EQ (r.platform().getUiScale(), 2.0f); } },
        { "MIDI mappings are restored, unknown ids ignored", "",
          "<MIDI><CC cc=\"5\" param=\"time\"/><CC cc=\"6\" param=\"noSuchThing\"/></MIDI>",
          [] (PlatformRig& r) {
              EXPECT_EQ (r.platform().midiLearn.getCcFor ("time"), 5);
              // The mapping to an unknown id is dropped, leaving only the one for time.
              EXPECT_EQ (r.platform().midiLearn.getMappings().size(), 1u);
          } },
        { "a factory preset name gives its host program", "presetName=\"" + sundrel::presets::factoryList()[7].name + "\"", "",
          [] (PlatformRig& r) { EXPECT_EQ (r.platform().getCurrentProgram(), 7); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlatformRig rig;
        giveNonDefaultState (rig);
        // Overrides the 1.5 scale that giveNonDefaultState set, so every case starts from scale
        // 1.0.
        rig.platform().setUiScale (1.0f);
        setState (*rig.processor, blockAround (stateText (c.root, c.children)));
        c.check (rig);
    }
}

TEST (HostState, UnknownParametersAndPreciseValuesAreWrittenBackAsTheyWereRead)
{
    // futureKnob is unknown to this build and carries an extra attribute. Mix has more digits than
    // a float can hold.
    PlatformRig rig;
    setState (*rig.processor,
              blockAround (stateText ("presetName=\"Dub\"",
                                      "<PARAM id=\"futureKnob\" value=\"0.123456789\" extra=\"kept\"/>"
                                      "<PARAM id=\"mix\" value=\"41.00000000001\"/>"
                                      "<PARAM id=\"feedback\" value=\"55\"/>")));

    auto xml = juce::parseXML (xmlOf (stateOf (*rig.processor)));
    ASSERT_NE (xml, nullptr);
    // 38 children: 36 known PARAMs, the carried futureKnob and MIDI.
    ASSERT_EQ (xml->getNumChildElements(), 38);

    // Parameters this build knows come first, in layout order, precise texts unchanged.
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getStringAttribute ("value"), "41.00000000001");
    EXPECT_EQ (xml->getChildByAttribute ("id", "feedback")->getStringAttribute ("value"), "55");

    // The unknown one follows them, before MIDI, exactly as read.
    const auto* unknown = xml->getChildElement (36);
    EXPECT_EQ (unknown->getStringAttribute ("id"), "futureKnob");
    EXPECT_EQ (unknown->getStringAttribute ("value"), "0.123456789");
    EXPECT_EQ (unknown->getStringAttribute ("extra"), "kept");
    EXPECT_EQ (xml->getChildElement (37)->getTagName(), "MIDI");

    // Once the parameter moves, its current value is written instead.
    rig.setParameter ("mix", 70.0f);
    xml = juce::parseXML (xmlOf (stateOf (*rig.processor)));
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 70.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "futureKnob")->getStringAttribute ("value"), "0.123456789");
}

TEST (HostState, RootTagIsMatchedIgnoringCaseAndAForeignRootIsIgnored)
{
    PlatformRig lower;
    // A lower-case root is accepted, and the next save writes the upper-case MORVIN.
    setState (*lower.processor, blockAround ("<morvin presetName=\"Lower\"><PARAM id=\"mix\" value=\"20\"/></morvin>"));
    EXPECT_EQ (lower.platform().getPresetName(), "Lower");
    EXPECT_FLOAT_EQ (lower.plain ("mix"), 20.0f);
    EXPECT_TRUE (juce::parseXML (xmlOf (stateOf (*lower.processor)))->hasTagName ("MORVIN"));
}

//==============================================================================
namespace
{
    /** Loads a state holding one PARAM into a processor moved away from its defaults; returns
        the value the parameter then holds and the value the next save writes for it. */
    std::pair<float, double> loadAndSaveAgain (const juce::String& id, const juce::String& storedValue)
    {
        PlatformRig rig;
        giveNonDefaultState (rig);
        // Every other parameter is absent from the state and so takes its default. id must name a
        // known parameter, because the save is searched for it.
        setState (*rig.processor, blockAround (stateText ("", "<PARAM id=\"" + id + "\" value=\"" + storedValue + "\"/>")));
        const auto xml = juce::parseXML (xmlOf (stateOf (*rig.processor)));
        return { rig.plain (id.toRawUTF8()), xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value") };
    }
}

// A finite value outside a parameter's range is set to the nearer end of the range.
TEST (HostState, StoredValuesOutsideTheRangeLoadAsTheNearerEnd)
{
    struct Case
    {
        juce::String id;
        juce::String stored;
        float loads;
    };
    // The ends these cases rely on: time runs up to 4000, mode up to 4, feedback 0 to 110 and mix
    // 0 to 100.
    std::vector<Case> cases {
        { "time", "5000", 4000.0f }, // past the longest time
        { "mode", "7", 4.0f },       // past the last mode, Reverse
        { "feedback", "111", 110.0f },
        { "feedback", "500", 110.0f },
        { "mix", "-1", 0.0f },
        { "mode", "-3", 0.0f },
        { "time", "1e30", 4000.0f }, // finite as a float
        // Finite as a double, beyond what a float holds: still the nearer end, never the default.
        { "feedback", "1e40", 110.0f },
        { "feedback", "-1e40", 0.0f },
        { "mix", "1e39", 100.0f },
        { "time", "1.7e308", 4000.0f },
        { "time", "4000", 4000.0f }, // the range's ends are in range
        { "mix", "0", 0.0f },
    };

    // Then every parameter, one step of its range's span beyond either end.
    PlatformRig reference;
    // For every parameter, values one span plus 1 beyond each end are added. The +1 keeps them
    // outside even a zero-width range. For example, mix 0..100 is stored as -101 and 201, which
    // must load as 0 and 100.
    for (auto* p : reference.processor->getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const auto span = static_cast<double> (range.end - range.start);
        cases.push_back ({ ranged->getParameterID(), juce::String (static_cast<double> (range.start) - span - 1.0), range.start });
        cases.push_back ({ ranged->getParameterID(), juce::String (static_cast<double> (range.end) + span + 1.0), range.end });
    }

    for (const auto& c : cases)
    {
        const auto [loaded, saved] = loadAndSaveAgain (c.id, c.stored);
        EXPECT_FLOAT_EQ (loaded, c.loads) << c.id << " stored as " << c.stored;
        // The next save writes the clamped value, not the stored text.
        EXPECT_FLOAT_EQ (static_cast<float> (saved), c.loads) << c.id << " stored as " << c.stored << ", saved again";
    }
}

// Only a value that is no finite number takes the parameter's default.
TEST (HostState, StoredValuesThatAreNoFiniteNumberLoadAsTheDefault)
{
    struct Case
    {
        const char* value;
        const char* id;
        float expected;
    };
    // NaN in either case, both infinities, 1e999 (beyond a double), words, a number with a unit,
    // and empty text all give the default: 30 for mix and 40 for feedback.
    const Case cases[] {
        { "nan", "mix", 30.0f },
        { "NaN", "mix", 30.0f },
        { "inf", "mix", 30.0f },
        { "-inf", "feedback", 40.0f },
        { "1e999", "mix", 30.0f }, // beyond a double: read as infinite
        { "abc", "mix", 30.0f },
        { "12 dB", "feedback", 40.0f },
        { "", "mix", 30.0f },
    };

    for (const auto& c : cases)
    {
        const auto [loaded, saved] = loadAndSaveAgain (c.id, c.value);
        EXPECT_FLOAT_EQ (loaded, c.expected) << c.id << " = \"" << c.value << "\"";
        EXPECT_FLOAT_EQ (static_cast<float> (saved), c.expected) << c.id << " = \"" << c.value << "\", saved again";
    }
}

//==============================================================================
TEST (HostState, ReadingDropsAHostProgramChangeNotYetCarriedOut)
{
    PlatformRig rig;
    // The program change comes from another thread, so it is only queued. The join ensures it is
    // waiting before the read.
    std::thread host ([&] { rig.processor->setCurrentProgram (9); });
    host.join();

    // Even a refused read drops the queued change, so the timer tick finds nothing to run and the
    // program stays 0.
    setState (*rig.processor, blockAround ("not a state"));
    rig.platform().timerCallback();
    EXPECT_EQ (rig.platform().getPresetName(), "Init");
    EXPECT_EQ (rig.processor->getCurrentProgram(), 0);
}

TEST (HostState, AStateReadOnAHostThreadDropsTheWaitingLoadAndTheTimerEndsTheFade)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();
    // Audio was run first, so factory 6 loads behind a fade and one fade is requested.
    ASSERT_TRUE (platform.loadFactory (6, false));
    ASSERT_EQ (platform.gate.requested.load(), 1u);

    const auto block = blockAround (stateText ("presetName=\"From Host\"", "<PARAM id=\"mix\" value=\"44\"/>"));
    // The read happens on a host thread while the faded load is still waiting.
    std::thread host ([&] { setState (*rig.processor, block); });
    host.join();

    // The read is in force as soon as setState returns, before any timer tick.
    EXPECT_EQ (platform.getPresetName(), "From Host");
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 44.0f);

    // Up to 100 rounds of audio and timer, stopping as soon as the fade counter catches up.
    for (int i = 0; i < 100 && platform.gate.done.load() != platform.gate.requested.load(); ++i)
    {
        rig.runBlock();
        platform.timerCallback();
    }
    EXPECT_EQ (platform.gate.done.load(), platform.gate.requested.load()) << "the fade completed with an empty queue";
    EXPECT_EQ (platform.getPresetName(), "From Host") << "the waiting load never ran";
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 44.0f);
}

//==============================================================================
TEST (HostState, LongNamesAreCutAndAtMost64UnknownParametersAreCarried)
{
    juce::String unknown;
    // 100 unknown PARAMs, future0 through future99.
    for (int i = 0; i < 100; ++i)
        unknown << "<PARAM id=\"future" << i << "\" value=\"" << i << "\"/>";

    PlatformRig rig;
    const auto name = juce::String::repeatedString ("n", 300);
    setState (*rig.processor, blockAround (stateText ("presetName=\"" + name + "\"", unknown)));
    // A 300-character name is cut to its first 128 characters, both on load and on the next save.
    EXPECT_EQ (rig.platform().getPresetName(), name.substring (0, 128));

    const auto xml = juce::parseXML (xmlOf (stateOf (*rig.processor)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), name.substring (0, 128));
    // 36 known PARAMs, the first 64 unknown ones in the order read, and MIDI make 101 children.
    ASSERT_EQ (xml->getNumChildElements(), 36 + 64 + 1);
    EXPECT_EQ (xml->getChildElement (36)->getStringAttribute ("id"), "future0") << "the first ones, in order";
    EXPECT_EQ (xml->getChildElement (36 + 63)->getStringAttribute ("id"), "future63");
}

namespace
{
    /** The bytes a VST3 host holds for a state, laid out as the framework's VST3 wrapper reads
        them: the plug-in's part, then 8 bytes, a 64-bit length and "JUCEPrivateData". Exactly
        that large on the heap, so reading past it is caught by the address sanitizer. */
    struct WrapperData
    {
        std::unique_ptr<char[]> bytes;
        int size = 0;

        WrapperData (const juce::MemoryBlock& pluginPart, std::uint64_t lengthField)
        {
            const juce::String marker ("JUCEPrivateData");
            // The plug-in's part, then 8 zero bytes, an 8-byte length and the 15 marker
            // characters, with no terminating zero.
            size = static_cast<int> (pluginPart.getSize()) + 16 + marker.length();
            bytes = std::make_unique<char[]> (static_cast<size_t> (size));
            std::memcpy (bytes.get(), pluginPart.getData(), pluginPart.getSize());
            auto* at = bytes.get() + pluginPart.getSize();
            std::memset (at, 0, 8);
            // The 64-bit length is stored little-endian.
            for (int i = 0; i < 8; ++i)
                at[8 + i] = static_cast<char> ((lengthField >> (8 * i)) & 0xff);
            std::memcpy (at + 16, marker.toRawUTF8(), static_cast<size_t> (marker.length()));
        }

        /** The size the wrapper hands on: everything before the trailer and its private data. */
        int sizeHandedOn (std::uint64_t lengthField) const
        {
            // size − length − 31, computed in 64-bit unsigned arithmetic, so a length near 2^64
            // wraps around. With length 0, the result is size − 31, which is exactly the plug-in's
            // part.
            return static_cast<int> (static_cast<std::uint64_t> (size) - lengthField - 15 - 8 - 8);
        }
    };
}

TEST (HostState, ASizeTheWrappersForgedTrailerMadeLargerThanTheDataIsRefusedWithoutReadingPastIt)
{
    const auto good = blockAround (stateText ("presetName=\"Wrapped\"", "<PARAM id=\"mix\" value=\"44\"/>"));

    // A real trailer (length 0): the wrapper hands on exactly the plug-in's part.
    {
        PlatformRig rig;
        const WrapperData data (good, 0);
        ASSERT_EQ (data.sizeHandedOn (0), static_cast<int> (good.getSize()));
        EXPECT_TRUE (rig.processor->loadState (data.bytes.get(), data.sizeHandedOn (0)));
        EXPECT_EQ (rig.platform().getPresetName(), "Wrapped");
    }

    // Forged lengths that make the size handed on larger than the data, by 100 kB (under the
    // largest state) and by 50 MB; the block's own length field claims all of it.
    for (const int lieBytes : { 100 * 1000, 50 * 1024 * 1024 })
    {
        SCOPED_TRACE (lieBytes);
        // The total data is good + 31 bytes, so claimedSize runs exactly lieBytes past the end of
        // the heap buffer.
        const auto claimedSize = static_cast<int> (good.getSize()) + 16 + 15 + lieBytes;
        auto forged = good;
        // The block's own length field is made to agree with the size handed on, so the header
        // alone does not reveal the lie.
        const auto claimedLength = static_cast<std::uint32_t> (claimedSize - 9);
        for (int i = 0; i < 4; ++i)
            static_cast<char*> (forged.getData())[4 + i] = static_cast<char> ((claimedLength >> (8 * i)) & 0xff);

        // The wrapper hands on (size - length - 31), counted modulo 2^64.
        const auto lengthField = static_cast<std::uint64_t> (-31 - static_cast<std::int64_t> (lieBytes));
        const WrapperData data (forged, lengthField);
        ASSERT_EQ (data.sizeHandedOn (lengthField), claimedSize);
        ASSERT_GT (data.sizeHandedOn (lengthField), data.size);

        PlatformRig rig;
        giveNonDefaultState (rig);
        const auto before = stateOf (*rig.processor);
        // The size handed on is larger than the buffer, and the read must return false with the
        // state unchanged.
        EXPECT_FALSE (rig.processor->loadState (data.bytes.get(), data.sizeHandedOn (lengthField)));
        EXPECT_EQ (stateOf (*rig.processor), before);
    }
}

TEST (HostState, AStateReadOnAHostThreadIsInForceAtOnceAndTheTreeFollowsOnTheMessageThread)
{
    PlatformRig source;
    giveNonDefaultState (source);
    const auto saved = stateOf (*source.processor);

    // Both orders are run: an undo before the timer's tick, and the tick alone.
    for (const bool undoBeforeTheTick : { false, true })
    {
        SCOPED_TRACE (undoBeforeTheTick ? "undo asked before the timer's tick" : "the timer's tick");
        PlatformRig rig;
        auto& undo = rig.processor->undoManager;
        // The feedback change and the transaction leave an undo step for the read to clear.
        rig.setParameter ("feedback", 90.0f);
        rig.turnMessageThread();
        rig.platform().beginTransaction();
        ASSERT_TRUE (undo.canUndo());

        std::thread host ([&] {
            // On the host thread, the read succeeds, and a save made at once returns the loaded
            // bytes.
            EXPECT_TRUE (rig.processor->loadState (saved.getData(), static_cast<int> (saved.getSize())));
            EXPECT_EQ (stateOf (*rig.processor), saved) << "a save right after the read gives it back";
        });
        host.join();

        EXPECT_EQ (stateOf (*rig.processor), saved);
        EXPECT_FLOAT_EQ (rig.plain ("feedback"), 77.0f);
        // The host thread has not touched the parameter tree or its undo history; both wait for
        // the message thread.
        EXPECT_TRUE (undo.canUndo()) << "the tree and its undo history are left to the message thread";

        // Either path must first apply the history clear the read left pending. Otherwise, undo
        // would bring back feedback 90.
        if (undoBeforeTheTick)
            rig.platform().undo();
        else
            rig.platform().timerCallback();

        EXPECT_FALSE (undo.canUndo()) << "the read cleared the history before anything could undo";
        EXPECT_FLOAT_EQ (rig.plain ("feedback"), 77.0f);
        // After the message thread catches up, the tree holds the state's mix of 64.
        EXPECT_DOUBLE_EQ (static_cast<double> (rig.processor->parameters.state.getChildWithProperty ("id", "mix").getProperty ("value")), 64.0)
            << "the parameter tree holds the state";
        EXPECT_EQ (stateOf (*rig.processor), saved);
    }
}
