#pragma once

#include "state/MidiLearn.h"
#include "ui/ChangeGestures.h"
#include "ui/EchoScreen.h"
#include "ui/MeterBallistics.h"
#include "ui/PanelLayout.h"
#include "ui/TapTempo.h"
#include "ui/kit/Fonts.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MorvinProcessor;

namespace sundrel::ui
{
    //==============================================================================
    /** The 1000 x 500 panel of the editor: thirteen knobs, twenty-two lamps, the peak meters, the
        gain-reduction column and the echo screen, drawn from the layout description (and the
        artwork, when the build has it) and animated by a 33 ms timer that polls the processor
        (its own, or its owner's: see takeOverSteps).

        Its 35 controls only take the mouse; the panel draws them. Every parameter change goes
        through the processor's parameter tree inside a change gesture. Message thread. */
    class MorvinPanel : public juce::Component,
                        private juce::Timer
    {
    public:
        /** Gives the tooltip of a parameter id (or "tap"). */
        using TooltipProvider = std::function<juce::String (const juce::String&)>;

        MorvinPanel (MorvinProcessor& processor, TooltipProvider tooltips);
        ~MorvinPanel() override;

        /** A right-click on a control with a parameter: shows that control's menu. */
        std::function<void (const juce::String& parameterId)> onControlMenu;

        /** A click on the brand: opens the quick start. */
        std::function<void()> onLogoClick;

        //==============================================================================
        enum Kind
        {
            knob = 0,
            modeKnob = 1,   ///< the five-position engine selector
            toggleLamp = 2, ///< on/off
            valueLamp = 3,  ///< selects one choice
            throwLamp = 4,  ///< momentary THROW
            tapLamp = 5     ///< tap tempo, no parameter
        };

        /** One knob or lamp of the panel. It paints nothing (the panel draws it) and takes the
            mouse: drag, fine drag, wheel, resets, the value editor, right-click. */
        class Control : public juce::Component,
                        public juce::SettableTooltipClient
        {
        public:
            Control (MorvinPanel& owner, juce::RangedAudioParameter* parameter, Kind kind, juce::String part, int value);
            ~Control() override;

            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void mouseDoubleClick (const juce::MouseEvent&) override;
            void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
            bool hitTest (int x, int y) override;

            /** The parameter's value as a rounded plain value (a choice's index). */
            int currentIndex() const;

            /** Sets the normalised value when it differs by more than 1e-7; repaints the panel. */
            void setNormalised (float value);

            /** Sets a plain value (snapped to the parameter's range). */
            void setIndex (int index);

            /** Whether the panel draws this control lit (lamps). */
            bool isLit() const;

            /** A knob or the engine selector (the controls that turn). */
            bool isKnob() const { return kind == knob || kind == modeKnob; }

            /** Where a knob's pointer stands, 0..1 of its sweep. */
            float knobPosition() const;

            MorvinPanel& panel;
            juce::RangedAudioParameter* parameter = nullptr;
            const Kind kind;
            const juce::String part;
            const int value;

            /** The part's geometry in the layout. */
            const PanelPart& geometry;

            bool dragging = false;
            bool moved = false;
            bool hovered = false;
            bool held = false;
            float startValue = 0.0f;
            int startIndex = 0;
            double pressTimeMs = 0.0;

            /** The parameter the press gesture was opened on; the release ends it there. */
            juce::RangedAudioParameter* pressParameter = nullptr;

        private:
            void resetToDefault();
            void endPress();
            void stepWheel (float direction, bool fine);
            void keepDragAfter (float normalisedBefore, int indexBefore);

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Control)
        };

        //==============================================================================
        /** Opens the inline value editor over the control of that parameter (ctrl-click on a knob,
            or the control menu's "Type a value"); nothing when the panel has no such control. */
        void showValueEditor (const juce::String& parameterId);

        /** Applies the text of the value editor to that parameter, then closes the editor. */
        void commitValueEditor (const juce::String& parameterId);

        /** Deletes the value editor from a later message (never inside its own callbacks). */
        void closeValueEditorLater();

        /** The open value editor, or null. */
        juce::TextEditor* getValueEditor() const { return valueEditor.get(); }

        /** The MIDI learn display: the armed parameter (empty for none) and the mappings. */
        void setMidiState (const juce::String& learnTarget, std::vector<sundrel::MidiLearn::Mapping> mappings);

        /** What the MIDI learn display shows: the armed parameter and the controllers' tags. */
        const juce::String& getLearnTargetId() const noexcept { return learnTargetId; }
        const std::vector<sundrel::MidiLearn::Mapping>& getCcTags() const noexcept { return ccTags; }

        /** Binds the TIME control to "division" while sync is NOTE, else to "time". */
        void rebindTimeControl();

        /** A click on TAP at that time (ms, monotonic): averages the recent taps and sets the time
            (sync MS) or the nearest note value and feel (sync NOTE). */
        void tapTempo (double timeMs);

        /** The first control of that parameter that is not a value lamp, else the first of that
            parameter; null when none. */
        Control* findControl (const juce::String& parameterId) const;

        /** One animation step of dt seconds: lamps, TAP flash, meters, duck column, output
            activity, the TIME binding; then a repaint of what may have changed. */
        void advance (double dt);

        /** What the panel's own 33 ms timer does: reads the X events left in Xlib's queue, then
            advances by the time since the last step. */
        void step();

        /** Stops the panel's own timer for good: an owner that runs a timer at the same pace
            calls step() from it instead, so that one wake-up serves both. */
        void takeOverSteps() { stopTimer(); }

        //==============================================================================
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** The echo screen (over the background, under the LED columns and controls). */
        void paintScreen (juce::Graphics& g, bool highResolution);

