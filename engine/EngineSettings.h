#pragma once

#include "engine/ParameterIds.h"
#include "engine/dsp/Codes.h"

#include <cstdint>
#include <optional>

namespace morvin
{

    /** Everything the echo engine needs for one block, condensed from the parameters once per
        block by the processor and handed unchanged to every engine call of that block. */
    struct EngineSettings
    {
        Routing routing = Routing::pingPong;
        TimeFx timeFx = TimeFx::glide;
        double delayL = 0.0;      // samples
        double delayR = 0.0;      // samples
        float feedback = 0.4f;    // 0 .. 1.1
        float lowCut = 20.0f;     // Hz
        float highCut = 20000.0f; // Hz
        float q = 0.7071f;
        bool active = true;
        int32_t headMask = 1; // bit 0 head 1, bit 1 head 2, bit 2 head 3
        EchoMode mode = EchoMode::tape;
        float drive = 0.0f; // dB
        float age = 2.0f;   // 0 .. 10
        bool bright = false;
        bool lofi = false;
        float pitch = 0.0f; // semitones
        float space = 0.0f; // 0 .. 1
        float size = 0.5f;  // 0 .. 1
        float duck = 0.0f;  // dB
        bool smart = false;
        float duckRelease = 200.0f; // ms
        bool clear = false;
        bool throwArm = false;
        bool throwOn = false;
        bool freeze = false;
    };

    /** Lowest and highest delay in ms; the low bound is the single-precision 0.1 widened. */
    inline constexpr double minDelayMs = static_cast<double> (0.1f);
    inline constexpr double maxDelayMs = 4000.0;

    /** Index of a choice parameter's value: nearest whole number, halves to the even neighbour. */
    int choiceIndex (float value) noexcept;

    /** Length of a note value in ms: division 0..8 is 1/64 .. 4/1, feel 0 straight, 1 dotted,
        2 triplet. Clamped to [minDelayMs, maxDelayMs]. */
    double noteTimeMs (int division, int feel, double bpm) noexcept;

    /** What one block knows besides the parameters. */
    struct BlockContext
    {
        int heldNotes = 0;
        std::optional<double> hostBpm; // the play head's tempo, when it reports one
        double sampleRate = 48000.0;
    };

    /** Fills the settings from plain parameter values (all finite). Returns the tempo used for
        sync when sync is on (the display's tempo), nothing when sync is off. Real-time safe. */
    std::optional<double> makeEngineSettings (EngineSettings& settings,
                                              const ParameterValues& values,
                                              const BlockContext& context) noexcept;

} // namespace morvin
