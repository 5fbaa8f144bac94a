#pragma once

// A small harness around EchoEngine for signal tests and timings: runs whole signals through
// the engine in the processor's chunk size and measures what a listener would notice.

#include "engine/EchoEngine.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace morvin::test
{

    constexpr double sampleRate = 48000.0;
    constexpr double pi = std::numbers::pi;

    inline int samples (double seconds)
    {
        return static_cast<int> (std::lround (seconds * sampleRate));
    }

    /** Settings for a clean, measurable echo: Digital mode (no wow, colour transparent at 0 dB
        drive), Stereo, no feedback, the widest filters, the given delay on both sides. */
    inline EngineSettings cleanSettings (double delaySamples)
    {
        EngineSettings s;
        s.routing = Routing::stereo;
        s.mode = EchoMode::digital;
        s.delayL = s.delayR = delaySamples;
        s.feedback = 0.0f;
        s.age = 0.0f;
        return s;
    }

    /** Every echo mode, in parameter order. */
    inline constexpr EchoMode allModes[] { EchoMode::tape, EchoMode::bbd, EchoMode::digital, EchoMode::diffuse, EchoMode::reverse };

    /** The parameter defaults (ping-pong, feedback 40 %, age 2, size 50 %) in `mode`, with
        `delaySamples` on both sides. */
    inline EngineSettings modeDefaults (EchoMode mode, double delaySamples)
    {
        EngineSettings s;
        s.mode = mode;
        s.delayL = s.delayR = delaySamples;
        return s;
    }

    /** The heaviest setting: Tape with all three heads, pitch +7, space 100, drive 12 dB, duck
        12 dB (with a key) and feedback 90 %. */
    inline EngineSettings heaviestSettings (double delaySamples)
    {
        auto s = modeDefaults (EchoMode::tape, delaySamples);
        s.headMask = 7;
        s.pitch = 7.0f;
        s.space = 1.0f;
        s.drive = 12.0f;
        s.duck = 12.0f;
        s.feedback = 0.9f;
        return s;
    }

    struct Stereo
    {
        std::vector<float> left, right;

        explicit Stereo (int n = 0) : left (static_cast<size_t> (n)), right (static_cast<size_t> (n)) {}
        int size() const { return static_cast<int> (left.size()); }
    };

    /** The engine (on the heap: it is large) with a sample clock. */
    struct Rig
    {
        std::unique_ptr<EchoEngine> engine = std::make_unique<EchoEngine>();
        EngineSettings settings;

        explicit Rig (const EngineSettings& s, double rate = sampleRate) : settings (s)
        {
            engine->prepare (rate);
        }

        /** Runs `in` through the engine in calls of `chunk` samples; returns the echo output. */
        Stereo run (const Stereo& in, int chunk = 256, const Stereo* key = nullptr)
        {
            Stereo out (in.size());
            for (int o = 0; o < in.size(); o += chunk)
            {
                const auto n = std::min (chunk, in.size() - o);
                const auto u = static_cast<size_t> (o);
                engine->process (in.left.data() + u, in.right.data() + u, out.left.data() + u, out.right.data() + u, n,
                                 settings,
                                 key != nullptr ? key->left.data() + u : nullptr,
                                 key != nullptr ? key->right.data() + u : nullptr);
            }
            return out;
        }

        /** n samples of silence through the engine. */
        Stereo silence (int n) { return run (Stereo (n)); }
    };

    inline Stereo impulse (int n, int at, float leftValue, float rightValue)
    {
        Stereo s (n);
        s.left[static_cast<size_t> (at)] = leftValue;
        s.right[static_cast<size_t> (at)] = rightValue;
        return s;
    }

    /** A sine of `hz` at `amplitude` on both sides from `start` for `length` samples. */
    inline Stereo sineBurst (int n, int start, int length, double hz, float amplitude)
    {
        Stereo s (n);
        for (int i = start; i < std::min (n, start + length); ++i)
        {
            const auto v = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * (i - start) / sampleRate));
            s.left[static_cast<size_t> (i)] = s.right[static_cast<size_t> (i)] = v;
        }
        return s;
    }

    inline double rms (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (i)]) * static_cast<double> (x[static_cast<size_t> (i)]);
        return to > from ? std::sqrt (sum / (to - from)) : 0.0;
    }

    inline float peak (const std::vector<float>& x, int from, int to)
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max (p, std::fabs (x[static_cast<size_t> (i)]));
        return p;
    }

    /** Largest sample-to-sample step: a click shows as a step far above the signal's own. */
    inline float maxStep (const std::vector<float>& x, int from, int to)
    {
        float m = 0.0f;
        for (int i = std::max (from, 1); i < to; ++i)
            m = std::max (m, std::fabs (x[static_cast<size_t> (i)] - x[static_cast<size_t> (i - 1)]));
        return m;
    }

    /** Clicks in [from, to): steps larger than `factor` times every other step within a
        millisecond either side (the two neighbouring steps aside, which a discontinuity shares).
        A fast but continuous signal has steps like its neighbours'; a jump stands out. Returns the
        largest such step, 0 when there is none. */
    inline float largestClick (const std::vector<float>& x, int from, int to, float factor = 2.0f)
    {
        const int span = static_cast<int> (0.001 * sampleRate);
        auto step = [&x] (int i) { return std::fabs (x[static_cast<size_t> (i)] - x[static_cast<size_t> (i - 1)]); };
        float largest = 0.0f;
        for (int i = std::max (from, span + 1); i < std::min (to, static_cast<int> (x.size()) - span); ++i)
        {
            const auto s = step (i);
            if (s <= largest)
                continue;
            float around = 0.0f;
            for (int j = i - span; j < i + span; ++j)
                if (j < i - 1 || j > i + 1)
                    around = std::max (around, step (j));
            if (s > factor * around)
                largest = s;
        }
        return largest;
    }

    /** First index in [from, to) whose magnitude exceeds `threshold`, or -1. */
    inline int onset (const std::vector<float>& x, int from, int to, float threshold)
    {
        for (int i = from; i < to; ++i)
            if (std::fabs (x[static_cast<size_t> (i)]) > threshold)
                return i;
        return -1;
    }

    /** Frequency from the count of upward zero crossings over [from, to). */
    inline double zeroCrossingHz (const std::vector<float>& x, int from, int to)
    {
        int first = -1, last = -1, count = 0;
        for (int i = from + 1; i < to; ++i)
            if (x[static_cast<size_t> (i - 1)] < 0.0f && x[static_cast<size_t> (i)] >= 0.0f)
            {
                if (first < 0)
                    first = i;
                last = i;
                ++count;
            }
        return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
    }

    /** Finite and either exactly zero or a normal number. */
    inline bool isClean (float x)
    {
        return std::isfinite (x) && (x == 0.0f || std::isnormal (x));
    }

    /** Random automation of every setting the engine reads, for soaks. Values change at block
        boundaries, as the processor's settings do. */
    struct RandomAutomation
    {
        std::mt19937 random;

        explicit RandomAutomation (uint32_t seed) : random (seed) {}

        float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); }
        int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }
        bool flip (double p) { return std::bernoulli_distribution (p) (random); }

        /** Moves a few settings of `s`: each one with probability p per call. */
        void step (EngineSettings& s, double p)
        {
            static constexpr int masks[] { 1, 2, 4, 3, 5, 6, 7 };
            if (flip (p)) s.routing = static_cast<Routing> (pick (0, 2));
            if (flip (p)) s.timeFx = static_cast<TimeFx> (pick (0, 2));
            if (flip (p)) s.delayL = static_cast<double> (uniform (0.1f, 4000.0f)) * 0.001 * sampleRate;
            if (flip (p)) s.delayR = static_cast<double> (uniform (0.1f, 4000.0f)) * 0.001 * sampleRate;
            if (flip (p)) s.feedback = uniform (0.0f, 1.1f);
            if (flip (p)) s.lowCut = std::exp (uniform (std::log (20.0f), std::log (2000.0f)));
            if (flip (p)) s.highCut = std::exp (uniform (std::log (500.0f), std::log (20000.0f)));
            if (flip (p)) s.q = 0.7071f * std::pow (6.0f, uniform (0.0f, 1.0f));
            if (flip (p * 0.2)) s.active = ! s.active;
            if (flip (p)) s.headMask = masks[pick (0, 6)];
            if (flip (p * 0.5)) s.mode = static_cast<EchoMode> (pick (0, 4));
            if (flip (p)) s.drive = uniform (0.0f, 24.0f);
            if (flip (p)) s.age = uniform (0.0f, 10.0f);
            if (flip (p)) s.bright = ! s.bright;
            if (flip (p)) s.lofi = ! s.lofi;
            if (flip (p)) s.pitch = flip (0.3) ? 0.0f : uniform (-12.0f, 12.0f);
            if (flip (p)) s.space = uniform (0.0f, 1.0f);
            if (flip (p)) s.size = uniform (0.0f, 1.0f);
            if (flip (p)) s.duck = uniform (0.0f, 24.0f);
            if (flip (p)) s.smart = ! s.smart;
            if (flip (p)) s.duckRelease = uniform (1.0f, 2000.0f);
            if (flip (p)) s.clear = ! s.clear;
            if (flip (p)) s.throwArm = ! s.throwArm;
            if (flip (p)) s.throwOn = ! s.throwOn;
            if (flip (p * 0.3)) s.freeze = ! s.freeze;
        }
    };

    struct SoakResult
    {
        bool clean = true;   // no NaN, Inf or subnormal in any output sample
        float maxAbs = 0.0f; // loudest output sample
    };

    /** Runs `seconds` of noise bursts and silence through the engine in 256-sample chunks while
        the automation moves every setting (or, with reverseFreeze, holds Reverse mode at full
        feedback and toggles freeze). Denormals are not flushed, so that the output check also
        catches any the engine lets through. */
    inline SoakResult soak (double seconds, uint32_t seed, bool reverseFreeze)
    {
        RandomAutomation automation (seed);
        EngineSettings s;
        if (reverseFreeze)
        {
            s.mode = EchoMode::reverse;
            s.feedback = 1.1f;
            s.space = 0.5f;
        }
        Rig rig (s);
        constexpr int chunk = 256;
        Stereo in (chunk), key (chunk), out (chunk);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        SoakResult result;
        const auto chunks = static_cast<int64_t> (seconds * sampleRate / chunk);
        bool playing = true;

        for (int64_t c = 0; c < chunks; ++c)
        {
            if (reverseFreeze)
            {
                if (automation.flip (0.01))
                    rig.settings.freeze = ! rig.settings.freeze;
                if (automation.flip (0.01))
                    rig.settings.pitch = automation.uniform (-12.0f, 12.0f);
                if (automation.flip (0.005))
                    rig.settings.delayL = rig.settings.delayR = static_cast<double> (automation.uniform (0.1f, 4000.0f)) * 0.001 * sampleRate;
            }
            else
            {
                automation.step (rig.settings, 0.02);
            }
            if (automation.flip (0.02))
                playing = ! playing;
            const bool useKey = ! reverseFreeze && automation.flip (0.5);
            for (size_t i = 0; i < chunk; ++i)
            {
                in.left[i] = playing ? noise (automation.random) : 0.0f;
                in.right[i] = playing ? noise (automation.random) : 0.0f;
                key.left[i] = key.right[i] = useKey ? noise (automation.random) : 0.0f;
            }
            rig.engine->process (in.left.data(), in.right.data(), out.left.data(), out.right.data(), chunk,
                                 rig.settings, useKey ? key.left.data() : nullptr, useKey ? key.right.data() : nullptr);
            for (size_t i = 0; i < chunk; ++i)
                for (const auto v : { out.left[i], out.right[i] })
                {
                    result.clean = result.clean && isClean (v);
                    result.maxAbs = std::max (result.maxAbs, std::fabs (v));
                }
        }
        return result;
    }

} // namespace morvin::test
