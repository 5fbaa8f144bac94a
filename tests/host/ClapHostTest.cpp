// Loads the built MORVIN.clap the way a CLAP host does: dlopen, clap_entry, the factory, and a
// small host of our own. Nothing of the plug-in's code is linked into this test.
#include "services/Version.h"
#include "tests/host/ClapTestHost.h"
#include "tests/host/HostWindow.h"
#include "tests/host/OfflineSettings.h"
#include "tests/host/ScreenGrab.h"
#include "tests/support/XDisplay.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <unistd.h>
#include <memory>
#include <set>

namespace
{
    using namespace clap_test_host;

    /** Every test watches the module's own framework assertions: the module prints them to
        standard error, which is captured for the test and searched afterwards. */
    class ClapHost : public testing::Test
    {
    protected:
        void TearDown() override
        {
            const auto text = errors.stop();
            EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
        }

    private:
        morvin_host_test::StderrCapture errors;
    };

    const char* const parameterNames[] {
        "Mode", "Routing", "Heads", "Pitch", "Lo-fi", "Time", "Note", "Sync", "Feel", "Right ratio",
        "Swing", "Push", "Feedback", "Time FX", "Low cut", "High cut", "Resonance", "Drive", "Age", "Bright",
        "Duck", "Smart duck", "Duck release", "Clear", "Duck source", "Throw", "Throw armed", "Freeze", "Send", "Space",
        "Size", "Width", "Mix", "Output", "Spill", "Bypass"
    };
}

//==============================================================================
TEST_F (ClapHost, TheModuleExportsOnlyClapEntry)
{
    auto& m = Module::get();
    ASSERT_NE (m.handle, nullptr) << m.error;
    ASSERT_NE (m.entry, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (m.entry->clap_version));

    const auto command = std::string ("nm -D --defined-only '") + modulePath + "'";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> symbols;
    char line[4096];
    while (std::fgets (line, sizeof (line), pipe.get()) != nullptr)
    {
        std::string s (line);
        s.erase (s.find_last_not_of (" \n\r") + 1);
        symbols.insert (s.substr (s.find_last_of (' ') + 1));
    }

    EXPECT_EQ (symbols, std::set<std::string> { "clap_entry" });
    EXPECT_EQ (m.entry->get_factory ("clap.no-such-factory"), nullptr);
}

TEST_F (ClapHost, TheFactoryDescribesMorvin)
{
    auto& m = Module::get();
    ASSERT_NE (m.factory, nullptr);
    ASSERT_EQ (m.factory->get_plugin_count (m.factory), 1u);
    EXPECT_EQ (m.factory->get_plugin_descriptor (m.factory, 1), nullptr);

    const auto* d = m.factory->get_plugin_descriptor (m.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "com.zarndsp.morvin");
    EXPECT_STREQ (d->name, "MORVIN");
    EXPECT_STREQ (d->vendor, "Zarn DSP");
    EXPECT_STREQ (d->version, "1.0.3");
    EXPECT_STREQ (d->version, morvin::versionText) << "the version the build generated";
    EXPECT_STREQ (d->description, "Stereo Echo Processor");

    std::vector<std::string> features;
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "delay", "stereo" }));

    TestHost host;
    EXPECT_EQ (m.factory->create_plugin (m.factory, &host.host, "com.zarndsp.other"), nullptr);
}