        /** The echo screen's repeats for the current settings. */
        std::vector<EchoTap> echoTaps() const;

        /** The echo screen's delay-time text. */
        juce::String timeReadout() const;

        /** The echo screen's sync text. */
        juce::String syncReadout() const;

        //==============================================================================
        const std::vector<std::unique_ptr<Control>>& getControls() const { return controls; }

        float getLampLevel() const { return lampLevel; }
        float getOutputActivity() const { return meters.outputActivity(); }
        float getTapFlash() const { return tapFlash; }
        float getDuckShownDb() const { return meters.duckShownDb(); }
        const std::array<float, 4>& getMeterDb() const { return meters.levelsDb(); }
        int getFrameCount() const { return frameCount; }

        /** What the last animation step looked at: the whole panel, or only the moving parts
            (the echo screen and the meters) when nothing else changed. */
        juce::Rectangle<int> getLastStepArea() const { return lastStepArea; }

        /** What the last animation step repainted: the whole panel; or, of the moving parts,
            those whose picture changed (the echo screen with the gain-reduction column, the
            peak meters); nothing when nothing moved. */
        const juce::RectangleList<int>& getLastRepaint() const noexcept { return lastRepaint; }

        /** The parts of the panel that may move on an animation step. */
        static juce::Rectangle<int> movingArea();

        /** The echo screen with the gain-reduction column inside it. */
        static juce::Rectangle<int> screenArea();

        /** The peak meters. */
        static juce::Rectangle<int> metersArea();

        /** The panel's brand area, where a click opens the quick start. */
        static juce::Rectangle<int> brandArea() { return { 90, 8, 230, 46 }; }

    private:
        friend class Control;

        MorvinProcessor& processor;
        std::vector<std::unique_ptr<Control>> controls;
        std::unique_ptr<juce::TextEditor> valueEditor;
        int valueEditorGeneration = 0;
        juce::String learnTargetId;
        std::vector<sundrel::MidiLearn::Mapping> ccTags;
        TapTempo taps;

        float lampLevel = 1.0f;
        float tapFlash = 0.0f;
        MeterBallistics meters;
        double lastTickSeconds = 0.0;
        int frameCount = 0;
        bool syncIsNote = true;
        bool timeBound = false;

        // Raw plain values the panel reads on every frame.
        struct RawValues
        {
            std::atomic<float>* bypass = nullptr;
            std::atomic<float>* throwArm = nullptr;
            std::atomic<float>* sync = nullptr;
            std::atomic<float>* mode = nullptr;
            std::atomic<float>* freeze = nullptr;
            std::atomic<float>* feedback = nullptr;
            std::atomic<float>* routing = nullptr;
            std::atomic<float>* space = nullptr;
            std::atomic<float>* division = nullptr;
            std::atomic<float>* feel = nullptr;
            std::atomic<float>* time = nullptr;
        };

        RawValues raw;

        // What the panel outside its moving parts showed at the last animation step, and the
        // vector the next step fills (kept, so that a step allocates nothing).
        std::vector<float> lastStepLook, stepLook;
        juce::Rectangle<int> lastStepArea;
        juce::RectangleList<int> lastRepaint;

        // How many LEDs each column lights, and at which brightness.
        struct LedsShown
        {
            std::array<int, 4> peaks {};
            int duck = 0;
            float level = 0.0f;

            bool operator== (const LedsShown&) const = default;
        };

        // What the moving parts showed at the last animation step, the pictures the next step
        // and a paint make (kept, so that neither allocates once grown), and whether a paint
        // drew something else since that step.
        EchoScreenPicture stepScreen, nextScreen, paintedScreen;
        LedsShown stepLeds;
        bool screenPaintedAhead = false, metersPaintedAhead = false;

        // The echo screen's faces and its repeats, kept between frames.
        struct ScreenFonts
        {
            juce::Font label { zarn::font (2, 13.0f, 0.25f) };
            juce::Font readout { zarn::font (2, 21.0f, 0.08f) };
            juce::Font sync { zarn::font (2, 14.0f, 0.08f) };
        };

        ScreenFonts screenFonts;
        std::vector<EchoTap> screenTaps;
        std::vector<float> screenTrail;

        ChangeGestures gestures;

        // The artwork of the resolution of the last paint.
        PanelArtwork artwork;

        // What never changes in the drawn panel (the background, the screen's frame and the
        // controls' bodies), drawn once at the physical scale of the last paint.
        juce::Image staticLayer;
        float staticLayerScale = 0.0f;
        bool staticLayerHasFrame = false;

        void addControl (const juce::String& parameterId, Kind kind, const juce::String& part,
                         juce::Rectangle<float> bounds, int value, const TooltipProvider& tooltips);

        void setPlainInGesture (juce::RangedAudioParameter& parameter, float plainValue);
        juce::RangedAudioParameter* parameterFor (const juce::String& id) const;
        void deleteValueEditor();
        float rawValue (const std::atomic<float>* value) const;
        EchoSettings echoSettings() const;
        void makeScreenPicture (EchoScreenPicture& picture);
        LedsShown ledsShown() const;

        void paintStaticLayer (juce::Graphics& g);
        void paintScreenFrame (juce::Graphics& g);
        void paintScreenContents (juce::Graphics& g);
        void paintControlBody (juce::Graphics& g, const Control& control);
        void paintControlIndicator (juce::Graphics& g, const Control& control);
        void paintDuckColumn (juce::Graphics& g, bool imageMode);
        void paintMeters (juce::Graphics& g, bool imageMode);
        void paintImageControls (juce::Graphics& g);
        void paintLearnOverlays (juce::Graphics& g);
        void paintValueBubbles (juce::Graphics& g);

        void repaintAfterStep();
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvinPanel)
    };
}
