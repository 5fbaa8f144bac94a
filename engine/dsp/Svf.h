#pragma once

namespace morvin::dsp
{

/** One state-variable filter section: two trapezoidal integrators (the topology-preserving
    SVF), giving low-pass, band-pass and high-pass outputs from the same step.

    The band-pass output is k x band, unity gain at the centre. At the cut-off the low-pass and
    high-pass outputs have the gain 1 / k (-3 dB for k = sqrt 2).

    setCutoff() computes a tan and belongs at block or 16-sample rate; step() and reset() are
    real-time safe. */
struct Svf
{
    struct Outputs
    {
        float low;
        float band;
        float high;
    };

    float g = 0.0f;      // tan(pi fc / sr)
    float k = 1.4142f;   // 1 / Q
    float a1 = 1.0f;     // 1 / ((g + k) g + 1)
    float s1 = 0.0f;     // integrator states
    float s2 = 0.0f;

    /** Cut-off `cutoffHz` (limited to 0.45 x sample rate) and damping `newK`, single precision. */
    void setCutoff (float cutoffHz, float sampleRate, float newK) noexcept;

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    Outputs step (float x) noexcept
    {
        const auto band = ((x - s2) * g + s1) * a1;
        const auto low = s2 + g * band;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return { low, k * band, x - k * band - low };
    }
};

/** The largest gain, over all frequencies, of a high-pass section tuned to `lowG` followed by a
    low-pass section tuned to `highG` (g = tan(pi fc / sr)), both with damping k. With
    k >= sqrt 2 neither section rises above 1 and neither does the pair; with less damping each
    has a resonant peak (about Q at the cut-off), and the pair's largest gain is found near one
    of the two peaks or, when they come together, between them. Any thread; some seventy
    evaluations of the pair's magnitude (arithmetic only) and three square roots. */
float highLowPeakGain (float lowG, float highG, float k) noexcept;

} // namespace morvin::dsp