TEST_F (ClapHost, PortsAreStereoMainAndSidechainWithOneNoteInput)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_NE (p.audioPorts, nullptr);
    ASSERT_NE (p.notePorts, nullptr);

    ASSERT_EQ (p.audioPorts->count (p.plugin, true), 2u);
    ASSERT_EQ (p.audioPorts->count (p.plugin, false), 1u);

    clap_audio_port_info_t in {}, side {}, out {};
    ASSERT_TRUE (p.audioPorts->get (p.plugin, 0, true, &in));
    ASSERT_TRUE (p.audioPorts->get (p.plugin, 1, true, &side));
    ASSERT_TRUE (p.audioPorts->get (p.plugin, 0, false, &out));
    EXPECT_FALSE (p.audioPorts->get (p.plugin, 2, true, &side));

    EXPECT_STREQ (in.name, "Input");
    EXPECT_STREQ (out.name, "Output");
    EXPECT_STREQ (side.name, "Sidechain");
    for (const auto* port : { &in, &out, &side })
    {
        EXPECT_EQ (port->channel_count, 2u);
        EXPECT_STREQ (port->port_type, CLAP_PORT_STEREO);
    }
    EXPECT_NE (in.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_NE (out.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_EQ (side.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_NE (in.id, side.id);

    ASSERT_EQ (p.notePorts->count (p.plugin, true), 1u);
    EXPECT_EQ (p.notePorts->count (p.plugin, false), 0u);
    clap_note_port_info_t notes {};
    ASSERT_TRUE (p.notePorts->get (p.plugin, 0, true, &notes));
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_CLAP, 0u);
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);

    ASSERT_NE (p.latency, nullptr);
    EXPECT_EQ (p.latency->get (p.plugin), 0u);

    // An 8 s tail, in samples of the activated rate.
    ASSERT_NE (p.tail, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 512));
    EXPECT_EQ (p.tail->get (p.plugin), 8u * 48000u);
}

TEST_F (ClapHost, ListsThe36ParametersInOrderWithRangesAndFlags)
{
    Instance p, q;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_NE (q.plugin, nullptr);
    ASSERT_NE (p.params, nullptr);

    const auto infos = p.parameterInfos();
    ASSERT_EQ (infos.size(), 36u);

    std::set<clap_id> ids;
    const auto otherInfos = q.parameterInfos();
    for (size_t i = 0; i < infos.size(); ++i)
    {
        EXPECT_STREQ (infos[i].name, parameterNames[i]) << i;
        EXPECT_NE (infos[i].flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << parameterNames[i];
        EXPECT_NE (infos[i].id, CLAP_INVALID_ID);
        ids.insert (infos[i].id);
        EXPECT_EQ (infos[i].id, otherInfos[i].id) << "ids are the same in every instance";

        double v = 0.0;
        ASSERT_TRUE (p.params->get_value (p.plugin, infos[i].id, &v));
        EXPECT_EQ (v, infos[i].default_value) << parameterNames[i];
    }
    EXPECT_EQ (ids.size(), 36u);
    EXPECT_FALSE (p.params->get_info (p.plugin, 36, nullptr));

    // clang-format off
    struct Range { const char* name; double min, max, def; bool stepped; };
    const Range ranges[] {
        { "Mode", 0, 4, 0, true },         { "Routing", 0, 2, 1, true },       { "Heads", 0, 6, 0, true },
        { "Lo-fi", 0, 1, 0, true },        { "Time", 0.1, 4000, 375, false },   { "Note", 0, 8, 3, true },
        { "Feedback", 0, 110, 40, false }, { "High cut", 1000, 20000, 20000, false },
        { "Age", 0, 10, 2, false },        { "Width", 0, 200, 100, false },      { "Output", -12, 12, 0, false },
        { "Spill", 0, 1, 1, true },        { "Bypass", 0, 1, 0, true },
    };
    // clang-format on

    for (const auto& r : ranges)
    {
        const auto it = std::find_if (infos.begin(), infos.end(), [&] (const auto& info) { return r.name == std::string (info.name); });
        ASSERT_NE (it, infos.end()) << r.name;
        EXPECT_NEAR (it->min_value, r.min, 1.0e-6) << r.name;
        EXPECT_NEAR (it->max_value, r.max, 1.0e-6) << r.name;
        EXPECT_NEAR (it->default_value, r.def, 1.0e-6) << r.name;
        EXPECT_EQ ((it->flags & CLAP_PARAM_IS_STEPPED) != 0, r.stepped) << r.name;
        EXPECT_EQ ((it->flags & CLAP_PARAM_IS_BYPASS) != 0, r.name == std::string ("Bypass")) << r.name;
    }
}

TEST_F (ClapHost, ValueTextsAndTypedTextsComeFromTheParameters)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);

    // clang-format off
    struct TextCase { const char* name; double value; const char* text; };
    const TextCase texts[] {
        { "Time", 375.0, "375 ms" },       { "Time", 1000.0, "1.00 s" },     { "Time", 9.94, "9.9 ms" },
        { "High cut", 20000.0, "20.00 kHz" }, { "Low cut", 20.0, "20 Hz" },
        { "Output", 3.0, "+3.0 dB" },       { "Output", -0.04, "0.0 dB" },    { "Age", 2.0, "2.0" },
        { "Mode", 2.0, "Digital" },         { "Routing", 1.0, "Ping-pong" },  { "Right ratio", 0.25, "x0.25" },
        { "Pitch", 0.0, "0 st" },           { "Feedback", 40.0, "40 %" },
    };
    // clang-format on
    for (const auto& c : texts)
        EXPECT_EQ (p.text (c.name, c.value), c.text) << c.name << " at " << c.value;

    // clang-format off
    struct ParseCase { const char* name; const char* text; double value; };
    const ParseCase parses[] {
        { "High cut", "1.2k", 1200.0 }, { "Time", "1.5 s", 1500.0 }, { "Time", "250 ms", 250.0 },
        { "Right ratio", "x2", 2.0 },   { "Mode", "Reverse", 4.0 },   { "Output", "-6 dB", -6.0 },
    };
    // clang-format on
    for (const auto& c : parses)
    {
        double v = 0.0;
        ASSERT_TRUE (p.params->text_to_value (p.plugin, p.idOf (c.name), c.text, &v)) << c.name;
        EXPECT_NEAR (v, c.value, 1.0e-3) << c.name << " from " << c.text;
    }

    char buffer[64];
    EXPECT_FALSE (p.params->value_to_text (p.plugin, 12345u, 0.0, buffer, sizeof (buffer)));
    double v = 0.0;
    EXPECT_FALSE (p.params->text_to_value (p.plugin, 12345u, "1", &v));
}

