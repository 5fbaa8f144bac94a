#pragma once

// A processor with its editor, as a host makes them, for the editor's tests and sheets. Opening
// an editor may start the automatic update check: the rig keeps it off the network by giving the
// process-wide checker a transport that answers nothing (and counts its calls).

#include "engine/MorvinProcessor.h"
#include "services/Settings.h"
#include "services/UpdateChecker.h"
#include "tests/support/MessagePump.h"
#include "ui/MorvinEditor.h"

#include <atomic>
#include <memory>
#include <vector>

namespace morvin_test
{
    /** While it lives, update checks fetch nothing and are counted. */
    class OfflineUpdates
    {
    public:
        OfflineUpdates()
            : saved (checker().transport)
        {
            checker().transport = [count = requests] (const juce::URL&, const juce::String&, int) {
                count->fetch_add (1);
                return juce::String();
            };
        }

        ~OfflineUpdates()
        {
            checker().transport = saved;
        }

        int requestCount() const { return requests->load(); }

        static zarn::online::UpdateChecker& checker() { return zarn::online::UpdateChecker::instance(); }

    private:
        std::shared_ptr<std::atomic<int>> requests = std::make_shared<std::atomic<int>> (0);
        decltype (zarn::online::UpdateChecker::transport) saved;
    };

    /** Settings in which an editor opens quietly: quick start already shown and not asked for
        at start-up, no automatic update check, tooltips on, the preset list closing on a click
        and hidden presets hidden. Make it a fixture's first member, so that they hold before
        the fixture's editor opens. */
    struct QuietEditorSettings
    {
        QuietEditorSettings()
        {
            namespace keys = zarn::settings::keys;
            keys::quickStartShown.write (true);
            keys::quickStartAtStartup.write (false);
            keys::checkForUpdates.write (false);
            keys::tooltips.write (true);
            keys::presetKeepOpen.write (false);
            keys::showHiddenPresets.write (false);
        }
    };

    /** Whether an update job's thread ("MORVIN online") is alive. A check's result reaches the
        editor a moment before its thread ends, and a check asked for meanwhile is refused. */
    inline bool jobThreadAlive()
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "MORVIN online")
                return true;

        return false;
    }

    /** Waits until no update job runs, so that the next check is taken. */
    inline bool jobsIdle()
    {
        return pumpUntil ([] { return ! jobThreadAlive(); }, 10000);
    }

    /** Stands in for the editor's alerts and file dialogs: records what would be shown and
        keeps the answers for the test to give. */
    struct RecordedDialogs
    {
        struct Question
        {
            juce::String title, text, yesText, noText;
            std::function<void()> onYes;
        };

        struct FileAsk
        {
            MorvinEditor::FileRequest request;
            std::function<void (const juce::File&)> answer;
        };

        void attach (MorvinEditor& editor)
        {
            editor.dialogs.notice = [this] (const juce::String& text) { notices.add (text); };
            editor.dialogs.question = [this] (const juce::String& title, const juce::String& text, const juce::String& yesText,
                                              const juce::String& noText, std::function<void()> onYes) {
                questions.push_back ({ title, text, yesText, noText, std::move (onYes) });
            };
            editor.dialogs.update = [this] (const zarn::online::UpdateInfo& info) { updates.push_back (info); };
            editor.dialogs.chooseFile = [this] (const MorvinEditor::FileRequest& request, std::function<void (const juce::File&)> answer) {
                files.push_back ({ request, std::move (answer) });
            };
        }

        juce::StringArray notices;
        std::vector<Question> questions;
        std::vector<zarn::online::UpdateInfo> updates;
        std::vector<FileAsk> files;
    };

    /** A processor and its editor; the editor goes first. The stored scale is given to the
        processor before the editor opens (0: never set); the editor opens at once unless the
        test opens it later. */
    struct EditorRig
    {
        explicit EditorRig (float storedScale = 0.0f, bool openNow = true)
        {
            processor->platform.setUiScale (storedScale);

            if (openNow)
                open();
        }

        /** Opens the editor as a host does. */
        void open()
        {
            editor.reset (dynamic_cast<MorvinEditor*> (processor->createEditorIfNeeded()));
        }

        /** Closes the editor as a host does: the processor is told first. */
        void close()
        {
            if (editor != nullptr)
                processor->editorBeingDeleted (editor.get());

            editor = nullptr;
        }

        ~EditorRig()
        {
            close();
        }

        MorvinEditor& operator*() { return *editor; }
        MorvinEditor* operator->() { return editor.get(); }

        OfflineUpdates offline;
        std::unique_ptr<MorvinProcessor> processor = std::make_unique<MorvinProcessor>();
        std::unique_ptr<MorvinEditor> editor;
    };
}
