/*
 * prepare() turns the sample rate into per-sample steps and constants. reset() clears the state
 * and marks the next setup() to take effect at once. setup() turns each block's controls into
 * filter cut-offs, levels and the crossfade state that processSample() then reads. loopSlope() and
 * bumpLift() report the stage's small-signal gains to the echo's loop, and the template is
 * instantiated here for one side and for both sides.
 */
#include "engine/dsp/ColourStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvin::dsp
{

    namespace
    {
        // The K values are damping expressed as 1/Q, the form the filters' setters take, as with
        // 1.0f / q in setup().
        constexpr float bumpHz = 110.0f;
        constexpr float bumpK = 0.8333333f;      // Q 1.2
        constexpr float bbdSecondK = 1.8181818f; // Q 0.55
        constexpr float antiAliasK = 1.4142271f; // Q 0.7071
    }                                            // namespace

    template <typename Sample>
    void ColourStageOf<Sample>::prepare (double newSampleRate, NoiseState noiseSeed) noexcept
    {
        sampleRate = newSampleRate;
        noiseState = noiseSeed;
        // The crossfade step: 10 ms at 48 kHz gives 1/480, so a fade runs over 480 samples.
        switchStep = static_cast<float> (1.0 / (switchSeconds * sampleRate));
        driveCoef = static_cast<float> (1.0 - std::exp (-1.0 / (driveSeconds * sampleRate)));
        // The slope of tanh at the bias, 1/cosh²(0.12) ≈ 0.986, worked out in double.
        tapeSlope = static_cast<float> (1.0 / (std::cosh (static_cast<double> (tapeBias)) * std::cosh (static_cast<double> (tapeBias))));
        tanhOfBias = maths::tanh (tapeBias);
        // reset() also sets settleNext, so the first setup() after prepare() jumps straight to its
        // values.
        reset();
    }

    template <typename Sample>
    void ColourStageOf<Sample>::reset() noexcept
    {
        toneState = Sample {};
        lofiHeld = Sample {};
        lofiPhase = 1.0;
        bbd1.reset();
        bbd2.reset();
        bump.reset();
        antiAlias.reset();
        switchPos = 1.0f;
        settleNext = true;
    }

    template <typename Sample>
    void ColourStageOf<Sample>::setup (Mode newMode, float driveDb, float age, bool bright, bool lofi, Seconds delaySeconds) noexcept
    {
        const auto sr = static_cast<float> (sampleRate);
        const auto nyquistLimit = 0.45f * sr;
        constexpr auto pi = std::numbers::pi_v<float>;

        const bool newLofiOn = newMode == digital && lofi;
        // settleNext is consumed here, so only this one call jumps; later changes fade and glide.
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
        // For example, 6 dB gives a gain of about 2.0.
        driveTarget = std::pow (10.0f, driveDb / 20.0f);
        if (settle)
            driveGain = driveTarget;

        if (mode == tape)
        {
            // Treble loss: 16 kHz at age 0, 8 kHz at 5, 4 kHz at 10; "bright" doubles it.
            const auto f0 = 16000.0f * std::pow (0.25f, age / 10.0f);
            // At 44.1 kHz the limit is 19845 Hz, so bright at age 0 (2 × 16000) is held there. The
            // second min covers rates below about 35.6 kHz, where even f0 exceeds the limit.
            auto fc = bright ? std::min (nyquistLimit, 2.0f * f0) : f0;
            fc = std::min (nyquistLimit, fc);
            // The one-pole's pole: at 48 kHz an 8 kHz cut-off gives exp(-1.047) ≈ 0.35.
            toneCoef = std::exp (-2.0f * pi * fc / sr);
            bump.setCutoff (bumpHz, sr, bumpK);
            bumpGain = bright ? 0.04f : 0.09f;
            // Keeps to whatever cap limitBump() last set.
            bumpInUse = std::min (bumpGain, bumpLimit);
            // The hiss runs from -100 dB (1e-5) at age 0 to -60 dB (0.001) at age 10.
            noiseLevel = std::pow (10.0f, (4.0f * age - 100.0f) / 20.0f);
        }
        else if (mode == bbd)
        {
            // The chip's clock falls as the delay grows, and its filters with it (each side's delay
            // its own).
            for (int lane = 0; lane < lanes; ++lane)
            {
                double seconds;
                if constexpr (lanes == 1)
                    seconds = delaySeconds;
                else
                    seconds = delaySeconds[lane];
                // A 375 ms delay gives 2560 Hz. Delays over 0.64 s hold at 1500 Hz and those under
                // 80 ms at 12 kHz, while the 1 ms floor keeps a zero delay from dividing by zero.
                auto fc = static_cast<float> (960.0 / std::max (seconds, 0.001));
                fc = std::clamp (fc, 1500.0f, 12000.0f);
                auto q = 0.6f;
                if (bright)
                {
                    // For example, 2560 Hz becomes 11520 Hz.
                    fc = std::clamp (4.5f * fc, 11000.0f, 16000.0f);
                    q = 0.7071f;
                }
                bbd1.setLaneCutoff (lane, fc, sr, 1.0f / q);
                // The second section sits 1.6 times higher, with its own fixed damping.
                bbd2.setLaneCutoff (lane, 1.6f * fc, sr, bbdSecondK);
            }
            noiseLevel = std::pow (10.0f, (4.0f * age - 98.0f) / 20.0f);
        }
        else
        {
            // Digital, Diffuse and Reverse add no noise.
            noiseLevel = 0.0f;
        }

        if (newLofiOn)
        {
            lofiOn = true;
            const auto rate = 24000.0f * std::pow (0.25f, age / 10.0f); // 24 kHz at age 0, 6 kHz at 10
            lofiInc = rate / sr;
            // An anti-alias low-pass at 0.45 of the hold rate, which is 10.8 kHz at age 0.
            antiAlias.setCutoff (0.45f * rate, sr, antiAliasK);
            lofiLevels = std::exp2 (13.0f - 0.6f * age); // 8192 at age 0, 128 at age 10
        }
        else
        {
            // The lo-fi rate, filter and levels are left as they were, so a fade out of lo-fi
            // still runs with them.
            lofiOn = false;
        }
    }

    template <typename Sample>
    float ColourStageOf<Sample>::loopSlope() const noexcept
    {
        // Returns tapeSlope, which is below 1, only when Tape is the sole colour in play; any fade
        // that involves another mode reports 1, the larger value.
        const bool tapeOnly = mode == tape && (switchPos >= 1.0f || previousMode == tape);
        return tapeOnly ? tapeSlope : 1.0f;
    }

    template <typename Sample>
    float ColourStageOf<Sample>::bumpLift() const noexcept
    {
        // The bump counts while Tape is on either side of a running fade.
        const bool tapeAny = mode == tape || (switchPos < 1.0f && previousMode == tape);
        return tapeAny ? bumpGain : 0.0f;
    }

    // The member definitions live here, so only these two Sample types can be used.
    template struct ColourStageOf<float>;
    template struct ColourStageOf<StereoSample>;

} // namespace morvin::dsp