TEST_F (ClapHost, SilenceStaysSilentAndASinePassesAtTheDefaults)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 512));

    Block silence (512);
    ASSERT_EQ (silence.run (p), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (silence.outputIsSilent());

    // At the defaults the dry signal passes at unity and the first repeat is 375 ms away,
    // so the first block leaves the plug-in unchanged. The sidechain never reaches the output.
    Instance fresh;
    ASSERT_TRUE (fresh.activate (48000.0, 512));
    Block sine (512);
    sine.fillSine (48000.0, 440.0, 0.5f);
    std::fill (sine.sideL.begin(), sine.sideL.end(), 0.7f);
    std::fill (sine.sideR.begin(), sine.sideR.end(), -0.7f);
    ASSERT_EQ (sine.run (fresh), CLAP_PROCESS_CONTINUE);
    EXPECT_LT (sine.largestDifferenceFromInput(), 1.0e-6f);
}

TEST_F (ClapHost, LoadingAndPlayingLoadsNoNetworkLibrary)
{
    // libcurl and its thirty-odd libraries are loaded by the first update check only, never by a
    // host's scan or an instance that plays.
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 512));
    Block block (512);
    ASSERT_EQ (block.run (p), CLAP_PROCESS_CONTINUE);

    for (const char* library : { "libcurl.so.4", "libcurl-gnutls.so.4" })
        EXPECT_EQ (dlopen (library, RTLD_LAZY | RTLD_NOLOAD), nullptr) << library;
}

