/*
 * Hosts a panel on a sheet component together with a processor of its own, so that tests and
 * snapshot sheets can set plain parameter values and draw the panel. The constructor sizes the
 * sheet to 1000 x 500, prepares the processor and applies the settings; when asked, it plays a
 * tone through the processor. play() feeds the processor one block per 1/30 s and advances the
 * panel after each block, so meters and lamps move as they would on screen. panelSheets() lists
 * named factories that each build a fresh sheet.
 */
#include "tests/ui/PanelSheets.h"

#include "ui/HelpTexts.h"

#include <cmath>

namespace morvin_test
{
    // The panel is given the sheet's own processor, and a lookup that returns the help text for a
    // control id.
    PanelSheet::PanelSheet (const Settings& settings, bool playTone)
        : panel (processor, [] (const juce::String& id) { return sundrel::ui::helpText (id); })
    {
        setOpaque (true);
        setSize (1000, 500);
        addAndMakeVisible (panel);
        panel.setBounds (getLocalBounds());

        // The processor is prepared before the settings are applied and before any tone is played,
        // because play() calls processBlock on it.
        processor.prepareToPlay (sampleRate, 512);

        for (const auto& [id, value] : settings)
            set (id, value);

        // At 30 blocks a second, 0.7 s rounds up to ceil(21.0) = 21 blocks.
        if (playTone)
            play (0.7);
    }

    PanelSheet::~PanelSheet()
    {
        processor.releaseResources();
    }

    // The plain value is mapped through the parameter's own range to 0..1. An id the processor
    // does not have is silently ignored.
    void PanelSheet::set (const juce::String& id, float plainValue)
    {
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void PanelSheet::play (double seconds, bool tone)
    {
        // There is one block per panel frame; at a sample rate of 48000 Hz, for instance, a block
        // holds 1600 samples.
        constexpr int frameSamples = (int) (sampleRate / 30.0);
        juce::AudioBuffer<float> buffer (2, frameSamples);
        juce::MidiBuffer midi;
        const auto step = juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
        // -9 dB is a gain of about 0.355. With tone false the buffer is silent, but blocks still
        // run and the panel still advances.
        const auto amplitude = tone ? (float) juce::Decibels::decibelsToGain (-9.0) : 0.0f;

        for (auto frames = (int) std::ceil (seconds * 30.0); frames > 0; --frames)
        {
            for (int i = 0; i < frameSamples; ++i)
            {
                const auto sample = amplitude * (float) std::sin (phase);
                buffer.setSample (0, i, sample);
                // The right channel carries 0.8 times the left, so the two input meters read
                // differently.
                buffer.setSample (1, i, 0.8f * sample);
                // The phase is a member and wraps at 2π, so a later play() continues the sine
                // without a jump.
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
            }

            processor.processBlock (buffer, midi);
            panel.advance (1.0 / 30.0);
        }
    }

    std::vector<Sheet> panelSheets()
    {
        // The settings are captured by value, so each call of the factory builds a new sheet with
        // the same values.
        const auto sheet = [] (const char* name, PanelSheet::Settings settings) {
            return Sheet { name, [settings] { return std::unique_ptr<juce::Component> (std::make_unique<PanelSheet> (settings)); } };
        };

        // Ducking on, so the gain-reduction column moves while the tone plays.
        return {
            sheet ("panel", { { "duck", 18.0f }, { "feedback", 55.0f }, { "space", 40.0f } }),
            sheet ("panel-bbd", { { "mode", 1.0f }, { "routing", 0.0f }, { "sync", 0.0f }, { "time", 260.0f } }),
            sheet ("panel-digital", { { "mode", 2.0f }, { "routing", 2.0f }, { "feel", 2.0f }, { "bright", 1.0f } }),
            sheet ("panel-diffuse", { { "mode", 3.0f }, { "space", 100.0f }, { "size", 80.0f }, { "timeFx", 1.0f } }),
            sheet ("panel-reverse", { { "mode", 4.0f }, { "sync", 0.0f }, { "time", 1250.0f }, { "send", 1.0f }, { "smart", 1.0f } }),
            sheet ("panel-bypass", { { "bypass", 1.0f }, { "throwArm", 1.0f } }),
            sheet ("panel-freeze", { { "freeze", 1.0f }, { "timeFx", 2.0f }, { "feedback", 80.0f } }),
            { "panel-learn", [] {
                 // MIDI learn armed on FEEDBACK, two knobs mapped, the pointer over TIME.
                 auto panelSheet = std::make_unique<PanelSheet>();
                 // FEEDBACK is armed for learning, and three controller numbers are mapped to
                 // parameter ids.
                 panelSheet->panel.setMidiState ("feedback", { { 21, "division" }, { 74, "mix" }, { 75, "routing" } });
                 panelSheet->panel.findControl ("division")->hovered = true;
                 return std::unique_ptr<juce::Component> (std::move (panelSheet));
             } },
        };
    }
}
