// The CLAP wrapper around a MorvinProcessor in the test's own process, seen from both sides.
#include "engine/MorvinProcessor.h"
#include "plugin/clap/ClapPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    struct Host
    {
        clap_host_t host {};
        int flushRequests = 0;
        clap_host_params_t params {
            [] (const clap_host_t*, clap_param_rescan_flags) {},
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { static_cast<Host*> (h->host_data)->flushRequests++; },
        };

        Host()
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = "wrapper test";
            host.vendor = "";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
            {
                return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &static_cast<Host*> (h->host_data)->params : nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t*) {};
        }
    };

    struct Received
    {
        uint16_t type;
        clap_id id;
        double value;
    };

    struct Output
    {
        std::vector<Received> events;
        clap_output_events_t list {
            this,
            [] (const clap_output_events_t* l, const clap_event_header_t* e)
            {
                auto& self = *static_cast<Output*> (l->ctx);
                const auto id = e->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t*> (e)->param_id
                                                                  : reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id;
                const auto value = e->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t*> (e)->value : 0.0;
                self.events.push_back ({ e->type, id, value });
                return true;
            },
        };
    };

    struct Input
    {
        std::vector<clap_event_transport_t> events;
        clap_input_events_t list {
            this,
            [] (const clap_input_events_t* l) { return static_cast<uint32_t> (static_cast<Input*> (l->ctx)->events.size()); },
            [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* { return &static_cast<Input*> (l->ctx)->events[i].header; },
        };
    };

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
        Host host;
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

        void process (uint32_t frames, Input& in, const clap_event_transport_t* transport)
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

            Output ignored;
            clap_process_t p {};
            p.steady_time = -1;
            p.frames_count = frames;
            p.transport = transport;
            p.audio_inputs = inputs;
            p.audio_outputs = outputs;
            p.audio_inputs_count = 2;
            p.audio_outputs_count = 1;
            p.in_events = &in.list;
            p.out_events = &ignored.list;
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

    Input none;
    Output out;
    w.params->flush (w.plugin, &none.list, &out.list);

    const auto id = w.idAt (12);
    ASSERT_EQ (out.events.size(), 3u);
    EXPECT_EQ (out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : out.events)
        EXPECT_EQ (e.id, id);
    EXPECT_NEAR (out.events[1].value, 55.0, 1.0e-4); // 0 + 0.5 x (110 - 0)

    // Sent once: a second flush has nothing more to say.
    Output again;
    w.params->flush (w.plugin, &none.list, &again.list);
    EXPECT_TRUE (again.events.empty());
}

TEST (ClapWrapper, TheHostTempoReachesTheProcessorsPlayHead)
{
    Wrapped w;
    ASSERT_NE (w.processor, nullptr);
    ASSERT_TRUE (w.plugin->activate (w.plugin, 48000.0, 1, 512));

    // Sync is on by default, so the processor takes the play head's tempo.
    Input none;
    const auto at90 = transportAt (0, 90.0);
    w.process (256, none, &at90);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 90.0);

    // A tempo change inside the block applies from its offset: the last part sees 140.
    Input change;
    change.events.push_back (transportAt (100, 140.0));
    w.process (256, change, &at90);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 140.0);

    // A free-running host has no tempo: the default of 120 applies.
    w.process (256, none, nullptr);
    EXPECT_DOUBLE_EQ (w.processor->tempoBpm.load(), 120.0);

    w.plugin->deactivate (w.plugin);
}