TEST_F (ClapHost, ActivatesAtCommonRatesAndOddBlockSizes)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Instance p;
        ASSERT_NE (p.plugin, nullptr);
        ASSERT_TRUE (p.activate (rate, 1024)) << rate;
        EXPECT_EQ (p.tail->get (p.plugin), static_cast<uint32_t> (std::ceil (8.0 * rate)));

        uint32_t start = 0;
        for (const auto frames : { 1u, 7u, 333u, 1024u, 2u, 999u })
        {
            Block silence (frames);
            ASSERT_EQ (silence.run (p), CLAP_PROCESS_CONTINUE) << rate << " / " << frames;
            EXPECT_TRUE (silence.outputIsSilent()) << rate << " / " << frames;
        }

        // A sine in odd blocks: everything before the first repeat passes unchanged.
        Instance q;
        ASSERT_TRUE (q.activate (rate, 1024));
        for (const auto frames : { 1u, 7u, 333u, 1024u, 2u, 999u })
        {
            Block sine (frames);
            sine.fillSine (rate, 1000.0, 0.5f, start);
            start += frames;
            ASSERT_EQ (sine.run (q), CLAP_PROCESS_CONTINUE);
            EXPECT_LT (sine.largestDifferenceFromInput(), 1.0e-6f) << rate << " / " << frames;
        }

        // More frames than the host promised at activation is refused, not overrun.
        Block tooLong (1025);
        EXPECT_EQ (tooLong.run (q), CLAP_PROCESS_ERROR);

        // Deactivated and activated again at another rate.
        q.deactivate();
        ASSERT_TRUE (q.activate (rate * 2.0, 64));
        EXPECT_EQ (q.tail->get (q.plugin), static_cast<uint32_t> (std::ceil (16.0 * rate)));
    }
}

TEST_F (ClapHost, EventsWithinABlockApplyAtTheirOffsets)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 512));

    // Parameter changes, CLAP notes and MIDI notes spread through one block. Every change
    // is applied, and the audio before the first of them is untouched.
    EventList in;
    in.addNote (0, CLAP_EVENT_NOTE_ON, 60);
    in.addValue (100, p.idOf ("Feedback"), 75.0);
    in.addMidi (200, 0x90, 64, 100);
    in.addValue (256, p.idOf ("Mode"), 2.0);
    in.addNote (300, CLAP_EVENT_NOTE_OFF, 60);
    in.addMidi (400, 0x80, 64, 0);
    in.addValue (511, p.idOf ("Output"), -6.0);

    Block block (512);
    block.fillSine (48000.0, 300.0, 0.25f);
    OutputList out;
    ASSERT_EQ (block.run (p, &in, &out), CLAP_PROCESS_CONTINUE);

    EXPECT_DOUBLE_EQ (p.value ("Feedback"), 75.0);
    EXPECT_DOUBLE_EQ (p.value ("Mode"), 2.0);
    EXPECT_DOUBLE_EQ (p.value ("Output"), -6.0);

    // The first repeat is 375 ms away, so until the output level changes at frame 511 the
    // block is the dry input; from there the level starts its 20 ms ramp towards -6 dB.
    EXPECT_LT (block.largestDifferenceFromInput (511), 1.0e-6f);
    EXPECT_LT (block.largestDifferenceFromInput(), 1.0e-3f);

    // The host's own changes are not reported back to it.
    EXPECT_TRUE (out.received.empty());

    // Values out of range are limited to it; values for unknown ids are ignored.
    EventList more;
    more.addValue (0, p.idOf ("Feedback"), 500.0);
    more.addValue (0, 12345u, 1.0);
    Block next (64);
    ASSERT_EQ (next.run (p, &more), CLAP_PROCESS_CONTINUE);
    EXPECT_DOUBLE_EQ (p.value ("Feedback"), 110.0);
}

TEST_F (ClapHost, TransportTempoReachesTheProcessor)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 256));

    clap_event_transport_t transport {};
    transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    transport.tempo = 90.0;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;

    // With and without a transport the block processes; the sine passes at the defaults.
    Block withTransport (256);
    withTransport.fillSine (48000.0, 200.0, 0.5f);
    EXPECT_EQ (withTransport.run (p, nullptr, nullptr, &transport), CLAP_PROCESS_CONTINUE);
    EXPECT_LT (withTransport.largestDifferenceFromInput(), 1.0e-6f);

    Block freeRunning (256);
    freeRunning.fillSine (48000.0, 200.0, 0.5f, 256);
    EXPECT_EQ (freeRunning.run (p), CLAP_PROCESS_CONTINUE);
    EXPECT_LT (freeRunning.largestDifferenceFromInput(), 1.0e-6f);
}

