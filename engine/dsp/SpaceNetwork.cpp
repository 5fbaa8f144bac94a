#include "engine/dsp/SpaceNetwork.h"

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
    clear();
}

void SpaceNetwork::clear() noexcept
{
    diffuser.clear();
    for (auto& line : lines)
        line.clear();
}

void SpaceNetwork::setSize (float size) noexcept
{
    const auto s = static_cast<double> (size);
    const auto a = 0.4 * std::pow (6.25, s);        // 0.4, 1, 2.5 at size 0, 0.5, 1
    const auto t60Seconds = 0.4 * std::pow (8.0, s); // 0.4 s, 1.13 s, 3.2 s

    diffuser.setScale (std::sqrt (a));

    double sumOfSquares = 0.0;
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        delays[k] = a * baseDelaysMs[k] * 0.001 * sampleRate;
        // A signal going round line k once is scaled so that it falls 60 dB in T60.
        gains[k] = static_cast<float> (std::pow (10.0, -3.0 * (delays[k] / sampleRate) / t60Seconds));
        sumOfSquares += static_cast<double> (gains[k]) * static_cast<double> (gains[k]);
    }

    // Longer decays store more energy, so their output is turned down.
    outGain = static_cast<float> (0.5 * std::sqrt (8.0 * (1.0 - sumOfSquares / numLines)));
    modDepth = a * 0.00025 * sampleRate;
}

void SpaceNetwork::householder (std::array<float, numLines>& y) noexcept
{
    float sum = 0.0f;
    for (const auto v : y)
        sum += v;
    const float m = 0.25f * sum;
    for (auto& v : y)
        v -= m;
}

void SpaceNetwork::process (float& left, float& right, float mix) noexcept
{
    if (mix <= 0.0f)
        return;

    float dl = left, dr = right;
    diffuser.process (dl, dr);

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

    auto feedback = y;
    householder (feedback);
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
        auto v = feedback[k] * gains[k] + 0.5f * (k < numLines / 2 ? dl : dr);
        if (std::abs (v) < 1.0e-20f)
            v = 0.0f;
        lines[k].write (v);
    }

    // Two orthogonal sign patterns give decorrelated left and right outputs.
    const float scale = outGain * 0.70710677f;
    const float wetL = scale * (y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7]);
    const float wetR = scale * (y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7]);

    const float theta = mix * std::numbers::pi_v<float> * 0.5f;
    const float dryGain = std::cos (theta), wetGain = std::sin (theta);
    left = dryGain * left + wetGain * wetL;
    right = dryGain * right + wetGain * wetR;
}

} // namespace morvin::dsp
