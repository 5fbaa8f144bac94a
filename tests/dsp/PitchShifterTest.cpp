#include "engine/dsp/PitchShifter.h"
#include "tests/dsp/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using morvin::dsp::PitchShifter;

namespace
{
constexpr double sampleRate = 48000.0;

double ratioFor (double semitones)
{
    return std::pow (2.0, semitones / 12.0);
}

std::vector<float> sine (double frequencyHz, std::size_t length, float amplitude = 0.5f)
{
    std::vector<float> x (length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * frequencyHz * static_cast<double> (i) / sampleRate));
    return x;
}

std::vector<float> shift (PitchShifter& shifter, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        out[i] = shifter.process (input[i]);
    return out;
}

PitchShifter preparedShifter (double ratio)
{
    PitchShifter shifter;
    shifter.prepare (sampleRate);
    shifter.ratio = ratio;
    return shifter;
}

std::span<const float> lastPart (const std::vector<float>& x, std::size_t length)
{
    return { x.data() + x.size() - length, length };
}
} // namespace

// A grain reads the line at "ratio" times the writing speed, so a sine of f comes out of it at
// exactly ratio x f. Each splice puts the new grain where its samples match the old grain's (a
// whole number of the tone's periods further on, to a fraction of a sample), so the tone runs on
// without a phase step, which would shift its pitch, and the crossfade for matching grains
// (rho = 1) has gains adding up to 1, which keeps its amplitude. What remains is the cubic read:
// Catmull-Rom at fraction 1/2 passes a sine of w = 2 pi f / 48000 at
// |9/8 cos(w / 2) - 1/8 cos(3w / 2)|, at 8 kHz (w = pi / 3) 0.974 or -0.23 dB, and misses it
// by 0.026 of its amplitude, -31.7 dB. Hence, for every interval and every tone from 100 Hz to
// 8 kHz: the level within 1 dB, the pitch within 2 cents, the loudness of stretches of whole
// periods within 0.5 dB of one another, and less than -30 dB of anything besides the tone.
TEST (PitchShifter, SteadySinesKeepTheirLevelAndMoveByExactlyTheInterval)
{
    constexpr float amplitude = 0.5f;
    for (const double semitones : { -12.0, -7.0, -5.0, 1.0, 5.0, 7.0, 12.0 })
    {
        for (const double hz : { 100.0, 250.0, 630.0, 1000.0, 2500.0, 5000.0, 8000.0 })
        {
            auto shifter = preparedShifter (ratioFor (semitones));
            const auto out = shift (shifter, sine (hz, 36000, amplitude));
            const auto tone = morvin::test::readTone (lastPart (out, 12000), sampleRate, ratioFor (semitones) * hz, amplitude);

            EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_NEAR (tone.cents, 0.0, 2.0) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.rippleDb, 0.5) << semitones << " semitones, " << hz << " Hz";
            EXPECT_LT (tone.residualDb, -30.0) << semitones << " semitones, " << hz << " Hz";
        }
    }
}

// A constant matches itself at every splice (rho = 1), and the gains of a matching crossfade add
// up to 1, so a constant input comes out at the same constant level once every stretch the
// shifter reads and compares has been written (a quarter of a second is plenty).
TEST (PitchShifter, ConstantInputKeepsItsLevel)
{
    for (const double semitones : { 12.0, -12.0, 7.0, -1.0, 0.5 })
    {
        auto shifter = preparedShifter (ratioFor (semitones));
        const auto out = shift (shifter, std::vector<float> (48000, 0.5f));
        for (std::size_t i = 12000; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 1.0e-5f) << semitones << " semitones, sample " << i;
    }
}

