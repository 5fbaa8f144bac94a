#pragma once

// A processor with its editor, as a host makes them, for the editor's tests and sheets. Opening
// an editor may start the automatic update check: the rig keeps it off the network by giving the
// process-wide checker a transport that answers nothing (and counts its calls).

#include "engine/MorvinProcessor.h"
#include "services/UpdateChecker.h"
#include "ui/MorvinEditor.h"

#include <atomic>
#include <memory>

namespace morvin_test
{
    /** While it lives, update checks fetch nothing and are counted. */
    class OfflineUpdates
    {
    public:
        OfflineUpdates()
            : saved (checker().transport)
        {
            checker().transport = [count = requests] (const juce::URL&, const juce::String&, int)
            {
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
