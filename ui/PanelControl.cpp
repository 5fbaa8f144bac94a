// The panel's controls: what a press, a drag, the wheel, a double-click or a right-click on a
// knob or a lamp does to its parameter, always inside a change gesture.

#include "ui/MorvinPanel.h"

#include "ui/PanelDrawing.h"

#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        // Only the difference between two readings is used, in the throw lamp's click test, so the
        // counter's starting point does not matter. The tap lamp passes a reading to tapTempo.
        double nowMs()
        {
            return juce::Time::getMillisecondCounterHiRes();
        }
    }

    // choice is the index that a value lamp selects and lights for. The geometry is looked up by
    // part name, and an unknown name gets PanelGeometry::part's default part.
    MorvinPanel::Control::Control (MorvinPanel& owner, juce::RangedAudioParameter* boundParameter, Kind controlKind,
                                   juce::String partName, int choice)
        : panel (owner), parameter (boundParameter), kind (controlKind), part (std::move (partName)), value (choice),
          geometry (panelGeometry().part (part))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setPaintingIsUnclipped (true);
    }

    MorvinPanel::Control::~Control() = default;

    int MorvinPanel::Control::currentIndex() const
    {
        // With no parameter bound, the index reads as 0.
        if (parameter == nullptr)
            return 0;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
        // Maps the normalised value back to the plain value, snapped to a legal step and rounded.
        // Example: a 0..4 range with no skew at 0.5 gives 2.
        return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (normalised)));
    }

    void MorvinPanel::Control::setNormalised (float newValue)
    {
        // Only a change larger than 1e-7 reaches the host, so repeated drag events at the same
        // position send nothing; the panel repaints either way.
        if (parameter != nullptr && std::abs (newValue - parameter->getValue()) > 1.0e-7f)
            parameter->setValueNotifyingHost (newValue);

        panel.repaint();
    }

    void MorvinPanel::Control::setIndex (int index)
    {
        // index is a plain value in the parameter's range. With no parameter bound, nothing
        // happens, not even a repaint.
        if (parameter != nullptr)
            setNormalised (parameter->convertTo0to1 ((float) index));
    }

    bool MorvinPanel::Control::isLit() const
    {
        // A toggle lamp is lit at 0.5 and above. A value lamp is lit when the parameter's index
        // equals its own choice. The throw lamp is lit while held or while the raw throwArm value
        // is at least 0.5. The tap lamp is lit while tapFlash is above 0.05. Knobs are never lit.
        switch (kind)
        {
            case toggleLamp: return parameter != nullptr && parameter->getValue() >= 0.5f;
            case valueLamp: return currentIndex() == value;
            case throwLamp: return held || panel.rawValue (panel.raw.throwArm) >= 0.5f;
            case tapLamp: return panel.tapFlash > 0.05f;
            case knob:
            case modeKnob:
            default: return false;
        }
    }

    float MorvinPanel::Control::knobPosition() const
    {
        // The mode knob points at its engine's detent rather than at the raw normalised value.
        return kind == modeKnob ? modeKnobPosition (currentIndex()) : parameter->getValue();
    }

    bool MorvinPanel::Control::hitTest (int x, int y)
    {
        // Lamps take their whole rectangle. Knobs take only the circle inscribed in their width,
        // so a press in a corner passes through. Example: in a 40 × 40 knob, (2, 2) is 18 pixels
        // off on both axes, 648 > 400, so it misses.
        if (! isKnob())
            return true;

        const auto radius = (float) getWidth() / 2.0f;
        const auto dx = (float) x - radius, dy = (float) y - (float) getHeight() / 2.0f;
        return dx * dx + dy * dy <= radius * radius;
    }

    void MorvinPanel::Control::mouseEnter (const juce::MouseEvent&)
    {
        hovered = true;
        panel.repaint();
    }

    void MorvinPanel::Control::mouseExit (const juce::MouseEvent&)
    {
        hovered = false;
        panel.repaint();
    }

    void MorvinPanel::Control::mouseDown (const juce::MouseEvent& e)
    {
        // A right-click on any control only asks for the control's menu with the parameter's ID,
        // and starts no gesture.
        if (e.mods.isRightButtonDown())
        {
            if (parameter != nullptr && panel.onControlMenu)
                panel.onControlMenu (parameter->getParameterID());

            return;
        }

        // The tap lamp is handled before the parameter check, so it works with no parameter bound.
        if (kind == tapLamp)
        {
            panel.tapTempo (nowMs());
            return;
        }

        if (parameter == nullptr)
            return;

        // A press whose release never came (the window lost the mouse) ends here.
        endPress();

        // THROW is held at 1 for as long as the button is down, in a gesture that mouseUp, or the
        // next endPress, closes. The press time lets mouseUp tell a click from a hold.
        if (kind == throwLamp)
        {
            pressTimeMs = nowMs();
            held = true;
            pressParameter = parameter;
            panel.gestures.begin (*parameter);
            parameter->setValueNotifyingHost (1.0f);
            panel.repaint();
            return;
        }

        // Only a plain knob opens the value editor; the mode knob falls through to the alt check
        // and the drag.
        if (e.mods.isCommandDown() && kind == knob)
        {
            panel.showValueEditor (parameter->getParameterID());
            return;
        }

        if (e.mods.isAltDown() && isKnob())
        {
            resetToDefault();
            return;
        }

        // The drag is measured from these start values plus the total offset since the press, not
        // from step to step, so rounding never accumulates.
        panel.gestures.begin (*parameter);
        pressParameter = parameter;
        dragging = true;
        startValue = parameter->getValue();
        startIndex = currentIndex();

        // Lamps change on the press itself: a toggle flips around 0.5, and a value lamp selects
        // its choice. The gesture stays open until the release.
        if (kind == toggleLamp)
            setNormalised (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        else if (kind == valueLamp)
            setIndex (value);
    }

    void MorvinPanel::Control::mouseDrag (const juce::MouseEvent& e)
    {
        if (! dragging || ! isKnob() || parameter == nullptr)
            return;

        moved = true;
        // Negated so that moving the mouse up raises the value.
        const auto dy = -juce::roundToInt (e.position.y - e.mouseDownPosition.y);

        if (kind == modeKnob)
        {
            // One engine per 24 pixels; the five engines are 0..4.
            setIndex (juce::jlimit (0, 4, startIndex + juce::roundToInt ((double) dy / 24.0)));
            return;
        }

        // 200 pixels cover the whole range, 1000 with shift held.
        const auto scale = e.mods.isShiftDown() ? 5.0f : 1.0f;
        // Example: with startValue 0.5, 50 pixels up gives 0.75, or 0.55 with shift held.
        setNormalised (juce::jlimit (0.0f, 1.0f, startValue + (float) dy / (200.0f * scale)));
    }

    void MorvinPanel::Control::mouseUp (const juce::MouseEvent&)
    {
        if (held)
        {
            // THROW is let back to 0 and its gesture closed before any arm toggle, so the arm
            // change gets a gesture of its own.
            auto* throwParameter = pressParameter;
            held = false;
            pressParameter = nullptr;
            throwParameter->setValueNotifyingHost (0.0f);
            panel.gestures.end (*throwParameter);

            // A click rather than a hold arms (or disarms) THROW.
            if (nowMs() - pressTimeMs < 250.0)
                if (auto* arm = panel.parameterFor ("throwArm"))
                    panel.setPlainInGesture (*arm, arm->getValue() >= 0.5f ? 0.0f : 1.0f);

            panel.repaint();
            return;
        }

        // Closes the gesture opened by the press; a release with no press under way does nothing.
        if (dragging)
        {
            endPress();
            panel.repaint();
        }
    }

    void MorvinPanel::Control::mouseDoubleClick (const juce::MouseEvent& e)
    {
        // Only plain knobs reset on a double-click; the mode knob does not.
        if (kind == knob && ! e.mods.isRightButtonDown())
            resetToDefault();
    }

    void MorvinPanel::Control::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (! isKnob() || parameter == nullptr)
            return;

        // The vertical delta is preferred, the horizontal one is used when the vertical is 0, and
        // only its sign matters from here on.
        auto d = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;

        if (wheel.isReversed)
            d = -d;

        if (d != 0.0f)
            stepWheel (d, e.mods.isShiftDown());
    }

    void MorvinPanel::Control::stepWheel (float direction, bool fine)
    {
        // Each wheel event is one complete single-step gesture.
        auto& p = *parameter;
        const auto before = p.getValue();
        const auto indexBefore = currentIndex();

        panel.gestures.begin (p);

        // Stepped controls move one index at a time. Continuous ones move by 0.02 of their range,
        // or 0.004 with shift held.
        if (kind == modeKnob || dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        {
            const auto steps = p.getNumSteps();
            // Clamps to the last index, so a 5-choice parameter at index 4 stays at 4 on a further
            // step up. A parameter reporting fewer than 2 steps is pinned at 0.
            const auto last = steps < 2 ? 0 : steps - 1;
            setIndex (juce::jlimit (0, last, indexBefore + (direction > 0.0f ? 1 : -1)));
        }
        else
        {
            const auto step = (fine ? 0.004f : 0.02f) * (direction > 0.0f ? 1.0f : -1.0f);
            setNormalised (juce::jlimit (0.0f, 1.0f, before + step));
        }

        keepDragAfter (before, indexBefore);
        panel.gestures.end (p);
    }

    void MorvinPanel::Control::resetToDefault()
    {
        // Jumps to the default in its own gesture; if a drag is under way, keepDragAfter moves the
        // drag's anchor.
        auto& p = *parameter;
        const auto before = p.getValue();
        const auto indexBefore = currentIndex();

        panel.gestures.begin (p);
        setNormalised (p.getDefaultValue());
        keepDragAfter (before, indexBefore);
        panel.gestures.end (p);
    }

    void MorvinPanel::Control::keepDragAfter (float normalisedBefore, int indexBefore)
    {
        // A change made while the button still holds the knob (a wheel turn, a double-click
        // arriving before the release) moves the drag's starting point with it, so the next
        // movement continues from the new value instead of undoing it.
        if (dragging && parameter != nullptr)
        {
            // Example: a drag that began at 0.40 stands at 0.55 when the wheel moves it to 0.57.
            // The start becomes 0.42, so the same mouse offset now lands on 0.57.
            startValue += parameter->getValue() - normalisedBefore;
            startIndex += currentIndex() - indexBefore;
        }
    }

    void MorvinPanel::Control::endPress()
    {
        // A held THROW is returned to 0 before its gesture ends. With nothing open, this only
        // clears the flags.
        if (pressParameter != nullptr && (dragging || held))
        {
            if (held)
                pressParameter->setValueNotifyingHost (0.0f);

            panel.gestures.end (*pressParameter);
        }

        dragging = false;
        held = false;
        moved = false;
        pressParameter = nullptr;
    }

    //==============================================================================
    void MorvinPanel::setPlainInGesture (juce::RangedAudioParameter& parameter, float plainValue)
    {
        // Makes the change a complete gesture of its own. A value within 1e-7 of the current one
        // is not sent, but the gesture still opens and closes and the panel repaints.
        gestures.begin (parameter);
        const auto normalised = parameter.convertTo0to1 (plainValue);

        if (std::abs (normalised - parameter.getValue()) > 1.0e-7f)
            parameter.setValueNotifyingHost (normalised);

        gestures.end (parameter);
        repaint();
    }
}
