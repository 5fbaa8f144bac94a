#pragma once

#include <array>

namespace sundrel::ui
{
    /** How the panel's meters move: four peak meters (input L, input R, output L, output R) that
        jump up at once and fall at 24 dB a second, never below -90 dB; the gain-reduction column,
        which eases towards the engine's duck reduction with a 50 ms time constant; and the output
        activity (0 at -48 dB of output, 1 at -6 dB), which follows the louder output meter over
        about 250 ms and sets the height of the echo screen's columns.

        Plain data, stepped by the panel's animation timer on the message thread. */
    class MeterBallistics
    {
    public:
        static constexpr float floorDb = -90.0f;

        /** One step of dt seconds: the linear peaks taken since the last step (input L, input R,
            output L, output R) and the engine's duck reduction in dB. */
        void step (double dt, const std::array<float, 4>& peaks, float duckReductionDb);

        /** The meters' levels in dB: input L, input R, output L, output R. */
        const std::array<float, 4>& levelsDb() const noexcept { return meterDb; }

        /** The duck reduction the gain-reduction column shows, in dB. */
        float duckShownDb() const noexcept { return duckDb; }

        /** The output activity, 0..1. */
        float outputActivity() const noexcept { return activity; }

    private:
        std::array<float, 4> meterDb { floorDb, floorDb, floorDb, floorDb };
        float duckDb = 0.0f;
        float activity = 0.0f;
    };
}
