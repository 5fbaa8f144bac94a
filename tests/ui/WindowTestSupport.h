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

    /** Waits for the popup menu just asked for: its window once it is on the screen and past the
        time in which a menu ignores a release of the button that opened it; null when none came.

        The framework's menu ignores a release for 250 ms after its window was made; the window
        was made before it was first seen here, so 250 ms (and a tick) after that is enough. */
    inline juce::Component* openedMenu()
    {
        if (! pumpUntil ([] { return topModal<juce::Component>() != nullptr; }, 3000))
            return nullptr;

        const auto seenMs = juce::Time::getMillisecondCounter();
        pumpUntil ([seenMs] { return juce::Time::getMillisecondCounter() > seenMs + 260; }, 3000);
        return topModal<juce::Component>();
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

    /** Puts an editor on the desktop as a host's window holds it, and waits until it shows
        (false when it never did). */
    inline bool showOnDesktop (juce::Component& editor)
    {
        editor.setTopLeftPosition (40, 40);
        editor.addToDesktop (0);
        editor.setVisible (true);
        const auto shown = pumpUntil ([&] { return editor.isShowing(); }, 3000);
        pumpFor (50);
        return shown;
    }

    /** Gives a window on the desktop the keyboard focus, as a host gives it to the plug-in's
        window, and waits until the framework has seen the windowing system confirm it.

        The confirmation (the window's FocusIn) can sit unread in the X client's queue until
        the next X event arrives, and when the framework finally reads it, it hands the focus to
        the window itself, taking it from whatever child had it by then. So a child takes the
        focus first, the pointer moves over the window until an event brings the confirmation
        in, and the wait ends once the confirmation has moved the focus to the window. */
    inline bool focusWindow (juce::Component& window)
    {
        juce::Component child;
        child.setWantsKeyboardFocus (true);
        window.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (child);
        child.setBounds (0, 0, 1, 1);

        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto centre = window.getScreenBounds().getCentre().toFloat();
        auto nudge = 0.0f;

        const auto focused = pumpUntil ([&] { child.grabKeyboardFocus(); return child.hasKeyboardFocus (false); }, 3000)
                             && pumpUntil ([&] {
                                    nudge = 1.0f - nudge;
                                    mouse.setScreenPosition (centre.translated (nudge, 0.0f));
                                    return window.hasKeyboardFocus (false);
                                },
                                           5000);

        window.removeChildComponent (&child);
        return focused;
    }

    /** A key press through the window's peer: it goes to the focused component, or to the
        window when it is modal and the focus lies elsewhere. */
    inline bool pressKey (juce::Component& window, const juce::KeyPress& key)
    {
        auto* peer = window.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    /** A mouse event through a window's peer, at a point of the window. */
    inline void sendToWindow (juce::Component& window, juce::Point<float> point, juce::ModifierKeys buttons, juce::int64 time)
    {
        // The windowing layer keeps the buttons held in the process-wide modifiers before it
        // hands an event to the peer; menus read them from there.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags());

        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point, buttons,
                                    juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** A mouse event through the peer of the component's window, at a point of the component
        (its own coordinates; transforms are followed). */
    inline void sendMouseAt (juce::Component& component, juce::Point<float> point, juce::ModifierKeys buttons, juce::int64 time)
    {
        auto* top = component.getTopLevelComponent();
        sendToWindow (*top, top->getLocalPoint (&component, point), buttons, time);
    }

    /** A mouse event through the peer of the component's window, at the component's centre. */
    inline void sendMouse (juce::Component& component, juce::ModifierKeys buttons, juce::int64 time)
    {
        sendMouseAt (component, component.getLocalBounds().getCentre().toFloat(), buttons, time);
    }

    /** Moves the pointer over the component's centre: the display's pointer, and the move as the
        component's window receives it. */
    inline void hover (juce::Component& component)
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (component.getScreenBounds().getCentre().toFloat());
        sendMouse (component, {}, juce::Time::currentTimeMillis());
    }

    /** A click with the button at a point of the component, through its window's peer: the
        pointer moves there, the button goes down and comes up again. The press may delete the
        component (or its window): the release goes to the same place of the window while the
        window is there. */
    inline void clickAt (juce::Component& component, juce::Point<float> point,
                         juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::currentTimeMillis();
        juce::Component::SafePointer<juce::Component> window (component.getTopLevelComponent());
        const auto at = window->getLocalPoint (&component, point);

        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (component.localPointToGlobal (point));
        sendToWindow (*window, at, {}, now);
        pumpFor (60);

        if (window != nullptr)
            sendToWindow (*window, at, button, now + 100);

        pumpFor (100);

        if (window != nullptr)
            sendToWindow (*window, at, {}, now + 200);
    }

    /** A left click at the component's centre, through its window's peer. */
    inline void clickOn (juce::Component& component)
    {
        clickAt (component, component.getLocalBounds().getCentre().toFloat());
    }

    /** Types the text into whatever has the focus in the window, one key press per character. */
    inline void typeText (juce::Component& window, const juce::String& text)
    {
        for (auto c : text)
            pressKey (window, juce::KeyPress ((int) c, {}, c));
    }
}
