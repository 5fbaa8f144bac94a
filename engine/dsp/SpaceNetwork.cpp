#include "engine/dsp/SpaceNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

void SpaceNetwork::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    diffuser.prepare (sampleRate);
    for (auto& line : lines)
        line.resize (lineSeconds, sampleRate);
    for (int k = 0; k < numLines; ++k)
        lfoPhase[static_cast<std::size_t> (k)] = k / static_cast<double> (numLines);
    glideCoef = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
    glideLeft = 0;
    resumeStep = static_cast<float> (1.0 / (resumeSeconds * sampleRate));
    resumeGain = 1.0f;
    clear();
}

void SpaceNetwork::clear() noexcept
{
    diffuser.clear();
    for (auto& line : lines)
        line.clear();
}

void SpaceNetwork::setSize (float size, bool glide) noexcept
{
    const auto s = static_cast<double> (size);
    const auto a = 0.4 * std::pow (6.25, s);        // 0.4, 1, 2.5 at size 0, 0.5, 1
    const auto t60Seconds = 0.4 * std::pow (8.0, s); // 0.4 s, 1.13 s, 3.2 s

    diffuser.setScale (std::sqrt (a), glide);

    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        targetDelays[k] = a * baseDelaysMs[k] * 0.001 * sampleRate;
        // Going round line k once scales a signal so that its stage falls 60 dB in its share
        // of T60.
        const auto g = std::pow (10.0, -3.0 * (targetDelays[k] / sampleRate) / (stageDecayShare * t60Seconds));
        targetGains[k] = static_cast<float> (g);
        targetCouplings[k] = static_cast<float> (std::sqrt (1.0 - g * g));
    }
    targetModDepth = a * 0.00025 * sampleRate;

    if (glide)
    {
        // Fifteen time constants leave under a millionth of the way; the rest is placed exactly.
        glideLeft = static_cast<int32_t> (15.0 * glideSeconds * sampleRate);
        return;
    }

    glideLeft = 0;
    delays = targetDelays;
    gains = targetGains;
    couplings = targetCouplings;
    modDepth = targetModDepth;
}

void SpaceNetwork::glide() noexcept
{
    if (--glideLeft == 0)
    {
        delays = targetDelays;
        gains = targetGains;
        couplings = targetCouplings;
        modDepth = targetModDepth;
        return;
    }

    // Gains and couplings move in a straight line between two points of the unit circle, so
    // g^2 + c^2 dips a little below 1 on the way: a glide loses a trace, it never gains.
    const auto c = static_cast<float> (glideCoef);
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        delays[k] += (targetDelays[k] - delays[k]) * glideCoef;
        gains[k] += (targetGains[k] - gains[k]) * c;
        couplings[k] += (targetCouplings[k] - couplings[k]) * c;
    }
    modDepth += (targetModDepth - modDepth) * glideCoef;
}

float SpaceNetwork::peakGain (float mix) noexcept
{
    if (mix <= 0.0f)
        return 1.0f;
    const float theta = mix * std::numbers::pi_v<float> * 0.5f;
    return std::cos (theta) + std::sin (theta);
}

void SpaceNetwork::process (float& left, float& right, float mix) noexcept
{
    if (mix <= 0.0f)
    {
        resumeGain = 0.0f;
        return;
    }

    if (glideLeft > 0)
        glide();

    float x[2] { left, right };
    if (resumeGain < 1.0f)
    {
        resumeGain = std::min (resumeGain + resumeStep, 1.0f);
        x[0] *= resumeGain;
        x[1] *= resumeGain;
    }
    diffuser.process (x[0], x[1]);

    std::array<float, numLines> y;
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        auto& phase = lfoPhase[k];
        phase += modRatesHz[k] / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;
        const auto offset = (std::sin (2.0 * std::numbers::pi * phase) + 1.0) * modDepth;
        y[k] = lines[k].readCubic (delays[k] + offset);
    }

    constexpr float rotation = 0.70710677f; // cos and sin of 45 degrees
    for (std::size_t stage = 0; stage < numStages; ++stage)
    {
        float w[2];
        for (std::size_t side = 0; side < 2; ++side)
        {
            const auto k = stage + side * numStages;
            const auto s = y[k];
            w[side] = gains[k] * s + couplings[k] * x[side];
            x[side] = couplings[k] * s - gains[k] * x[side];
        }

        auto into = [] (float v) { return std::abs (v) < 1.0e-20f ? 0.0f : v; };
        lines[stage].write (into (rotation * (w[0] - w[1])));
        lines[stage + numStages].write (into (rotation * (w[0] + w[1])));

        // The same rotation on the way out, so that each output hears both sides' lines early.
        const auto out0 = rotation * (x[0] - x[1]);
        x[1] = rotation * (x[0] + x[1]);
        x[0] = out0;
    }

    const float theta = mix * std::numbers::pi_v<float> * 0.5f;
    const float dryGain = std::cos (theta), wetGain = std::sin (theta);
    left = dryGain * left + wetGain * x[0];
    right = dryGain * right + wetGain * x[1];
}

} // namespace morvin::dsp