TEST_F (ClapHost, StateSavedAndLoadedIntoAFreshInstanceSavesTheSameBytes)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_NE (p.state, nullptr);

    p.set ({ { "Mode", 3.0 }, { "Time", 1234.5 }, { "Feedback", 87.0 }, { "Spill", 0.0 }, { "Output", -4.5 }, { "Bypass", 1.0 } });
    const auto saved = p.save (5); // a host that takes five bytes per write
    ASSERT_GT (saved.size(), 8u);
    EXPECT_EQ (std::memcmp (saved.data(), "VC2!", 4), 0);

    Instance fresh;
    ASSERT_NE (fresh.plugin, nullptr);
    ASSERT_TRUE (fresh.load (saved, 7)); // and gives seven bytes per read
    EXPECT_EQ (fresh.save(), saved);

    // The host loaded its own state and reads the values back itself: nothing comes back to it,
    // neither as automation to record nor as a rescan or a dirty mark that would show its project
    // as changed.
    fresh.runHostLoop();
    EXPECT_EQ (fresh.testHost.rescans, 0);
    EXPECT_EQ (fresh.testHost.flushRequests, 0);
    EXPECT_EQ (fresh.testHost.dirtyMarks, 0);
    OutputList out;
    EventList none;
    fresh.params->flush (fresh.plugin, &none.list, &out.list);
    EXPECT_TRUE (out.received.empty());

    EXPECT_DOUBLE_EQ (fresh.value ("Mode"), 3.0);
    EXPECT_NEAR (fresh.value ("Time"), 1234.5, 1.0e-3);
    EXPECT_DOUBLE_EQ (fresh.value ("Feedback"), 87.0);
    EXPECT_DOUBLE_EQ (fresh.value ("Spill"), 0.0);
    EXPECT_DOUBLE_EQ (fresh.value ("Output"), -4.5);
    EXPECT_DOUBLE_EQ (fresh.value ("Bypass"), 1.0);
}

TEST_F (ClapHost, TruncatedOrForeignStateIsRefusedAndChangesNothing)
{
    Instance source;
    ASSERT_NE (source.plugin, nullptr);
    source.set ({ { "Mode", 4.0 }, { "Feedback", 100.0 } });
    const auto saved = source.save();

    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    const auto pristine = p.save();

    std::vector<uint8_t> foreign (saved);
    const auto tagAt = std::string (foreign.begin(), foreign.end()).find ("MORVIN");
    ASSERT_NE (tagAt, std::string::npos);
    foreign[tagAt] = 'N'; // NORVIN: another plug-in's XML block
    const auto closeAt = std::string (foreign.begin(), foreign.end()).rfind ("MORVIN");
    if (closeAt != std::string::npos && closeAt != tagAt)
        foreign[closeAt] = 'N';

    const std::vector<std::pair<const char*, std::vector<uint8_t>>> broken {
        { "empty", {} },
        { "half", std::vector<uint8_t> (saved.begin(), saved.begin() + static_cast<long> (saved.size() / 2)) },
        { "without its last byte", std::vector<uint8_t> (saved.begin(), saved.end() - 1) },
        { "only the header", std::vector<uint8_t> (saved.begin(), saved.begin() + 8) },
        { "not a state", { 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0 } },
        { "another plug-in's", foreign },
    };

    for (const auto& [what, bytes] : broken)
    {
        EXPECT_FALSE (p.load (bytes)) << what;
        EXPECT_EQ (p.save(), pristine) << what;
    }

    // A stream that reports a read error after delivering everything is refused as well.
    EXPECT_FALSE (p.load (saved, 1u << 30, true));
    EXPECT_EQ (p.save(), pristine);
    EXPECT_DOUBLE_EQ (p.value ("Mode"), 0.0);
}

