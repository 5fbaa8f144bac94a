#pragma once

// The host side of MORVIN's CLAP test hosts, shared by the host-level tests, the in-process
// wrapper tests and the module loader the load benchmark runs: a CLAP module loaded with dlopen
// and initialised through its clap_entry, a host that answers the params, state, timer-support
// and posix-fd-support extensions and keeps what the plug-in asks of it, and lists of input
// events. Plain C++ on the CLAP API: neither a test framework nor the plug-in's framework, so
// that a program using it loads nothing the module would load itself. Everything here runs on
// the host's main thread, except EventList, which a host fills before the call that reads it.
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/process.h>
#include <clap/plugin-factory.h>

#include "tests/host/ClapOutputEvents.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace clap_test_host
{
    // Not in the installed API headers; stable since CLAP 1.0.
    typedef struct
    {
        uint32_t (*get) (const clap_plugin_t*);
    } TailExtension;

    typedef struct
    {
        bool (*register_fd) (const clap_host_t*, int fd, uint32_t flags);
        bool (*modify_fd) (const clap_host_t*, int fd, uint32_t flags);
        bool (*unregister_fd) (const clap_host_t*, int fd);
    } HostFdSupport;

    typedef struct
    {
        void (*on_fd) (const clap_plugin_t*, int fd, uint32_t flags);
    } PluginFdSupport;

    /** A CLAP module loaded as a host loads it: dlopen, clap_entry, init and the plug-in
        factory. `error` says what failed; the module stays loaded (hosts keep it). */
    struct ClapModule
    {
        void* handle = nullptr;
        const clap_plugin_entry_t* entry = nullptr;
        const clap_plugin_factory_t* factory = nullptr;
        std::string error;

        explicit ClapModule (const char* path)
        {
            handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
            {
                const char* why = dlerror();
                error = why != nullptr ? why : "dlopen failed";
                return;
            }

            entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
            if (entry == nullptr || ! entry->init (path))
            {
                entry = nullptr;
                error = "no clap_entry";
                return;
            }

            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
            if (factory == nullptr)
                error = "no plug-in factory";
        }
    };

    /** A minimal host: it answers the params, state, timer and file-descriptor extensions and
        keeps what the plug-in asks of it. */
    struct TestHost
    {
        clap_host_t host {};
        int rescans = 0;
        int flushRequests = 0;
        int callbackRequests = 0;
        int callbacksAnswered = 0;
        int dirtyMarks = 0;
        std::map<clap_id, uint32_t> timers;
        std::map<int, uint32_t> fds;

        clap_host_params_t params {
            [] (const clap_host_t* h, clap_param_rescan_flags) { self (h).rescans++; },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { self (h).flushRequests++; },
        };

        clap_host_state_t state { [] (const clap_host_t* h) { self (h).dirtyMarks++; } };

        clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* h, uint32_t periodMs, clap_id* id) {
                auto& t = self (h).timers;
                *id = static_cast<clap_id> (t.size() + 1);
                t[*id] = periodMs;
                return true;
            },
            [] (const clap_host_t* h, clap_id id) { return self (h).timers.erase (id) == 1; },
        };

        HostFdSupport fdSupport {
            [] (const clap_host_t* h, int fd, uint32_t flags) { return self (h).fds.emplace (fd, flags).second; },
            [] (const clap_host_t* h, int fd, uint32_t flags) {
                auto& f = self (h).fds;
                return f.count (fd) == 1 && (f[fd] = flags, true);
            },
            [] (const clap_host_t* h, int fd) { return self (h).fds.erase (fd) == 1; },
        };

        explicit TestHost (const char* name = "MORVIN test host")
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = name;
            host.vendor = "Zarn DSP";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void* {
                auto& s = self (h);
                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &s.params;
                if (std::strcmp (id, CLAP_EXT_STATE) == 0) return &s.state;
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &s.timerSupport;
                if (std::strcmp (id, "clap.posix-fd-support") == 0) return &s.fdSupport;
                return nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequests++; };
        }

        static TestHost& self (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }
    };

    /** One process() call as the test hosts make it: `frames` of the given buses, no steady
        time, the given transport (none by default). */
    inline clap_process_t processCall (uint32_t frames, const clap_audio_buffer_t* inputs, uint32_t inputCount,
                                       clap_audio_buffer_t* outputs, uint32_t outputCount,
                                       const clap_input_events_t* in, const clap_output_events_t* out,
                                       const clap_event_transport_t* transport = nullptr)
    {
        clap_process_t p {};
        p.steady_time = -1;
        p.frames_count = frames;
        p.transport = transport;
        p.audio_inputs = inputs;
        p.audio_outputs = outputs;
        p.audio_inputs_count = inputCount;
        p.audio_outputs_count = outputCount;
        p.in_events = in;
        p.out_events = out;
        return p;
    }

    /** Writes the plug-in's state through its state extension into `bytes`, taking at most
        `maxPerWrite` bytes a call, as hosts with small buffers do. The plug-in's answer. */
    inline bool saveState (const clap_plugin_t* plugin, const clap_plugin_state_t* state,
                           std::vector<uint8_t>& bytes, uint64_t maxPerWrite = 1u << 30)
    {
        struct Sink
        {
            std::vector<uint8_t>& bytes;
            uint64_t maxPerWrite;
        } sink { bytes, maxPerWrite };

        clap_ostream_t stream {
            &sink,
            [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                auto& k = *static_cast<Sink*> (s->ctx);
                const auto n = std::min (size, k.maxPerWrite);
                k.bytes.insert (k.bytes.end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + n);
                return static_cast<int64_t> (n);
            },
        };

        return state->save (plugin, &stream);
    }

    /** Reads `bytes` into the plug-in through its state extension, handing over at most
        `maxPerRead` bytes a call; with `failAtEnd` the stream reports an error instead of its
        end, as a damaged file would. The plug-in's answer. */
    inline bool loadState (const clap_plugin_t* plugin, const clap_plugin_state_t* state,
                           const std::vector<uint8_t>& bytes, uint64_t maxPerRead = 1u << 30, bool failAtEnd = false)
    {
        struct Source
        {
            const std::vector<uint8_t>& bytes;
            size_t position;
            uint64_t maxPerRead;
            bool failAtEnd;
        } source { bytes, 0, maxPerRead, failAtEnd };

        clap_istream_t stream {
            &source,
            [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                auto& c = *static_cast<Source*> (s->ctx);
                const auto left = c.bytes.size() - c.position;
                if (left == 0)
                    return c.failAtEnd ? -1 : 0;
                const auto n = std::min<uint64_t> ({ size, left, c.maxPerRead });
                std::memcpy (buffer, c.bytes.data() + c.position, n);
                c.position += n;
                return static_cast<int64_t> (n);
            },
        };

        return state->load (plugin, &stream);
    }

    /** Input events for process() and flush(), kept sorted by the caller. */
    struct EventList
    {
        std::vector<std::vector<uint8_t>> events;
        clap_input_events_t list {
            this,
            [] (const clap_input_events_t* l) { return static_cast<uint32_t> (static_cast<EventList*> (l->ctx)->events.size()); },
            [] (const clap_input_events_t* l, uint32_t i) {
                return reinterpret_cast<const clap_event_header_t*> (static_cast<EventList*> (l->ctx)->events[i].data());
            },
        };

        template <typename Event>
        void add (const Event& e)
        {
            std::vector<uint8_t> bytes (sizeof (Event));
            std::memcpy (bytes.data(), &e, sizeof (Event));
            events.push_back (std::move (bytes));
        }

        void addValue (uint32_t time, clap_id id, double value, void* cookie = nullptr)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = id;
            e.cookie = cookie;
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = value;
            add (e);
        }

        void addNote (uint32_t time, uint16_t type, int16_t key)
        {
            clap_event_note_t e {};
            e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            e.note_id = -1;
            e.port_index = 0;
            e.channel = 0;
            e.key = key;
            e.velocity = 0.8;
            add (e);
        }

        void addMidi (uint32_t time, uint8_t a, uint8_t b, uint8_t c)
        {
            clap_event_midi_t e {};
            e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
            e.port_index = 0;
            e.data[0] = a;
            e.data[1] = b;
            e.data[2] = c;
            add (e);
        }
    };

}
