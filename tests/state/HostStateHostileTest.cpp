// Damaged and hostile plug-in state blocks, some of them tens of megabytes: each is refused
// whole, and the processor keeps the state it had.

#include "tests/state/HostStateBlocks.h"

#include <cstring>
#include <random>

using morvin_test::blockAround;
using morvin_test::giveNonDefaultState;
using morvin_test::PlatformRig;
using morvin_test::setState;
using morvin_test::stateOf;
using morvin_test::stateText;

// Each case is loaded into a fresh rig that has been moved off its defaults. A refusal must return
// false and leave a new save byte-identical to the one taken before. The name and slot are checked
// as well, because a successful read would reset the slot to 0.
TEST (HostState, DamagedOrHostileBlocksChangeNothingAndNeverCrash)
{
    // A well-formed state that would set the name to Evil and mix to 99. Its wrapped block is the
    // base most damaged cases start from, and the end of the test shows that it does load.
    const auto valid = stateText ("presetName=\"Evil\"", "<PARAM id=\"mix\" value=\"99\"/>");

    juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE MORVIN [<!ENTITY a \"aaaaaaaaaa\">";
    // Entity a holds ten letters, and each of b through j holds ten references to the one before.
    // So &j; would expand to 10 × 10^9 = 10^10 characters if entities were expanded.
    for (int i = 1; i < 10; ++i)
        bomb << "<!ENTITY " << juce::String::charToString ((juce::juce_wchar) ('a' + i)) << " \""
             << juce::String::repeatedString ("&" + juce::String::charToString ((juce::juce_wchar) ('a' + i - 1)) + ";", 10) << "\">";
    bomb << "]><MORVIN presetName=\"&j;\"><PARAM id=\"mix\" value=\"99\"/></MORVIN>";

    // The 100000 nested elements sit inside a PARAM, so a parser that recursed once per level
    // would need 100000 stack frames.
    const auto deep = "<MORVIN presetName=\"Evil\"><PARAM id=\"mix\" value=\"99\">"
                      + juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)
                      + "</PARAM></MORVIN>";

    // The framework's parser ends a close tag at the first '>': the quote hides nothing, and
    // 100000 levels behind it would overflow the stack.
    const auto quotedCloseTag = "<MORVIN presetName=\"Evil\"><PARAM id=\"mix\" value=\"99\"></PARAM \">"
                                + juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)
                                + "</MORVIN>";

    // Built as std::string: appending to a framework string reallocates at every step.
    auto attributes = [] (int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";
        return juce::String (text);
    };

    // Drops only the final byte, the zero that blockAround writes after the text.
    auto withoutClosingZero = [] (const juce::MemoryBlock& b) { return juce::MemoryBlock (b.getData(), b.getSize() - 1); };

    // Overwrites bytes 4 to 7, the length field, in little-endian order and keeps magic and text.
    // For example, 0x80000000u read as a signed 32-bit int is negative.
    auto withLength = [] (const juce::MemoryBlock& b, std::uint32_t length) {
        auto copy = b;
        auto* bytes = static_cast<unsigned char*> (copy.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<unsigned char> ((length >> (8 * i)) & 0xff); // little-endian
        return copy;
    };

    const auto good = blockAround (valid);
    auto wrongMagic = good;
    // Changes only the fourth header byte, so the length and text still match.
    static_cast<char*> (wrongMagic.getData())[3] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // "eight bytes" is a header with no text at all. "truncated text" keeps half the block, so the
    // length field claims more than is there. "without its closing zero" has correct text but is
    // one byte short.
    std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (good, 0) },
        { "negative length", withLength (good, 0x80000000u) },
        { "truncated text", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "foreign root", blockAround ("<OTHERPLUGIN presetName=\"Evil\"><PARAM id=\"mix\" value=\"99\"/></OTHERPLUGIN>") },
        { "not XML", blockAround ("this is not a state") },
        { "entity bomb", blockAround (bomb) },
        { "external entity", blockAround ("<?xml version=\"1.0\"?><!DOCTYPE MORVIN [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><MORVIN presetName=\"&x;\"/>") },
        { "document type alone", blockAround ("<!DOCTYPE MORVIN><MORVIN presetName=\"Evil\"/>") },
        { "nesting deeper than a state", blockAround ("<MORVIN presetName=\"Evil\"><MIDI><CC cc=\"1\" param=\"mix\"><x/></CC></MIDI></MORVIN>") },
        { "nesting 100000 deep", blockAround (deep) },
        { "a quoted close tag before 100000 levels", blockAround (quotedCloseTag) },
        { "a 50 MB name", blockAround (stateText ("presetName=\"" + juce::String (std::string (50 * 1024 * 1024, 'n')) + "\"", "")) },
        { "400000 attributes in 4.7 MB", blockAround (stateText (attributes (400000), "")) },
        { "5000 attributes under 1 MiB", blockAround (stateText (attributes (5000), "")) },
        { "2000 elements", blockAround (stateText ("", juce::String::repeatedString ("<PARAM/>", 2000))) },
        { "an attribute named twice", blockAround (stateText ("presetName=\"Evil\" presetName=\"Evil\"", "")) },
        { "text between elements", blockAround (stateText ("presetName=\"Evil\"", "text<PARAM id=\"mix\" value=\"99\"/>")) },
        { "text after an instruction (the parser would read it for ever)",
          blockAround (stateText ("presetName=\"Evil\"", "<?p ?>x<PARAM id=\"mix\" value=\"99\"/>")) },
        { "an entity no document declares", blockAround (stateText ("presetName=\"&evil;\"", "")) },
        { "without its closing zero", withoutClosingZero (good) },
    };

    // Fixed seed 7, so the same 4096 noise bytes are produced on every run.
    juce::MemoryBlock noise (4096);
    std::mt19937 random (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<unsigned char*> (noise.getData())[i] = static_cast<unsigned char> (random());
    cases.push_back ({ "random bytes", noise });
    auto noiseWithMagic = noise;
    // Copies the good block's magic and length over the noise. The header then passes its checks,
    // and only the text after it is noise.
    std::memcpy (noiseWithMagic.getData(), good.getData(), 8);
    cases.push_back ({ "random bytes behind a valid header", noiseWithMagic });

    for (const auto& c : cases)
    {
        // A new rig for each case, so nothing a case changes can carry into the next one.
        PlatformRig rig;
        giveNonDefaultState (rig);
        const auto before = stateOf (*rig.processor);

        // loadState is called directly because, unlike setStateInformation, it reports whether the
        // block was taken.
        EXPECT_FALSE (rig.processor->loadState (c.block.getData(), static_cast<int> (c.block.getSize()))) << c.what;
        EXPECT_EQ (stateOf (*rig.processor), before) << c.what;
        EXPECT_EQ (rig.platform().getPresetName(), "Tape Room") << c.what;
        EXPECT_EQ (rig.platform().getActiveSlot(), 1) << c.what;
    }

    PlatformRig rig;
    // A null pointer must be ignored both with size 0 and with a nonzero size; the name stays at
    // its fresh value, Init.
    rig.processor->setStateInformation (nullptr, 0);
    rig.processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (rig.platform().getPresetName(), "Init");

    // The same valid text loads: the refusals above are not a blanket refusal.
    setState (*rig.processor, good);
    // The block every case was derived from loads in full.
    EXPECT_EQ (rig.platform().getPresetName(), "Evil");
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 99.0f);
}