namespace
{
    /** The framework's XML block around a text: "VC2!", the length, the text, a zero. */
    std::vector<uint8_t> blockAround (const std::string& text, uint32_t lengthField)
    {
        std::vector<uint8_t> block { 'V', 'C', '2', '!' };
        for (int i = 0; i < 4; ++i)
            block.push_back (static_cast<uint8_t> ((lengthField >> (8 * i)) & 0xff));
        block.insert (block.end(), text.begin(), text.end());
        block.push_back (0);
        return block;
    }

    std::vector<uint8_t> blockAround (const std::string& text)
    {
        return blockAround (text, static_cast<uint32_t> (text.size()));
    }

    std::string repeated (const std::string& piece, int times)
    {
        std::string text;
        text.reserve (piece.size() * static_cast<size_t> (times));
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    }
}

TEST_F (ClapHost, CraftedStatesAreRefusedWithoutACrashAndReportedAsRefused)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    const auto pristine = p.save();
    const auto rescans = p.testHost.rescans;

    const std::string open = "<MORVIN presetName=\"Evil\"><PARAM id=\"mix\" value=\"99\"/>";
    auto forgedTrailer = blockAround (open + "</MORVIN>", 50u * 1024u * 1024u); // the length claims 50 MB
    for (int i = 0; i < 8; ++i)
        forgedTrailer.push_back (0xff);
    for (const char c : std::string ("JUCEPrivateData"))
        forgedTrailer.push_back (static_cast<uint8_t> (c));

    const std::vector<std::pair<const char*, std::vector<uint8_t>>> crafted {
        { "a document type", blockAround ("<!DOCTYPE MORVIN><MORVIN presetName=\"Evil\"/>") },
        { "plain nesting 100000 deep", blockAround (open + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</MORVIN>") },
        { "a quoted close tag before 100000 levels",
          blockAround (open + "<PARAM></PARAM \">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</MORVIN>") },
        { "a length beyond the data and a forged trailer", forgedTrailer },
        { "2 MB", blockAround ("<MORVIN presetName=\"" + std::string (2 * 1024 * 1024, 'n') + "\"/>") },
        { "text after an instruction", blockAround (open + "<?p ?>x</MORVIN>") },
    };

    for (const auto& [what, bytes] : crafted)
    {
        EXPECT_FALSE (p.load (bytes)) << what;
        EXPECT_EQ (p.save(), pristine) << what;
    }

    EXPECT_EQ (p.testHost.rescans, rescans) << "nothing was loaded, so nothing is rescanned";
    EXPECT_TRUE (p.load (blockAround (open + "</MORVIN>")));
    EXPECT_DOUBLE_EQ (p.value ("Mix"), 99.0);
}

TEST_F (ClapHost, NullChannelPointersAreSilenceAndBlocksWithoutFramesMoveNoAudio)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 256));

    // The left input and the right output are missing: the left side is silence, the right
    // output is not written, and the left output holds what the plug-in made of the input.
    Block b (256);
    b.fillSine (48000.0, 440.0, 0.5f);
    std::fill (b.inL.begin(), b.inL.end(), 0.9f);
    b.inPtrs[0] = nullptr;
    b.outPtrs[1] = nullptr;
    b.sidePtrs[1] = nullptr;
    ASSERT_EQ (b.run (p), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (std::all_of (b.outL.begin(), b.outL.end(), [] (float v) { return v == 0.0f; })) << "a missing input is silence";
    EXPECT_TRUE (std::all_of (b.outR.begin(), b.outR.end(), [] (float v) { return v == 99.0f; })) << "a missing output is never written";

    // Every channel pointer missing.
    Block none (256);
    none.inPtrs[0] = none.inPtrs[1] = none.outPtrs[0] = none.outPtrs[1] = none.sidePtrs[0] = none.sidePtrs[1] = nullptr;
    EXPECT_EQ (none.run (p), CLAP_PROCESS_CONTINUE);

    // No frames: events still count, no audio moves (the buffers have no memory at all).
    Block empty (0);
    empty.inPtrs[0] = empty.inPtrs[1] = empty.outPtrs[0] = empty.outPtrs[1] = nullptr;
    EventList in;
    in.addValue (0, p.idOf ("Feedback"), 66.0);
    EXPECT_EQ (empty.run (p, &in), CLAP_PROCESS_CONTINUE);
    EXPECT_DOUBLE_EQ (p.value ("Feedback"), 66.0);

    // The plug-in runs on normally afterwards: silence in, and no repeat is due yet.
    Block after (256);
    ASSERT_EQ (after.run (p), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (after.outputIsSilent());
}

TEST_F (ClapHost, ParameterCookiesAreCheckedAgainstThePluginsOwnTable)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 64));

    const auto infos = p.parameterInfos();
    const auto mix = p.idOf ("Mix");
    void* mixCookie = nullptr;
    void* feedbackCookie = nullptr;
    for (const auto& info : infos)
    {
        if (info.id == mix)
            mixCookie = info.cookie;
        if (info.id == p.idOf ("Feedback"))
            feedbackCookie = info.cookie;
    }
    ASSERT_NE (mixCookie, nullptr);

    // Each event names Mix by its id; the cookies are forged: inside the table but between two
    // entries, another parameter's, an address nowhere, the top of the address space.
    const std::pair<void*, double> events[] {
        { static_cast<char*> (mixCookie) + 1, 11.0 },
        { feedbackCookie, 22.0 },
        { reinterpret_cast<void*> (std::uintptr_t { 0x10 }), 33.0 },
        { reinterpret_cast<void*> (~std::uintptr_t { 0 } - 7), 44.0 },
        { mixCookie, 55.0 },
    };

    for (const auto& [cookie, value] : events)
    {
        EventList in;
        in.addValue (0, mix, value, cookie);
        Block b (64);
        ASSERT_EQ (b.run (p, &in), CLAP_PROCESS_CONTINUE);
        EXPECT_DOUBLE_EQ (p.value ("Mix"), value) << "the id decides";
        EXPECT_DOUBLE_EQ (p.value ("Feedback"), 40.0) << "never the forged cookie's parameter";
    }
}

