/*
 * Keeps a rolling series of tap times (fed in rising order) and turns its average interval into a
 * free delay time or the nearest synced note value.
 */
#include "ui/TapTempo.h"

#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        constexpr size_t seriesLength = 5;
        constexpr double seriesGapMs = 2000.0;

        // The choices of "division" (1/64 .. 4/1) and of "feel" (straight, dotted, triplet).
        constexpr int divisions = 9, feels = 3;
    }

    std::optional<double> TapTempo::tap (double timeMs)
    {
        // The new tap starts a fresh series when more than 2 s have passed since the last one.
        if (! timesMs.empty() && timeMs - timesMs.back() > seriesGapMs)
            timesMs.clear();

        timesMs.push_back (timeMs);

        if (timesMs.size() > seriesLength)
            timesMs.erase (timesMs.begin());

        if (timesMs.size() < 2)
            return std::nullopt;

        // Five taps at 0, 500, 1000, 1500 and 2000 ms give (2000 - 0) / 4 = 500 ms.
        return (timesMs.back() - timesMs.front()) / (double) (timesMs.size() - 1);
    }

    double TapTempo::freeTimeMs (double intervalMs)
    {
        return std::clamp (intervalMs, morvin::minDelayMs, morvin::maxDelayMs);
    }

    TapTempo::NoteValue TapTempo::nearestNoteValue (double intervalMs, double tempoBpm)
    {
        auto bestError = 1.0e9;
        NoteValue best;

        for (int division = 0; division < divisions; ++division)
        {
            for (int feel = 0; feel < feels; ++feel)
            {
                const auto error = std::abs (std::log (morvin::noteTimeMs (division, feel, tempoBpm) / intervalMs));

                // The 1e-9 margin keeps the earlier candidate on a tie: the lower division and the
                // plainer feel, since the loops run in that order.
                if (error < bestError - 1.0e-9)
                {
                    bestError = error;
                    best = { division, feel };
                }
            }
        }

        return best;
    }
}
