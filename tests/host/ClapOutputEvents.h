#pragma once

// What a test host receives on a plug-in's output event queue: parameter values and gesture
// marks, in order. A plug-in sends them from process() on the host's audio thread and from
// flush() on its main thread, so the record is kept under a lock.
#include <clap/events.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace clap_test_host
{
    /** Output events, as the host receives them. */
    struct OutputList
    {
        struct Received
        {
            uint16_t type;
            clap_id id;
            double value;
        };

        std::mutex lock;
        std::vector<Received> received;

        clap_output_events_t list {
            this,
            [] (const clap_output_events_t* l, const clap_event_header_t* e) {
                auto& self = *static_cast<OutputList*> (l->ctx);
                const std::lock_guard<std::mutex> g (self.lock);

                if (e->type == CLAP_EVENT_PARAM_VALUE)
                {
                    const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
                    self.received.push_back ({ e->type, v->param_id, v->value });
                }
                else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                {
                    const auto* gesture = reinterpret_cast<const clap_event_param_gesture_t*> (e);
                    self.received.push_back ({ e->type, gesture->param_id, 0.0 });
                }

                return true;
            },
        };

        /** Everything received since the last call, in order. */
        std::vector<Received> take()
        {
            const std::lock_guard<std::mutex> g (lock);
            return std::exchange (received, {});
        }
    };
}
