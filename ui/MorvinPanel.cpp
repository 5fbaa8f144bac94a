#include "ui/MorvinPanel.h"

#include "engine/MorvinProcessor.h"
#include "ui/Fonts.h"
#include "ui/HelpTexts.h"
#include "ui/Palette.h"
#include "ui/PanelDrawing.h"
#include "ui/PanelLayout.h"

#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        double nowMs()
        {
            return juce::Time::getMillisecondCounterHiRes();
        }

        struct ControlRow
        {
            const char* parameterId; // empty for TAP
            MorvinPanel::Kind kind;
            const char* part;
            int value;
        };

        // The panel's controls in creation order; later ones lie above earlier ones.
        constexpr ControlRow controlRows[] {
            { "mode", MorvinPanel::modeKnob, "mode", -1 },
            { "mode", MorvinPanel::valueLamp, "mode0", 0 },
            { "mode", MorvinPanel::valueLamp, "mode1", 1 },
            { "mode", MorvinPanel::valueLamp, "mode2", 2 },
            { "mode", MorvinPanel::valueLamp, "mode3", 3 },
            { "mode", MorvinPanel::valueLamp, "mode4", 4 },
            { "time", MorvinPanel::knob, "time", -1 },
            { "feedback", MorvinPanel::knob, "feedback", -1 },
            { "lowCut", MorvinPanel::knob, "lowcut", -1 },
            { "highCut", MorvinPanel::knob, "highcut", -1 },
            { "drive", MorvinPanel::knob, "drive", -1 },
            { "age", MorvinPanel::knob, "age", -1 },
            { "duck", MorvinPanel::knob, "duck", -1 },
            { "routing", MorvinPanel::valueLamp, "routing0", 0 },
            { "routing", MorvinPanel::valueLamp, "routing1", 1 },
            { "routing", MorvinPanel::valueLamp, "routing2", 2 },
            { "timeFx", MorvinPanel::valueLamp, "timefx0", 0 },
            { "timeFx", MorvinPanel::valueLamp, "timefx1", 1 },
            { "timeFx", MorvinPanel::valueLamp, "timefx2", 2 },
            { "sync", MorvinPanel::valueLamp, "sync0", 0 },
            { "sync", MorvinPanel::valueLamp, "sync1", 1 },
            { "feel", MorvinPanel::valueLamp, "feel0", 0 },
            { "feel", MorvinPanel::valueLamp, "feel1", 1 },
            { "feel", MorvinPanel::valueLamp, "feel2", 2 },
            { "bright", MorvinPanel::toggleLamp, "bright", -1 },
            { "smart", MorvinPanel::toggleLamp, "smartduck", -1 },
            { "send", MorvinPanel::toggleLamp, "send", -1 },
            { "", MorvinPanel::tapLamp, "tap", -1 },
            { "throw", MorvinPanel::throwLamp, "throw", -1 },
            { "freeze", MorvinPanel::toggleLamp, "freeze", -1 },
            { "mix", MorvinPanel::knob, "mix", -1 },
            { "output", MorvinPanel::knob, "output", -1 },
            { "space", MorvinPanel::knob, "space", -1 },
            { "size", MorvinPanel::knob, "size", -1 },
            { "width", MorvinPanel::knob, "width", -1 },
        };

        constexpr float lampDimmed = 0.15f;
        constexpr double lampSeconds = 0.06, duckSeconds = 0.05;
        constexpr float meterFloorDb = -90.0f, meterFallDbPerSecond = 24.0f;

        // The lamp yellow, the dark button colour and the LED green of the drawn panel.
        const juce::Colour lampYellow { 0xffffd27a };
        const juce::Colour lampButton { 0xff1c1f21 };
        const juce::Colour ledGreen { 0xff57d36a };
    }

    //==============================================================================
    MorvinPanel::Control::Control (MorvinPanel& owner, juce::RangedAudioParameter* boundParameter, Kind controlKind,
                                   juce::String partName, int choice)
        : panel (owner), parameter (boundParameter), kind (controlKind), part (std::move (partName)), value (choice)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setPaintingIsUnclipped (true);
    }

    MorvinPanel::Control::~Control() = default;

    int MorvinPanel::Control::currentIndex() const
    {
        if (parameter == nullptr)
            return 0;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
        return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (normalised)));
    }

    void MorvinPanel::Control::setNormalised (float newValue)
    {
        if (parameter != nullptr && std::abs (newValue - parameter->getValue()) > 1.0e-7f)
            parameter->setValueNotifyingHost (newValue);

        panel.repaint();
    }

    void MorvinPanel::Control::setIndex (int index)
    {
        if (parameter != nullptr)
            setNormalised (parameter->convertTo0to1 ((float) index));
    }

    bool MorvinPanel::Control::isLit() const
    {
        switch (kind)
        {
            case toggleLamp: return parameter != nullptr && parameter->getValue() >= 0.5f;
            case valueLamp:  return currentIndex() == value;
            case throwLamp:  return held || panel.rawValue (panel.raw.throwArm) >= 0.5f;
            case tapLamp:    return panel.tapFlash > 0.05f;
            case knob:
            case modeKnob:
            default:         return false;
        }
    }

    float MorvinPanel::Control::knobPosition() const
    {
        return kind == modeKnob ? modeKnobPosition (currentIndex()) : parameter->getValue();
    }

    bool MorvinPanel::Control::hitTest (int x, int y)
    {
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
        if (e.mods.isRightButtonDown())
        {
            if (parameter != nullptr && panel.onControlMenu)
                panel.onControlMenu (parameter->getParameterID());

            return;
        }

        if (kind == tapLamp)
        {
            panel.tapTempo (nowMs());
            return;
        }

        if (parameter == nullptr)
            return;

        // A press whose release never came (the window lost the mouse) ends here.
        endPress();

        if (kind == throwLamp)
        {
            pressTimeMs = nowMs();
            held = true;
            pressParameter = parameter;
            panel.beginGesture (*parameter);
            parameter->setValueNotifyingHost (1.0f);
            panel.repaint();
            return;
        }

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

        panel.beginGesture (*parameter);
        pressParameter = parameter;
        dragging = true;
        startValue = parameter->getValue();
        startIndex = currentIndex();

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
        const auto dy = -juce::roundToInt (e.position.y - e.mouseDownPosition.y);

        if (kind == modeKnob)
        {
            // One engine per 24 pixels; the five engines are 0..4.
            setIndex (juce::jlimit (0, 4, startIndex + juce::roundToInt ((double) dy / 24.0)));
            return;
        }

        // 200 pixels cover the whole range, 1000 with shift held.
        const auto scale = e.mods.isShiftDown() ? 5.0f : 1.0f;
        setNormalised (juce::jlimit (0.0f, 1.0f, startValue + (float) dy / (200.0f * scale)));
    }

    void MorvinPanel::Control::mouseUp (const juce::MouseEvent&)
    {
        if (held)
        {
            auto* throwParameter = pressParameter;
            held = false;
            pressParameter = nullptr;
            throwParameter->setValueNotifyingHost (0.0f);
            panel.endGesture (*throwParameter);

            // A click rather than a hold arms (or disarms) THROW.
            if (nowMs() - pressTimeMs < 250.0)
                if (auto* arm = panel.parameterFor ("throwArm"))
                    panel.setPlainInGesture (*arm, arm->getValue() >= 0.5f ? 0.0f : 1.0f);

            panel.repaint();
            return;
        }

        if (dragging)
        {
            endPress();
            panel.repaint();
        }
    }

    void MorvinPanel::Control::mouseDoubleClick (const juce::MouseEvent& e)
    {
        if (kind == knob && ! e.mods.isRightButtonDown())
            resetToDefault();
    }

    void MorvinPanel::Control::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (! isKnob() || parameter == nullptr)
            return;

        auto d = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;

        if (wheel.isReversed)
            d = -d;

        if (d != 0.0f)
            stepWheel (d, e.mods.isShiftDown());
    }

    void MorvinPanel::Control::stepWheel (float direction, bool fine)
    {
        auto& p = *parameter;
        const auto before = p.getValue();
        const auto indexBefore = currentIndex();

        panel.beginGesture (p);

        if (kind == modeKnob || dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        {
            const auto steps = p.getNumSteps();
            const auto last = steps < 2 ? 0 : steps - 1;
            setIndex (juce::jlimit (0, last, indexBefore + (direction > 0.0f ? 1 : -1)));
        }
        else
        {
            const auto step = (fine ? 0.004f : 0.02f) * (direction > 0.0f ? 1.0f : -1.0f);
            setNormalised (juce::jlimit (0.0f, 1.0f, before + step));
        }

        keepDragAfter (before, indexBefore);
        panel.endGesture (p);
    }

    void MorvinPanel::Control::resetToDefault()
    {
        auto& p = *parameter;
        const auto before = p.getValue();
        const auto indexBefore = currentIndex();

        panel.beginGesture (p);
        setNormalised (p.getDefaultValue());
        keepDragAfter (before, indexBefore);
        panel.endGesture (p);
    }

    void MorvinPanel::Control::keepDragAfter (float normalisedBefore, int indexBefore)
    {
        // A change made while the button still holds the knob (a wheel turn, a double-click
        // arriving before the release) moves the drag's starting point with it, so the next
        // movement continues from the new value instead of undoing it.
        if (dragging && parameter != nullptr)
        {
            startValue += parameter->getValue() - normalisedBefore;
            startIndex += currentIndex() - indexBefore;
        }
    }

    void MorvinPanel::Control::endPress()
    {
        if (pressParameter != nullptr && (dragging || held))
        {
            if (held)
                pressParameter->setValueNotifyingHost (0.0f);

            panel.endGesture (*pressParameter);
        }

        dragging = false;
        held = false;
        moved = false;
        pressParameter = nullptr;
    }

    //==============================================================================
    MorvinPanel::MorvinPanel (MorvinProcessor& p, TooltipProvider tooltips)
        : processor (p)
    {
        auto& tree = processor.parameters;
        raw.bypass = tree.getRawParameterValue ("bypass");
        raw.throwArm = tree.getRawParameterValue ("throwArm");
        raw.sync = tree.getRawParameterValue ("sync");
        raw.mode = tree.getRawParameterValue ("mode");
        raw.freeze = tree.getRawParameterValue ("freeze");
        raw.feedback = tree.getRawParameterValue ("feedback");
        raw.routing = tree.getRawParameterValue ("routing");
        raw.space = tree.getRawParameterValue ("space");
        raw.division = tree.getRawParameterValue ("division");
        raw.feel = tree.getRawParameterValue ("feel");
        raw.time = tree.getRawParameterValue ("time");

        setOpaque (true);
        setSize (1000, 500);

        const auto& parts = layoutParts();

        for (const auto& row : controlRows)
        {
            const auto isKnob = row.kind == knob || row.kind == modeKnob;
            addControl (row.parameterId, row.kind, row.part,
                        isKnob ? knobBounds (parts, row.part) : boxBounds (parts, row.part), row.value, tooltips);
        }

        rebindTimeControl();
        startTimer (33);
    }

    MorvinPanel::~MorvinPanel()
    {
        stopTimer();
        deleteValueEditor();

        // A host may close the editor in the middle of a drag: close what is open.
        for (auto& control : controls)
        {
            control->dragging = false;
            control->held = false;
            control->pressParameter = nullptr;
        }

        while (! openGestures.empty())
        {
            auto* parameter = openGestures.back().first;
            openGestures.pop_back();
            parameter->endChangeGesture();
        }
    }

    void MorvinPanel::addControl (const juce::String& parameterId, Kind kind, const juce::String& part,
                                  juce::Rectangle<float> bounds, int value, const TooltipProvider& tooltips)
    {
        auto* parameter = parameterId.isEmpty() ? nullptr : parameterFor (parameterId);
        auto control = std::make_unique<Control> (*this, parameter, kind, part, value);

        if (tooltips)
            control->setTooltip (tooltips (parameterId.isEmpty() ? juce::String ("tap") : parameterId));

        control->setBounds (bounds.getSmallestIntegerContainer());
        addAndMakeVisible (*control);
        controls.push_back (std::move (control));
    }

    juce::RangedAudioParameter* MorvinPanel::parameterFor (const juce::String& id) const
    {
        return processor.parameters.getParameter (id);
    }

    float MorvinPanel::rawValue (const std::atomic<float>* value) const
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }

    MorvinPanel::Control* MorvinPanel::findControl (const juce::String& parameterId) const
    {
        Control* anyKind = nullptr;

        for (const auto& control : controls)
        {
            if (control->parameter == nullptr || control->parameter->getParameterID() != parameterId)
                continue;

            if (control->kind != valueLamp)
                return control.get();

            if (anyKind == nullptr)
                anyKind = control.get();
        }

        return anyKind;
    }

    //==============================================================================
    void MorvinPanel::beginGesture (juce::RangedAudioParameter& parameter)
    {
        for (auto& [open, count] : openGestures)
        {
            if (open == &parameter)
            {
                ++count;
                return;
            }
        }

        openGestures.emplace_back (&parameter, 1);
        parameter.beginChangeGesture();
    }

    void MorvinPanel::endGesture (juce::RangedAudioParameter& parameter)
    {
        for (auto it = openGestures.begin(); it != openGestures.end(); ++it)
        {
            if (it->first != &parameter)
                continue;

            if (--it->second == 0)
            {
                openGestures.erase (it);
                parameter.endChangeGesture();
            }

            return;
        }
    }

    void MorvinPanel::setPlainInGesture (juce::RangedAudioParameter& parameter, float plainValue)
    {
        beginGesture (parameter);
        const auto normalised = parameter.convertTo0to1 (plainValue);

        if (std::abs (normalised - parameter.getValue()) > 1.0e-7f)
            parameter.setValueNotifyingHost (normalised);

        endGesture (parameter);
        repaint();
    }

    //==============================================================================
    void MorvinPanel::rebindTimeControl()
    {
        const auto note = juce::roundToInt (rawValue (raw.sync)) == 1;

        if (note == syncIsNote && timeBound)
            return;

        // A press on the TIME control keeps its parameter until the release; the binding
        // follows at the next step after it.
        for (const auto& control : controls)
            if (control->part == "time" && (control->dragging || control->held))
                return;

        syncIsNote = note;
        timeBound = true;

        const juce::String id (note ? "division" : "time");

        for (const auto& control : controls)
        {
            if (control->part != "time")
                continue;

            if (auto* parameter = parameterFor (id))
            {
                control->parameter = parameter;
                control->setTooltip (helpText (id));
            }
        }

        repaint();
    }

    void MorvinPanel::tapTempo (double timeMs)
    {
        tapFlash = 1.0f;
        repaint();

        if (! tapTimesMs.empty() && timeMs - tapTimesMs.back() > 2000.0)
            tapTimesMs.clear();

        tapTimesMs.push_back (timeMs);

        if (tapTimesMs.size() > 5)
            tapTimesMs.erase (tapTimesMs.begin());

        if (tapTimesMs.size() < 2)
            return;

        const auto interval = (tapTimesMs.back() - tapTimesMs.front()) / (double) (tapTimesMs.size() - 1);

        if (juce::roundToInt (rawValue (raw.sync)) != 1)
        {
            if (auto* time = parameterFor ("time"))
                setPlainInGesture (*time, (float) juce::jlimit (0.1, 4000.0, interval));

            return;
        }

        // The note value nearest the tapped interval (on a log scale) at the host tempo; on a
        // tie the smaller note wins, and straight before dotted before triplet.
        static constexpr double beats[] { 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0, 2.0, 4.0, 8.0, 16.0 };
        static constexpr double feels[] { 1.0, 1.5, 2.0 / 3.0 };

        const auto quarterMs = 60000.0 / juce::jmax (processor.tempoBpm.load (std::memory_order_relaxed), 1.0);
        auto bestError = 1.0e9;
        int bestDivision = 3, bestFeel = 0;

        for (int division = 0; division < 9; ++division)
        {
            for (int feel = 0; feel < 3; ++feel)
            {
                const auto candidate = juce::jlimit (0.1, 4000.0, quarterMs * beats[division] * feels[feel]);
                const auto error = std::abs (std::log (candidate / interval));

                if (error < bestError - 1.0e-9)
                {
                    bestError = error;
                    bestDivision = division;
                    bestFeel = feel;
                }
            }
        }

        if (auto* division = parameterFor ("division"))
            setPlainInGesture (*division, (float) bestDivision);

        if (auto* feel = parameterFor ("feel"))
            setPlainInGesture (*feel, (float) bestFeel);
    }

    //==============================================================================
    void MorvinPanel::showValueEditor (const juce::String& parameterId)
    {
        auto* control = findControl (parameterId);
        auto* parameter = parameterFor (parameterId);

        if (control == nullptr || parameter == nullptr)
            return;

        // The old editor's focus loss must not close the new one.
        deleteValueEditor();

        ++valueEditorGeneration;
        valueEditor = std::make_unique<juce::TextEditor>();
        valueEditor->setFont (zarn::font (1, 14.0f, 0.04f));
        valueEditor->setJustification (juce::Justification::centred);
        valueEditor->setText (parameter->getCurrentValueAsText(), false);
        valueEditor->selectAll();

        const auto bounds = control->getBounds();
        valueEditor->setBounds (bounds.getX() + bounds.getWidth() / 2 - 40, bounds.getY() + bounds.getHeight() / 2 - 11, 80, 22);

        valueEditor->onReturnKey = [this, parameterId] { commitValueEditor (parameterId); };
        valueEditor->onEscapeKey = [this] { closeValueEditorLater(); };
        valueEditor->onFocusLost = [this] { closeValueEditorLater(); };

        addAndMakeVisible (*valueEditor);

        if (isShowing())
            valueEditor->grabKeyboardFocus();
    }

    void MorvinPanel::commitValueEditor (const juce::String& parameterId)
    {
        if (valueEditor == nullptr)
            return;

        const auto text = valueEditor->getText();

        if (auto* parameter = parameterFor (parameterId); parameter != nullptr && text.trim().isNotEmpty())
        {
            beginGesture (*parameter);
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text)));
            endGesture (*parameter);
            repaint();
        }

        closeValueEditorLater();
    }

    void MorvinPanel::closeValueEditorLater()
    {
        // Never deleted inside its own key or focus callback; and only the editor that asked is
        // closed, not one opened since.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MorvinPanel> (this),
                                          generation = valueEditorGeneration]
        {
            if (safe != nullptr && safe->valueEditorGeneration == generation)
                safe->valueEditor.reset();
        });
    }

    void MorvinPanel::deleteValueEditor()
    {
        if (valueEditor == nullptr)
            return;

        // Deleting it takes its focus away: nothing of it may answer that.
        valueEditor->onReturnKey = nullptr;
        valueEditor->onEscapeKey = nullptr;
        valueEditor->onFocusLost = nullptr;
        valueEditor.reset();
    }

    void MorvinPanel::setMidiState (const juce::String& learnTarget, std::vector<sundrel::MidiLearn::Mapping> mappings)
    {
        learnTargetId = learnTarget;
        ccTags = std::move (mappings);
        repaint();
    }

    //==============================================================================
    void MorvinPanel::timerCallback()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        const auto dt = frameSeconds (now, lastTickSeconds);
        lastTickSeconds = now;
        advance (dt);
    }

    void MorvinPanel::advance (double dt)
    {
        const auto lampStep = (float) (1.0 - std::exp (-dt / lampSeconds));
        const auto lampTarget = rawValue (raw.bypass) >= 0.5f ? lampDimmed : 1.0f;
        lampLevel += lampStep * (lampTarget - lampLevel);
        tapFlash += lampStep * (0.0f - tapFlash);

        const auto fall = meterFallDbPerSecond * (float) dt;

        for (size_t i = 0; i < meterDb.size(); ++i)
        {
            const auto peak = processor.peaks[i].exchange (0.0f);
            const auto level = peak > 0.0f ? juce::jmax (meterFloorDb, 20.0f * std::log10 (peak)) : meterFloorDb;
            meterDb[i] = juce::jmax (meterDb[i] - fall, level);
        }

        duckShownDb += (float) (1.0 - std::exp (-dt / duckSeconds)) * (processor.getDuckReductionDb() - duckShownDb);

        const auto activityTarget = juce::jlimit (0.0f, 1.0f, (juce::jmax (meterDb[2], meterDb[3]) + 48.0f) / 42.0f);
        outputActivity += (float) (1.0 - std::exp (-4.0 * dt)) * (activityTarget - outputActivity);

        rebindTimeControl();
        ++frameCount;
        repaintAfterStep();
    }

    void MorvinPanel::repaintAfterStep()
    {
        // The screen and the LED columns move on every step. Everything else changes only with a
        // control's value or light, the lamps' brightness or the learn pulse: when none of those
        // changed since the last step, only the moving parts are drawn again (the picture is
        // the same as a full repaint, at a fifth of the cost).
        std::vector<float> look;
        look.reserve (controls.size() * 3 + 2);

        for (const auto& control : controls)
        {
            look.push_back (control->parameter != nullptr ? control->parameter->getValue() : 0.0f);
            look.push_back (control->isLit() ? (control->held ? 2.0f : 1.0f) : 0.0f);
            look.push_back (control->hovered || control->moved ? 1.0f : 0.0f);
        }

        look.push_back (lampLevel);
        look.push_back (learnTargetId.isNotEmpty() ? (float) frameCount : 0.0f);

        if (look != lastStepLook)
        {
            lastStepLook = std::move (look);
            lastStepArea = getLocalBounds();
        }
        else
        {
            lastStepArea = movingArea();
        }

        repaint (lastStepArea);
    }

    juce::Rectangle<int> MorvinPanel::movingArea()
    {
        // The echo screen (with the gain-reduction column inside it) and the peak meters.
        const auto screen = rectOf (layout()["screen"]["rect"]).getSmallestIntegerContainer().expanded (1);
        const auto meters = rectOf (layoutParts()["meters_led"]["box"]).getSmallestIntegerContainer().expanded (1);
        return screen.getUnion (meters);
    }

    //==============================================================================
    void MorvinPanel::mouseDown (const juce::MouseEvent& e)
    {
        if (! e.mods.isRightButtonDown() && brandArea().contains (e.getPosition()) && onLogoClick)
            onLogoClick();
    }

    void MorvinPanel::paint (juce::Graphics& g)
    {
        const auto highResolution = usesHighResolution (g.getInternalContext().getPhysicalPixelScaleFactor());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        const auto background = loadImage ("bg", "jpg", highResolution);
        const auto imageMode = background.isValid();

        if (imageMode)
        {
            g.setOpacity (1.0f);
            g.drawImage (background, { 0.0f, 0.0f, (float) getWidth(), 500.0f }, juce::RectanglePlacement::stretchToFit);
            paintScreen (g, highResolution);
        }
        else
        {
            // The drawn background, the screen's frame and the controls' bodies never change:
            // they come from a layer drawn once per scale. Nothing drawn later in this paint
            // overlaps the controls' bodies, so the picture is the same as drawing them in turn.
            paintStaticLayer (g);
            paintScreenContents (g);
        }

        paintDuckColumn (g, imageMode, highResolution);
        paintMeters (g, imageMode, highResolution);

        if (imageMode)
            paintImageControls (g, highResolution);
        else
            for (const auto& control : controls)
                paintControlIndicator (g, *control);

        paintLearnOverlays (g);
        paintValueBubbles (g);
    }

    void MorvinPanel::paintStaticLayer (juce::Graphics& g)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto withFrame = ! hasPanelImages();

        if (! staticLayer.isValid() || scale != staticLayerScale || withFrame != staticLayerHasFrame)
        {
            staticLayer = juce::Image (juce::Image::RGB, juce::jmax (1, (int) std::ceil (1000.0f * scale)),
                                       juce::jmax (1, (int) std::ceil (500.0f * scale)), false);
            juce::Graphics layer (staticLayer);
            layer.addTransform (juce::AffineTransform::scale (scale));
            paintVectorBackground (layer);

            if (withFrame)
                paintScreenFrame (layer);

            for (const auto& control : controls)
                paintControlBody (layer, *control);

            staticLayerScale = scale;
            staticLayerHasFrame = withFrame;
        }

        // Copied pixel for pixel at the scale it was drawn for.
        g.setOpacity (1.0f);
        g.drawImageTransformed (staticLayer, juce::AffineTransform::scale (1.0f / scale));
    }

    void MorvinPanel::paintDuckColumn (juce::Graphics& g, bool imageMode, bool highResolution)
    {
        const auto& column = layoutParts()["gr_led"];
        const auto& u = column["u"];
        const auto top = numberAt (u["y"], 0), bottom = numberAt (u["y"], 1);
        const auto n = (int) numberOf (u["n"]);
        const auto lit = duckLedsLit (duckShownDb, n);

        if (lit <= 0)
            return;

        const auto step = (bottom - top) / (float) n;
        const auto box = rectOf (column["box"]);
        const auto height = (float) lit * step + 2.0f;

        if (imageMode)
        {
            drawFrame (g, "gr_led", 1, lampLevel, highResolution, juce::Rectangle<float> (box.getX(), top - 3.0f, box.getWidth(), height));
            return;
        }

        g.setColour (zarn::screenAmber.withAlpha (lampLevel));
        g.fillRect (juce::Rectangle<float> (box.getX() + 4.0f, top - 3.0f, box.getWidth() - 8.0f, height));
    }

    void MorvinPanel::paintMeters (juce::Graphics& g, bool imageMode, bool highResolution)
    {
        const auto& u = layoutParts()["meters_led"]["u"];
        const auto top = numberAt (u["y"], 0), bottom = numberAt (u["y"], 1);
        const auto n = (int) numberOf (u["n"]);

        if (n <= 0)
            return;

        const auto step = (bottom - top) / (float) n;

        for (int i = 0; i < 4; ++i)
        {
            const auto lit = peakLedsLit (meterDb[(size_t) i], top, bottom, n);

            if (lit <= 0)
                continue;

            const auto x = numberAt (u["cols"], i);
            const auto y = bottom - (float) lit * step - 1.0f;
            const auto height = (float) lit * step + 4.0f;

            if (imageMode)
            {
                drawFrame (g, "meters_led", 1, lampLevel, highResolution, juce::Rectangle<float> (x - 4.6f, y, 9.2f, height));
            }
            else
            {
                g.setColour (ledGreen.withAlpha (lampLevel));
                g.fillRect (juce::Rectangle<float> (x - 3.6f, y, 7.2f, height));
            }
        }
    }

    void MorvinPanel::paintImageControls (juce::Graphics& g, bool highResolution)
    {
        const auto& parts = layoutParts();

        for (const auto& control : controls)
        {
            const auto& description = parts[juce::Identifier (control->part)];

            if (control->isKnob())
            {
                if (const auto shadow = loadImage (control->part + "_shadow", "png", highResolution); shadow.isValid())
                {
                    g.setOpacity (1.0f);
                    g.drawImage (shadow, rectOf (description["shadowBox"]), juce::RectanglePlacement::stretchToFit);
                }

                const auto frames = (int) numberOf (description["frames"]);
                drawFrame (g, control->part, juce::roundToInt ((float) (frames - 1) * control->knobPosition()), 1.0f, highResolution);
            }
            else if (control->isLit())
            {
                drawFrame (g, control->part, 1, control->held ? 1.0f : lampLevel, highResolution);
            }
        }
    }

    namespace
    {
        juce::Rectangle<float> lampInner (const juce::var& description)
        {
            const auto box = rectOf (description["box"]);
            return { box.getX() + 3.0f, box.getY() + 3.0f, juce::jmax (0.0f, box.getWidth() - 6.0f), juce::jmax (0.0f, box.getHeight() - 6.0f) };
        }
    }

    void MorvinPanel::paintControlBody (juce::Graphics& g, const Control& control)
    {
        const auto& description = layoutParts()[juce::Identifier (control.part)];

        if (control.isKnob())
        {
            // The dark skirt and the brushed cap.
            const auto cx = numberAt (description["centre"], 0), cy = numberAt (description["centre"], 1);
            const auto r = numberOf (description["radius"]);

            g.setColour (juce::Colour (0xff141516));
            g.fillEllipse (cx - 1.05f * r, cy - 1.05f * r, 2.1f * r, 2.1f * r);

            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc8cbce), cx - r, cy - r,
                                                     juce::Colour (0xff838689), cx + r, cy + r, false));
            g.fillEllipse (cx - 0.78f * r, cy - 0.78f * r, 1.56f * r, 1.56f * r);
            return;
        }

        const auto inner = lampInner (description);

        if (control.part.startsWith ("mode"))
        {
            // An engine lamp is a caption over a dot.
            g.setColour (zarn::panelCream);
            g.setFont (zarn::font (2, 11.0f, 0.08f));
            drawCaption (g, lampCaption (control.part), inner.withTrimmedBottom (6.0f), juce::Justification::centred);
            return;
        }

        g.setColour (lampButton);
        g.fillRoundedRectangle (inner, 3.0f);

        g.setColour (juce::Colour (0xffd9e4df));
        g.setFont (zarn::font (2, 12.0f, 0.12f));
        drawCaption (g, lampCaption (control.part), inner, juce::Justification::centred);
    }

    void MorvinPanel::paintControlIndicator (juce::Graphics& g, const Control& control)
    {
        const auto& description = layoutParts()[juce::Identifier (control.part)];

        if (control.isKnob())
        {
            // The pointer dot on a 270-degree sweep.
            const auto cx = numberAt (description["centre"], 0), cy = numberAt (description["centre"], 1);
            const auto r = numberOf (description["radius"]);
            const auto angle = juce::degreesToRadians (270.0f * control.knobPosition() - 135.0f);
            g.setColour (zarn::paper);
            g.fillEllipse (cx + 0.55f * r * std::sin (angle) - 2.5f, cy - 0.55f * r * std::cos (angle) - 2.5f, 5.0f, 5.0f);
            return;
        }

        const auto inner = lampInner (description);
        const auto lit = control.isLit();

        if (control.part.startsWith ("mode"))
        {
            g.setColour (lit ? lampYellow.interpolatedWith (lampButton, 1.0f - lampLevel) : lampButton);
            g.fillEllipse (inner.getCentreX() - 2.5f, inner.getBottom() - 6.0f, 5.0f, 5.0f);
            return;
        }

        if (lit)
        {
            g.setColour ((control.part == "throw" ? zarn::throwRed : lampYellow).withAlpha (lampLevel));
            g.fillEllipse (inner.getCentreX() - 3.0f, inner.getY() - 8.0f, 6.0f, 6.0f);
        }
    }

    void MorvinPanel::paintLearnOverlays (juce::Graphics& g)
    {
        for (const auto& control : controls)
        {
            if (control->parameter == nullptr)
                continue;

            const auto id = control->parameter->getParameterID();
            const auto bounds = control->getBounds().toFloat();

            if (learnTargetId.isNotEmpty() && id == learnTargetId && control->kind != valueLamp)
            {
                g.setColour (zarn::amber.withAlpha (0.45f + 0.35f * std::sin (0.3f * (float) frameCount)));

                if (control->isKnob())
                    g.drawEllipse (bounds.reduced (4.0f), 2.0f);
                else
                    g.drawRoundedRectangle (bounds.expanded (2.0f), 3.0f, 2.0f);
            }

            if (control->kind != knob)
                continue;

            for (const auto& tag : ccTags)
            {
                if (tag.parameterId != id)
                    continue;

                g.setColour (zarn::panelOrange);
                g.setFont (zarn::font (1, 9.0f, 0.06f));
                g.drawText ("CC " + juce::String (tag.controller),
                            juce::Rectangle<float> (bounds.getX(), bounds.getBottom() - 6.0f, bounds.getWidth(), 11.0f),
                            juce::Justification::centred, true);
            }
        }
    }

    void MorvinPanel::paintValueBubbles (juce::Graphics& g)
    {
        for (const auto& control : controls)
        {
            if (! control->isKnob() || control->parameter == nullptr
                || ! (control->moved || control->hovered))
                continue;

            const auto text = control->parameter->getCurrentValueAsText();
            const auto font = zarn::font (1, 11.0f, 0.04f);

            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);
            const auto width = glyphs.getBoundingBox (0, -1, true).getWidth() + 12.0f;

            const auto bounds = control->getBounds().toFloat();
            const juce::Rectangle<float> bubble (bounds.getCentreX() - width / 2.0f, bounds.getY() - 4.0f, width, 15.0f);

            g.setColour (zarn::ink0Tint.withAlpha ((juce::uint8) 230));
            g.fillRoundedRectangle (bubble, 3.0f);
            g.setColour (zarn::paper);
            g.setFont (font);
            g.drawText (text, bubble, juce::Justification::centred, true);
        }
    }
}
