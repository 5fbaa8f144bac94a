/*
 * Counts change gestures per parameter, so the host sees one begin and one end for each parameter.
 * begin adds an entry or increments it, and end decrements, ending the gesture when the count
 * reaches zero. endAll ends every open entry, latest first.
 */
#include "ui/ChangeGestures.h"

namespace sundrel::ui
{
    void ChangeGestures::begin (juce::RangedAudioParameter& parameter)
    {
        for (auto& [parameterOpen, count] : open)
        {
            if (parameterOpen == &parameter)
            {
                ++count;
                return;
            }
        }

        open.emplace_back (&parameter, 1);
        parameter.beginChangeGesture();
    }

    void ChangeGestures::end (juce::RangedAudioParameter& parameter)
    {
        // end on a parameter without an open entry does nothing.
        for (auto it = open.begin(); it != open.end(); ++it)
        {
            if (it->first != &parameter)
                continue;

            if (--it->second == 0)
            {
                open.erase (it);
                parameter.endChangeGesture();
            }

            return;
        }
    }

    void ChangeGestures::endAll()
    {
        while (! open.empty())
        {
            auto* parameter = open.back().first;
            open.pop_back();
            parameter->endChangeGesture();
        }
    }
}
