// Edits made in MORVIN's editor, embedded in a CLAP host's window, reaching that host through the
// built MORVIN.clap: a drag on DRIVE, a click on BRIGHT and a preset step with the top bar's next
// key, on a fresh instance, after the host's own state.load and after an undo, while the host
// processes audio and while it does not (then it flushes when asked); and the same beside the
// form of a host that keeps its own copy of every parameter (ClapFormHost.h), also after its
// track played and stopped. The pointer reaches the editor through the X server, as a user's does.
#include "tests/host/ClapFormHost.h"
#include "tests/host/ClapTestHost.h"
#include "tests/host/HostWindow.h"
#include "tests/host/OfflineSettings.h"
#include "tests/host/ScreenGrab.h"
#include "tests/host/XPointer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using namespace clap_test_host;

    /** A drag of the first button, down by dy in four moves, with the host's loop running
        between them. */
    void dragPointer (Display* d, Window editor, int x, int y, int dy, const std::function<void (int)>& wait)
    {
        morvin_host_test::sendPointer (d, editor, MotionNotify, x, y, 0);
        morvin_host_test::sendPointer (d, editor, ButtonPress, x, y, 0);

        for (int step = 1; step <= 4; ++step)
        {
            wait (15);
            morvin_host_test::sendPointer (d, editor, MotionNotify, x, y + dy * step / 4, Button1Mask);
        }

        wait (15);
        morvin_host_test::sendPointer (d, editor, ButtonRelease, x, y + dy, Button1Mask);
    }

    /** MORVIN in a host with its editor open in the host's window. The host's "form" keeps the
        last value the plug-in reported for each parameter, taken when the gesture around it
        ends. */
    struct EditorSession
    {
        static constexpr int editorWidth = 1000, editorHeight = 540;

        morvin_host_test::HostWindow window;
        Instance p;
        OutputList out;
        std::map<clap_id, double> form;
        std::map<clap_id, double> inGesture;
        std::map<clap_id, std::vector<uint16_t>> eventsOf;
        int flushesAnswered = 0;
        std::atomic<bool> processing { false };
        std::thread audio;
        Window editor = 0;

        EditorSession()
        {
            if (p.plugin == nullptr || window.display == nullptr)
                return;

            EXPECT_TRUE (p.activate (48000.0, 512));
        }

        ~EditorSession()
        {
            stopAudio();

            if (editor != 0)
            {
                p.gui->hide (p.plugin);
                p.gui->destroy (p.plugin);
                runFor (50);
            }
        }

        bool openEditor()
        {
            if (! p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false))
                return false;

            const auto w = window.clapWindow();
            if (! p.gui->set_parent (p.plugin, &w) || ! p.gui->show (p.plugin))
                return false;

            runFor (400);
            editor = morvin_host_test::innermostWindowOfSize (window.display.get(), window.window, editorWidth, editorHeight);
            return editor != 0 && editor != window.window;
        }

        void startAudio()
        {
            processing = true;
            audio = std::thread ([this] {
                while (processing)
                {
                    Block b (512);
                    EventList none;
                    const auto pr = processCall (b.frames, b.inputs, 2, b.outputs, 1, &none.list, &out.list);
                    p.plugin->process (p.plugin, &pr);
                    std::this_thread::sleep_for (std::chrono::microseconds (10667));
                }
            });
        }

        void stopAudio()
        {
            if (! audio.joinable())
                return;

            processing = false;
            audio.join();
        }

        /** The host's main loop: the plug-in's callbacks, timers and descriptors, and a flush
            whenever one was asked for while the host does not process. */
        bool runUntil (const std::function<bool()>& done, int timeoutMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            for (;;)
            {
                p.runHostLoop();

                if (! processing && flushesAnswered < p.testHost.flushRequests)
                {
                    flushesAnswered = p.testHost.flushRequests;
                    EventList none;
                    p.params->flush (p.plugin, &none.list, &out.list);
                }

                for (const auto& e : out.take())
                    keep (e);

                if (done())
                    return true;
                if (std::chrono::steady_clock::now() > end)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        }

        void runFor (int milliseconds)
        {
            runUntil ([] { return false; }, milliseconds);
        }

        void keep (const OutputList::Received& e)
        {
            eventsOf[e.id].push_back (e.type);

            if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                inGesture[e.id] = form.count (e.id) != 0 ? form[e.id] : 0.0;
            else if (e.type == CLAP_EVENT_PARAM_VALUE && inGesture.count (e.id) != 0)
                inGesture[e.id] = e.value;
            else if (e.type == CLAP_EVENT_PARAM_VALUE)
                form[e.id] = e.value;
            else
            {
                form[e.id] = inGesture[e.id];
                inGesture.erase (e.id);
            }
        }

        std::map<clap_id, double> values() const
        {
            std::map<clap_id, double> v;
            for (const auto& info : p.parameterInfos())
                p.params->get_value (p.plugin, info.id, &v[info.id]);
            return v;
        }

        void forget()
        {
            runFor (100);
            form.clear();
            inGesture.clear();
            eventsOf.clear();
        }

        void drag (int x, int y, int dy)
        {
            dragPointer (window.display.get(), editor, x, y, dy, [this] (int ms) { runFor (ms); });
        }
    };

    /** MORVIN's editor beside the form of a host that keeps its own copy of every parameter
        (see ClapFormHost.h). */
    struct FormEditorSession
    {
        static constexpr int editorWidth = 1000, editorHeight = 540;

        morvin_host_test::HostWindow window;
        FormHost daw;
        const clap_plugin_gui_t* gui = nullptr;
        Window editor = 0;

        explicit FormEditorSession (const FormHost::Project* project)
        {
            if (window.display != nullptr && daw.open (createFromModule, project))
                gui = static_cast<const clap_plugin_gui_t*> (daw.plugin->get_extension (daw.plugin, CLAP_EXT_GUI));
        }

        ~FormEditorSession()
        {
            daw.stopPlaying();

            if (editor != 0)
            {
                gui->hide (daw.plugin);
                gui->destroy (daw.plugin);
                runFor (50);
            }
        }

        bool openEditor()
        {
            if (gui == nullptr || ! gui->create (daw.plugin, CLAP_WINDOW_API_X11, false))
                return false;

            const auto w = window.clapWindow();
            if (! gui->set_parent (daw.plugin, &w) || ! gui->show (daw.plugin))
                return false;

            runFor (400);
            editor = morvin_host_test::innermostWindowOfSize (window.display.get(), window.window, editorWidth, editorHeight);
            return editor != 0 && editor != window.window;
        }

        /** The host's main loop: its idle step every few milliseconds. */
        bool runUntil (const std::function<bool()>& done, int timeoutMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            for (;;)
            {
                daw.idle();

                if (done())
                    return true;
                if (std::chrono::steady_clock::now() > end)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        }

        void runFor (int milliseconds)
        {
            runUntil ([] { return false; }, milliseconds);
        }

        void drag (int x, int y, int dy)
        {
            dragPointer (window.display.get(), editor, x, y, dy, [this] (int ms) { runFor (ms); });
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
        dragDrive,
        clickBright,
        presetStep
    };
    enum class Audio
    {
        none,
        running,
        stopped
    };

    const char* nameOf (Row r) { return r == Row::fresh ? "fresh" : r == Row::afterStateLoad ? "after state.load"
                                                                                             : "after undo"; }
    const char* nameOf (Edit e) { return e == Edit::dragDrive ? "a drag on DRIVE" : e == Edit::clickBright ? "a click on BRIGHT"
                                                                                                           : "a preset step"; }
    const char* nameOf (Audio a)
    {
        return a == Audio::none ? "no audio (flush path)" : a == Audio::running ? "audio running"
                                                                                : "audio played, then stopped";
    }

    // Editor coordinates: the panel lies 40 pixels below the top of the editor.
    constexpr int feedbackX = 418, feedbackY = 120 + 40;
    constexpr int driveX = 714, driveY = 118 + 40;
    constexpr int brightX = 744, brightY = 230 + 40;
    constexpr int nextKeyX = 435, nextKeyY = 19;
    constexpr int undoKeyLeft = 588, undoKeyTop = 8, undoKeyWidth = 28, undoKeyHeight = 24;
    constexpr int undoKeyX = undoKeyLeft + undoKeyWidth / 2, undoKeyY = undoKeyTop + undoKeyHeight / 2;

    morvin_host_test::Grab undoKeyPicture (Display* d, Window editor)
    {
        return morvin_host_test::grab (d, editor, undoKeyLeft, undoKeyTop, undoKeyWidth, undoKeyHeight);
    }

    /** FEEDBACK turned up and taken back with the top bar's undo key, clicked once the key is
        drawn lit, as a user sees it: the step is recorded a moment after the drag ends, and a
        click on the key before that finds it disabled. */
    template <typename Session, typename Values>
    void turnFeedbackUpAndUndo (Session& s, const Values& values)
    {
        auto* const d = s.window.display.get();
        const auto unlit = undoKeyPicture (d, s.editor);
        const auto start = values();
        ASSERT_FALSE (unlit.isEmpty());

        s.drag (feedbackX, feedbackY, -40);
        ASSERT_TRUE (s.runUntil ([&] { return values() != start; }, 3000));
        ASSERT_TRUE (s.runUntil ([&] {
            const auto now = undoKeyPicture (d, s.editor);
            return ! now.isEmpty() && morvin_host_test::differingPixels (now, unlit, 0, 0, undoKeyWidth, undoKeyHeight) > 0;
        },
                                 3000))
            << "the undo key lights after an edit";

        morvin_host_test::click (d, s.editor, undoKeyX, undoKeyY);
        ASSERT_TRUE (s.runUntil ([&] { return values() == start; }, 3000));
    }
}

TEST (ClapEditorEdits, EveryEditInTheEditorReachesTheHostFreshAfterStateLoadAndAfterUndo)
{
    morvin_host_test::StderrCapture errors;

    // The project the host reopens: MORVIN away from its defaults.
    std::vector<uint8_t> project;
    {
        Instance source;
        ASSERT_NE (source.plugin, nullptr);
        source.set ({ { "Drive", 5.0 }, { "Mix", 80.0 }, { "Feedback", 70.0 }, { "Mode", 2.0 } });
        project = source.save();
    }

    for (const auto row : { Row::fresh, Row::afterStateLoad, Row::afterUndo })
    {
        for (const auto edit : { Edit::dragDrive, Edit::clickBright, Edit::presetStep })
        {
            for (const bool audioRuns : { false, true })
            {
                SCOPED_TRACE (std::string (nameOf (edit)) + ", " + nameOf (row) + (audioRuns ? ", audio running" : ", flush path"));

                EditorSession s;
                ASSERT_NE (s.p.plugin, nullptr);
                ASSERT_NE (s.window.display, nullptr) << "needs an X display";

                if (row == Row::afterStateLoad)
                {
                    ASSERT_TRUE (s.p.load (project));
                }

                ASSERT_TRUE (s.openEditor());

                if (audioRuns)
                    s.startAudio();

                if (row == Row::afterUndo)
                {
                    turnFeedbackUpAndUndo (s, [&] { return s.values(); });
                    if (HasFatalFailure())
                        return;
                }

                s.forget();
                const auto before = s.values();

                if (edit == Edit::dragDrive)
                    s.drag (driveX, driveY, -40);
                else if (edit == Edit::clickBright)
                    morvin_host_test::click (s.window.display.get(), s.editor, brightX, brightY);
                else
                    morvin_host_test::click (s.window.display.get(), s.editor, nextKeyX, nextKeyY);

                // Every parameter that moved ends in the host's form where the plug-in has it,
                // after one gesture around its values.
                const auto arrived = [&] {
                    const auto now = s.values();
                    if (now == before || ! s.inGesture.empty())
                        return false;

                    for (const auto& [id, value] : now)
                        if (value != before.at (id) && (s.form.count (id) == 0 || s.form.at (id) != value))
                            return false;

                    return true;
                };

                EXPECT_TRUE (s.runUntil (arrived, 4000));

                const auto after = s.values();
                for (const auto& [id, value] : after)
                {
                    if (value == before.at (id))
                    {
                        EXPECT_EQ (s.eventsOf.count (id), 0u) << "nothing is said of a parameter that did not move: " << id;
                        continue;
                    }

                    const auto& types = s.eventsOf[id];
                    ASSERT_GE (types.size(), 3u) << id;
                    EXPECT_EQ (types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN) << id;
                    EXPECT_EQ (types.back(), CLAP_EVENT_PARAM_GESTURE_END) << id;
                }

                s.stopAudio();
            }
        }
    }

    const auto text = errors.stop();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}

TEST (ClapEditorEdits, EveryEditInTheEditorReachesAHostWithItsOwnFormFreshAfterStateLoadAndAfterUndo)
{
    morvin_host_test::StderrCapture errors;

    // The project the host reopens: MORVIN away from its defaults, and the host's own copy.
    FormHost::Project project;
    {
        Instance source;
        ASSERT_NE (source.plugin, nullptr);
        source.set ({ { "Drive", 5.0 }, { "Mix", 80.0 }, { "Feedback", 70.0 }, { "Mode", 2.0 } });
        project.state = source.save();
        for (const auto& info : source.parameterInfos())
            source.params->get_value (source.plugin, info.id, &project.values[info.id]);
    }

    for (const auto row : { Row::fresh, Row::afterStateLoad, Row::afterUndo })
    {
        for (const auto edit : { Edit::dragDrive, Edit::clickBright, Edit::presetStep })
        {
            for (const auto audio : { Audio::none, Audio::running, Audio::stopped })
            {
                SCOPED_TRACE (std::string (nameOf (edit)) + ", " + nameOf (row) + ", " + nameOf (audio));

                FormEditorSession s (row == Row::afterStateLoad ? &project : nullptr);
                ASSERT_NE (s.window.display, nullptr) << "needs an X display";
                ASSERT_NE (s.daw.plugin, nullptr);
                ASSERT_TRUE (s.openEditor());

                if (row == Row::afterUndo)
                {
                    // The host's sliders follow the plug-in back too.
                    turnFeedbackUpAndUndo (s, [&] { return s.daw.pluginValues(); });
                    if (HasFatalFailure())
                        return;
                    ASSERT_TRUE (s.runUntil ([&] { return s.daw.sliders() == s.daw.pluginValues(); }, 3000));
                }

                // A track that plays keeps the instance processing; one that played and stopped
                // leaves it started with no more process() calls.
                if (audio != Audio::none)
                {
                    s.daw.startPlaying();
                    s.runFor (60);
                }
                if (audio == Audio::stopped)
                    s.daw.stopPlaying();

                s.runFor (100);
                s.daw.modified = false;
                const auto before = s.daw.pluginValues();

                if (edit == Edit::dragDrive)
                    s.drag (driveX, driveY, -40);
                else if (edit == Edit::clickBright)
                    morvin_host_test::click (s.window.display.get(), s.editor, brightX, brightY);
                else
                    morvin_host_test::click (s.window.display.get(), s.editor, nextKeyX, nextKeyY);

                // The sliders and tick boxes of what moved end where the plug-in is, beside labels
                // that read the plug-in itself, and the project is modified.
                EXPECT_TRUE (s.runUntil ([&] { return s.daw.followsWhatMoved (before); }, 4000));
                EXPECT_TRUE (s.daw.modified);

                s.daw.stopPlaying();
            }
        }
    }

    const auto text = errors.stop();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}
