// Edits made inside the plug-in (a drag on a knob, a preset step) reaching a CLAP host as a DAW
// keeps them: on a fresh instance, after the host reopened its project (its own state.load) and
// after an undo; while the host processes audio on a thread of its own and while it does not
// (then the wrapper asks for a flush and the host flushes from its main loop). The same rows run
// in a host with its own parameter form (ClapFormHost.h), which flushes at once when asked but no
// longer once it has started processing, also after its track played and stopped.
#include "engine/MorvinProcessor.h"
#include "plugin/clap/ClapPlugin.h"
#include "tests/host/ClapFormHost.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using clap_test_host::OutputList;

    /** A host that behaves as a DAW does with its generic parameter form beside the plug-in's
        editor. The form holds the host's own copy of every value. A value the plug-in reports
        inside a gesture lands in the form when the gesture ends; one without a gesture at once;
        either marks the project modified when it moves the form. A rescan of the values re-reads
        them all and marks the project modified when they differ from the form; mark_dirty marks
        it too. request_flush is answered from the main loop while the host does not process;
        while it does, the next process() call carries the events. */
    struct Daw
    {
        using Received = OutputList::Received;

        clap_host_t host {};
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* pluginParams = nullptr;

        std::atomic<int> flushRequests { 0 }, rescans { 0 }, dirtyMarks { 0 };
        std::atomic<bool> flushDue { false }, callbackDue { false };

        OutputList output; // process() sends on the audio thread

        std::map<clap_id, double> form; // main thread from here on
        std::map<clap_id, double> inGesture;
        bool modified = false;

        clap_host_params_t params {
            [] (const clap_host_t* h, clap_param_rescan_flags flags) {
                auto& daw = self (h);
                daw.rescans++;

                if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                    daw.rereadValues();
            },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) {
                self (h).flushRequests++;
                self (h).flushDue = true;
            },
        };

        clap_host_state_t state { [] (const clap_host_t* h) {
            self (h).dirtyMarks++;
            self (h).modified = true;
        } };

        clap_input_events_t none {
            nullptr,
            [] (const clap_input_events_t*) -> uint32_t { return 0; },
            [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; },
        };

        Daw()
        {
            host.clap_version = CLAP_VERSION;
            host.host_data = this;
            host.name = "edits test";
            host.vendor = "";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void* {
                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                    return &self (h).params;
                if (std::strcmp (id, CLAP_EXT_STATE) == 0)
                    return &self (h).state;
                return nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t* h) { self (h).callbackDue = true; };
        }

        static Daw& self (const clap_host_t* h) { return *static_cast<Daw*> (h->host_data); }

        void rereadValues()
        {
            for (auto& [id, value] : form)
            {
                double now = 0.0;
                pluginParams->get_value (plugin, id, &now);
                modified = modified || now != value;
                value = now;
            }
        }

        /** What the plug-in reported since the last call, applied to the form as the DAW does. */
        std::vector<Received> take()
        {
            const auto events = output.take();

            for (const auto& e : events)
            {
                if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                {
                    inGesture[e.id] = form[e.id];
                }
                else if (e.type == CLAP_EVENT_PARAM_VALUE && inGesture.count (e.id) != 0)
                {
                    inGesture[e.id] = e.value;
                }
                else
                {
                    const auto value = e.type == CLAP_EVENT_PARAM_VALUE ? e.value : inGesture[e.id];
                    inGesture.erase (e.id);
                    modified = modified || form[e.id] != value;
                    form[e.id] = value;
                }
            }

            return events;
        }
    };

    /** One MORVIN in the DAW, activated, with an audio thread while the DAW plays. */
    struct Session
    {
        static constexpr uint32_t blockFrames = 256;

        Daw daw;
        const clap_plugin_t* plugin = (new morvin::clap::ClapPlugin (&daw.host))->clapPlugin();
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* stateExtension = nullptr;
        MorvinProcessor* processor = nullptr;
        std::atomic<bool> processing { false };
        std::thread audio;
        std::vector<Daw::Received> events;

        Session()
        {
            EXPECT_TRUE (plugin->init (plugin));
            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            stateExtension = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            processor = dynamic_cast<MorvinProcessor*> (static_cast<morvin::clap::ClapPlugin*> (plugin->plugin_data)->getProcessor());
            daw.plugin = plugin;
            daw.pluginParams = params;

            // The form starts from what the plug-in says about each parameter.
            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                clap_param_info_t info {};
                params->get_info (plugin, i, &info);
                daw.form[info.id] = info.default_value;
            }

            EXPECT_TRUE (plugin->activate (plugin, 48000.0, 1, blockFrames));
        }

        ~Session()
        {
            stopAudio();
            plugin->deactivate (plugin);
            plugin->destroy (plugin);
        }

        /** The DAW's audio thread: a block every 5.3 ms, real time at 48 kHz. */
        void startAudio()
        {
            plugin->start_processing (plugin);
            processing = true;
            audio = std::thread ([this] {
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

                while (processing)
                {
                    const auto p = clap_test_host::processCall (blockFrames, inputs, 2, outputs, 1, &daw.none, &daw.output.list);
                    plugin->process (plugin, &p);
                    std::this_thread::sleep_for (std::chrono::microseconds (5333));
                }
            });
        }

        void stopAudio()
        {
            if (! audio.joinable())
                return;

            processing = false;
            audio.join();
            plugin->stop_processing (plugin);
        }

        /** The DAW's main loop: the plug-in's messages, main-thread callbacks when asked, flush()
            when asked while not processing; what arrives is applied to the form. */
        bool runMainLoopUntil (const std::function<bool()>& done, int timeoutMs)
        {
            return morvin_test::pumpUntil ([&] {
                if (daw.callbackDue.exchange (false))
                    plugin->on_main_thread (plugin);

                if (! processing && daw.flushDue.exchange (false))
                    params->flush (plugin, &daw.none, &daw.output.list);

                for (const auto& e : daw.take())
                    events.push_back (e);

                return done();
            },
                                           timeoutMs);
        }

        void runMainLoop (int milliseconds)
        {
            runMainLoopUntil ([] { return false; }, milliseconds);
        }

        std::vector<uint8_t> save()
        {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE (clap_test_host::saveState (plugin, stateExtension, bytes));
            return bytes;
        }

        bool load (const std::vector<uint8_t>& bytes)
        {
            return clap_test_host::loadState (plugin, stateExtension, bytes);
        }

        /** The host's id of a parameter, and the plain value the plug-in holds for it. */
        clap_id idOf (int index) const
        {
            clap_param_info_t info {};
            params->get_info (plugin, static_cast<uint32_t> (index), &info);
            return info.id;
        }

        std::map<clap_id, double> pluginValues() const
        {
            std::map<clap_id, double> values;

            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                const auto id = idOf (static_cast<int> (i));
                params->get_value (plugin, id, &values[id]);
            }

            return values;
        }

        void forget()
        {
            runMainLoop (30);
            events.clear();
            daw.modified = false;
        }
    };

    enum class Row
    {
        fresh,
        afterStateLoad,
        afterUndo
    };
    enum class Edit
    {
        drag,
        presetStep
    };

    const char* nameOf (Row r) { return r == Row::fresh ? "fresh" : r == Row::afterStateLoad ? "after state.load"
                                                                                             : "after undo"; }
    const char* nameOf (Edit e) { return e == Edit::drag ? "a drag" : "a preset step"; }

    juce::RangedAudioParameter& parameter (Session& s, const char* id)
    {
        return *s.processor->parameters.getParameter (id);
    }

    /** A drag on a knob as the panel makes it: one gesture around a few values. */
    void drag (Session& s, const char* id, std::initializer_list<float> normalised)
    {
        auto& p = parameter (s, id);
        p.beginChangeGesture();

        for (const auto v : normalised)
        {
            p.setValueNotifyingHost (v);
            s.runMainLoop (5);
        }

        p.endChangeGesture();
    }

    /** Brings a session into the row's state; the DAW has seen and kept everything up to here. */
    void prepare (Session& s, Row row)
    {
        if (row == Row::afterStateLoad)
        {
            // The project as it was saved: MORVIN away from its defaults, and the DAW's form
            // holding the same values.
            Session before;
            drag (before, "drive", { 0.3f });
            drag (before, "mix", { 0.8f });
            drag (before, "bright", { 1.0f });
            before.runMainLoopUntil ([&] { return before.daw.form == before.pluginValues(); }, 2000);
            const auto saved = before.save();

            // Reopened: the host hands the state back and then puts its own copy into its form.
            ASSERT_TRUE (s.load (saved));
            s.runMainLoop (100);
            for (const auto& [id, value] : before.daw.form)
                s.daw.form[id] = value;
        }
        else if (row == Row::afterUndo)
        {
            drag (s, "feedback", { 0.6f, 0.7f });
            s.runMainLoop (60);
            s.processor->platform.undo();
            s.runMainLoopUntil ([&] { return s.daw.form == s.pluginValues(); }, 2000);
        }

        s.forget();
    }
}