// The engine shortens each repeat by meanDelay(), so a short sound must come out of the shifter
// that much later on average. Bursts (33-sample Hann bumps of area 1, centred on their sample 16,
// smooth enough to be read at any speed) far enough apart not to overlap, at 97 places spread
// over the grains' cycle: each comes out once or twice, compressed or stretched by the ratio, and
// over all of them the area-weighted delay is meanDelay(). The places sample a delay that sweeps
// evenly over its range (J + |1 - ratio| x 480 samples, J the jump); 97 places pin its mean to
// about a hundredth of that range.
// The area: between bursts the shifter compares silence (rho 0), so its crossfades keep power,
// a^2 + b^2 = 1, and a burst read during one counts a + b, between 1 and sqrt 2. Crossfades take
// 480 of every J / |1 - ratio| samples, so the mean area lies between 1 and
// 1 + 480 |1 - ratio| / J x (sqrt 2 - 1).
TEST (PitchShifter, BurstsComeOutAtTheMeanDelayOnAverage)
{
    constexpr std::size_t spacing = 6011, count = 97;
    std::vector<float> input (spacing * count, 0.0f);
    for (std::size_t b = 0; b < count; ++b)
        for (std::size_t i = 0; i <= 32; ++i)
            input[b * spacing + i] = static_cast<float> ((0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / 32.0)) / 16.0);

    for (const double semitones : { 12.0, 7.0, 1.0, -1.0, -5.0, -12.0 })
    {
        const auto ratio = ratioFor (semitones);
        auto shifter = preparedShifter (ratio);
        const auto out = shift (shifter, input);

        double area = 0.0, moment = 0.0;
        for (std::size_t b = 0; b < count; ++b)
            for (std::size_t i = b * spacing; i < (b + 1) * spacing; ++i)
            {
                area += static_cast<double> (out[i]);
                moment += static_cast<double> (out[i]) * static_cast<double> (i - b * spacing);
            }
        const auto rate = std::abs (1.0 - ratio);
        const auto jump = std::max (rate * (3840.0 - 480.0), 288.0 + rate * 480.0);
        const auto meanArea = area / count;
        EXPECT_GT (meanArea, 0.99) << semitones << " semitones";
        EXPECT_LT (meanArea, 1.0 + 480.0 * rate / jump * (std::sqrt (2.0) - 1.0) + 0.01) << semitones << " semitones";
        EXPECT_NEAR (moment / area - 16.0, shifter.meanDelay(), 0.015 * (jump + rate * 480.0) + 2.0) << semitones << " semitones";
    }
}

// The mean delay is 4 + (576 + |1 - ratio| x 480 + J) / 2 samples at 48 kHz with the jump
// J = max(|1 - ratio| x 3360, 288 + |1 - ratio| x 480): the same for a step up or down by the
// same |1 - ratio|, so turning the interval over moves the repeat nowhere.
TEST (PitchShifter, MeanDelayFollowsTheGrainsSweep)
{
    struct Case { double ratio, expected; };
    const Case cases[] {
        { 2.0, 4.0 + (576.0 + 480.0 + 3360.0) / 2.0 },
        { 0.0, 4.0 + (576.0 + 480.0 + 3360.0) / 2.0 },
        { 1.5, 4.0 + (576.0 + 240.0 + 1680.0) / 2.0 },
        { 1.05, 4.0 + (576.0 + 24.0 + 288.0 + 24.0) / 2.0 },
        { 0.95, 4.0 + (576.0 + 24.0 + 288.0 + 24.0) / 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (preparedShifter (c.ratio).meanDelay(), c.expected, 1.0e-9) << c.ratio;
}

// While the engine does not shift, the shifter rests and what its line holds grows old. When
// shifting starts again, resume() hands it the loop's own line: after a rest on a tone the
// shifted tone is there from the first sample, at its level (no gap), exactly as from a fresh
// shifter handed the same line; and nothing from before the rest comes back, whether the
// shifter takes over a silent loop or (without resume) starts afresh.
TEST (PitchShifter, ResumingAfterRestCarriesOnFromTheLoopWithoutStaleAudio)
{
    morvin::dsp::DelayLine loop;
    loop.resize (1.0, sampleRate);
    const auto tone = sine (523.0, 24000);
    for (std::size_t i = 0; i < 12000; ++i)
        loop.write (tone[i]); // 250 ms of the tone, more than the grains ever reach back

    auto resumed = preparedShifter (2.0);
    shift (resumed, sine (300.0, 24000, 0.9f));
    resumed.rest();
    resumed.ratio = ratioFor (12.0);
    resumed.resume (loop);
    auto fresh = preparedShifter (ratioFor (12.0));
    fresh.rest();
    fresh.resume (loop);
    const std::vector<float> rest (tone.begin() + 12000, tone.end());
    const auto out = shift (resumed, rest);
    EXPECT_EQ (out, shift (fresh, rest));
    const auto steady = morvin::test::rms (lastPart (out, 4800));
    EXPECT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data(), 480 }) / steady), 0.0, 0.5) << "the first 10 ms";

    morvin::dsp::DelayLine silentLoop;
    silentLoop.resize (1.0, sampleRate);
    for (const bool handedTheLoop : { true, false })
    {
        auto used = preparedShifter (2.0);
        shift (used, sine (300.0, 24000, 0.9f));
        used.rest();
        used.ratio = ratioFor (7.0);
        if (handedTheLoop)
            used.resume (silentLoop);
        const auto silenceOut = shift (used, std::vector<float> (8000, 0.0f));
        for (std::size_t i = 0; i < silenceOut.size(); ++i)
            ASSERT_EQ (silenceOut[i], 0.0f) << "stale audio at sample " << i << (handedTheLoop ? " after resume" : "");
    }
}

