#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/Diffuser.h"

#include <array>

namespace morvin::dsp
{

/** The echo's small reverberator ("space"): a diffuser feeding eight slowly modulated delay
    lines coupled by an 8 x 8 Householder feedback matrix (a feedback delay network). Its output
    is crossfaded with equal power into each repeat by the mix amount; "size" scales every delay
    and the decay time together.

    prepare() allocates (message thread, audio stopped); setSize(), clear() and process() run on
    the audio thread and never allocate. */
struct SpaceNetwork
{
    static constexpr int numLines = 8;

    /** Line delays in milliseconds at size 0.5 (scale a = 1). */
    static constexpr std::array<double, numLines> baseDelaysMs { 31.1, 37.3, 41.9, 47.3, 53.1, 59.9, 67.7, 73.9 };
    /** Sine modulation rate of each line's read position, Hz. */
    static constexpr std::array<double, numLines> modRatesHz { 0.31, 0.43, 0.57, 0.67, 0.79, 0.89, 0.37, 0.61 };
    /** Each line holds this long: 2.5 x 73.9 ms plus the modulation and the read's margin. */
    static constexpr double lineSeconds = 0.1895;

    double sampleRate = 48000.0;
    double modDepth = 0.0; // half the peak-to-peak line modulation, samples
    Diffuser diffuser;
    std::array<DelayLine, numLines> lines {};
    std::array<double, numLines> delays {};   // samples
    std::array<double, numLines> lfoPhase {}; // cycles
    std::array<float, numLines> gains {};
    float outGain = 0.0f;

    /** Sizes the diffuser and the lines for `newSampleRate`, sets the modulation phases to
        k / 8 and clears. Allocates. The network stays silent until setSize() is called. */
    void prepare (double newSampleRate);

    /** Zeroes the diffuser and the lines; the modulation phases run on. */
    void clear() noexcept;

    /** Re-tunes the network for `size` (0 .. 1) without clearing it: every delay and the
        diffuser scale by a = 0.4 x 6.25^size, the decay time is T60 = 0.4 x 8^size seconds. */
    void setSize (float size) noexcept;

    /** Mixes the network into the pair with equal power: mix 0 leaves them untouched (and the
        network does no work, its lines keep their content), mix 1 gives the network alone. */
    void process (float& left, float& right, float mix) noexcept;

    /** The feedback matrix I - (2/8) x ones applied in place: a reflection, so it keeps the
        energy of the vector exactly (in exact arithmetic). */
    static void householder (std::array<float, numLines>& y) noexcept;
};

} // namespace morvin::dsp
