/*
 * Gives tests one shared CLAP module and plug-in instances driven only through the CLAP API.
 * Module::get() loads the module on first use and keeps it for the run, and each Instance asks its
 * factory for a plug-in bound to the instance's own TestHost, then fetches the extension pointers
 * once. Tests then set parameters through flush(), call activate(), and hand Instance to
 * Block::run(), with runHostLoop() answering the callbacks, descriptors and timers the plug-in
 * registered with that TestHost between calls. Parameter helpers find parameters by display name
 * and record a test failure, not a crash, when a lookup or call fails.
 */
#pragma once

// A small CLAP host for tests: the built MORVIN.clap loaded once through its clap_entry
// (ClapHost.h), and plug-in instances driven through the CLAP API only, with the test
// framework's checks. MORVIN_CLAP_FILE names the module.
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>

#include "tests/host/ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace clap_test_host
{
    // MORVIN_CLAP_FILE must be defined when this header is compiled, or this line does not
    // compile.
    constexpr const char* modulePath = MORVIN_CLAP_FILE;

    /** The module, loaded once for the whole run, as a host keeps it. */
    struct Module : ClapModule
    {
        static Module& get()
        {
            // A function-local static is built on the first call, with thread-safe initialisation,
            // and lives until the program exits, so every test shares one loaded module.
            static Module m;
            return m;
        }

    private:
        // Private so that get() is the only way to obtain a Module.
        Module() : ClapModule (modulePath) {}
    };

    /** Creates an instance of MORVIN from the module for the given host, as a host does. */
    inline const clap_plugin_t* createFromModule (const clap_host_t* host)
    {
        auto& m = Module::get();
        // A module without a factory gives nullptr instead of a dereference of a null factory.
        return m.factory != nullptr ? m.factory->create_plugin (m.factory, host, "com.zarndsp.morvin") : nullptr;
    }

    /** One plug-in instance with typed access to its extensions. */
    struct Instance
    {
        // The plug-in is created with &testHost.host, so an Instance must stay at its address
        // while its plug-in exists; a copy or move would leave the plug-in pointing at the old
        // host.
        TestHost testHost;
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_audio_ports_t* audioPorts = nullptr;
        const clap_plugin_note_ports_t* notePorts = nullptr;
        const clap_plugin_latency_t* latency = nullptr;
        const TailExtension* tail = nullptr;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_timer_support_t* timerSupport = nullptr;
        const PluginFdSupport* fdSupport = nullptr;
        // Set only by activate() and cleared by deactivate(); the destructor reads it to decide
        // whether to stop and deactivate first.
        bool active = false;

        Instance()
        {
            auto& m = Module::get();
            if (m.factory == nullptr)
                return;

            plugin = m.factory->create_plugin (m.factory, &testHost.host, "com.zarndsp.morvin");
            // On any failure plugin stays nullptr and every extension pointer stays null, which
            // tests check through plugin.
            if (plugin == nullptr || ! plugin->init (plugin))
            {
                plugin = nullptr;
                return;
            }

            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            audioPorts = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
            notePorts = static_cast<const clap_plugin_note_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS));
            latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
            // Queried by string id; either of these may be null if the plug-in does not offer it.
            tail = static_cast<const TailExtension*> (plugin->get_extension (plugin, "clap.tail"));
            gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
            timerSupport = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
            fdSupport = static_cast<const PluginFdSupport*> (plugin->get_extension (plugin, "clap.posix-fd-support"));
        }

        ~Instance()
        {
            if (plugin == nullptr)
                return;
            if (active)
            {
                plugin->stop_processing (plugin);
                plugin->deactivate (plugin);
            }
            plugin->destroy (plugin);
        }

        bool activate (double rate, uint32_t maxFrames)
        {
            // The && means start_processing runs only when activate returned true.
            active = plugin->activate (plugin, rate, 1, maxFrames) && plugin->start_processing (plugin);
            return active;
        }

        void deactivate()
        {
            plugin->stop_processing (plugin);
            plugin->deactivate (plugin);
            active = false;
        }

        /** What a host's main loop does between calls: the main-thread callback the plug-in
            asked for, timers and readable descriptors. */
        void runHostLoop()
        {
            // Each request counted by the host gets exactly one on_main_thread call; several
            // requests since the last loop are all answered here.
            for (; testHost.callbacksAnswered < testHost.callbackRequests; ++testHost.callbacksAnswered)
                plugin->on_main_thread (plugin);

            // The maps are iterated as copies, so a plug-in that registers or removes a descriptor
            // or timer from inside its callback does not invalidate this loop.
            for (const auto& [fd, flags] : std::map<int, uint32_t> (testHost.fds))
                fdSupport->on_fd (plugin, fd, flags);
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (testHost.timers))
                timerSupport->on_timer (plugin, id);
        }

        std::vector<clap_param_info_t> parameterInfos() const
        {
            std::vector<clap_param_info_t> infos (params->count (plugin));
            for (uint32_t i = 0; i < infos.size(); ++i)
                EXPECT_TRUE (params->get_info (plugin, i, &infos[i]));
            return infos;
        }

        clap_id idOf (const std::string& name) const
        {
            // Linear search by name; the first match wins, and an unknown name adds a non-fatal
            // failure and returns CLAP_INVALID_ID.
            for (const auto& info : parameterInfos())
                if (name == info.name)
                    return info.id;
            ADD_FAILURE() << "no parameter " << name;
            return CLAP_INVALID_ID;
        }

        double value (const std::string& name) const
        {
            // An out-of-range starting value, so a failed get_value shows up as an obviously wrong
            // number.
            double v = -1.0e9;
            EXPECT_TRUE (params->get_value (plugin, idOf (name), &v));
            return v;
        }

        std::string text (const std::string& name, double v) const
        {
            // Zero-filled, so a plug-in that writes nothing yields an empty string.
            char buffer[CLAP_NAME_SIZE] {};
            EXPECT_TRUE (params->value_to_text (plugin, idOf (name), v, buffer, sizeof (buffer)));
            return buffer;
        }

        /** Sets values the way a host does while not processing: through flush(). */
        void set (const std::vector<std::pair<std::string, double>>& values)
        {
            // Every value is queued at time 0 and delivered in a single flush; events the plug-in
            // sends back are discarded.
            EventList in;
            for (const auto& [name, v] : values)
                in.addValue (0, idOf (name), v);
            OutputList out;
            params->flush (plugin, &in.list, &out.list);
        }

        std::vector<uint8_t> save (uint64_t maxPerWrite = 1u << 30) const
        {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE (saveState (plugin, state, bytes, maxPerWrite));
            return bytes;
        }

        bool load (const std::vector<uint8_t>& bytes, uint64_t maxPerRead = 1u << 30, bool failAtEnd = false) const
        {
            return loadState (plugin, state, bytes, maxPerRead, failAtEnd);
        }
    };

    /** Stereo main input and output, stereo sidechain, and one process() call over them. */
    struct Block
    {
        uint32_t frames;
        std::vector<float> inL, inR, outL, outR, sideL, sideR;
        float* inPtrs[2];
        float* outPtrs[2];
        float* sidePtrs[2];
        clap_audio_buffer_t inputs[2] {};
        clap_audio_buffer_t outputs[1] {};

        // Outputs start at 99 so a process() that leaves them untouched is detectable; the pointer
        // arrays point into this Block's own vectors, so a Block must not be copied.
        explicit Block (uint32_t n)
            : frames (n), inL (n), inR (n), outL (n, 99.0f), outR (n, 99.0f), sideL (n), sideR (n),
              inPtrs { inL.data(), inR.data() }, outPtrs { outL.data(), outR.data() }, sidePtrs { sideL.data(), sideR.data() }
        {
            inputs[0].data32 = inPtrs;
            inputs[0].channel_count = 2;
            inputs[1].data32 = sidePtrs;
            inputs[1].channel_count = 2;
            outputs[0].data32 = outPtrs;
            outputs[0].channel_count = 2;
        }

        void fillSine (double rate, double hz, float level, uint32_t startFrame = 0)
        {
            for (uint32_t i = 0; i < frames; ++i)
            {
                // Continues the wave across blocks through startFrame; at 48000 Hz and 1000 Hz,
                // frame 48 gives a phase of 2π, one full cycle, and cos puts the right channel a
                // quarter cycle ahead.
                const auto phase = 2.0 * std::numbers::pi * hz * static_cast<double> (startFrame + i) / rate;
                inL[i] = level * static_cast<float> (std::sin (phase));
                inR[i] = level * static_cast<float> (std::cos (phase));
            }
        }

        clap_process_status run (Instance& instance, EventList* in = nullptr, OutputList* out = nullptr,
                                 const clap_event_transport_t* transport = nullptr)
        {
            EventList none;
            OutputList ignored;
            // Missing event lists fall back to local empty ones that live until process() returns.
            const auto p = processCall (frames, inputs, 2, outputs, 1, in != nullptr ? &in->list : &none.list,
                                        out != nullptr ? &out->list : &ignored.list, transport);
            return instance.plugin->process (instance.plugin, &p);
        }

        /** Largest difference between output and input over the first `count` frames (all of
            them by default). */
        float largestDifferenceFromInput (uint32_t count = ~0u) const
        {
            float worst = 0.0f;
            // The default ~0u is clipped by min, so every frame is compared; count 10 on a
            // 512-frame block compares 10.
            for (uint32_t i = 0; i < std::min (count, frames); ++i)
                worst = std::max ({ worst, std::abs (outL[i] - inL[i]), std::abs (outR[i] - inR[i]) });
            return worst;
        }

        bool outputIsSilent() const
        {
            // Exact comparison: any non-zero sample, even the leftover 99 fill, counts as sound.
            return std::all_of (outL.begin(), outL.end(), [] (float v) { return v == 0.0f; })
                   && std::all_of (outR.begin(), outR.end(), [] (float v) { return v == 0.0f; });
        }
    };

}
