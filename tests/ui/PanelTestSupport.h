#pragma once

// Driving the panel as a user does and watching what reaches the host: a mouse that presses,
// drags, wheels and double-clicks at panel coordinates (the control under the point takes the
// event, as the framework's hit testing decides), and a recorder of the change gestures and value
// changes every parameter reports.

#include "tests/ui/PanelSheets.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvin_test
{
    /** Every gesture and value change the processor's parameters report, in order. */
    class GestureRecorder : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit GestureRecorder (juce::AudioProcessor& p) : processor (p)
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }

        ~GestureRecorder() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }

        struct Event
        {
            enum Type
            {
                begin,
                end,
                change
            } type;
            juce::String id;
        };

        std::vector<Event> events;

        int count (Event::Type type, const juce::String& id = {}) const
        {
            return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e) { return e.type == type && (id.isEmpty() || e.id == id); });
        }

        /** The gestures are balanced: never two open at once, each ended on the parameter it began
            on, none left open, and every value change inside its parameter's gesture. */
        testing::AssertionResult balanced() const
        {
            juce::String open;

            for (size_t i = 0; i < events.size(); ++i)
            {
                const auto& e = events[i];

                if (e.type == Event::begin)
                {
                    if (open.isNotEmpty())
                        return testing::AssertionFailure() << "event " << i << ": begin on " << e.id << " while " << open << " is open";

                    open = e.id;
                }
                else if (e.type == Event::end)
                {
                    if (open != e.id)
                        return testing::AssertionFailure() << "event " << i << ": end on " << e.id << " while open: '" << open << "'";

                    open = {};
                }
                else if (open != e.id)
                {
                    return testing::AssertionFailure() << "event " << i << ": " << e.id << " changed outside its gesture";
                }
            }

            if (open.isNotEmpty())
                return testing::AssertionFailure() << open << " left open";

            return testing::AssertionSuccess();
        }

    private:
        juce::AudioProcessor& processor;

        juce::String idOf (int index) const
        {
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
                return p->getParameterID();

            return juce::String (index);
        }

        void parameterValueChanged (int index, float) override { events.push_back ({ Event::change, idOf (index) }); }

        void parameterGestureChanged (int index, bool starting) override
        {
            events.push_back ({ starting ? Event::begin : Event::end, idOf (index) });
        }
    };

    //==============================================================================
    /** A mouse over the panel, in panel coordinates. Events go straight to the component under
        the point, in the order the framework sends them. */
    class PanelMouse
    {
    public:
        explicit PanelMouse (sundrel::ui::MorvinPanel& p) : panel (p) {}

        static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
        static constexpr auto right = juce::ModifierKeys::rightButtonModifier;

        juce::Component* componentAt (juce::Point<float> point) const { return panel.getComponentAt (point.roundToInt()); }

        void press (juce::Point<float> point, int modifiers = left, int clicks = 1)
        {
            target = componentAt (point);
            downPosition = point;
            buttons = modifiers;
            target->mouseDown (event (point, buttons, clicks, false));
            lastClicks = clicks;
        }

        /** Moves the held mouse to (dx, dy) from where it was pressed; y grows downwards. */
        void drag (float dx, float dy, int extraModifiers = 0)
        {
            target->mouseDrag (event (downPosition + juce::Point<float> (dx, dy), buttons | extraModifiers, lastClicks, true));
        }

        void release()
        {
            // The framework reports the buttons as they were before the release.
            target->mouseUp (event (downPosition, buttons, lastClicks, false));
        }

        void click (juce::Point<float> point, int modifiers = left)
        {
            press (point, modifiers);
            release();
        }

        /** A double click in the framework's order: press, release, press, release, double click. */
        void doubleClick (juce::Point<float> point, int modifiers = left)
        {
            click (point, modifiers);
            press (point, modifiers, 2);
            release();
            target->mouseDoubleClick (event (point, modifiers, 2, false));
        }

        /** A double click whose event arrives before the second release (some hosts and
            framework versions send it so). */
        void doubleClickWithinPress (juce::Point<float> point)
        {
            click (point);
            press (point, left, 2);
            doubleClickHere();
            release();
        }

        /** The double-click event alone, to the control last pressed. */
        void doubleClickHere() { target->mouseDoubleClick (event (downPosition, buttons, 2, false)); }

        void wheel (juce::Point<float> point, float deltaY, float deltaX = 0.0f, bool reversed = false, int modifiers = 0)
        {
            auto* under = componentAt (point);
            juce::MouseWheelDetails details { deltaX, deltaY, reversed, false, false };
            under->mouseWheelMove (event (point, modifiers, 0, false, under), details);
        }

        void enter (juce::Point<float> point)
        {
            auto* under = componentAt (point);
            under->mouseEnter (event (point, 0, 0, false, under));
        }

        void exit (juce::Point<float> point)
        {
            auto* under = componentAt (point);
            under->mouseExit (event (point, 0, 0, false, under));
        }

    private:
        sundrel::ui::MorvinPanel& panel;
        juce::Component* target = nullptr;
        juce::Point<float> downPosition;
        int buttons = 0, lastClicks = 1;

        juce::MouseEvent event (juce::Point<float> point, int modifiers, int clicks, bool dragged, juce::Component* on = nullptr) const
        {
            auto* component = on != nullptr ? on : target;
            const auto now = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(),
                     component->getLocalPoint (&panel, point),
                     juce::ModifierKeys (modifiers),
                     juce::MouseInputSource::defaultPressure,
                     juce::MouseInputSource::defaultOrientation,
                     juce::MouseInputSource::defaultRotation,
                     juce::MouseInputSource::defaultTiltX,
                     juce::MouseInputSource::defaultTiltY,
                     component,
                     component,
                     now,
                     component->getLocalPoint (&panel, downPosition),
                     now,
                     clicks,
                     dragged };
        }
    };

    /** Centre of a control of the panel, in panel coordinates. */
    inline juce::Point<float> centreOf (const juce::Component& control)
    {
        return control.getBounds().toFloat().getCentre();
    }
}
