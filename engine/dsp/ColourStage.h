#pragma once

#include "engine/dsp/Codes.h"
#include "engine/dsp/FastMaths.h"
#include "engine/dsp/Svf.h"
#include "engine/dsp/Vector.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace morvin::dsp
{

    /** The per-mode colour of one side of the echo's feedback path, applied to every sample before
        it is written back into the delay line.

        Tape: biased tanh saturation, a head bump at 110 Hz, a one-pole treble loss falling with
        "age" and hiss. BBD: soft saturation, two low-pass sections whose cut-off falls as the delay
        grows (a bucket-brigade clocked more slowly) and a noise floor. Digital: hard limit after
        drive and, with "lofi", a sample-and-hold reduction of rate and resolution. Diffuse and
        Reverse: the hard limit only. "drive" raises the level into the nonlinearity and divides it
        out afterwards, so clean signals keep their level.

        Changes that would otherwise step the output are eased: a new mode (or lo-fi switched on or
        off) crossfades from the old colour to the new one over 10 ms, running both meanwhile, and
        the drive glides to its new gain over about 10 ms. The first setup after prepare() or
        reset() takes effect at once.

        `Sample` is a float for one side, or a StereoSample for both sides at once (each lane
        with its own noise).

        prepare() may be called from any thread while audio is stopped; setup() (once per block),
        processSample() and reset() run on the audio thread and never allocate. */
    template <typename Sample>
    struct ColourStageOf
    {
        using Mode = EchoMode;
        static constexpr auto tape = Mode::tape;
        static constexpr auto bbd = Mode::bbd;
        static constexpr auto digital = Mode::digital;
        static constexpr auto diffuse = Mode::diffuse;
        static constexpr auto reverse = Mode::reverse;

        static constexpr int lanes = std::is_same_v<Sample, float> ? 1 : 2;
        /** The state of the noise generator, one per lane. */
        using NoiseState = std::conditional_t<lanes == 1, uint32_t, StereoBits>;
        /** A time for each lane. */
        using Seconds = std::conditional_t<lanes == 1, double, StereoDouble>;

        /** The noise seeds of the left and right stages, so the two sides' hiss is uncorrelated. */
        static constexpr uint32_t leftNoiseSeed = 2654435769u;
        static constexpr uint32_t rightNoiseSeed = 2246822507u;

        static constexpr double switchSeconds = 0.01; // crossfade to a new mode
        static constexpr double driveSeconds = 0.01;  // time constant of the drive glide

        double sampleRate = 48000.0;
        double lofiPhase = 1.0; // sample-and-hold clock, cycles; 1 takes a new value at once
        Mode mode = tape;
        float driveGain = 1.0f;   // gain in use, gliding towards driveTarget
        float driveTarget = 1.0f; // 10^(drive / 20)
        float toneCoef = 0.0f;    // Tape treble loss one-pole coefficient
        Sample toneState {};
        float bumpGain = 0.0f;      // Tape head bump amount, as "bright" sets it
        float bumpLimit = 1.0f;     // the most of it the echo's loop allows (see limitBump())
        float bumpInUse = 0.0f;     // min(bumpGain, bumpLimit)
        float noiseLevel = 0.0f;    // peak level of the added noise
        float lofiInc = 1.0f;       // sample-and-hold clock increment per sample
        float lofiLevels = 8192.0f; // quantisation steps per unit
        Sample lofiHeld {};
        bool lofiOn = false;
        SvfOf<Sample> bbd1, bbd2; // BBD low-pass sections
        SvfOf<Sample> bump;       // Tape head bump (band-pass)
        SvfOf<Sample> antiAlias;  // low-pass before the sample-and-hold
        NoiseState noiseState {}; // xorshift32

        // The colour a mode switch fades out of, and how far the fade has come.
        Mode previousMode = tape;
        bool previousLofiOn = false;
        float switchPos = 1.0f;  // 0 .. 1; 1 when no switch runs
        float switchStep = 1.0f; // progress per sample
        float driveCoef = 1.0f;  // per-sample coefficient of the drive glide
        float tapeSlope = 1.0f;  // small-signal slope of the biased tanh, 1 / cosh^2(bias)
        float tanhOfBias = 0.0f; // tanh(bias), the biased curve's value at 0
        bool settleNext = true;  // the next setup() takes effect at once

        /** Sets the sample rate and the noise seed (one per lane) and clears every state. */
        void prepare (double newSampleRate, NoiseState noiseSeed) noexcept;

        /** Clears the filter states and the sample-and-hold; the noise generator runs on. */
        void reset() noexcept;

        /** Once per block: mode, drive in dB, "age" 0 .. 10, "bright", "lofi"
            and the side's current delay in seconds (the BBD clock), per lane. Keeps every filter
            state. */
        void setup (Mode newMode, float driveDb, float age, bool bright, bool lofi, Seconds delaySeconds) noexcept;

        /** What the stage does to every sample while it stands still: no mode switch runs and the
            drive sits where its glide leaves it. `moving` otherwise. */
        enum class Steady
        {
            moving,
            tape,
            bbd,
            limit,    // the hard limit of Digital, Diffuse and Reverse
            limitLofi // Digital with lo-fi
        };

        Steady steadiness() const noexcept
        {
            if (switchPos < 1.0f || (driveGain != driveTarget && driveGain + (driveTarget - driveGain) * driveCoef != driveGain))
                return Steady::moving;
            if (mode == tape)
                return Steady::tape;
            if (mode == bbd)
                return Steady::bbd;
            return lofiOn ? Steady::limitLofi : Steady::limit;
        }

        /** processSample() while steadiness() gives `kind` (not `moving`). */
        template <Steady kind>
        [[gnu::always_inline]] inline Sample steadySample (Sample x) noexcept
        {
            static_assert (kind != Steady::moving);
            if constexpr (kind == Steady::tape)
                return colour (tape, false, x);
            else if constexpr (kind == Steady::bbd)
                return colour (bbd, false, x);
            else
                return colour (digital, kind == Steady::limitLofi, x);
        }

        /** steadySample<kind>() for each of `count` samples in place: the curve for all of them
            first, then the filters that follow it, which carry their state from sample to sample. */
        template <Steady kind>
        void steadyBlock (Sample* x, int32_t count) noexcept
        {
            static_assert (kind != Steady::moving);
            const auto g = driveGain;
            if constexpr (kind == Steady::tape)
            {
                curve (x, count, [this, g] (auto v) { return (maths::tanh (g * v + tapeBias) - biasTanh (v)) / g; });
                // States as local copies, kept in registers from sample to sample.
                auto b = bump;
                auto tone = toneState;
                auto noise = noiseState;
                for (int32_t j = 0; j < count; ++j)
                {
                    const auto s = x[j];
                    const auto y = s + bumpInUse * b.step (s).band;
                    tone = y + toneCoef * (tone - y);
                    x[j] = tone + noiseFrom (noise);
                }
                bump = b;
                toneState = tone;
                noiseState = noise;
            }
            else if constexpr (kind == Steady::bbd)
            {
                curve (x, count, [g] (auto v) {
                    const auto u = g * v;
                    return u / maths::pow (1.0f + maths::powTwoAndAHalf (absolute (u)), 0.4f) / g;
                });
                auto first = bbd1, second = bbd2;
                auto noise = noiseState;
                for (int32_t j = 0; j < count; ++j)
                    x[j] = second.step (first.step (x[j]).low).low + noiseFrom (noise);
                bbd1 = first;
                bbd2 = second;
                noiseState = noise;
            }
            else
            {
                for (int32_t j = 0; j < count; ++j)
                    x[j] = steadySample<kind> (x[j]);
            }
        }

        Sample processSample (Sample x) noexcept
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

        /** For the echo's loop: the stage's small-signal gain away from the Tape head bump, the
            saturation's slope 1 / cosh^2(bias) in Tape and 1 in the other modes (whose filters
            never lift anything); while a mode switch runs, the larger of the two. */
        float loopSlope() const noexcept;

        /** For the echo's loop: how far the Tape head bump lifts 110 Hz above loopSlope() (its
            gain is 1 + bumpLift() there), before limitBump(); 0 outside Tape, and while a mode
            switch runs, the larger of the two. */
        float bumpLift() const noexcept;

        /** Lets the head bump lift by at most `lift` (>= 0): the echo's loop asks for less near
            100 % feedback, where a bump that lifts more would grow. Any time on the audio thread;
            it holds until changed. */
        void limitBump (float lift) noexcept
        {
            bumpLimit = lift;
            bumpInUse = std::min (bumpGain, bumpLimit);
        }

    private:
        static constexpr float tapeBias = 0.12f;

        [[gnu::always_inline]] inline Sample colour (Mode colourMode, bool lofiInUse, Sample x) noexcept
        {
            const auto g = driveGain;

            if (colourMode == tape)
            {
                // Biased tanh: odd and even harmonics, and still zero out for zero in (the value at
                // zero is the same function's, worked out at run time).
                const auto s = (maths::tanh (g * x + tapeBias) - biasTanh (x)) / g;
                const auto y = s + bumpInUse * bump.step (s).band;
                toneState = y + toneCoef * (toneState - y);
                return toneState + nextNoise();
            }

            if (colourMode == bbd)
            {
                const auto u = g * x;
                const auto s = u / maths::pow (1.0f + maths::powTwoAndAHalf (absolute (u)), 0.4f) / g;
                const auto first = bbd1.step (s).low;
                return bbd2.step (first).low + nextNoise();
            }

            auto s = x;
            if (g > 1.0001f)
            {
                const auto v = g * x;
                s = choose (v < -1.0f, Sample {} - 1.0f, choose (1.0f < v, Sample {} + 1.0f, v)) / g; // std::clamp's order
            }

            if (! lofiInUse)
                return s;

            const auto smoothed = antiAlias.step (s).low;
            lofiPhase += static_cast<double> (lofiInc);
            if (lofiPhase >= 1.0)
            {
                lofiPhase -= 1.0;
                // Towards zero, not to the nearest step: inside the loop a value may then only shrink,
                // so a decaying loop falls silent instead of holding a small pattern of steps forever.
                lofiHeld = truncate (lofiLevels * smoothed) / lofiLevels;
            }
            return lofiHeld;
        }

        /** tanh(bias + 0 x): the library's own value at zero, per sample as the reference computes it;
            the fast form's is kept from prepare(). */
        template <typename Lanes>
        Lanes biasTanh (Lanes x) const noexcept
        {
            if constexpr (maths::reference)
                return maths::tanh (tapeBias + 0.0f * x);
            else
                return Lanes {} + tanhOfBias;
        }

        /** f on each of `count` samples in place: for a stereo stage, two samples at a time. */
        template <typename F>
        static void curve (Sample* x, int32_t count, F f) noexcept
        {
            if constexpr (lanes == 1)
                for (int32_t j = 0; j < count; ++j)
                    x[j] = f (x[j]);
            else
                maths::overStereo (x, count, f);
        }

        Sample nextNoise() noexcept { return noiseFrom (noiseState); }

        /** The next noise sample of the xorshift state `n`, which moves on. */
        Sample noiseFrom (NoiseState& n) const noexcept
        {
            n ^= n << 13;
            n ^= n >> 17;
            n ^= n << 5;
            if constexpr (std::is_same_v<Sample, float>)
                return static_cast<float> (static_cast<int32_t> (n)) * 0x1.0p-31f * noiseLevel;
            else
                return __builtin_convertvector(reinterpret_cast<StereoLaneMask> (n), StereoSample) * 0x1.0p-31f * noiseLevel;
        }
    };

    using ColourStage = ColourStageOf<float>;
    using StereoColourStage = ColourStageOf<StereoSample>;

} // namespace morvin::dsp