TEST (ClapEdits, EveryEditReachesTheHostFreshAfterStateLoadAndAfterUndoWithOrWithoutAudio)
{
    for (const auto row : { Row::fresh, Row::afterStateLoad, Row::afterUndo })
    {
        for (const auto edit : { Edit::drag, Edit::presetStep })
        {
            for (const bool audioRuns : { false, true })
            {
                SCOPED_TRACE (std::string (nameOf (edit)) + ", " + nameOf (row) + (audioRuns ? ", audio running" : ", flush path"));

                Session s;
                prepare (s, row);
                ASSERT_FALSE (HasFatalFailure());

                if (audioRuns)
                    s.startAudio();

                s.forget();
                const auto before = s.pluginValues();

                if (edit == Edit::drag)
                    drag (s, "drive", { 0.4f, 0.5f, 0.6f });
                else
                    s.processor->platform.step (1);

                // The host's form ends where the plug-in is, and the project is modified.
                EXPECT_TRUE (s.runMainLoopUntil ([&] { return s.daw.form == s.pluginValues() && s.pluginValues() != before; }, 3000));
                EXPECT_TRUE (s.daw.modified);

                std::map<clap_id, std::vector<uint16_t>> byParameter;
                for (const auto& e : s.events)
                    byParameter[e.id].push_back (e.type);

                const auto after = s.pluginValues();
                std::vector<clap_id> changed;
                for (const auto& [id, value] : after)
                    if (value != before.at (id))
                        changed.push_back (id);

                ASSERT_FALSE (changed.empty());

                // Each changed parameter arrives as one gesture around its values, and nothing
                // is said about the others.
                EXPECT_EQ (byParameter.size(), changed.size());

                for (const auto id : changed)
                {
                    const auto& types = byParameter[id];
                    ASSERT_GE (types.size(), 3u) << id;
                    EXPECT_EQ (types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN) << id;
                    EXPECT_EQ (types.back(), CLAP_EVENT_PARAM_GESTURE_END) << id;
                    EXPECT_EQ (std::count (types.begin(), types.end(), CLAP_EVENT_PARAM_VALUE), static_cast<long> (types.size() - 2)) << id;
                }

                if (edit == Edit::drag)
                {
                    // 0.6 of the way along DRIVE's linear range of 0 to 24 dB: 14.4 dB.
                    ASSERT_EQ (changed.size(), 1u);
                    EXPECT_EQ (changed[0], s.idOf (parameter (s, "drive").getParameterIndex()));
                    EXPECT_NEAR (s.daw.form[changed[0]], 14.4, 1.0e-5);
                }

                s.stopAudio();
            }
        }
    }
}

