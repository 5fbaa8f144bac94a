#pragma once

#include "services/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Small modal alert windows: notices and questions. They open without blocking, centred on the
    associated component (the editor), drawn with the given look, and delete themselves when a
    key or button answers them. Each holds its look until its window is gone, and runs its answer
    from a callback that captures values only, never the window or the editor; an answer that
    needs the editor must check that it still exists. A null look draws with the process default.
    Message thread. */
namespace zarn
{
    /** An alert window with the title and message and no icon, centred on the component, with
        the look set on it when given. Not shown yet. The alert belongs to the component: when
        the component is deleted, the alert closes with result 0 (as cancelled). */
    std::unique_ptr<juce::AlertWindow> makeAlert (juce::Component* associated, juce::LookAndFeel* look,
                                                  const juce::String& title, const juce::String& message);

    /** Shows an alert made by makeAlert; the window owns itself from now on and keeps the look
        alive until it is gone. onResult (may be empty) gets the answering button's value. */
    void showAlert (std::unique_ptr<juce::AlertWindow> alert, std::shared_ptr<juce::LookAndFeel> look,
                    std::function<void (int)> onResult = {});

    /** A notice with one "OK" button, answered by Return or Escape. */
    void showMessage (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                      const juce::String& title, const juce::String& message);

    /** A question: the yes button (Return) runs onYes, the no button (Escape) nothing. */
    void askYesNo (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                   const juce::String& title, const juce::String& message,
                   const juce::String& yesText, const juce::String& noText, std::function<void()> onYes);

    /** "Update available" with the release's text: DOWNLOAD (Return, only when the release has a
        download link) opens the link in the web browser through the launcher; LATER (Escape)
        closes. */
    void showUpdateAlert (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                          const zarn::online::UpdateInfo& info);
}
