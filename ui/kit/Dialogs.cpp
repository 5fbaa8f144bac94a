#include "ui/kit/Dialogs.h"

#include "services/EditorLink.h"
#include "services/Launcher.h"
#include "ui/kit/Looks.h"

namespace zarn
{
    namespace
    {
        /** An alert that belongs to a component (the editor, a view): when that component is
            deleted, the alert is dismissed with result 0, as if cancelled, so it never outlives
            the editor that asked. */
        class OwnedAlert final : public juce::AlertWindow,
                                 private juce::ComponentListener
        {
        public:
            OwnedAlert (const juce::String& title, const juce::String& message, juce::Component* ownerToFollow)
                : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, ownerToFollow),
                  owner (ownerToFollow)
            {
                if (ownerToFollow != nullptr)
                    ownerToFollow->addComponentListener (this);
            }

            ~OwnedAlert() override
            {
                if (auto* o = owner.getComponent())
                    o->removeComponentListener (this);
            }

            /** As large as the owner is drawn, but never below the size at 100 %: at a small UI
                size the text would be too small to read. */
            float getDesktopScaleFactor() const override
            {
                return juce::jmax (juce::AlertWindow::getDesktopScaleFactor(),
                                   minimumPopupScale * juce::Desktop::getInstance().getGlobalScaleFactor());
            }

        private:
            void componentBeingDeleted (juce::Component& component) override
            {
                component.removeComponentListener (this);

                if (isCurrentlyModal (false))
                    exitModalState (0);

                setVisible (false);
            }

            juce::Component::SafePointer<juce::Component> owner;
        };
    }

    std::unique_ptr<juce::AlertWindow> makeAlert (juce::Component* associated, juce::LookAndFeel* look,
                                                  const juce::String& title, const juce::String& message)
    {
        std::unique_ptr<juce::AlertWindow> alert = std::make_unique<OwnedAlert> (title, message, associated);

        // Set on the window itself even when it is the process default already: the editor
        // resets the default when it closes, and an alert still open must keep its look.
        if (look != nullptr)
            alert->setLookAndFeel (look);

        return alert;
    }

    void showAlert (std::unique_ptr<juce::AlertWindow> alert, std::shared_ptr<juce::LookAndFeel> look,
                    std::function<void (int)> onResult)
    {
        // The framework deletes the window before it destroys the callback, so the look that the
        // callback holds outlives the window.
        alert.release()->enterModalState (true,
                                          juce::ModalCallbackFunction::create ([look = std::move (look), onResult = std::move (onResult)] (int result) {
                                              if (onResult != nullptr)
                                                  onResult (result);
                                          }),
                                          true);
    }

    void showMessage (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                      const juce::String& title, const juce::String& message)
    {
        auto alert = makeAlert (associated, look.get(), title, message);
        alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
        showAlert (std::move (alert), std::move (look));
    }

    void askYesNo (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                   const juce::String& title, const juce::String& message,
                   const juce::String& yesText, const juce::String& noText, std::function<void()> onYes)
    {
        auto alert = makeAlert (associated, look.get(), title, message);
        alert->addButton (yesText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton (noText, 0, juce::KeyPress (juce::KeyPress::escapeKey));

        showAlert (std::move (alert), std::move (look), [onYes = std::move (onYes)] (int result) {
            if (result == 1 && onYes != nullptr)
                onYes();
        });
    }

    void showUpdateAlert (juce::Component* associated, std::shared_ptr<juce::LookAndFeel> look,
                          const zarn::online::UpdateInfo& info)
    {
        auto alert = makeAlert (associated, look.get(), online::updateAlertTitle(), online::updateAlertText (info));
        const auto hasLink = info.hasDownloadLink();

        if (hasLink)
            alert->addButton ("DOWNLOAD", 1, juce::KeyPress (juce::KeyPress::returnKey));

        alert->addButton ("LATER", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        showAlert (std::move (alert), std::move (look), [hasLink, link = info.download] (int result) {
            if (result == 1 && hasLink)
                platform::openUrl (link);
        });
    }
}
