#pragma once

#include "engine/dsp/FastMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvin::dsp
{

    /** The echo's key follower: a peak detector on the key signal that drives the ducking of the
        wet signal and triggers "clear" when the player starts again after a pause.

        prepare() may be called from any thread while audio is stopped; everything else runs on the
        audio thread and never allocates. The block tells its owner when a clear begins, at the
        onset that triggers it (Result::clearStarts), and when its fade has ended and the repeats
        must be wiped (Result::clearLines); emptying the lines is the owner's job. */
    class DuckDetector
    {
    public:
        /** Output of one sample. */
        struct Result
        {
            float wetGain = 1.0f;     // 10^(-duckDb * duckEnv / 20) times the clear fade
            bool clearStarts = false; // this sample is the onset that starts a clear
            bool clearLines = false;  // the clear fade has ended: empty every line now
        };

        /** Computes the coefficients for the sample rate, then resets. */
        void prepare (double sampleRate) noexcept;

        /** Envelopes and hold to 0, silence count saturated (the first onset counts as one after
            silence), no clear running. */
        void reset() noexcept;

        /** Once per block, before its samples: depth in dB (negative acts as 0), smart hold,
            release time in ms (below 5 ms acts as 5 ms), clear on or off. */
        void setBlock (float duckDb, bool smart, float releaseMs, bool clearOn) noexcept;

        /** One sample of the key (a non-finite key sample counts as silence). */
        Result process (float keyL, float keyR) noexcept
        {
            auto state = currentState();
            auto event = none;
            Result result;
            result.wetGain = step (settings(), state, keyL, keyR, event);
            result.clearStarts = event == clearStarts;
            result.clearLines = event == clearLines;
            keep (state);
            return result;
        }

        /** What happens at a sample of a block. */
        enum Event : uint8_t
        {
            none = 0,
            clearStarts = 1, // Result::clearStarts
            clearLines = 2   // Result::clearLines
        };

        /** process() for `count` samples: each one's wet gain, whether a clear runs after it
            (clearing()) and its event. Returns true when any sample has an event. */
        bool process (const float* keyL, const float* keyR, int32_t count, float* wetGain, bool* clearing, Event* events) noexcept
        {
            // Copies, so that the loop keeps them in registers whatever its stores may alias.
            auto state = currentState();
            const auto with = settings();
            if (duckDb <= 0.0f && ! smart && ! clearOn && clearFade >= 1.0f)
            {
                // Nothing to duck, hold or clear: every gain is 1 and nothing happens, while the
                // envelopes and the silence count follow the key for when they are wanted again.
                for (int32_t j = 0; j < count; ++j)
                    follow (with, state, keyL[j], keyR[j]);
                keep (state);
                std::fill (wetGain, wetGain + count, 1.0f);
                std::fill (clearing, clearing + count, false);
                std::fill (events, events + count, none);
                return false;
            }
            bool any = false;
            for (int32_t j = 0; j < count; ++j)
            {
                auto event = none;
                wetGain[j] = step (with, state, keyL[j], keyR[j], event);
                clearing[j] = state.clearFade < 1.0f;
                events[j] = event;
                any = any || event != none;
            }
            keep (state);
            return any;
        }

        /** True from the onset that starts a clear until the sample that empties the lines. */
        bool clearing() const noexcept { return clearFade < 1.0f; }

        /** Current reduction of the wet level in dB, for the gain-reduction meter. */
        float reductionDb() const noexcept { return duckDb * duckEnv; }

        float envelope() const noexcept { return duckEnv; }

    private:
        // Key levels as linear envelope values, so that the per-sample path needs a logarithm only
        // while the level lies inside the ducking curve's sloped range.
        static constexpr float activeLevel = 0.0056234132f; // -45 dB: the key counts as playing above it
        static constexpr float curveBottom = 0.0019952623f; // -54 dB: no ducking at or below it
        static constexpr float curveTop = 0.031622777f;     // -30 dB: full ducking at or above it

        static float magnitude (float x) noexcept
        {
            return std::isfinite (x) ? std::fabs (x) : 0.0f;
        }

        double sampleRate = 48000.0;

        float attack1ms = 0.0f;
        float release20ms = 0.0f;
        float attack5ms = 0.0f;
        float clearStep = 0.0f;
        int32_t holdSamples = 0;
        int32_t clearWait = 0;

        // Block values.
        float duckDb = 0.0f;
        float releaseCoef = 0.0f;
        float releaseFor = 0.0f; // the release time releaseCoef was worked out for, ms
        bool smart = false;
        bool clearOn = false;

        // State.
        float detectorEnv = 0.0f;
        float duckEnv = 0.0f;
        int32_t holdCount = 0;
        int32_t silenceCount = 1 << 30;
        float clearFade = 1.0f;

        /** The coefficients and block values as one value. */
        struct Settings
        {
            float attack1ms, release20ms, attack5ms, clearStep, duckDb, releaseCoef;
            int32_t holdSamples, clearWait;
            bool smart, clearOn;
        };

        Settings settings() const noexcept
        {
            return { attack1ms, release20ms, attack5ms, clearStep, duckDb, releaseCoef, holdSamples, clearWait, smart, clearOn };
        }

        /** The state as one value, so that a block's loop keeps it in registers. */
        struct State
        {
            float detectorEnv, duckEnv;
            int32_t holdCount, silenceCount;
            float clearFade;
        };

        State currentState() const noexcept { return { detectorEnv, duckEnv, holdCount, silenceCount, clearFade }; }

        void keep (const State& state) noexcept
        {
            // Envelopes that have all but died away (far below any level that changes the gain)
            // end at 0 instead of decaying on through the denormals, which cost many times a
            // normal number where the processor does not flush them. Thousands of samples lie
            // between the two, so once per call is enough.
            auto settled = [] (float envelope) { return envelope < 1.0e-20f ? 0.0f : envelope; };
            detectorEnv = settled (state.detectorEnv);
            duckEnv = settled (state.duckEnv);
            holdCount = state.holdCount;
            silenceCount = state.silenceCount;
            clearFade = state.clearFade;
        }

        /** The key's envelope one sample on; true while the key counts as playing. */
        [[gnu::always_inline]] static inline bool detect (const Settings& p, State& state, float keyL, float keyR) noexcept
        {
            // Peak follower: 1 ms attack, 20 ms release.
            const auto x = std::max (magnitude (keyR), magnitude (keyL));
            state.detectorEnv += (x - state.detectorEnv) * (x > state.detectorEnv ? p.attack1ms : p.release20ms);

            // level = 20 log10 (env + 1e-9) dB; active above -45 dB.
            return state.detectorEnv + 1.0e-9f > activeLevel;
        }

        /** How far the curve ducks at the envelope (without smart hold), 0 .. 1. */
        [[gnu::always_inline]] static inline float curveTarget (const State& state) noexcept
        {
            const auto e = state.detectorEnv + 1.0e-9f;
            if (e <= curveBottom)
                return 0.0f;
            if (e >= curveTop)
                return 1.0f;
            // (level + 54) / 24: no ducking at -54 dB, full ducking from -30 dB.
            const auto level = 20.0f * maths::log10 (e);
            return std::clamp ((level + 54.0f) / 24.0f, 0.0f, 1.0f);
        }

        [[gnu::always_inline]] static inline void duckTowards (const Settings& p, State& state, float target) noexcept
        {
            state.duckEnv += (target - state.duckEnv) * (target > state.duckEnv ? p.attack5ms : p.releaseCoef);
        }

        /** One sample of step() without smart hold, clear or ducking: the envelopes and the silence
            count alone, which is all that step() changes then. */
        [[gnu::always_inline]] static inline void follow (const Settings& p, State& state, float keyL, float keyR) noexcept
        {
            const bool active = detect (p, state, keyL, keyR);
            duckTowards (p, state, curveTarget (state));
            state.silenceCount = active ? 0 : std::min (state.silenceCount, p.clearWait) + 1;
        }

        /** One sample: the wet gain; `event` set where a clear starts or empties the lines. */
        [[gnu::always_inline]] static inline float step (const Settings& p, State& state, float keyL, float keyR, Event& event) noexcept
        {
            const bool active = detect (p, state, keyL, keyR);

            float target;
            if (p.smart)
            {
                state.holdCount = active ? p.holdSamples : std::max (state.holdCount - 1, 0);
                target = state.holdCount > 0 ? 1.0f : 0.0f;
            }
            else
            {
                target = curveTarget (state);
            }

            duckTowards (p, state, target);

            // Clear: an onset after more than clearWait samples of silence starts a 5 ms fade.
            if (active)
            {
                if (p.clearOn && state.silenceCount > p.clearWait && state.clearFade >= 1.0f)
                {
                    state.clearFade = 0.999f;
                    event = clearStarts;
                }
                state.silenceCount = 0;
            }
            else
            {
                state.silenceCount = std::min (state.silenceCount, p.clearWait) + 1;
            }

            if (state.clearFade < 1.0f)
            {
                state.clearFade -= p.clearStep;
                if (state.clearFade <= 0.0f)
                {
                    event = clearLines;
                    state.clearFade = 1.0f;
                }
            }

            // 10^(-duckDb * duckEnv / 20) = exp(-ln(10) / 20 * duckDb * duckEnv).
            const auto reduction = p.duckDb * state.duckEnv;
            const auto fade = state.clearFade > 0.0f ? state.clearFade : 0.0f;
            return (reduction > 0.0f ? maths::exp (-0.11512925f * reduction) : 1.0f) * fade;
        }
    };

} // namespace morvin::dsp
