#pragma once

// Mouse events made by hand, for driving a component's mouse handlers with no display: the
// component's own mouseDown, mouseMove and mouseWheelMove get the event directly.

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvin_test
{
    /** An event at the point (in the component's own coordinates) with the buttons and
        modifiers given and the click count. */
    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> point,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), point, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &component, &component, now, point, now, clicks, false };
    }

    inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> point,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        return mouseAt (component, point.toFloat(), mods, clicks);
    }

    /** A wheel turn with only these deltas. */
    inline juce::MouseWheelDetails wheel (float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        return details;
    }
}
