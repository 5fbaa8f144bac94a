/*
 * Defines eight sets of echo-engine settings chosen by index, makes one fixed stereo test signal,
 * and renders a chosen set through a Rig. The render feeds the engine in chunks and returns the
 * left output followed by the right. Indices 6 and 7 change delay, pitch, space and age at the
 * half-way sample, so the chunks are cut there. Indices 5 and 7 also pass a square-wave key
 * signal.
 */
#include "tests/engine/echo/EngineScenarios.h"

#include "tests/engine/echo/EngineRig.h"

namespace morvin::test
{

    namespace
    {
        struct Scenario
        {
            const char* name;
            EngineSettings settings;
            // When true, the render passes the key signal to the engine; otherwise both key
            // pointers are null.
            bool key = false;
            bool moving = false; // the time, pitch, space and age move half-way through
        };

        EngineSettings defaults (EchoMode mode)
        {
            return modeDefaults (mode, 9000.0);
        }

        Scenario scenario (int index)
        {
            switch (index)
            {
                case 0: return { "Tape default", defaults (EchoMode::tape) };
                case 1: return { "BBD default", defaults (EchoMode::bbd) };
                case 2: return { "Digital default", defaults (EchoMode::digital) };
                case 3:
                {
                    auto s = defaults (EchoMode::diffuse);
                    s.space = 1.0f;
                    return { "Diffuse, space 100", s };
                }
                case 4: return { "Reverse default", defaults (EchoMode::reverse) };
                case 5: return { "heaviest", heaviestSettings (9000.0), true };
                case 6:
                {
                    auto s = defaults (EchoMode::bbd);
                    s.routing = Routing::dual;
                    // The fractional right delay is unequal to the left delay, and the two sides
                    // run apart under dual routing.
                    s.delayR = 7001.5;
                    s.age = 10.0f;
                    s.drive = 18.0f;
                    s.q = 3.0f;
                    s.lowCut = 150.0f;
                    s.highCut = 5000.0f;
                    s.lofi = true;
                    return { "BBD, age 10, moving", s, false, true };
                }
                // Index 7 lands here, as does any index outside 0 to 6, including a negative one.
                default:
                {
                    auto s = defaults (EchoMode::reverse);
                    s.pitch = -5.0f;
                    s.feedback = 0.8f;
                    s.space = 0.5f;
                    s.duck = 6.0f;
                    s.smart = true;
                    return { "Reverse, pitch -5, moving", s, true, true };
                }
            }
        }

        /** Impulses, a sine burst and noise bursts, then silence for the tails. */
        Stereo standardSignal (int n)
        {
            Stereo s = sineBurst (n, 2000, 6000, 440.0, 0.5f);
            // The fixed seed, and drawing left before right for each sample, give every render the
            // same noise.
            std::mt19937 random (17);
            std::normal_distribution<float> noise (0.0f, 0.25f);
            for (int i = 0; i < n; ++i)
            {
                const auto u = static_cast<size_t> (i);
                // Impulses fall every 12000 samples in the first half, at samples 0, 12000, 24000
                // and so on, with opposite signs on the two sides.
                if (i % 12000 == 0 && i < n / 2)
                    s.left[u] += 0.9f, s.right[u] -= 0.7f;
                if (i >= 15000 && i < 24000)
                {
                    s.left[u] += noise (random);
                    s.right[u] += noise (random);
                }
            }
            return s;
        }
    }

    std::string engineScenarioName (int index)
    {
        return scenario (index).name;
    }

    std::vector<float> renderEngineScenario (int index, int chunk)
    {
        FlushToZeroScope ftz;
        const auto sc = scenario (index);
        const int n = samples (1.5);
        const auto in = standardSignal (n);
        Stereo key (n);
        for (int i = 0; i < n; ++i)
            key.left[static_cast<size_t> (i)] = key.right[static_cast<size_t> (i)] = (i / 6000) % 2 == 0 ? 0.3f : 0.0f;

        Rig rig (sc.settings);
        const int change = n / 2;
        Stereo out (n);
        for (int o = 0; o < n;)
        {
            // The chunk limit below makes o land exactly on change, so the move happens at the
            // same sample for any chunk size.
            if (sc.moving && o == change)
            {
                rig.settings.delayL *= 0.75;
                rig.settings.pitch += 2.0f;
                rig.settings.space = 0.9f;
                rig.settings.age = 4.0f;
            }
            // Before the change, chunks stop at change rather than at n: with change 1000 and
            // chunk 256 the calls are 256, 256, 256 and 232.
            const auto c = std::min (chunk, (o < change ? change : n) - o);
            const auto u = static_cast<size_t> (o);
            rig.engine->process (in.left.data() + u, in.right.data() + u, out.left.data() + u, out.right.data() + u, c,
                                 rig.settings, sc.key ? key.left.data() + u : nullptr, sc.key ? key.right.data() + u : nullptr);
            o += c;
        }

        // The result holds 2n samples: left in [0, n), right in [n, 2n).
        auto result = std::move (out.left);
        result.insert (result.end(), out.right.begin(), out.right.end());
        return result;
    }

} // namespace morvin::test
