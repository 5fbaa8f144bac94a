#pragma once

#include "services/UpdateChecker.h"

#include <functional>

namespace zarn::online
{
    /** An editor's listener on the update checker. Turns each of the checker's change messages
        into onChange and then at most one of onUpdate (show this release) or onMessage (show
        this result text). Only the editor whose user asked for a check gets its outcome; a
        critical update goes to the first editor that hears of it, once per version.

        Message thread only. An empty callback is skipped. */
    class EditorLink : public juce::ChangeListener
    {
    public:
        /** Listens to the process-wide checker. */
        EditorLink();

        /** Listens to the given checker, which must outlive the link. */
        explicit EditorLink (UpdateChecker& checkerToUse);

        ~EditorLink() override;

        /** The editor has set its callbacks and finished opening: start the automatic check
            when it is due. */
        void opened();

        /** A check that this editor's user asked for; its outcome comes back to this link
            only. Returns whether the job started (callers may ignore it). */
        bool checkNow();

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        std::function<void()> onChange;
        std::function<void (const UpdateInfo&)> onUpdate;
        std::function<void (const juce::String&)> onMessage;

        /** The next change message answers a check that this editor's user asked for. */
        bool manualCheck = false;

    private:
        UpdateChecker& checker;

        JUCE_DECLARE_NON_COPYABLE (EditorLink)
    };

    /** The result text of a check the user asked for: up to date, could not check, or (for a
        failed check on a system that cannot make requests at all) cannot check here. Empty for
        updateAvailable, which goes to the update alert instead. */
    juce::String manualCheckMessage (int status, bool cannotCheckOnThisSystem = false);

    /** "UPDATE " and the version when an update is available, else empty (no pill). */
    juce::String pillText (bool updateAvailable, const juce::String& latest);

    /** pillText for the process-wide checker's current state. */
    juce::String currentPillText();

    /** 3 (the update kind) for a pill text that begins with "UPDATE", 0 otherwise. */
    int pillKind (const juce::String& text);

    /** The update alert's title and text. */
    juce::String updateAlertTitle();
    juce::String updateAlertText (const UpdateInfo& info);
}