TEST (ClapEdits, ReopeningAProjectLeavesItUnmodified)
{
    // The project holds MORVIN away from its defaults. Loading it is the host's own doing: no
    // rescan, flush or dirty mark comes back from the load, and none arrives afterwards.
    Session before;
    drag (before, "time", { 0.9f });
    drag (before, "mode", { 0.75f });
    drag (before, "lofi", { 1.0f });
    before.runMainLoopUntil ([&] { return before.daw.form == before.pluginValues(); }, 2000);
    const auto saved = before.save();

    for (const bool audioRuns : { false, true })
    {
        SCOPED_TRACE (audioRuns ? "audio running" : "no audio");

        Session reopened;
        if (audioRuns)
            reopened.startAudio();

        ASSERT_TRUE (reopened.load (saved));
        EXPECT_EQ (reopened.daw.rescans.load(), 0);
        EXPECT_EQ (reopened.daw.flushRequests.load(), 0);
        EXPECT_EQ (reopened.daw.dirtyMarks.load(), 0);

        reopened.runMainLoop (300);
        EXPECT_EQ (reopened.daw.rescans.load(), 0);
        EXPECT_EQ (reopened.daw.dirtyMarks.load(), 0);
        EXPECT_TRUE (reopened.events.empty());
        EXPECT_FALSE (reopened.daw.modified);
        EXPECT_EQ (reopened.pluginValues(), before.pluginValues());
        reopened.stopAudio();
    }
}

