// The CLAP wrapper around a MorvinProcessor in the test's own process, seen from both sides.
#include "engine/MorvinProcessor.h"
#include "plugin/clap/ClapPlugin.h"
#include "tests/host/ClapHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using clap_test_host::EventList;
    using clap_test_host::OutputList;
    using clap_test_host::TestHost;

    clap_event_transport_t transportAt (uint32_t time, double bpm)
    {
        clap_event_transport_t t {};
        t.header = { sizeof (t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
        t.tempo = bpm;
        return t;
    }

    /** One wrapped instance; destroy() deletes the wrapper itself. */
    struct Wrapped
    {
        TestHost host { "wrapper test" };
        const clap_plugin_t* plugin = (new morvin::clap::ClapPlugin (&host.host))->clapPlugin();
        const clap_plugin_params_t* params = nullptr;
        MorvinProcessor* processor = nullptr;

        Wrapped()
        {
            EXPECT_TRUE (plugin->init (plugin));
            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            processor = dynamic_cast<MorvinProcessor*> (static_cast<morvin::clap::ClapPlugin*> (plugin->plugin_data)->getProcessor());
        }

        ~Wrapped() { plugin->destroy (plugin); }

        clap_id idAt (uint32_t index) const
        {
            clap_param_info_t info {};
            EXPECT_TRUE (params->get_info (plugin, index, &info));
            return info.id;
        }

        void process (uint32_t frames, EventList& in, const clap_event_transport_t* transport)
        {
            std::vector<float> l (frames), r (frames), sl (frames), sr (frames);
            float* out[] { l.data(), r.data() };
            float* side[] { sl.data(), sr.data() };
            clap_audio_buffer_t inputs[2] {};
            inputs[0].data32 = out;
            inputs[0].channel_count = 2;
            inputs[1].data32 = side;
            inputs[1].channel_count = 2;
            clap_audio_buffer_t outputs[1] {};
            outputs[0].data32 = out;
            outputs[0].channel_count = 2;

            OutputList ignored;
            const auto p = clap_test_host::processCall (frames, inputs, 2, outputs, 1, &in.list, &ignored.list, transport);
            ASSERT_EQ (plugin->process (plugin, &p), CLAP_PROCESS_CONTINUE);
        }
    };
}

TEST (ClapWrapper, AnEditOnThePluginSideReachesTheHostWithItsGesture)
{
    Wrapped w;
    ASSERT_NE (w.processor, nullptr);

    // "feedback" (index 12, 0 .. 110 %) turned to 55 % as the editor would: a gesture around
    // one change. The host is not processing, so the wrapper asks it for a flush.
    auto* feedback = w.processor->getParameters()[12];
    feedback->beginChangeGesture();
    feedback->setValueNotifyingHost (0.5f);
    feedback->endChangeGesture();
    EXPECT_GE (w.host.flushRequests, 1);

    EventList none;
    OutputList output;
    w.params->flush (w.plugin, &none.list, &output.list);
    const auto out = output.take();

    const auto id = w.idAt (12);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (out[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (out[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : out)
        EXPECT_EQ (e.id, id);
    EXPECT_NEAR (out[1].value, 55.0, 1.0e-4); // 0 + 0.5 x (110 - 0)

    // Sent once: a second flush has nothing more to say.
    OutputList again;
    w.params->flush (w.plugin, &none.list, &again.list);
    EXPECT_TRUE (again.take().empty());
}

TEST (ClapWrapper, TheHostTempoReachesTheProcessorsPlayHead)
{
    Wrapped w;
    ASSERT_NE (w.processor, nullptr);
    ASSERT_TRUE (w.plugin->activate (w.plugin, 48000.0, 1, 512));

    // Sync is on by default, so the processor takes the play head's tempo.
    EventList none;
    const auto at90 = transportAt (0, 90.0);
    w.process (256, none, &at90);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 90.0);

    // A tempo change inside the block applies from its offset: the last part sees 140.
    EventList change;
    change.add (transportAt (100, 140.0));
    w.process (256, change, &at90);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 140.0);

    // A free-running host has no tempo: the default of 120 applies.
    w.process (256, none, nullptr);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 120.0);

    w.plugin->deactivate (w.plugin);
}
