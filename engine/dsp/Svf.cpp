#include "engine/dsp/Svf.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

void Svf::setCutoff (float cutoffHz, float sampleRate, float newK) noexcept
{
    const auto fc = std::min (0.45f * sampleRate, cutoffHz);
    g = std::tan (fc * std::numbers::pi_v<float> / sampleRate);
    k = newK;
    a1 = 1.0f / ((g + k) * g + 1.0f);
}

} // namespace morvin::dsp
