#include "engine/MorvinProcessor.h"
#include "ui/HelpTexts.h"
#include "ui/MorvinPanel.h"
#include "ui/PanelDrawing.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// One frame of the panel as the editor's 30 fps timer paints it, at 1x and 2x, with a processor
// that has been playing a tone (meters up, repeats and trails on the echo screen): the whole panel
// (a step after a control changed), and only its moving parts (the screen and the meters, a step
// where nothing else changed). At 30 frames a second the share of one core is 3 % per ms of frame
// time.
namespace
{
    struct PlayingPanel
    {
        PlayingPanel()
        {
            auto set = [this] (const char* id, float plain) {
                auto* r = processor.parameters.getParameter (id);
                r->setValueNotifyingHost (r->convertTo0to1 (plain));
            };

            set ("feedback", 70.0f);
            set ("space", 60.0f);
            set ("routing", 0.0f);
            processor.prepareToPlay (48000.0, 1600);

            juce::AudioBuffer<float> buffer (2, 1600);
            juce::MidiBuffer midi;
            double phase = 0.0;

            for (int frame = 0; frame < 20; ++frame)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.0288)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.4f * (float) std::sin (phase));

                processor.processBlock (buffer, midi);
                panel.advance (1.0 / 30.0);
            }
        }

        MorvinProcessor processor;
        sundrel::ui::MorvinPanel panel { processor, [] (const juce::String& id) { return sundrel::ui::helpText (id); } };
    };

    void paintAt (benchmark::State& state, float scale, bool movingPartsOnly)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        PlayingPanel playing;
        juce::Image image (juce::Image::RGB, juce::roundToInt (1000 * scale), juce::roundToInt (500 * scale), true);

        // A first frame draws what the panel keeps between frames (the layer of what never
        // changes, the screen's dot stamps); an open editor has long done that.
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            playing.panel.paint (g);
        }

        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));

            if (movingPartsOnly)
                g.reduceClipRegion (sundrel::ui::MorvinPanel::movingArea());

            playing.panel.paintEntireComponent (g, false);
            benchmark::ClobberMemory();
        }
    }
}

static void panelFrame1x (benchmark::State& state) { paintAt (state, 1.0f, false); }
static void panelFrame2x (benchmark::State& state) { paintAt (state, 2.0f, false); }
static void panelMovingParts1x (benchmark::State& state) { paintAt (state, 1.0f, true); }
static void panelMovingParts2x (benchmark::State& state) { paintAt (state, 2.0f, true); }
BENCHMARK (panelFrame1x)->Unit (benchmark::kMicrosecond);
BENCHMARK (panelFrame2x)->Unit (benchmark::kMicrosecond);
BENCHMARK (panelMovingParts1x)->Unit (benchmark::kMicrosecond);
BENCHMARK (panelMovingParts2x)->Unit (benchmark::kMicrosecond);

// One animation step (the 33 ms timer's work without the painting it asks for): the meters take
// the processor's peaks, the lamps and the screen's values ease, and the step decides what to
// redraw.
static void panelAnimationStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    PlayingPanel playing;

    for (auto _ : state)
    {
        playing.processor.peaks[2].store (0.4f);
        playing.panel.advance (1.0 / 30.0);
    }
}
BENCHMARK (panelAnimationStep)->Unit (benchmark::kMicrosecond);

// A whole frame of an editor left open with steady audio: a step with the meters held at one
// level, then the painting of what that step asked to redraw. Once the meters have settled the
// panel's picture stands still and the step asks for nothing.
static void panelFrameAtRest (benchmark::State& state, float scale)
{
    juce::ScopedJuceInitialiser_GUI framework;
    PlayingPanel playing;
    juce::Image image (juce::Image::RGB, juce::roundToInt (1000 * scale), juce::roundToInt (500 * scale), true);

    for (auto _ : state)
    {
        for (auto& peak : playing.processor.peaks)
            peak.store (0.4f);

        playing.panel.advance (1.0 / 30.0);

        for (const auto& area : playing.panel.getLastRepaint())
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (area);
            playing.panel.paintEntireComponent (g, false);
        }

        benchmark::ClobberMemory();
    }
}

static void panelFrameAtRest1x (benchmark::State& state) { panelFrameAtRest (state, 1.0f); }
static void panelFrameAtRest2x (benchmark::State& state) { panelFrameAtRest (state, 2.0f); }
BENCHMARK (panelFrameAtRest1x)->Unit (benchmark::kMicrosecond);
BENCHMARK (panelFrameAtRest2x)->Unit (benchmark::kMicrosecond);

// The drawn background alone, which the panel draws once per scale and then copies.
static void drawnBackground2x (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::Image image (juce::Image::RGB, 2000, 1000, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        sundrel::ui::paintVectorBackground (g);
    }
}
BENCHMARK (drawnBackground2x)->Unit (benchmark::kMicrosecond);
