// Hosts prepare a plug-in again whenever a project's rate or the audio device changes, without a
// release in between and while anything may be under way: automation, a clear, freeze, a pitch
// change, a program change. Each row takes one instance of the built module (MORVIN.vst3
// through the framework's VST3 hosting, MORVIN.clap through its clap_entry) through a sequence
// of rates at one announced block size, with calls of fewer samples than announced: the output
// stays finite and the first echo after every change comes back at the set delay at the new
// rate. The sanitizer build of the same test proves that nothing is written outside a buffer.
#include "tests/host/ClapTestHost.h"
#include "tests/host/Vst3Loader.h"

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
    /** What the rows move at random while audio runs (never freeze, clear, bypass, throw, the
        space or the sync, which the echo check would have to wait for). */
    // clang-format off
    const char* const automated[] {
        "Mode", "Routing", "Heads", "Pitch", "Lo-fi", "Time", "Right ratio", "Swing", "Push", "Feedback", "Time FX",
        "Low cut", "High cut", "Resonance", "Drive", "Age", "Bright", "Duck", "Smart duck", "Duck release",
        "Width", "Mix", "Output", "Size",
    };
    // clang-format on

    /** A clean 50 ms echo that can be timed: Digital, Stereo, one repeat, all wet. */
    // clang-format off
    const std::pair<const char*, const char*> plainEcho[] {
        { "Mode", "Digital" }, { "Routing", "Stereo" }, { "Sync", "ms" }, { "Time", "50" }, { "Swing", "0" }, { "Push", "0" },
        { "Time FX", "Jump" }, { "Feedback", "0" }, { "Low cut", "20" }, { "High cut", "20000" }, { "Resonance", "0" },
        { "Drive", "0" }, { "Pitch", "0" }, { "Lo-fi", "Off" }, { "Duck", "0" }, { "Clear", "Off" }, { "Freeze", "Off" },
        { "Space", "0" }, { "Throw armed", "Off" }, { "Width", "100" }, { "Mix", "100" }, { "Output", "0" },
    };
    // clang-format on

    constexpr double echoSeconds = 0.05;

    /** The plug-in as the rows drive it, through one of the two modules. Everything runs on the
        test's thread, which is the host's message thread and its audio thread in turn. */
    class Plugin
    {
    public:
        virtual ~Plugin() = default;

        /** Prepares at `rate` for blocks of up to `maxBlock`: the first time, or again without a
            release in between (CLAP asks for a deactivation first, which releases nothing). */
        virtual bool prepare (double rate, int maxBlock) = 0;
        /** Sets a parameter by the text the plug-in parses; the next call takes it up. */
        virtual void set (const char* name, const char* text) = 0;
        /** Moves one parameter to a random value during the next call. */
        virtual void automate (const char* name, double normalised) = 0;
        /** Renders `n` samples of the two channels in place. */
        virtual void process (float* left, float* right, int n) = 0;
        /** A preset change as the host makes one: a host program (VST3) or a state (CLAP). */
        virtual void startPresetChange() = 0;
        /** The preset change has reached the parameters. */
        virtual bool presetChangeDone() = 0;
        /** What the host's message loop does between audio calls. */
        virtual void runMessageLoop() = 0;
    };

    class Vst3Plugin final : public Plugin, private juce::AudioProcessorListener
    {
    public:
        explicit Vst3Plugin (double rate, int maxBlock) : instance (morvin::test::loadVst3 (rate, maxBlock))
        {
            if (instance == nullptr)
                return;
            instance->addListener (this);
            for (auto* p : instance->getParameters())
                byName[p->getName (100).toStdString()] = p;
        }

        ~Vst3Plugin() override
        {
            if (instance != nullptr)
                instance->removeListener (this);
        }

        bool loaded() const { return instance != nullptr; }

        bool prepare (double rate, int maxBlock) override
        {
            instance->prepareToPlay (rate, maxBlock);
            return true;
        }

        void set (const char* name, const char* text) override
        {
            auto* p = byName.at (name);
            p->setValueNotifyingHost (p->getValueForText (text));
        }

        void automate (const char* name, double normalised) override { byName.at (name)->setValue (static_cast<float> (normalised)); }

        void process (float* left, float* right, int n) override
        {
            float* channels[] { left, right };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
        }

        void startPresetChange() override
        {
            changesFromThePlugin = 0;
            instance->setCurrentProgram (5);
        }

        bool presetChangeDone() override { return changesFromThePlugin >= 3; }

        void runMessageLoop() override { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // The program's values as the module reports them back to the host: MORVIN's own 36
            // parameters come first (the wrapper's program and controller parameters follow).
            if (index >= 0 && index < 36)
                ++changesFromThePlugin;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::map<std::string, juce::AudioProcessorParameter*> byName;
        int changesFromThePlugin = 0;
    };

    class ClapPlugin final : public Plugin
    {
    public:
        ClapPlugin()
        {
            if (instance.plugin == nullptr)
                return;

            for (const auto& info : instance.parameterInfos())
                infos[info.name] = info;

            // The state a preset change brings: Tape with feedback and space.
            std::vector<std::pair<std::string, double>> preset;
            for (const auto& [name, text] : { std::pair { "Mode", "Tape" }, { "Feedback", "60" }, { "Space", "40" }, { "Time", "333" } })
                preset.emplace_back (name, plainValue (name, text));
            instance.set (preset);
            presetState = instance.save();
            instance.set ({ { "Mode", plainValue ("Mode", "Digital") }, { "Space", 0.0 } });
        }

        bool loaded() const { return instance.plugin != nullptr; }

        bool prepare (double rate, int maxBlock) override
        {
            if (instance.active)
                instance.deactivate();
            maxFrames = static_cast<uint32_t> (maxBlock);
            return instance.activate (rate, maxFrames);
        }

        void set (const char* name, const char* text) override { pending.addValue (0, infos.at (name).id, plainValue (name, text)); }

        void automate (const char* name, double normalised) override
        {
            const auto& info = infos.at (name);
            auto v = info.min_value + normalised * (info.max_value - info.min_value);
            if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0)
                v = std::round (v);
            automation.emplace_back (info.id, v);
        }

        void process (float* left, float* right, int n) override
        {
            ASSERT_LE (static_cast<uint32_t> (n), maxFrames);
            std::vector<float> inL (left, left + n), inR (right, right + n);
            float* in[] { inL.data(), inR.data() };
            float* out[] { left, right };
            clap_audio_buffer_t inputs[1] {}, outputs[1] {};
            inputs[0].data32 = in;
            inputs[0].channel_count = 2;
            outputs[0].data32 = out;
            outputs[0].channel_count = 2;

            // Automation lands in the middle of the call, where a host's curve would.
            for (const auto& [id, v] : automation)
                pending.addValue (static_cast<uint32_t> (n / 2), id, v);
            automation.clear();

            clap_test_host::OutputList ignored;
            const auto p = clap_test_host::processCall (static_cast<uint32_t> (n), inputs, 1, outputs, 1, &pending.list, &ignored.list);
            EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
            pending.events.clear();
        }

        void startPresetChange() override { EXPECT_TRUE (instance.load (presetState)); }
        bool presetChangeDone() override { return true; }
        void runMessageLoop() override { instance.runHostLoop(); }

    private:
        double plainValue (const std::string& name, const char* text)
        {
            double v = 0.0;
            EXPECT_TRUE (instance.params->text_to_value (instance.plugin, infos.at (name).id, text, &v)) << name << " " << text;
            return v;
        }

        clap_test_host::Instance instance;
        std::map<std::string, clap_param_info_t> infos;
        std::vector<uint8_t> presetState;
        clap_test_host::EventList pending;
        std::vector<std::pair<clap_id, double>> automation;
        uint32_t maxFrames = 0;
    };

    enum class Format
    {
        vst3,
        clap
    };

    struct Row
    {
        const char* what;
        std::vector<double> rates;
        bool underWay;     // a clear, freeze, a pitch change and a preset change under way at each change
        bool largerBlocks; // each change also announces twice the block size
    };

    const Row rows[] {
        { "44.1 kHz, 96 kHz, 48 kHz", { 44100.0, 96000.0, 48000.0 }, false, false },
        { "192 kHz, 8 kHz, 384 kHz", { 192000.0, 8000.0, 384000.0 }, false, false },
        { "48 kHz, 48 kHz with a larger block", { 48000.0, 48000.0 }, false, true },
        { "96 kHz to 44.1 kHz with a clear, freeze, pitch and a preset under way", { 96000.0, 44100.0 }, true, false },
    };

    // The first output sample of one pass through the low cut at 20 Hz and the high cut at
    // 20 kHz (held below 0.45 of the rate) for a unit impulse. For a zero-state trapezoidal SVF
    // with g = tan(pi fc / sr), k = 1 / Q and a1 = 1 / ((g + k) g + 1), the high-pass gives a1 and
    // the low-pass g^2 a1; Q is 0.7071 at 0 % resonance. Mix 100 % and output 0 dB pass it as it is.
    double firstEchoSample (double rate)
    {
        const auto k = 1.0 / 0.7071;
        const auto gLow = std::tan (std::numbers::pi * 20.0 / rate);
        const auto gHigh = std::tan (std::numbers::pi * std::min (20000.0, 0.45 * rate) / rate);
        return 1.0 / ((gLow + k) * gLow + 1.0) * gHigh * gHigh / ((gHigh + k) * gHigh + 1.0);
    }

    /** Runs the plug-in through a row. */
    class RowRunner
    {
    public:
        RowRunner (Plugin& p, uint32_t seed) : plugin (p), random (seed) {}

        /** The largest call the plug-in was prepared for. */
        int announced = 1;

        /** Renders `samples` (noise or silence) in calls of at most the announced size, most of
            them shorter; moves one automated parameter per call when `moving`. With `recordTo`,
            the input is silent but for an impulse of 1 left and 0.5 right at its first sample,
            and the output is kept there. Returns false when a sample that is no number, or
            beyond +-16, came out. */
        bool render (int samples, bool noise, bool moving, std::vector<float>* recordTo = nullptr)
        {
            bool sane = true;
            std::vector<float> left, right;
            for (int done = 0, call = 0; done < samples; ++call)
            {
                // The announced size, about half of it, one sample, one less than announced.
                const int sizes[] { announced, announced / 2 + 1, 1, std::max (announced - 1, 1) };
                const auto n = std::min (sizes[call % 4], samples - done);
                left.assign (static_cast<size_t> (n), 0.0f);
                right.assign (static_cast<size_t> (n), 0.0f);
                if (noise)
                    for (size_t i = 0; i < left.size(); ++i)
                    {
                        left[i] = gauss (random);
                        right[i] = gauss (random);
                    }
                if (recordTo != nullptr && done == 0)
                {
                    left[0] = 1.0f;
                    right[0] = 0.5f;
                }
                if (moving)
                    plugin.automate (automated[pick (random)], unit (random));

                plugin.process (left.data(), right.data(), n);
                for (size_t i = 0; i < left.size(); ++i)
                    sane = sane && std::isfinite (left[i]) && std::isfinite (right[i]) && std::abs (left[i]) < 16.0f && std::abs (right[i]) < 16.0f;
                if (recordTo != nullptr)
                {
                    std::copy (left.begin(), left.end(), recordTo[0].begin() + done);
                    std::copy (right.begin(), right.end(), recordTo[1].begin() + done);
                }
                done += n;

                // The message loop runs between calls now and then, as a host's does.
                samplesSinceLoop += n;
                if (samplesSinceLoop >= 2048)
                {
                    plugin.runMessageLoop();
                    samplesSinceLoop = 0;
                }
            }
            return sane;
        }

        /** The first echo of a plain 50 ms echo at `rate`, after `settleSeconds` of silence: its
            onset (the first sample above 1 % of the expected one) lies exactly d = 0.05 x rate
            samples after the impulse, and its level is the expected one on each side. */
        void checkFirstEcho (double rate, double settleSeconds, const std::string& where)
        {
            for (const auto& [name, text] : plainEcho)
                plugin.set (name, text);
            EXPECT_TRUE (render (static_cast<int> (settleSeconds * rate), false, false)) << where;

            const auto d = static_cast<int> (std::lround (echoSeconds * rate));
            std::vector<float> out[2] { std::vector<float> (static_cast<size_t> (d + 64)), std::vector<float> (static_cast<size_t> (d + 64)) };
            EXPECT_TRUE (render (d + 64, false, false, out)) << where;

            const auto first = static_cast<float> (firstEchoSample (rate));
            auto onset = [first] (const std::vector<float>& x, float scale) {
                for (size_t i = 1; i < x.size(); ++i)
                    if (std::abs (x[i]) > 0.01f * first * scale)
                        return static_cast<int> (i);
                return -1;
            };
            EXPECT_EQ (onset (out[0], 1.0f), d) << where;
            EXPECT_EQ (onset (out[1], 0.5f), d) << where;
            EXPECT_NEAR (out[0][static_cast<size_t> (d)], first, 0.01f * first) << where;
            EXPECT_NEAR (out[1][static_cast<size_t> (d)], 0.5f * first, 0.005f * first) << where;
        }

        /** A clear (after the pause it waits for), freeze, a pitch change and a preset change,
            all started within the last 2 ms before the next change of rate. */
        bool startEverything (double rate)
        {
            plugin.set ("Clear", "On");
            const bool sane = render (static_cast<int> (0.32 * rate), false, false);
            plugin.set ("Freeze", "On");
            plugin.set ("Pitch", "7");
            plugin.startPresetChange();
            return render (static_cast<int> (0.002 * rate) + 1, true, false) && sane;
        }

        /** After a change: the preset change still under way reaches the parameters, while
            audio runs and the message loop turns. */
        bool finishPresetChange (double rate)
        {
            bool sane = true;
            for (int i = 0; i < 1000 && ! plugin.presetChangeDone(); ++i)
            {
                sane = render (static_cast<int> (0.005 * rate), false, false) && sane;
                plugin.runMessageLoop();
            }
            EXPECT_TRUE (plugin.presetChangeDone());
            return sane;
        }

    private:
        Plugin& plugin;
        std::mt19937 random;
        std::normal_distribution<float> gauss { 0.0f, 0.3f };
        std::uniform_real_distribution<double> unit { 0.0, 1.0 };
        std::uniform_int_distribution<size_t> pick { 0, std::size (automated) - 1 };
        int samplesSinceLoop = 0;
    };

    class RateChange : public testing::TestWithParam<std::tuple<Format, int>>
    {};

    std::string nameOf (const testing::TestParamInfo<RateChange::ParamType>& info)
    {
        return std::string (std::get<0> (info.param) == Format::vst3 ? "Vst3" : "Clap") + "Block" + std::to_string (std::get<1> (info.param));
    }
}

