#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace sundrel::ui
{
    /** The change gestures a panel has open, counted per parameter: the host sees one begin when
        the first opens and one end when the last closes, so gestures never nest (a wheel turn or
        a double-click during a press joins the press's gesture) and always end on the parameter
        they began on. Message thread. */
    class ChangeGestures
    {
    public:
        /** Opens a gesture on the parameter, or joins the one open on it. */
        void begin (juce::RangedAudioParameter& parameter);

        /** Closes one gesture on the parameter; the host sees the end when it was the last. */
        void end (juce::RangedAudioParameter& parameter);

        /** Ends every gesture still open (the panel is going), the latest first. */
        void endAll();

    private:
        std::vector<std::pair<juce::RangedAudioParameter*, int>> open;
    };
}
