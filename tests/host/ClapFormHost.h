#pragma once

// A CLAP host with a generic parameter form of its own beside the plug-in's editor, built the way
// some Linux DAWs host CLAP plug-ins. It keeps its own copy of every parameter, and it differs
// from a plain host in the ways that decide whether the plug-in's own edits reach it:
//
//  - It reads the parameter infos once and builds one form control from each. The map from
//    parameter id to control is made when the instance is created: a rescan of infos or texts
//    (without values) closes the form and builds new controls, but the map keeps pointing at the
//    old ones (kept here, so that what lands on them just never shows).
//  - A rescan of values re-reads every value into the controls and marks the project modified
//    when any of them moved. mark_dirty marks it modified.
//  - request_flush is answered at once, on the calling thread, with a flush, unless the host has
//    started processing the instance: then only its next process() call carries the events.
//  - The first process() call starts processing (with a flush first when one is due). The host
//    never stops processing an active instance: when its track stops playing it simply makes no
//    more process() calls.
//  - request_callback can be left unanswered (on_main_thread is never called), as hosts do that
//    have nothing to run there.
//  - The plug-in's parameter and gesture events, from process() or flush(), wait for the host's
//    idle step on its main thread. That step applies them to the controls through the id map: a
//    value inside a gesture lands when the gesture ends (an end without a beginning sets 0), a
//    value outside one at once; any control it sets marks the project modified.
//  - Opening a project creates the instance, activates it (a flush is asked for first), loads the
//    state the host saved and then queues the values it saved as parameter events for the next
//    process() or flush(). A flush drops input events that were still waiting.
//  - The form's sliders and tick boxes show the controls' values. (Its labels ask the plug-in for
//    the text of the plug-in's own value, so they move even when the controls do not.)
//
// Nothing here depends on the plug-in's code: the caller says how an instance is created.
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include "tests/host/ClapHost.h"
#include "tests/host/ClapOutputEvents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace clap_test_host
{
    class FormHost
    {
    public:
        /** Creates an instance (not yet initialised) for the given host. */
        using Creator = std::function<const clap_plugin_t*(const clap_host_t*)>;

        /** What the host writes into its project for the instance: the plug-in's state and the
            values of its own controls. */
        struct Project
        {
            std::vector<uint8_t> state;
            std::map<clap_id, double> values;
        };

        using Event = OutputList::Received;

        static constexpr uint32_t blockFrames = 256;

        explicit FormHost (bool answerCallbacks = false) : answersCallbacks (answerCallbacks)
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = "form host";
            host.vendor = "";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void* {
                auto& s = self (h);
                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &s.hostParams;
                if (std::strcmp (id, CLAP_EXT_STATE) == 0) return &s.hostState;
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &s.hostTimers;
                if (std::strcmp (id, "clap.posix-fd-support") == 0) return &s.hostFds;
                return nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t* h) {
                ++self (h).callbackRequests;
                self (h).callbackDue = true;
            };
        }

        ~FormHost() { close(); }

        FormHost (const FormHost&) = delete;
        FormHost& operator= (const FormHost&) = delete;

        /** Inserts a fresh instance, or reopens the given project. Main thread. */
        bool open (const Creator& create, const Project* project = nullptr)
        {
            plugin = create (&host);
            if (plugin == nullptr || ! plugin->init (plugin))
            {
                if (plugin != nullptr)
                    plugin->destroy (plugin);
                plugin = nullptr;
                return false;
            }

            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            timerSupport = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
            fdSupport = static_cast<const PluginFds*> (plugin->get_extension (plugin, "clap.posix-fd-support"));
            if (params == nullptr || state == nullptr)
                return false;

            buildForm();
            for (auto& control : form)
                controlsById[control->info.id] = control.get();

            flushWanted = true;
            flushWhenIdle();

            if (! plugin->activate (plugin, 48000.0, blockFrames, blockFrames))
                return false;
            active = true;

            if (project != nullptr)
            {
                if (! load (project->state))
                    return false;

                // The host's own copy goes back into its controls and, as parameter events, to
                // the plug-in.
                const std::lock_guard<std::mutex> g (inputLock);
                for (const auto& [id, value] : project->values)
                {
                    if (auto* control = controlOf (id))
                    {
                        control->value = value;

                        clap_event_param_value_t e {};
                        e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                        e.param_id = id;
                        e.cookie = control->info.cookie;
                        e.note_id = -1;
                        e.port_index = 0;
                        e.channel = -1;
                        e.key = -1;
                        e.value = value;
                        waitingInput.push_back (e);
                    }
                }
            }

            return true;
        }

        void close()
        {
            stopPlaying();

            if (plugin == nullptr)
                return;

            if (processing)
                plugin->stop_processing (plugin);
            if (active)
                plugin->deactivate (plugin);
            plugin->destroy (plugin);
            plugin = nullptr;
            processing = false;
            active = false;
        }

        /** Saves the project: the host first takes every value from the plug-in into its
            controls, then writes the state and its own copy; the project is unmodified. */
        Project save()
        {
            rereadValues();

            Project project;
            clap_test_host::saveState (plugin, state, project.state);

            for (const auto& control : form)
                project.values[control->info.id] = control->value;

            modified = false;
            return project;
        }

        /** One block on the host's audio thread. */
        void process()
        {
            if (! processing)
            {
                flushWhenIdle();
                processing = plugin->start_processing (plugin);
            }

            if (! processing)
                return;

            std::vector<clap_event_param_value_t> events;
            {
                const std::lock_guard<std::mutex> g (inputLock);
                events = std::exchange (waitingInput, {});
            }

            InputList in { events };
            std::vector<float> l (blockFrames), r (blockFrames), sl (blockFrames), sr (blockFrames);
            float* main[] { l.data(), r.data() };
            float* side[] { sl.data(), sr.data() };
            clap_audio_buffer_t inputs[2] {};
            inputs[0].data32 = main;
            inputs[0].channel_count = 2;
            inputs[1].data32 = side;
            inputs[1].channel_count = 2;
            clap_audio_buffer_t outputs[1] {};
            outputs[0].data32 = main;
            outputs[0].channel_count = 2;

            const auto p = clap_test_host::processCall (blockFrames, inputs, 2, outputs, 1, &in.list, &output.list);
            plugin->process (plugin, &p);
        }

        /** The instance's track plays: a block every 5.3 ms (real time at 48 kHz). */
        void startPlaying()
        {
            if (audio.joinable())
                return;

            playing = true;
            audio = std::thread ([this] {
                while (playing)
                {
                    process();
                    std::this_thread::sleep_for (std::chrono::microseconds (5333));
                }
            });
        }

        /** The track stops: no more process() calls, and no stop_processing either. */
        void stopPlaying()
        {
            if (! audio.joinable())
                return;

            playing = false;
            audio.join();
        }

        /** The host's idle step on its main thread. */
        void idle()
        {
            if (answersCallbacks && callbackDue.exchange (false))
                plugin->on_main_thread (plugin);

            for (const auto& [fd, flags] : std::map<int, uint32_t> (fds))
                if (fdSupport != nullptr)
                    fdSupport->on_fd (plugin, fd, flags);
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
                if (timerSupport != nullptr)
                    timerSupport->on_timer (plugin, id);

            const auto events = output.take();

            int applied = 0;
            const auto apply = [&] (clap_id id, double value) {
                if (const auto it = controlsById.find (id); it != controlsById.end())
                {
                    it->second->value = value;
                    ++applied;
                }
            };

            for (const auto& e : events)
            {
                received.push_back (e);

                if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                {
                    held[e.id] = 0.0;
                }
                else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                {
                    const auto it = held.find (e.id);
                    const auto value = it != held.end() ? it->second : 0.0;
                    if (it != held.end())
                        held.erase (it);
                    apply (e.id, value);
                }
                else if (held.count (e.id) != 0)
                {
                    held[e.id] = e.value;
                }
                else
                {
                    apply (e.id, e.value);
                }
            }

            if (applied > 0)
                modified = true;
        }

        /** What the form's sliders show. */
        std::map<clap_id, double> sliders() const
        {
            std::map<clap_id, double> v;
            for (const auto& control : form)
                v[control->info.id] = control->value;
            return v;
        }

        /** The plug-in's own values. */
        std::map<clap_id, double> pluginValues() const
        {
            std::map<clap_id, double> v;
            for (const auto& control : form)
                params->get_value (plugin, control->info.id, &v[control->info.id]);
            return v;
        }

        /** True when the plug-in moved since `before` and the form's slider of every parameter
            that moved stands where the plug-in has it. (Values the host sends come back through
            the plug-in's own number form, so the others are not compared.) */
        bool followsWhatMoved (const std::map<clap_id, double>& before) const
        {
            const auto now = pluginValues();
            const auto shown = sliders();
            bool moved = false;

            for (const auto& [id, value] : now)
            {
                if (before.count (id) != 0 && before.at (id) == value)
                    continue;

                moved = true;
                if (shown.count (id) == 0 || shown.at (id) != value)
                    return false;
            }

            return moved;
        }

        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;

        bool modified = false;
        std::vector<Event> received; // everything the idle step took, in order
        std::atomic<int> flushRequests { 0 }, flushes { 0 }, rescans { 0 }, dirtyMarks { 0 }, callbackRequests { 0 };

    private:
        struct Control
        {
            clap_param_info_t info {};
            double value = 0.0;
        };

        typedef struct
        {
            void (*on_fd) (const clap_plugin_t*, int fd, uint32_t flags);
        } PluginFds;

        typedef struct
        {
            bool (*register_fd) (const clap_host_t*, int fd, uint32_t flags);
            bool (*modify_fd) (const clap_host_t*, int fd, uint32_t flags);
            bool (*unregister_fd) (const clap_host_t*, int fd);
        } HostFds;

        struct InputList
        {
            const std::vector<clap_event_param_value_t>& events;
            clap_input_events_t list {
                this,
                [] (const clap_input_events_t* l) { return static_cast<uint32_t> (static_cast<const InputList*> (l->ctx)->events.size()); },
                [] (const clap_input_events_t* l, uint32_t i) { return &static_cast<const InputList*> (l->ctx)->events[i].header; },
            };
        };

        static FormHost& self (const clap_host_t* h) { return *static_cast<FormHost*> (h->host_data); }

        Control* controlOf (clap_id id) const
        {
            for (const auto& control : form)
                if (control->info.id == id)
                    return control.get();
            return nullptr;
        }

        void buildForm()
        {
            form.clear();
            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                auto control = std::make_unique<Control>();
                if (! params->get_info (plugin, i, &control->info))
                    continue;
                params->get_value (plugin, control->info.id, &control->value);
                form.push_back (std::move (control));
            }
        }

        void rereadValues()
        {
            int moved = 0;
            for (auto& control : form)
            {
                double now = 0.0;
                params->get_value (plugin, control->info.id, &now);
                if (now != control->value)
                {
                    control->value = now;
                    ++moved;
                }
            }

            if (moved > 0)
                modified = true;
        }

        bool load (const std::vector<uint8_t>& bytes)
        {
            return clap_test_host::loadState (plugin, state, bytes);
        }

        /** A flush at once on the calling thread, unless the host has started processing. */
        void flushWhenIdle()
        {
            if (! flushWanted || processing)
                return;

            flushWanted = false;
            {
                const std::lock_guard<std::mutex> g (inputLock);
                waitingInput.clear();
            }

            ++flushes;
            const std::vector<clap_event_param_value_t> none;
            InputList in { none };
            params->flush (plugin, &in.list, &output.list);
        }

        const bool answersCallbacks;
        clap_host_t host {};
        const clap_plugin_timer_support_t* timerSupport = nullptr;
        const PluginFds* fdSupport = nullptr;
        bool active = false;
        std::atomic<bool> processing { false }, flushWanted { false }, playing { false }, callbackDue { false };
        std::thread audio;

        std::vector<std::unique_ptr<Control>> form, retired;
        std::map<clap_id, Control*> controlsById;
        std::map<clap_id, double> held;

        std::mutex inputLock;
        std::vector<clap_event_param_value_t> waitingInput;

        std::map<clap_id, uint32_t> timers;
        std::map<int, uint32_t> fds;

        OutputList output;

        clap_host_params_t hostParams {
            [] (const clap_host_t* h, clap_param_rescan_flags flags) {
                auto& s = self (h);
                ++s.rescans;

                if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                {
                    s.rereadValues();
                }
                else if ((flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT)) != 0)
                {
                    // The form closes and comes back with new controls; the id map stays.
                    for (auto& control : s.form)
                        s.retired.push_back (std::move (control));
                    s.buildForm();
                }
            },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) {
                auto& s = self (h);
                ++s.flushRequests;
                s.flushWanted = true;
                s.flushWhenIdle();
            },
        };

        clap_host_state_t hostState { [] (const clap_host_t* h) {
            ++self (h).dirtyMarks;
            self (h).modified = true;
        } };

        clap_host_timer_support_t hostTimers {
            [] (const clap_host_t* h, uint32_t periodMs, clap_id* id) {
                auto& t = self (h).timers;
                *id = static_cast<clap_id> (t.size());
                t[*id] = periodMs;
                return true;
            },
            [] (const clap_host_t* h, clap_id id) { return self (h).timers.erase (id) == 1; },
        };

        HostFds hostFds {
            [] (const clap_host_t* h, int fd, uint32_t flags) { return self (h).fds.emplace (fd, flags).second; },
            [] (const clap_host_t* h, int fd, uint32_t flags) {
                auto& f = self (h).fds;
                return f.count (fd) == 1 && (f[fd] = flags, true);
            },
            [] (const clap_host_t* h, int fd) { return self (h).fds.erase (fd) == 1; },
        };
    };
}