// A change of interval leaves the grain where it is and lets it run at the new speed, splicing
// at once (in phase, as always) when it lies outside the new interval's range: the tone never
// stops, its loudness in 5 ms stretches stays within 1.5 dB (a 5 ms stretch holds whole and part
// periods of a 440 Hz tone moved by up to an octave: the part alone sways it by less than
// 1 dB), and each new interval is in tune within 2 cents 200 ms after the change.
TEST (PitchShifter, IntervalChangesKeepTheToneGoingAndInTune)
{
    const double intervals[] { 12.0, -12.0, 5.0, -7.0, 1.0, 12.0, -1.0 };
    constexpr std::size_t segment = 14400; // 300 ms
    const auto input = sine (440.0, segment * std::size (intervals), 0.5f);
    PitchShifter shifter;
    shifter.prepare (sampleRate);
    std::vector<float> out;
    for (std::size_t k = 0; k < std::size (intervals); ++k)
    {
        shifter.ratio = ratioFor (intervals[k]);
        for (std::size_t i = k * segment; i < (k + 1) * segment; ++i)
            out.push_back (shifter.process (input[i]));

        const std::span<const float> settled { out.data() + (k + 1) * segment - 4800, 4800 };
        const auto tone = morvin::test::readTone (settled, sampleRate, 440.0 * ratioFor (intervals[k]), 0.5);
        EXPECT_NEAR (tone.cents, 0.0, 2.0) << intervals[k] << " semitones";
        EXPECT_NEAR (tone.levelDb, 0.0, 1.0) << intervals[k] << " semitones";
    }

    const auto steady = 0.5 / std::sqrt (2.0);
    for (std::size_t start = 9600; start + 240 <= out.size(); start += 240)
        ASSERT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data() + start, 240 }) / steady), 0.0, 1.5)
            << "at sample " << start;
}

TEST (PitchShifter, ResetFlushesTheLine)
{
    auto shifter = preparedShifter (0.5);
    shift (shifter, morvin::test::whiteNoise (9600, 1.0f, 21));
    shifter.reset();
    for (const auto v : shift (shifter, std::vector<float> (9600, 0.0f)))
        ASSERT_EQ (v, 0.0f);
}

TEST (PitchShifter, NoNanInfOrDenormalAtExtremeSettings)
{
    const morvin::test::FlushToZeroScope ftz;
    for (const double semitones : { 12.0, -12.0, 0.01 })
    {
        PitchShifter shifter;
        shifter.prepare (192000.0);
        shifter.ratio = ratioFor (semitones);

        // Full-scale noise, then a tail decaying through the denormal range.
        auto input = morvin::test::whiteNoise (192000, 1.0f, 23);
        float tail = 1.0f;
        for (int i = 0; i < 192000; ++i)
            input.push_back (tail *= 0.999f);

        for (const auto v : shift (shifter, input))
            ASSERT_TRUE (morvin::test::isCleanSample (v)) << semitones << " semitones";
    }
}
