/*
 * Connects one editor to the shared update checker by listening for its change messages and
 * turning each one into calls on the editor's optional callbacks. A check started through checkNow
 * is marked manual, so the next change message reports its outcome either as an update or as a
 * text message. A message that follows no manual check reports only a critical notice. The free
 * functions build the texts shown for those outcomes and for the update pill.
 */
#include "services/EditorLink.h"

#include "services/Version.h"

namespace zarn::online
{
    EditorLink::EditorLink()
        : EditorLink (UpdateChecker::instance())
    {
    }

    EditorLink::EditorLink (UpdateChecker& checkerToUse)
        : checker (checkerToUse)
    {
        // A change message still pending belongs to a check from before this link existed: it
        // goes to the links already listening, never to this one.
        checker.dispatchPendingMessages();
        checker.addChangeListener (this);
    }

    EditorLink::~EditorLink()
    {
        checker.removeChangeListener (this);
    }

    void EditorLink::opened()
    {
        checker.checkIfDue();
    }

    // The flag is set whatever checkNow returns, and it stays set until the next change message
    // clears it.
    bool EditorLink::checkNow()
    {
        manualCheck = true;
        return checker.checkNow();
    }

    void EditorLink::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source != &checker)
            return;

        // onChange runs for every message from the checker, before any filtering.
        if (onChange != nullptr)
            onChange();

        // Taken and cleared at once, so a manual check covers exactly one change message,
        // whichever branch returns.
        const auto manual = manualCheck;
        manualCheck = false;

        // A critical notice reaches onUpdate even after an automatic check; all other outcomes are
        // reported only after a manual one.
        if (checker.takeCriticalNotice())
        {
            if (onUpdate != nullptr)
                onUpdate (checker.getInfo());

            return;
        }

        if (! manual)
            return;

        const auto status = checker.status.load();

        if (status == UpdateChecker::updateAvailable)
        {
            if (onUpdate != nullptr)
                onUpdate (checker.getInfo());
        }
        else if (onMessage != nullptr)
        {
            onMessage (manualCheckMessage (status, checker.cannotCheckOnThisSystem.load()));
        }
    }

    //==============================================================================
    juce::String manualCheckMessage (int status, bool cannotCheckOnThisSystem)
    {
        // Empty for updateAvailable, which is shown through onUpdate instead. The system text is
        // used only when the check failed and the checker also reports that it cannot check here;
        // every other case gets the connection text.
        if (status == UpdateChecker::updateAvailable)
            return {};

        if (status == UpdateChecker::upToDate)
            return "You're up to date: MORVIN " + juce::String (morvin::versionText) + " is the latest version.";

        if (status == UpdateChecker::failed && cannotCheckOnThisSystem)
            return "Updates cannot be checked on this system. Install libcurl 7.68 or later to check for updates.";

        return "Could not check for updates. Check the connection and try again later.";
    }

    juce::String pillText (bool updateAvailable, const juce::String& latest)
    {
        // Empty, meaning no pill, unless an update is available and its version is known; for
        // example, true with "1.2.0" gives "UPDATE 1.2.0".
        if (updateAvailable && latest.isNotEmpty())
            return "UPDATE " + latest;

        return {};
    }

    juce::String currentPillText()
    {
        auto& checker = UpdateChecker::instance();
        const auto info = checker.getInfo();
        return pillText (checker.isUpdateAvailable(), info.latest);
    }

    int pillKind (const juce::String& text)
    {
        // 3 for any text that pillText made for an update, 0 otherwise, including the empty text.
        return text.startsWith ("UPDATE") ? 3 : 0;
    }

    juce::String updateAlertTitle()
    {
        return "Update available";
    }

    juce::String updateAlertText (const UpdateInfo& info)
    {
        // A single line with the name, the latest version and, when given, the release text in
        // parentheses, followed by one line per note after the bullet prefix.
        juce::String text ("MORVIN");
        text << " " << info.latest;

        if (info.released.isNotEmpty())
            text << " (" << info.released << ")";

        text << " is available.";

        for (const auto& note : info.notes)
            text << "\n"
                 << juce::String::fromUTF8 ("\xc2\xb7 ") << note;

        return text;
    }
}
