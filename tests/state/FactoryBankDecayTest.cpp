// Every factory program, and Init, at space 0 to 100 %: a burst of noise, then silence, and the
// tail must fall. Below 100 % feedback nothing in the loop may lift a frequency for good; only
// feedback of 100 % and more (and freeze, which no preset stores) may sustain.

#include "engine/EchoEngine.h"
#include "engine/EngineSettings.h"
#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace pr = sundrel::presets;
using morvin::EchoEngine;
using morvin::EngineSettings;

namespace
{
    // Tails are long (whole notes of two seconds at 95 %), so they are rendered at a low rate:
    // the loop's gain per pass at each frequency does not depend on it, the cost does.
    constexpr double rate = 12000.0;
    constexpr int chunk = 256;

    /** The plain value of every parameter for `preset`: its stored values over the defaults. */
    morvin::ParameterValues valuesFor (MorvinProcessor& processor, const pr::FactoryPreset& preset)
    {
        morvin::ParameterValues values {};
        for (size_t i = 0; i < morvin::numParameters; ++i)
        {
            auto* p = processor.parameters.getParameter (juce::String (std::string (morvin::parameterIds[i])));
            values[i] = p->convertFrom0to1 (p->getDefaultValue());
        }
        for (const auto& [id, value] : preset.values)
            for (size_t i = 0; i < morvin::numParameters; ++i)
                if (morvin::parameterIds[i] == id)
                    values[i] = value;
        return values;
    }

    struct Tail
    {
        std::vector<double> levelsDb; // energy of both sides per window, dB
        double windowSeconds = 0.0;
    };

    /** Half a second of noise at -12 dBFS (thrown into the echo when the preset arms throw),
        then silence; the level of the tail in windows of at least one repeat, from one second
        (or one repeat) after the burst, over eight repeats or at least four seconds. Reverse
        grains reach back (ratio + 1) delays, so there a repeat is that long. */
    Tail renderTail (const EngineSettings& settings)
    {
        auto s = settings;
        auto repeat = std::max (s.delayL, s.delayR) / rate;
        if (s.mode == morvin::EchoMode::reverse)
            repeat *= std::pow (2.0, static_cast<double> (s.pitch) / 12.0) + 1.0;
        const auto window = std::max (repeat, 0.25);
        const auto settle = std::max (repeat, 1.0);
        const auto tailSeconds = std::min (std::max (8.0 * window, 4.0), 12.0);

        EchoEngine engine;
        engine.prepare (rate);
        std::mt19937 random (3);
        std::normal_distribution<float> noise (0.0f, 0.25f);
        std::vector<float> inL (chunk), inR (chunk), outL (chunk), outR (chunk);

        const auto burst = static_cast<int> (0.5 * rate);
        const auto skip = burst + static_cast<int> (settle * rate);
        const auto total = skip + static_cast<int> (tailSeconds * rate);
        const auto windowSamples = static_cast<int> (window * rate);

        Tail tail { {}, window };
        double energy = 0.0;
        int inWindow = 0;
        for (int start = 0; start < total; start += chunk)
        {
            s.throwOn = start < burst;
            for (int i = 0; i < chunk; ++i)
            {
                const bool playing = start + i < burst;
                inL[static_cast<size_t> (i)] = playing ? noise (random) : 0.0f;
                inR[static_cast<size_t> (i)] = playing ? noise (random) : 0.0f;
            }
            engine.process (inL.data(), inR.data(), outL.data(), outR.data(), chunk, s, nullptr, nullptr);
            for (int i = 0; i < chunk; ++i)
            {
                if (start + i < skip)
                    continue;
                const auto l = static_cast<double> (outL[static_cast<size_t> (i)]);
                const auto r = static_cast<double> (outR[static_cast<size_t> (i)]);
                energy += l * l + r * r;
                if (++inWindow == windowSamples)
                {
                    tail.levelsDb.push_back (10.0 * std::log10 (energy / windowSamples + 1.0e-30));
                    energy = 0.0;
                    inWindow = 0;
                }
            }
        }
        return tail;
    }

    /** Renders every program of `category` ("Init" for Init) at space 0, 25, 50, 75 and 100 %
        and checks that each tail falls. */
    void checkCategory (const juce::String& category)
    {
        MorvinProcessor processor;
        const auto& list = pr::factoryList();
        int checked = 0;
        for (size_t index = 0; index < list.size(); ++index)
        {
            const auto& preset = list[index];
            if ((index == 0 ? juce::String ("Init") : preset.category) != category)
                continue;

            for (const float space : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
            {
                auto values = valuesFor (processor, preset);
                values[morvin::index (morvin::Param::space)] = space;
                EngineSettings s;
                morvin::makeEngineSettings (s, values, { 0, 120.0, rate });
                s.freeze = false;

                const auto tail = renderTail (s);
                const auto& db = tail.levelsDb;
                const auto label = ::testing::Message() << preset.name << " at space " << space << " %";
                ASSERT_GE (db.size(), 4u) << label;
                ++checked;

                if (s.feedback >= 1.0f)
                {
                    // Beyond 100 % the loop grows until its limiter holds it: the tail stays up.
                    EXPECT_GT (db.back(), db.front() - 3.0) << label;
                    continue;
                }

                // Falling steadily: no window louder than the first by more than the waver of
                // the modulation (0.5 dB), and the last one at least 3 dB below the first, or
                // down at the noise Tape and BBD add (their hiss peaks at 4 age - 100 dB; 20 dB
                // more allows for its build-up in the loop and both sides).
                const auto floorDb = s.mode == morvin::EchoMode::tape || s.mode == morvin::EchoMode::bbd ? 4.0 * static_cast<double> (s.age) - 80.0 : -120.0;
                for (size_t k = 1; k < db.size(); ++k)
                    EXPECT_LT (db[k], std::max (db.front() + 0.5, floorDb)) << label << ", window " << k;
                EXPECT_LT (db.back(), std::max (db.front() - 3.0, floorDb)) << label;
            }
        }
        EXPECT_GT (checked, 0) << category;
    }
}

TEST (FactoryBankDecay, Init) { checkCategory ("Init"); }
TEST (FactoryBankDecay, Vocals) { checkCategory ("Vocals"); }
TEST (FactoryBankDecay, Drums) { checkCategory ("Drums"); }
TEST (FactoryBankDecay, Guitar) { checkCategory ("Guitar"); }
TEST (FactoryBankDecay, Synth) { checkCategory ("Synth"); }
TEST (FactoryBankDecay, Dub) { checkCategory ("Dub"); }
TEST (FactoryBankDecay, Ambient) { checkCategory ("Ambient"); }
TEST (FactoryBankDecay, Creative) { checkCategory ("Creative"); }
TEST (FactoryBankDecay, Classic) { checkCategory ("Classic"); }
TEST (FactoryBankDecay, Bass) { checkCategory ("Bass"); }
TEST (FactoryBankDecay, Rhythm) { checkCategory ("Rhythm"); }
TEST (FactoryBankDecay, Modulation) { checkCategory ("Modulation"); }
TEST (FactoryBankDecay, Spaces) { checkCategory ("Spaces"); }
TEST (FactoryBankDecay, Pitch) { checkCategory ("Pitch"); }
TEST (FactoryBankDecay, FX) { checkCategory ("FX"); }
