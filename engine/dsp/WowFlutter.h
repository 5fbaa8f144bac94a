#pragma once

#include <array>
#include <cstdint>

namespace morvin::dsp
{

/** Tape-style speed wobble of one side's read position: two slow sines (wow, 0.55 and 0.83 Hz)
    and two fast ones (flutter, 6.3 and 9.7 Hz), each as deep as needed to bend the pitch by a
    given number of cents.

    prepare() may be called from any thread while audio is stopped; setDepths() (once per block)
    and next() (once per sample) are real-time safe. */
struct WowFlutter
{
    static constexpr std::array<double, 4> frequenciesHz { 0.55, 0.83, 6.3, 9.7 };

    double sampleRate = 48000.0;
    double scale = 0.0;                  // overall depth factor, recomputed per block
    std::array<double, 4> phase {};      // cycles, 0 <= phase < 1
    std::array<double, 4> depth {};      // peak excursion of each modulator, samples
    std::array<double, 4> rate {};       // phase increment per sample

    /** Sets the sample rate and the start phases: phase[i] = frac((0.37 + 0.21 i) x seed). */
    void prepare (double newSampleRate, double seed) noexcept;

    /** Depths for colour mode `mode` (0 Tape, 1 BBD, others none), "age" `age` and the side's
        delay `delaySamples`; the summed excursion after `scale` never exceeds 45 % of it. */
    void setDepths (int32_t mode, float age, double delaySamples) noexcept;

    /** This sample's offset in samples (before `scale`); advances the phases. */
    double next() noexcept;

    /** Moves the phases on one sample exactly as next() does, without computing the offset:
        for modes without modulation, whose phases keep running. */
    void advance() noexcept;
};

} // namespace morvin::dsp
