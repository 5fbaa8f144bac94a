#pragma once

#include <optional>
#include <vector>

namespace sundrel::ui
{
    /** Tap tempo: the recent taps on the panel's TAP lamp and the delay time they ask for.

        A series holds the last five taps; a tap more than 2 s after the one before starts a new
        series. The tapped interval is the series' average, (last - first) / (taps - 1). With sync
        off it becomes the free delay time, within the engine's delay limits; with sync on, the
        note value whose length at the tempo (the engine's own note lengths) lies nearest to it.
        Plain data; the panel uses it on the message thread. */
    class TapTempo
    {
    public:
        /** Records a tap at that time (ms, monotonic). Returns the average interval once the
            series holds two taps or more. */
        std::optional<double> tap (double timeMs);

        /** The free delay time for an interval: the interval within the engine's delay limits. */
        static double freeTimeMs (double intervalMs);

        /** A note value as the "division" and "feel" parameters hold it. */
        struct NoteValue
        {
            int division = 3; ///< 0..8: 1/64 .. 4/1
            int feel = 0;     ///< 0 straight, 1 dotted, 2 triplet

            bool operator== (const NoteValue&) const = default;
        };

        /** The note value whose length at the tempo is nearest the interval on a log scale
            (|ln (length / interval)|). On a tie the smaller note wins, and straight before
            dotted before triplet. A tempo below 1 BPM counts as 1 BPM. */
        static NoteValue nearestNoteValue (double intervalMs, double tempoBpm);

    private:
        std::vector<double> timesMs;
    };
}