TEST_P (RateChange, EveryRateSequenceKeepsTheOutputFiniteAndTheEchoOnTime)
{
    const auto [format, block] = GetParam();
    uint32_t seed = 1;

    for (const auto& row : rows)
    {
        // One instance per row, never released between its rates.
        std::unique_ptr<Plugin> plugin;
        if (format == Format::vst3)
        {
            auto vst3 = std::make_unique<Vst3Plugin> (row.rates.front(), block);
            ASSERT_TRUE (vst3->loaded());
            plugin = std::move (vst3);
        }
        else
        {
            auto clap = std::make_unique<ClapPlugin>();
            ASSERT_TRUE (clap->loaded());
            plugin = std::move (clap);
        }

        RowRunner runner (*plugin, seed++);
        runner.announced = block;
        for (size_t step = 0; step < row.rates.size(); ++step)
        {
            const auto rate = row.rates[step];
            const auto where = std::string (row.what) + ", step " + std::to_string (step + 1);
            if (step > 0 && row.largerBlocks)
                runner.announced *= 2;
            ASSERT_TRUE (plugin->prepare (rate, runner.announced)) << where;

            // What was under way at the change finishes; then a plain echo, timed.
            if (step > 0 && row.underWay)
            {
                EXPECT_TRUE (runner.finishPresetChange (rate)) << where;
            }
            runner.checkFirstEcho (rate, step > 0 && row.underWay ? 0.8 : 0.3, where);

            // Noise with automation running up to the next change, or everything under way.
            EXPECT_TRUE (runner.render (static_cast<int> (0.1 * rate), true, true)) << where;
            if (row.underWay && step + 1 < row.rates.size())
            {
                EXPECT_TRUE (runner.startEverything (rate)) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, RateChange,
                          testing::Combine (testing::Values (Format::vst3, Format::clap), testing::Values (1, 7, 64, 512, 4096)),
                          nameOf);
