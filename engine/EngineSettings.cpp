/*
 * Condenses plain parameter values into one block's engine settings. Choice values are rounded to
 * indices, and a synced time becomes a note length at the host tempo. The time is then split per
 * side by routing and turned into samples. noteTimeMs and the final conversion clamp to the same
 * millisecond range.
 */
#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace morvin
{

    // Rounds halves to even: 2.5 gives floor(3.0) = 3, which is odd at an exact half, so 2; 1.5
    // stays 2. The clamp keeps the int cast defined for huge values.
    int choiceIndex (float value) noexcept
    {
        const auto v = static_cast<double> (value);
        auto r = std::floor (v + 0.5);

        if (r - v == 0.5 && std::fmod (r, 2.0) != 0.0)
            r -= 1.0;

        return static_cast<int> (std::clamp (r, -1.0e6, 1.0e6));
    }

    double noteTimeMs (int division, int feel, double bpm) noexcept
    {
        // Beats per note value, where a quarter note is 1.0.
        static constexpr double beatsTable[] { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };

        // A division outside 0..8 takes the nearest end of the table.
        auto beats = beatsTable[std::clamp (division, 0, 8)];

        // At 120 bpm, division 4 is 500 ms, dotted 750 ms and triplet about 333.3 ms.
        if (feel == 1)
            beats *= 1.5;
        else if (feel == 2)
            beats *= 2.0 / 3.0;

        // A tempo below 1 counts as 1, so there is never a division by zero or a negative length.
        const auto ms = 60000.0 / std::max (bpm, 1.0) * beats;
        return std::clamp (ms, minDelayMs, maxDelayMs);
    }

    namespace
    {
        // Maps the heads choice 0..6 to head bits; for example, index 3 gives 3, which is heads 1
        // and 2.
        constexpr int32_t headMasks[] { 1, 2, 4, 3, 5, 6, 7 };

        bool isOn (float value) noexcept { return value > 0.5f; }
    }

    std::optional<double> makeEngineSettings (EngineSettings& s,
                                              const ParameterValues& v,
                                              const BlockContext& context) noexcept
    {
        auto value = [&v] (Param p) { return v[index (p)]; };
        auto choice = [&] (Param p) { return choiceIndex (value (p)); };

        s.routing = routingOf (choice (Param::routing));
        s.timeFx = timeFxOf (choice (Param::timeFx));
        s.feedback = value (Param::feedback) / 100.0f;
        s.lowCut = value (Param::lowCut);
        s.highCut = value (Param::highCut);
        // Resonance 0 gives q 0.7071 and 100 gives six times that, about 4.24.
        s.q = 0.7071f * std::pow (6.0f, value (Param::reso) / 100.0f);
        s.active = true;
        s.headMask = headMasks[std::clamp (choice (Param::heads), 0, 6)];
        s.mode = echoModeOf (choice (Param::mode));
        s.drive = value (Param::drive);
        s.age = value (Param::age);
        s.bright = isOn (value (Param::bright));
        s.lofi = isOn (value (Param::lofi));
        s.pitch = value (Param::pitch);
        s.space = value (Param::space) / 100.0f;
        s.size = value (Param::size) / 100.0f;
        s.duck = value (Param::duck);
        s.smart = isOn (value (Param::smart));
        s.duckRelease = value (Param::duckRelease);
        s.clear = isOn (value (Param::clear));
        s.throwArm = isOn (value (Param::throwArm));
        // Any held MIDI note also throws.
        s.throwOn = isOn (value (Param::throwOn)) || context.heldNotes > 0;
        s.freeze = isOn (value (Param::freeze));

        std::optional<double> syncTempo;
        auto t = static_cast<double> (value (Param::time));

        if (choice (Param::sync) == 1)
        {
            const auto host = context.hostBpm.value_or (0.0);
            // A missing, non-finite or at most 1 bpm host tempo falls back to 120.
            const auto bpm = (std::isfinite (host) && host > 1.0) ? host : 120.0;
            syncTempo = bpm;
            t = noteTimeMs (choice (Param::division), choice (Param::feel), bpm);
        }

        // Push is added after sync, so it shifts synced times too.
        t += static_cast<double> (value (Param::push));

        auto left = t;
        auto right = t;

        if (s.routing == Routing::pingPong)
        {
            // With swing 20, h is 0.1, so 500 ms becomes 550 ms left and 450 ms right.
            const auto h = static_cast<double> (value (Param::swing)) * 0.5 / 100.0;
            left = t * (1.0 + h);
            right = t * (1.0 - h);
        }
        else if (s.routing == Routing::dual)
        {
            right = t * static_cast<double> (value (Param::ratioR));
        }

        auto toSamples = [&context] (double ms) {
            // The clamp comes before conversion: 4000 ms at 48 kHz is 192000 samples.
            return std::clamp (ms, minDelayMs, maxDelayMs) * 0.001 * context.sampleRate;
        };

        s.delayL = toSamples (left);
        s.delayR = toSamples (right);
        return syncTempo;
    }

} // namespace morvin