namespace
{
    using clap_test_host::FormHost;

    /** One MORVIN in a host with its own parameter form (see ClapFormHost.h). */
    struct FormSession
    {
        FormHost daw;
        MorvinProcessor* processor = nullptr;

        explicit FormSession (const FormHost::Project* project = nullptr, bool answersCallbacks = false) : daw (answersCallbacks)
        {
            const auto create = [] (const clap_host_t* h) { return (new morvin::clap::ClapPlugin (h))->clapPlugin(); };
            EXPECT_TRUE (daw.open (create, project));

            if (daw.plugin != nullptr)
                processor = dynamic_cast<MorvinProcessor*> (static_cast<morvin::clap::ClapPlugin*> (daw.plugin->plugin_data)->getProcessor());
        }

        bool runMainLoopUntil (const std::function<bool()>& done, int timeoutMs)
        {
            return morvin_test::pumpUntil ([&] {
                daw.idle();
                return done();
            },
                                           timeoutMs);
        }

        void runMainLoop (int milliseconds)
        {
            runMainLoopUntil ([] { return false; }, milliseconds);
        }

        bool formFollowsPlugin() const { return daw.sliders() == daw.pluginValues(); }

        void drag (const char* id, std::initializer_list<float> normalised)
        {
            auto& p = *processor->parameters.getParameter (id);
            p.beginChangeGesture();

            for (const auto v : normalised)
            {
                p.setValueNotifyingHost (v);
                runMainLoop (5);
            }

            p.endChangeGesture();
        }
    };

    enum class Audio
    {
        none,
        running,
        stopped
    };

    const char* nameOf (Audio a)
    {
        return a == Audio::none ? "no audio (flush path)" : a == Audio::running ? "audio running"
                                                                                : "audio played, then stopped";
    }

    /** A session in the row's state; the host has seen and kept everything up to here. */
    std::unique_ptr<FormSession> formSessionFor (Row row)
    {
        std::unique_ptr<FormSession> s;

        if (row == Row::afterStateLoad)
        {
            FormHost::Project project;
            {
                FormSession before;
                before.drag ("drive", { 0.3f });
                before.drag ("mix", { 0.8f });
                before.drag ("bright", { 1.0f });
                EXPECT_TRUE (before.runMainLoopUntil ([&] { return before.formFollowsPlugin(); }, 2000));
                project = before.daw.save();
            }

            s = std::make_unique<FormSession> (&project);
            s->runMainLoop (100);
        }
        else
        {
            s = std::make_unique<FormSession>();

            if (row == Row::afterUndo)
            {
                s->drag ("feedback", { 0.6f, 0.7f });
                s->runMainLoop (60);
                s->processor->platform.undo();
                EXPECT_TRUE (s->runMainLoopUntil ([&] { return s->formFollowsPlugin(); }, 2000));
            }
        }

        s->runMainLoop (30);
        s->daw.modified = false;
        s->daw.received.clear();
        return s;
    }
}