TEST_F (ClapHost, SampleRatesOutsideWhatTheEchoRunsAtAreRefusedAtActivation)
{
    for (const auto rate : { 1.3e8, 2.0e6, 1536001.0, 7999.0, 100.0, 1.0e-9, 0.0, -48000.0,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        Instance p;
        ASSERT_NE (p.plugin, nullptr);
        EXPECT_FALSE (p.plugin->activate (p.plugin, rate, 1, 512)) << rate;

        // Refused cleanly: the same instance activates at a usual rate afterwards.
        ASSERT_TRUE (p.activate (44100.0, 512)) << rate;
        Block silence (512);
        EXPECT_EQ (silence.run (p), CLAP_PROCESS_CONTINUE);
    }

    Instance low;
    EXPECT_TRUE (low.activate (8000.0, 64)) << "the lowest rate the echo runs at";
}

TEST_F (ClapHost, TheEditorEmbedsOnX11Only)
{
    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_NE (p.gui, nullptr);

    EXPECT_TRUE (p.gui->is_api_supported (p.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (p.gui->is_api_supported (p.plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (p.gui->is_api_supported (p.plugin, CLAP_WINDOW_API_WAYLAND, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (p.gui->get_preferred_api (p.plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    ASSERT_TRUE (p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (p.gui->get_size (p.plugin, &w, &h));
    EXPECT_GT (w, 0u);
    EXPECT_GT (h, 0u);

    // At twice the scale the editor asks for twice the pixels.
    ASSERT_TRUE (p.gui->set_scale (p.plugin, 2.0));
    uint32_t w2 = 0, h2 = 0;
    ASSERT_TRUE (p.gui->get_size (p.plugin, &w2, &h2));
    EXPECT_NEAR (w2, 2 * w, 1);
    EXPECT_NEAR (h2, 2 * h, 1);

    clap_window_t wayland {};
    wayland.api = CLAP_WINDOW_API_WAYLAND;
    wayland.ptr = nullptr;
    EXPECT_FALSE (p.gui->set_parent (p.plugin, &wayland));
    p.gui->destroy (p.plugin);

    // The framework's message loop is driven from the host's main thread: its descriptors
    // (at least the message queue) are in the host's reactor, and a timer polls them.
    EXPECT_FALSE (p.testHost.timers.empty());
    EXPECT_FALSE (p.testHost.fds.empty());
    ASSERT_NE (p.timerSupport, nullptr);
    ASSERT_NE (p.fdSupport, nullptr);
    p.runHostLoop();
}

TEST_F (ClapHost, TheEditorLivesInTheHostsWindowWhileShown)
{
    morvin_host_test::HostWindow host;
    ASSERT_NE (host.display, nullptr) << "needs an X display";

    {
        Instance p;
        ASSERT_NE (p.plugin, nullptr);
        ASSERT_TRUE (p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false));

        const auto window = host.clapWindow();
        ASSERT_TRUE (p.gui->set_parent (p.plugin, &window));
        ASSERT_TRUE (p.gui->show (p.plugin));

        // The host's loop runs for a while; the editor's window sits inside the host's.
        for (int i = 0; i < 20; ++i)
        {
            p.runHostLoop();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_EQ (host.children(), 1u);

        ASSERT_TRUE (p.gui->hide (p.plugin));
        p.gui->destroy (p.plugin);
        p.runHostLoop();
        EXPECT_EQ (host.children(), 0u) << "the editor's window goes with the editor";
    }
}

TEST_F (ClapHost, TheEditorPaintsAndAnimatesWithAudioRunningThenClosesCleanly)
{
    morvin_host_test::HostWindow host;
    ASSERT_NE (host.display, nullptr) << "needs an X display";

    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.activate (48000.0, 512));
    ASSERT_TRUE (p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false));

    uint32_t w = 0, h = 0;
    ASSERT_TRUE (p.gui->get_size (p.plugin, &w, &h));
    EXPECT_EQ (w, 1000u) << "MORVIN's own 1000 x 540 picture";
    EXPECT_EQ (h, 540u);
    EXPECT_TRUE (p.gui->can_resize (p.plugin));

    const auto window = host.clapWindow();
    ASSERT_TRUE (p.gui->set_parent (p.plugin, &window));
    ASSERT_TRUE (p.gui->show (p.plugin));

    // The host's main loop: its timers and the plug-in's descriptors, every few milliseconds.
    const auto runLoopFor = [&p] (int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        while (std::chrono::steady_clock::now() < end)
        {
            p.runHostLoop();
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    };

    runLoopFor (500);
    const auto still = morvin_host_test::grab (host.display.get(), host.window, 0, 0, (int) w, (int) h);
    ASSERT_FALSE (still.isEmpty());
    EXPECT_GT (morvin_host_test::distinctColours (still), 200u) << "the editor has painted its bar and panel";

    // A second of audio on an audio thread of the host's: the panel follows it.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        Block block (512);
        uint32_t frame = 0;

        while (! stop)
        {
            block.fillSine (48000.0, 220.0, 0.7f, frame);
            block.run (p);
            frame += block.frames;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    });

    runLoopFor (600);
    const auto moving = morvin_host_test::grab (host.display.get(), host.window, 0, 0, (int) w, (int) h);
    runLoopFor (400);
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (morvin_host_test::differingPixels (still, moving, 0, 40, (int) w, (int) h - 40), 200) << "the panel shows the running audio";
    EXPECT_EQ (morvin_host_test::differingPixels (still, moving, 0, 0, (int) w, 38), 0) << "the top bar stays as it was";

    ASSERT_TRUE (p.gui->hide (p.plugin));
    p.gui->destroy (p.plugin);
    runLoopFor (100);
    EXPECT_EQ (host.children(), 0u);
}
