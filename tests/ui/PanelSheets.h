#pragma once

// Sheets of the panel: a processor of its own, prepared and fed a test tone, so that the meters,
// the duck column and the echo screen show what they would in a session.

#include "engine/MorvinProcessor.h"
#include "tests/ui/Sheets.h"
#include "ui/MorvinPanel.h"

#include <functional>
#include <map>

namespace morvin_test
{
    /** A processor and its panel, with the panel as the only child. */
    class PanelSheet : public juce::Component
    {
    public:
        /** Plain parameter values set before the tone plays ("mode" 2 is Digital). */
        using Settings = std::map<juce::String, float>;

        explicit PanelSheet (const Settings& settings = {}, bool playTone = true);
        ~PanelSheet() override;

        /** Sets a parameter to a plain value, as a host would. */
        void set (const juce::String& id, float plainValue);

        /** Runs seconds of a 220 Hz tone at -9 dBFS (or silence) through the processor, with one
            animation step of the panel per 1/30 s. */
        void play (double seconds, bool tone = true);

        static constexpr double sampleRate = 48000.0;

        MorvinProcessor processor;
        sundrel::ui::MorvinPanel panel;

    private:
        double phase = 0.0;
    };

    /** The panel sheets, by name ("panel", "panel-bypass", "panel-freeze", "panel-bbd", ...). */
    std::vector<Sheet> panelSheets();
}
