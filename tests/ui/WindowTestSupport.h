#pragma once

// Helpers for tests that open real windows on the virtual display: finding what is open and
// sending it keys, clicks and pointer moves as the windowing system would.

#include "tests/support/MessagePump.h"
#include "tests/support/Snapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvin_test
{
    /** The topmost modal window of that type (an alert, a popup menu), or null. */
    template <typename Type>
    Type* topModal()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        return manager->getNumModalComponents() > 0 ? dynamic_cast<Type*> (manager->getModalComponent (0)) : nullptr;
    }

    inline bool noModalWindows()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
    }

    /** The first component of that type in the tree under root, depth first. */
    template <typename Type>
    Type* findChild (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child))
                return found;

            if (auto* found = findChild<Type> (*child))
                return found;
        }

        return nullptr;
    }

    /** A key press through the window's peer: it goes to the focused component, or to the
        window when it is modal and the focus lies elsewhere. */
    inline bool pressKey (juce::Component& window, const juce::KeyPress& key)
    {
        auto* peer = window.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    /** A mouse event through the peer of the component's window, at the component's centre. */
    inline void sendMouse (juce::Component& component, juce::ModifierKeys buttons, juce::int64 time)
    {
        auto* top = component.getTopLevelComponent();

        // The windowing layer keeps the buttons held in the process-wide modifiers before it
        // hands an event to the peer; menus read them from there.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags());

        if (auto* peer = top->getPeer())
        {
            const auto at = top->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                    juce::MouseInputSource::defaultPressure, 0.0f, time);
        }
    }

    /** Moves the pointer over the component's centre: the display's pointer, and the move as the
        component's window receives it. */
    inline void hover (juce::Component& component)
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (component.getScreenBounds().getCentre().toFloat());
        sendMouse (component, {}, juce::Time::currentTimeMillis());
    }

    /** A left click at the component's centre, through its window's peer. */
    inline void clickOn (juce::Component& component)
    {
        const auto now = juce::Time::currentTimeMillis();
        hover (component);
        pumpFor (60);
        sendMouse (component, juce::ModifierKeys::leftButtonModifier, now + 100);
        pumpFor (100);
        sendMouse (component, {}, now + 200);
    }
}
