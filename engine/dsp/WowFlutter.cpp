#include "engine/dsp/WowFlutter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

    void WowFlutter::prepare (double newSampleRate, double seed) noexcept
    {
        sampleRate = newSampleRate;
        std::array<double, 4> phases {}, rates {};
        for (std::size_t i = 0; i < phases.size(); ++i)
        {
            const auto x = (0.37 + 0.21 * static_cast<double> (i)) * seed;
            phases[i] = x - std::floor (x);
            rates[i] = frequenciesHz[i] / sampleRate;
        }
        start (phases, rates);
        glideCoef = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
        settleNext = true;
    }

    void WowFlutter::setDepths (EchoMode mode, float age, double delaySamples) noexcept
    {
        const auto a = static_cast<double> (age);
        const auto wowCents = mode == EchoMode::tape ? 0.5 + 0.9 * a : (mode == EchoMode::bbd ? 0.3 + 0.6 * a : 0.0);
        const auto flutterCents = mode == EchoMode::tape ? 0.3 + 0.35 * a : 0.0;

        double total = 0.0;
        for (std::size_t k = 0; k < depth.size(); ++k)
        {
            // A sine of excursion A samples at f Hz moves the read position by at most
            // 2 pi f A / sr samples per sample, a speed change of 2^(c / 1200) - 1 for c cents.
            const auto cents = k < 2 ? wowCents : flutterCents;
            const auto f = frequenciesHz[k];
            depth[k] = (std::exp2 (cents / 1200.0) - 1.0) * sampleRate / (2.0 * std::numbers::pi * f);
            total += depth[k];
        }

        scale = total > 0.0 ? std::min (0.45 * delaySamples / total, 1.0) : 0.0;

        if (settleNext)
        {
            depthNow = depth;
            scaleNow = scale;
            settleNext = false;
        }
        gliding = depthNow != depth || scaleNow != scale;
    }

    void WowFlutter::glide() noexcept
    {
        // Within a millionth of its target (of a sample, for a depth) a value is placed on it, so
        // that a steady setting reproduces its depths exactly and a mode without modulation comes
        // fully to rest.
        auto glideTo = [this] (double& now, double target, double tolerance) {
            now += (target - now) * glideCoef;
            if (std::abs (target - now) < tolerance)
                now = target;
            return now != target;
        };
        bool moving = glideTo (scaleNow, scale, 1.0e-6);
        for (std::size_t k = 0; k < depth.size(); ++k)
            moving = glideTo (depthNow[k], depth[k], 1.0e-6) || moving;
        gliding = moving;
    }

} // namespace morvin::dsp
