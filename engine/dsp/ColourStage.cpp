#include "engine/dsp/ColourStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

namespace
{
constexpr float tapeBias = 0.12f;
constexpr float bumpHz = 110.0f;
constexpr float bumpK = 0.8333333f;       // Q 1.2
constexpr float bbdSecondK = 1.8181818f;  // Q 0.55
constexpr float antiAliasK = 1.4142271f;  // Q 0.7071
} // namespace

void ColourStage::prepare (double newSampleRate, uint32_t noiseSeed) noexcept
{
    sampleRate = newSampleRate;
    noiseState = noiseSeed;
    switchStep = static_cast<float> (1.0 / (switchSeconds * sampleRate));
    driveCoef = static_cast<float> (1.0 - std::exp (-1.0 / (driveSeconds * sampleRate)));
    tapeSlope = static_cast<float> (1.0 / (std::cosh (static_cast<double> (tapeBias)) * std::cosh (static_cast<double> (tapeBias))));
    reset();
}

void ColourStage::reset() noexcept
{
    toneState = 0.0f;
    lofiHeld = 0.0f;
    lofiPhase = 1.0;
    bbd1.reset();
    bbd2.reset();
    bump.reset();
    antiAlias.reset();
    switchPos = 1.0f;
    settleNext = true;
}

void ColourStage::setup (int32_t newMode, float driveDb, float age, bool bright, bool lofi, double delaySeconds) noexcept
{
    const auto sr = static_cast<float> (sampleRate);
    const auto nyquistLimit = 0.45f * sr;
    constexpr auto pi = std::numbers::pi_v<float>;

    const bool newLofiOn = newMode == digital && lofi;
    const bool settle = settleNext;
    settleNext = false;
    if (settle)
    {
        switchPos = 1.0f;
    }
    else if (newMode != mode || newLofiOn != lofiOn)
    {
        // A switch during a switch fades on from the colour that was being faded in.
        previousMode = mode;
        previousLofiOn = lofiOn;
        switchPos = 0.0f;
    }

    mode = newMode;
    driveTarget = std::pow (10.0f, driveDb / 20.0f);
    if (settle)
        driveGain = driveTarget;

    if (mode == tape)
    {
        // Treble loss: 16 kHz at age 0, 8 kHz at 5, 4 kHz at 10; "bright" doubles it.
        const auto f0 = 16000.0f * std::pow (0.25f, age / 10.0f);
        auto fc = bright ? std::min (nyquistLimit, 2.0f * f0) : f0;
        fc = std::min (nyquistLimit, fc);
        toneCoef = std::exp (-2.0f * pi * fc / sr);
        bump.setCutoff (bumpHz, sr, bumpK);
        bumpGain = bright ? 0.04f : 0.09f;
        noiseLevel = std::pow (10.0f, (4.0f * age - 100.0f) / 20.0f);
    }
    else if (mode == bbd)
    {
        // The chip's clock falls as the delay grows, and its filters with it.
        auto fc = static_cast<float> (960.0 / std::max (delaySeconds, 0.001));
        fc = std::clamp (fc, 1500.0f, 12000.0f);
        auto q = 0.6f;
        if (bright)
        {
            fc = std::clamp (4.5f * fc, 11000.0f, 16000.0f);
            q = 0.7071f;
        }
        bbd1.setCutoff (fc, sr, 1.0f / q);
        bbd2.setCutoff (1.6f * fc, sr, bbdSecondK);
        noiseLevel = std::pow (10.0f, (4.0f * age - 98.0f) / 20.0f);
    }
    else
    {
        noiseLevel = 0.0f;
    }

    if (newLofiOn)
    {
        lofiOn = true;
        const auto rate = 24000.0f * std::pow (0.25f, age / 10.0f); // 24 kHz at age 0, 6 kHz at 10
        lofiInc = rate / sr;
        antiAlias.setCutoff (0.45f * rate, sr, antiAliasK);
        lofiLevels = std::exp2 (13.0f - 0.6f * age); // 8192 at age 0, 128 at age 10
    }
    else
    {
        lofiOn = false;
    }
}

float ColourStage::colour (int32_t colourMode, bool lofiInUse, float x) noexcept
{
    const auto g = driveGain;

    if (colourMode == tape)
    {
        // Biased tanh: odd and even harmonics, and still zero out for zero in. The second tanh
        // is kept a run-time call like the first (0 x x is not folded without fast-math): a
        // compile-time tanh(0.12) can differ from the library's by an ulp, which would leave a
        // constant offset on silence.
        const auto s = (std::tanh (g * x + tapeBias) - std::tanh (tapeBias + 0.0f * x)) / g;
        const auto y = s + bumpGain * bump.step (s).band;
        toneState = y + toneCoef * (toneState - y);
        return toneState + nextNoise();
    }

    if (colourMode == bbd)
    {
        const auto u = g * x;
        const auto s = u / std::pow (1.0f + std::pow (std::abs (u), 2.5f), 0.4f) / g;
        const auto first = bbd1.step (s).low;
        return bbd2.step (first).low + nextNoise();
    }

    auto s = x;
    if (g > 1.0001f)
        s = std::clamp (g * x, -1.0f, 1.0f) / g;

    if (! lofiInUse)
        return s;

    const auto smoothed = antiAlias.step (s).low;
    lofiPhase += static_cast<double> (lofiInc);
    if (lofiPhase >= 1.0)
    {
        lofiPhase -= 1.0;
        // Towards zero, not to the nearest step: inside the loop a value may then only shrink,
        // so a decaying loop falls silent instead of holding a small pattern of steps forever.
        lofiHeld = std::trunc (lofiLevels * smoothed) / lofiLevels;
    }
    return lofiHeld;
}

float ColourStage::processSample (float x) noexcept
{
    if (driveGain != driveTarget)
        driveGain += (driveTarget - driveGain) * driveCoef;

    const auto y = colour (mode, lofiOn, x);
    if (switchPos >= 1.0f)
        return y;

    const auto from = colour (previousMode, previousLofiOn, x);
    const auto w = switchPos;
    switchPos = std::min (switchPos + switchStep, 1.0f);
    return from + (y - from) * w;
}

float ColourStage::peakGainOf (int32_t colourMode) const noexcept
{
    if (colourMode != tape)
        return 1.0f;
    // d/dx tanh(x + b) at x = 0 is 1 / cosh^2(b); the band-pass bump is 1 at its centre.
    return tapeSlope * (1.0f + bumpGain);
}

float ColourStage::peakGain() const noexcept
{
    const auto now = peakGainOf (mode);
    return switchPos >= 1.0f ? now : std::max (now, peakGainOf (previousMode));
}

float ColourStage::nextNoise() noexcept
{
    auto n = noiseState;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    noiseState = n;
    return static_cast<float> (static_cast<int32_t> (n)) * 0x1.0p-31f * noiseLevel;
}

} // namespace morvin::dsp
