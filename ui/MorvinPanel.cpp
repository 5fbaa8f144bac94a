// The panel: its controls' creation, the animation step and the painting. The controls' mouse
// handling is in PanelControl.cpp, the value editor in PanelValueEditor.cpp and the echo screen
// in EchoScreen.cpp.

#include "ui/MorvinPanel.h"

#include "engine/MorvinProcessor.h"
#include "ui/DisplayQueue.h"
#include "ui/HelpTexts.h"
#include "ui/PanelDrawing.h"
#include "ui/PanelLayout.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        struct ControlRow
        {
            const char* parameterId; // empty for TAP
            MorvinPanel::Kind kind;
            // Name of the geometry part that gives the control its bounds, caption and artwork.
            const char* part;
            // The choice index a value lamp stands for, for example routing1 lights at index 1. It
            // is -1 for every other kind.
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

        // Brightness the lamps ease toward while bypass is on.
        constexpr float lampDimmed = 0.15f;
        // Time constant, in seconds, of the lamps' and the tap flash's exponential easing.
        constexpr double lampSeconds = 0.06;

        // The lamp yellow, the dark button colour and the LED green of the drawn panel.
        const juce::Colour lampYellow { 0xffffd27a };
        const juce::Colour lampButton { 0xff1c1f21 };
        const juce::Colour ledGreen { 0xff57d36a };
    }

    //==============================================================================
    MorvinPanel::MorvinPanel (MorvinProcessor& p, TooltipProvider tooltips)
        : processor (p)
    {
        // Raw values are read on every timer step without touching the parameter objects. An id
        // the tree lacks gives null, which rawValue reads as 0.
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

        // Opaque holds because paint fills the whole area with either the background image or the
        // static layer.
        setOpaque (true);
        // The same 1000 by 500 space the geometry, the static layer and the background image are
        // drawn in.
        setSize (1000, 500);

        const auto& geometry = panelGeometry();

        // Controls are made in table order, and each is added in front of those before it. Knobs
        // take the part's knob bounds, while lamps take its box.
        for (const auto& row : controlRows)
        {
            const auto& part = geometry.part (row.part);
            const auto isKnob = row.kind == knob || row.kind == modeKnob;
            addControl (row.parameterId, row.kind, row.part, isKnob ? part.knobBounds() : part.box, row.value, tooltips);
        }

        // Binds the TIME control to time or division before the first paint.
        rebindTimeControl();
        // A step about every 33 ms, near 30 steps a second.
        startTimer (33);
    }

    MorvinPanel::~MorvinPanel()
    {
        // Stopping the timer first keeps a step from running while the controls are being torn
        // down.
        stopTimer();
        deleteValueEditor();

        // A host may close the editor in the middle of a drag: close what is open.
        for (auto& control : controls)
        {
            // Drag and hold states are cleared so that nothing is still treated as pressed. The
            // gestures they began are then ended together.
            control->dragging = false;
            control->held = false;
            control->pressParameter = nullptr;
        }

        gestures.endAll();
    }

    void MorvinPanel::addControl (const juce::String& parameterId, Kind kind, const juce::String& part,
                                  juce::Rectangle<float> bounds, int value, const TooltipProvider& tooltips)
    {
        // The TAP row has no id, so it gets no parameter.
        auto* parameter = parameterId.isEmpty() ? nullptr : parameterFor (parameterId);
        auto control = std::make_unique<Control> (*this, parameter, kind, part, value);

        // TAP has no parameter id, so its tooltip is looked up under "tap".
        if (tooltips)
            control->setTooltip (tooltips (parameterId.isEmpty() ? juce::String ("tap") : parameterId));

        // The smallest integer rectangle containing the float box, so the component never cuts off
        // part of it.
        control->setBounds (bounds.getSmallestIntegerContainer());
        addAndMakeVisible (*control);
        // The panel owns the controls through this vector, in creation order.
        controls.push_back (std::move (control));
    }

    juce::RangedAudioParameter* MorvinPanel::parameterFor (const juce::String& id) const
    {
        return processor.parameters.getParameter (id);
    }

    float MorvinPanel::rawValue (const std::atomic<float>* value) const
    {
        // A missing parameter reads as 0. A relaxed load is enough for one float read for display.
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }

    // Several value lamps share one parameter. A control of any other kind is preferred; otherwise
    // the first lamp is returned. For "mode" the knob is returned, and for "routing" the routing0
    // lamp. Once rebound, the TIME control is found under "division" rather than "time".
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
    void MorvinPanel::rebindTimeControl()
    {
        // A sync value of 1 means note mode, where TIME controls division.
        const auto note = juce::roundToInt (rawValue (raw.sync)) == 1;

        // timeBound is false only until the first binding, so that first call always binds.
        if (note == syncIsNote && timeBound)
            return;

        // A press on the TIME control keeps its parameter until the release; the binding
        // follows at the next step after it.
        for (const auto& control : controls)
            if (control->part == "time" && (control->dragging || control->held))
                return;

        // The flags are set only after the drag check. A deferred rebind is therefore retried at
        // each step until the press ends.
        syncIsNote = note;
        timeBound = true;

        const juce::String id (note ? "division" : "time");

        for (const auto& control : controls)
        {
            if (control->part != "time")
                continue;

            // If the parameter is missing, the control keeps its old binding.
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
        // The flash shows on every tap, even when the taps give no interval yet.
        tapFlash = 1.0f;
        repaint();

        const auto interval = taps.tap (timeMs);

        if (! interval.has_value())
            return;

        // In free mode the interval becomes a TIME value in ms. In note mode the nearest note
        // value at the host tempo sets both division and feel.
        if (juce::roundToInt (rawValue (raw.sync)) != 1)
        {
            if (auto* time = parameterFor ("time"))
                setPlainInGesture (*time, (float) TapTempo::freeTimeMs (*interval));

            return;
        }

        const auto note = TapTempo::nearestNoteValue (*interval, processor.tempoBpm.load (std::memory_order_relaxed));

        if (auto* division = parameterFor ("division"))
            setPlainInGesture (*division, (float) note.division);

        if (auto* feel = parameterFor ("feel"))
            setPlainInGesture (*feel, (float) note.feel);
    }

    void MorvinPanel::setMidiState (const juce::String& learnTarget, std::vector<sundrel::MidiLearn::Mapping> mappings)
    {
        learnTargetId = learnTarget;
        // Copied for the overlays, which are drawn from these copies; repaint shows the change at
        // once.
        ccTags = std::move (mappings);
        repaint();
    }

    //==============================================================================
    void MorvinPanel::timerCallback()
    {
        step();
    }

    void MorvinPanel::step()
    {
        // At rest the panel draws nothing, and nothing else brings in X events that an Xlib
        // reply left in the queue (a key press, the window's focus).
        zarn::readQueuedDisplayEvents();

        // dt is measured rather than taken as the 33 ms timer period, so the easing keeps its
        // speed when ticks arrive late.
        const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        const auto dt = frameSeconds (now, lastTickSeconds);
        lastTickSeconds = now;
        advance (dt);
    }

    void MorvinPanel::advance (double dt)
    {
        // Exponential easing. With dt = 0.033 the step is 1 - e^(-0.55), about 0.42, so the lamps
        // close 42 % of the gap each step and come within 5 % after about 0.18 s.
        const auto lampStep = (float) (1.0 - std::exp (-dt / lampSeconds));
        const auto lampTarget = rawValue (raw.bypass) >= 0.5f ? lampDimmed : 1.0f;
        lampLevel += lampStep * (lampTarget - lampLevel);
        tapFlash += lampStep * (0.0f - tapFlash);

        // The peaks raised by the audio thread since the last step, each taken and reset at once.
        std::array<float, 4> peaks {};

        // exchange takes and zeroes each peak in one atomic step, so a peak written between a read
        // and a reset is not lost.
        for (size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = processor.peaks[i].exchange (0.0f);

        meters.step (dt, peaks, processor.getDuckReductionDb());

        // Retries any rebinding that a held TIME control deferred.
        rebindTimeControl();
        // frameCount drives the learn pulse.
        ++frameCount;
        repaintAfterStep();
    }

    void MorvinPanel::repaintAfterStep()
    {
        // The screen and the LED columns may move on every step. Everything else changes only
        // with a control's value or light, the lamps' brightness or the learn pulse: when none of
        // those changed since the last step, only the moving parts whose picture changed are
        // drawn again, and nothing at all while they stand still (an editor left open with
        // steady audio playing draws no pixels).
        auto& look = stepLook;
        // The member vector is cleared rather than rebuilt, so its capacity is kept from step to
        // step.
        look.clear();

        for (const auto& control : controls)
        {
            // Three entries per control: its value; its light (2 held, 1 lit, 0 dark); and whether
            // it is hovered or moved.
            look.push_back (control->parameter != nullptr ? control->parameter->getValue() : 0.0f);
            look.push_back (control->isLit() ? (control->held ? 2.0f : 1.0f) : 0.0f);
            look.push_back (control->hovered || control->moved ? 1.0f : 0.0f);
        }

        look.push_back (lampLevel);
        // While a learn is armed, the frame count changes every step, so the whole panel is
        // redrawn each step for the pulse.
        look.push_back (learnTargetId.isNotEmpty() ? (float) frameCount : 0.0f);

        makeScreenPicture (nextScreen);
        const auto leds = ledsShown();
        // Screen and meters are redrawn when their LEDs or lamp level changed, or when a paint
        // drew LEDs this step had not yet seen.
        const auto screenMoved = screenPaintedAhead || ! (nextScreen == stepScreen)
                                 || leds.duck != stepLeds.duck || leds.level != stepLeds.level;
        const auto metersMoved = metersPaintedAhead || leds.peaks != stepLeds.peaks || leds.level != stepLeds.level;

        // After the swap, stepScreen holds the new picture and nextScreen keeps the old one to be
        // refilled next step.
        std::swap (nextScreen, stepScreen);
        stepLeds = leds;
        screenPaintedAhead = metersPaintedAhead = false;
        lastRepaint.clear();

        // Any change in the look repaints the whole panel. The swap keeps this step's look for the
        // next comparison.
        if (look != lastStepLook)
        {
            std::swap (look, lastStepLook);
            lastStepArea = getLocalBounds();
            lastRepaint.add (lastStepArea);
        }
        else
        {
            lastStepArea = movingArea();

            if (screenMoved)
                lastRepaint.add (screenArea());

            if (metersMoved)
                lastRepaint.add (metersArea());
        }

        for (const auto& area : lastRepaint)
            repaint (area);
    }

    MorvinPanel::LedsShown MorvinPanel::ledsShown() const
    {
        LedsShown shown;
        const auto& geometry = panelGeometry();
        const auto& column = geometry.meters;

        // With no LED count, the peaks keep their default. The loop is bounded by both arrays'
        // sizes.
        if (column.count > 0)
            for (size_t i = 0; i < shown.peaks.size() && i < column.columns.size(); ++i)
                shown.peaks[i] = peakLedsLit (meters.levelsDb()[i], column.top, column.bottom, column.count);

        shown.duck = duckLedsLit (meters.duckShownDb(), geometry.duckColumn.count);
        shown.level = lampLevel;
        return shown;
    }

    juce::Rectangle<int> MorvinPanel::screenArea()
    {
        // Grown by a pixel on each side so that edges falling between pixels are included.
        return panelGeometry().screen.rect.getSmallestIntegerContainer().expanded (1);
    }

    juce::Rectangle<int> MorvinPanel::metersArea()
    {
        return panelGeometry().meters.part.box.getSmallestIntegerContainer().expanded (1);
    }

    juce::Rectangle<int> MorvinPanel::movingArea()
    {
        return screenArea().getUnion (metersArea());
    }

    //==============================================================================
    void MorvinPanel::mouseDown (const juce::MouseEvent& e)
    {
        // Only a click that is not a right-click, inside the brand area and with a handler set,
        // runs the handler.
        if (! e.mods.isRightButtonDown() && brandArea().contains (e.getPosition()) && onLogoClick)
            onLogoClick();
    }

    void MorvinPanel::paint (juce::Graphics& g)
    {
        // The physical pixel scale picks the artwork's resolution.
        const auto highResolution = usesHighResolution (g.getInternalContext().getPhysicalPixelScaleFactor());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        artwork.choose (highResolution);
        // Image mode draws bitmaps; otherwise the panel is drawn as vectors.
        const auto imageMode = artwork.drawsImages();

        if (imageMode)
        {
            g.setOpacity (1.0f);
            // The background is stretched to the panel's width and 500 units high.
            g.drawImage (artwork.getBackground(), { 0.0f, 0.0f, (float) getWidth(), 500.0f }, juce::RectanglePlacement::stretchToFit);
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

        // LEDs that differ from what the last animation step saw make the next step draw them again.
        if (! (ledsShown() == stepLeds))
            screenPaintedAhead = metersPaintedAhead = true;

        paintDuckColumn (g, imageMode);
        paintMeters (g, imageMode);

        if (imageMode)
        {
            paintImageControls (g);
        }
        else
        {
            // A step that redraws only the moving parts leaves the controls out of the clip
            // (a lamp's dot stands up to 5 pixels above its box).
            for (const auto& control : controls)
                if (g.clipRegionIntersects (control->getBounds().expanded (8)))
                    paintControlIndicator (g, *control);
        }

        // Overlays are drawn last so they sit above the controls.
        paintLearnOverlays (g);
        paintValueBubbles (g);
    }

    void MorvinPanel::paintStaticLayer (juce::Graphics& g)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto withFrame = ! artwork.carriesScreenFrame();

        // The layer is redrawn when it is missing, when the pixel scale changes, or when the
        // artwork's screen frame comes or goes.
        if (! staticLayer.isValid() || scale != staticLayerScale || withFrame != staticLayerHasFrame)
        {
            // Sized in device pixels with a minimum of 1: at scale 1.5 it is 1500 by 750. It is
            // RGB with no alpha, since it covers the whole opaque panel.
            staticLayer = juce::Image (juce::Image::RGB, juce::jmax (1, (int) std::ceil (1000.0f * scale)),
                                       juce::jmax (1, (int) std::ceil (500.0f * scale)), false);
            juce::Graphics layer (staticLayer);
            // The transform lets the layer be drawn in panel units.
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

    void MorvinPanel::paintDuckColumn (juce::Graphics& g, bool imageMode)
    {
        const auto& column = panelGeometry().duckColumn;
        // The number of duck LEDs lit; with none lit, nothing is drawn.
        const auto lit = duckLedsLit (meters.duckShownDb(), column.count);

        if (lit <= 0)
            return;

        // Height per LED. With top 100, bottom 200 and a count of 10, each LED is 10; three lit
        // give a bar 32 high from y 97, filling downward from the top.
        const auto step = (column.bottom - column.top) / (float) column.count;
        const auto& box = column.part.box;
        const auto height = (float) lit * step + 2.0f;

        if (imageMode)
        {
            // Frame 1 of the strip at lamp brightness, shown only within the lit rectangle.
            drawFrame (g, artwork.strip (column.part), column.part, 1, lampLevel,
                       juce::Rectangle<float> (box.getX(), column.top - 3.0f, box.getWidth(), height));
            return;
        }

        g.setColour (zarn::screenAmber.withAlpha (lampLevel));
        g.fillRect (juce::Rectangle<float> (box.getX() + 4.0f, column.top - 3.0f, box.getWidth() - 8.0f, height));
    }

    void MorvinPanel::paintMeters (juce::Graphics& g, bool imageMode)
    {
        const auto& column = panelGeometry().meters;
        const auto n = column.count;

        // Returning on zero LEDs also keeps the division below from dividing by zero.
        if (n <= 0)
            return;

        const auto step = (column.bottom - column.top) / (float) n;

        for (size_t i = 0; i < column.columns.size(); ++i)
        {
            const auto lit = peakLedsLit (meters.levelsDb()[i], column.top, column.bottom, n);

            if (lit <= 0)
                continue;

            const auto x = column.columns[i];
            // Meters fill up from the bottom. With bottom 200, step 10 and three LEDs lit, the bar
            // starts at y 169 and is 34 high.
            const auto y = column.bottom - (float) lit * step - 1.0f;
            const auto height = (float) lit * step + 4.0f;

            if (imageMode)
            {
                // Bitmap bars are 9.2 wide and vector bars 7.2 wide, both centred on the column's
                // x.
                drawFrame (g, artwork.strip (column.part), column.part, 1, lampLevel, juce::Rectangle<float> (x - 4.6f, y, 9.2f, height));
            }
            else
            {
                g.setColour (ledGreen.withAlpha (lampLevel));
                g.fillRect (juce::Rectangle<float> (x - 3.6f, y, 7.2f, height));
            }
        }
    }

    void MorvinPanel::paintImageControls (juce::Graphics& g)
    {
        for (const auto& control : controls)
        {
            const auto& part = control->geometry;

            if (control->isKnob())
            {
                if (const auto& shadow = artwork.shadow (part); shadow.isValid())
                {
                    g.setOpacity (1.0f);
                    g.drawImage (shadow, part.shadowBox, juce::RectanglePlacement::stretchToFit);
                }

                // Frame = round((frames - 1) × position): with 64 frames at position 0.5,
                // round(31.5) gives frame 32.
                drawFrame (g, artwork.strip (part), part, juce::roundToInt ((float) (part.frames - 1) * control->knobPosition()), 1.0f);
            }
            else if (control->isLit())
            {
                // A held lamp shows at full brightness even when bypass dims the others.
                drawFrame (g, artwork.strip (part), part, 1, control->held ? 1.0f : lampLevel);
            }
        }
    }

    namespace
    {
        juce::Rectangle<float> lampInner (const PanelPart& part)
        {
            const auto& box = part.box;
            // Three units in on each side, with width and height clamped at zero for a box smaller
            // than six.
            return { box.getX() + 3.0f, box.getY() + 3.0f, juce::jmax (0.0f, box.getWidth() - 6.0f), juce::jmax (0.0f, box.getHeight() - 6.0f) };
        }
    }

    void MorvinPanel::paintControlBody (juce::Graphics& g, const Control& control)
    {
        const auto& part = control.geometry;

        if (control.isKnob())
        {
            // The dark skirt and the brushed cap.
            const auto cx = part.centre.x, cy = part.centre.y;
            const auto r = part.radius;

            g.setColour (juce::Colour (0xff141516));
            // A skirt of 1.05 radius under a cap of 0.78 radius. The pointer dot is drawn later at
            // 0.55.
            g.fillEllipse (cx - 1.05f * r, cy - 1.05f * r, 2.1f * r, 2.1f * r);

            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc8cbce), cx - r, cy - r,
                                                     juce::Colour (0xff838689), cx + r, cy + r, false));
            g.fillEllipse (cx - 0.78f * r, cy - 0.78f * r, 1.56f * r, 1.56f * r);
            return;
        }

        const auto inner = lampInner (part);

        // Only the mode lamps reach here, since the mode knob returned above.
        if (control.part.startsWith ("mode"))
        {
            // An engine lamp is a caption over a dot.
            g.setColour (zarn::panelCream);
            g.setFont (zarn::font (2, 11.0f, 0.08f));
            // The trimmed bottom leaves room for the dot that paintControlIndicator draws.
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
        const auto& part = control.geometry;

        if (control.isKnob())
        {
            // The pointer dot on a 270-degree sweep.
            const auto cx = part.centre.x, cy = part.centre.y;
            const auto r = part.radius;
            // Position 0 gives -135 degrees (lower left), 0.5 straight up, and 1 +135. Sin gives x
            // and minus cos gives y, so zero degrees points up.
            const auto angle = juce::degreesToRadians (270.0f * control.knobPosition() - 135.0f);
            g.setColour (zarn::paper);
            g.fillEllipse (cx + 0.55f * r * std::sin (angle) - 2.5f, cy - 0.55f * r * std::cos (angle) - 2.5f, 5.0f, 5.0f);
            return;
        }

        const auto inner = lampInner (part);
        const auto lit = control.isLit();

        if (control.part.startsWith ("mode"))
        {
            // The lit dot fades toward the button colour as the lamps dim. At a lamp level of
            // 0.15, it is 85 % button colour.
            g.setColour (lit ? lampYellow.interpolatedWith (lampButton, 1.0f - lampLevel) : lampButton);
            g.fillEllipse (inner.getCentreX() - 2.5f, inner.getBottom() - 6.0f, 5.0f, 5.0f);
            return;
        }

        if (lit)
        {
            g.setColour ((control.part == "throw" ? zarn::throwRed : lampYellow).withAlpha (lampLevel));
            // Eight units above the inner box, which is five above the control's box.
            g.fillEllipse (inner.getCentreX() - 3.0f, inner.getY() - 8.0f, 6.0f, 6.0f);
        }
    }

    void MorvinPanel::paintLearnOverlays (juce::Graphics& g)
    {
        // Nothing to draw when no learn is armed and there are no mappings.
        if (learnTargetId.isEmpty() && ccTags.empty())
            return;

        for (const auto& control : controls)
        {
            if (control->parameter == nullptr)
                continue;

            const auto id = control->parameter->getParameterID();
            const auto bounds = control->getBounds().toFloat();

            if (learnTargetId.isNotEmpty() && id == learnTargetId && control->kind != valueLamp)
            {
                // Alpha swings between 0.10 and 0.80. At about 30 steps a second, one cycle of
                // 2π/0.3, about 21 frames, lasts about 0.7 s.
                g.setColour (zarn::amber.withAlpha (0.45f + 0.35f * std::sin (0.3f * (float) frameCount)));

                if (control->isKnob())
                    g.drawEllipse (bounds.reduced (4.0f), 2.0f);
                else
                    g.drawRoundedRectangle (bounds.expanded (2.0f), 3.0f, 2.0f);
            }

            // CC tags are drawn only under plain knobs.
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
            // The bubble is the text's width plus 12 for padding.
            const auto width = glyphs.getBoundingBox (0, -1, true).getWidth() + 12.0f;

            const auto bounds = control->getBounds().toFloat();
            // Centred on the control and starting 4 units above its top.
            const juce::Rectangle<float> bubble (bounds.getCentreX() - width / 2.0f, bounds.getY() - 4.0f, width, 15.0f);

            // An alpha of 230 out of 255 lets the panel show faintly through.
            g.setColour (zarn::ink0Tint.withAlpha ((juce::uint8) 230));
            g.fillRoundedRectangle (bubble, 3.0f);
            g.setColour (zarn::paper);
            g.setFont (font);
            g.drawText (text, bubble, juce::Justification::centred, true);
        }
    }
}
