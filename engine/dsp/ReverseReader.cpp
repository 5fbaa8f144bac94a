#include "engine/dsp/ReverseReader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

double ReverseReader::grainLength (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
{
    const auto maxDelay = static_cast<double> (line.mask - 12);
    const auto limit = maxDelay / (ratio + 1.0) - maxFadeSeconds * sampleRate;
    return delaySamples > limit ? limit : std::max (delaySamples, minGrainSamples);
}

void ReverseReader::start (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
{
    grains = {};
    grains[0] = { 0.0, grainLength (line, delaySamples, ratio, sampleRate), ratio, true };
    currentGrain = 0;
}

float ReverseReader::read (const DelayLine& line, double delaySamples, double ratio, double sampleRate) noexcept
{
    const auto fadeMax = maxFadeSeconds * sampleRate;

    float result = 0.0f;
    for (auto& grain : grains)
    {
        if (! grain.active)
            continue;

        const auto fade = std::min (0.25 * grain.len, fadeMax);
        double envelope = 1.0;
        if (grain.pos < fade)
            envelope = grain.pos / fade;
        else if (grain.pos > grain.len)
            envelope = std::max (1.0 - (grain.pos - grain.len) / fade, 0.0);
        const auto w = 0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * static_cast<float> (envelope));

        result += w * line.readCubic ((grain.ratio + 1.0) * grain.pos + 2.0);

        grain.pos += 1.0;
        if (grain.pos > grain.len + fade)
            grain.active = false;
    }

    if (const auto& current = grains[static_cast<std::size_t> (currentGrain)]; current.pos >= current.len)
    {
        currentGrain = 1 - currentGrain;
        grains[static_cast<std::size_t> (currentGrain)] = { 0.0, grainLength (line, delaySamples, ratio, sampleRate), ratio, true };
    }

    return result;
}

} // namespace morvin::dsp