TEST (ClapEdits, EveryEditReachesAHostWithItsOwnFormFreshAfterStateLoadAndAfterUndo)
{
    for (const auto row : { Row::fresh, Row::afterStateLoad, Row::afterUndo })
    {
        for (const auto edit : { Edit::drag, Edit::presetStep })
        {
            for (const auto audio : { Audio::none, Audio::running, Audio::stopped })
            {
                SCOPED_TRACE (std::string (nameOf (edit)) + ", " + nameOf (row) + ", " + nameOf (audio));

                auto s = formSessionFor (row);
                ASSERT_NE (s->processor, nullptr);

                // A track that plays keeps the instance processing; one that played and stopped
                // leaves it started with no more process() calls.
                if (audio != Audio::none)
                {
                    s->daw.startPlaying();
                    s->runMainLoop (50);
                }
                if (audio == Audio::stopped)
                    s->daw.stopPlaying();

                s->daw.received.clear();

                const auto before = s->daw.pluginValues();

                if (edit == Edit::drag)
                    s->drag ("drive", { 0.4f, 0.5f, 0.6f });
                else
                    s->processor->platform.step (1);

                // The form's sliders of what moved end where the plug-in is, and the project is
                // modified.
                EXPECT_TRUE (s->runMainLoopUntil ([&] { return s->daw.followsWhatMoved (before); }, 3000));
                EXPECT_TRUE (s->daw.modified);

                if (audio == Audio::stopped)
                {
                    // Nothing collected the events, so the host was told by a rescan of the
                    // values; they still arrive when its track plays again.
                    EXPECT_GE (s->daw.rescans.load(), 1);
                    EXPECT_TRUE (s->daw.received.empty());
                    s->daw.startPlaying();
                    EXPECT_TRUE (s->runMainLoopUntil ([&] { return ! s->daw.received.empty(); }, 2000));
                    s->runMainLoop (50);
                    EXPECT_TRUE (s->daw.followsWhatMoved (before));
                }

                // Each parameter that moved arrives as one gesture around its values.
                std::map<clap_id, std::vector<uint16_t>> byParameter;
                for (const auto& e : s->daw.received)
                    byParameter[e.id].push_back (e.type);

                const auto after = s->daw.pluginValues();
                for (const auto& [id, value] : after)
                {
                    if (value == before.at (id))
                        continue;

                    const auto& types = byParameter[id];
                    ASSERT_GE (types.size(), 3u) << id;
                    EXPECT_EQ (types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN) << id;
                    EXPECT_EQ (types.back(), CLAP_EVENT_PARAM_GESTURE_END) << id;
                }

                s->daw.stopPlaying();
            }
        }
    }
}

TEST (ClapEdits, ReopeningAProjectInAHostWithItsOwnFormLeavesItUnmodified)
{
    // The project holds MORVIN away from its defaults. The host's controls still stand at the
    // defaults while it loads the state: a rescan of the values from inside the load, or a dirty
    // mark for the program the state names, would show the project as changed.
    FormHost::Project project;
    {
        FormSession before;
        before.drag ("time", { 0.9f });
        before.drag ("mode", { 0.75f });
        before.drag ("lofi", { 1.0f });
        ASSERT_TRUE (before.runMainLoopUntil ([&] { return before.formFollowsPlugin(); }, 2000));
        project = before.daw.save();
    }

    for (const bool answersCallbacks : { false, true })
    {
        SCOPED_TRACE (answersCallbacks ? "main-thread callbacks answered" : "main-thread callbacks never answered");

        FormSession reopened (&project, answersCallbacks);
        reopened.runMainLoop (300);
        EXPECT_EQ (reopened.daw.rescans.load(), 0);
        EXPECT_EQ (reopened.daw.dirtyMarks.load(), 0);
        EXPECT_FALSE (reopened.daw.modified);
        EXPECT_EQ (reopened.daw.sliders(), project.values);
        EXPECT_TRUE (reopened.formFollowsPlugin());
    }
}
