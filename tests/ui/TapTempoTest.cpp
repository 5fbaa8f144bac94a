// Tap tempo on plain data: the series of taps, and the delay times they ask for, which come from
// the engine's own note lengths and delay limits.

#include "engine/EngineSettings.h"
#include "ui/TapTempo.h"

#include <gtest/gtest.h>

using sundrel::ui::TapTempo;

TEST (TapTempo, ASeriesAveragesItsLastFiveTapsAndEndsAfterTwoSecondsOfSilence)
{
    TapTempo taps;
    EXPECT_FALSE (taps.tap (1000.0).has_value()); // one tap is no interval yet

    // Exactly 2 s after the one before still belongs to the series: only a longer gap ends it.
    EXPECT_DOUBLE_EQ (*taps.tap (3000.0), 2000.0);
    EXPECT_FALSE (taps.tap (5000.1).has_value());

    // 5000.1, 5600.1, 6100.1, 6600.1, 7100.1, then 7600.1: the first drops out, so the average
    // is (7600.1 - 5600.1) / 4 = 500 rather than (7600.1 - 5000.1) / 5 = 520.
    for (const auto t : { 5600.1, 6100.1, 6600.1, 7100.1 })
        ASSERT_TRUE (taps.tap (t).has_value());

    EXPECT_NEAR (*taps.tap (7600.1), 500.0, 1.0e-9);
}

TEST (TapTempo, FreeTimesStayWithinTheEnginesDelayLimits)
{
    EXPECT_EQ (TapTempo::freeTimeMs (500.0), 500.0);
    EXPECT_EQ (TapTempo::freeTimeMs (0.02), morvin::minDelayMs);
    EXPECT_EQ (TapTempo::freeTimeMs (6000.0), morvin::maxDelayMs);
    EXPECT_EQ ((float) TapTempo::freeTimeMs (0.02), 0.1f); // the "time" parameter's lowest value
}

TEST (TapTempo, TheNearestNoteValueOnALogScale)
{
    struct Case
    {
        double intervalMs, bpm;
        TapTempo::NoteValue expected;
    };

    // At 120 BPM a quarter is 500 ms: 1/8 = 250, 1/8 dotted = 375, 1/4 triplet = 333.3,
    // 1/4 dotted = 750, 1/2 = 1000, 1/1 = 2000.
    const Case cases[] {
        { 500.0, 120.0, { 4, 0 } },
        { 380.0, 120.0, { 3, 1 } },
        { 330.0, 120.0, { 4, 2 } },
        // 900 ms: ln (1000 / 900) = 0.105 against ln (900 / 750) = 0.182.
        { 900.0, 120.0, { 5, 0 } },
        // 1/64 triplet is 500 / 16 x 2/3 = 20.8 ms, the shortest note value.
        { 5.0, 120.0, { 0, 2 } },
        // At 1 BPM (and below) a quarter is 60 s: 1/64 is 3750 ms, 1/64 triplet 2500 ms, and every
        // longer value is held at the longest delay, 4000 ms. 10 s lies nearest 4000 ms, which
        // 1/64 dotted (5625 ms, held) reaches first: on a tie the earlier candidate wins.
        { 10000.0, 1.0, { 0, 1 } },
        { 10000.0, 0.0, { 0, 1 } },
        { 2600.0, 1.0, { 0, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.intervalMs << " ms at " << c.bpm << " BPM");
        const auto note = TapTempo::nearestNoteValue (c.intervalMs, c.bpm);
        EXPECT_EQ (note.division, c.expected.division);
        EXPECT_EQ (note.feel, c.expected.feel);
    }
}
