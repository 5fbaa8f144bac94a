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
} // namespace

// Frequencies at which the four taps line up: a tap's phase at the output runs 2 pi f x (tap
// delay) behind the input, and neighbouring taps sit span / 4 samples apart in delay, with
// span = |1 - ratio| x 3840 at 48 kHz. When span / 4 holds a whole number of the input's periods,
// f = k x 4 x 48000 / span, the four taps carry the same phase (and a tap restarting after its
// sweep jumps by four such whole numbers), so the output is one continuous sine at exactly
// ratio x f, and as the weights sum to 1, at the input's amplitude.
double alignedFrequency (double ratio, double nearHz)
{
    const auto quarterSpanSeconds = std::abs (1.0 - ratio) * PitchShifter::windowSeconds / 4.0;
    return std::max (1.0, std::round (nearHz * quarterSpanSeconds)) / quarterSpanSeconds;
}

// Each tap's delay changes by (1 - ratio) per sample, so it reads the line at "ratio" times the
// writing speed. For aligned input frequencies near 400 Hz (+12: 450 Hz, -12: 400 Hz, +7:
// 401.3 Hz, -5: 398.8 Hz) the output is a pure sine at ratio x f at the input's level, the
// level steady over every 80 ms window. 0.1 % is far inside a semitone (5.9 %); the small level
// allowance is the cubic read's treble loss at fractional delays.
TEST (PitchShifter, AlignedSineMovesBySetSemitonesAtFullLevel)
{
    for (const double semitones : { 12.0, -12.0, 7.0, -5.0 })
    {
        const auto ratio = ratioFor (semitones);
        const auto inputHz = alignedFrequency (ratio, 400.0);
        auto shifter = preparedShifter (ratio);
        const auto input = sine (inputHz, 72000);
        const auto out = shift (shifter, input);
        const std::span<const float> analysed { out.data() + out.size() - 32768, 32768 };

        const auto expected = ratio * inputHz;
        EXPECT_NEAR (morvin::test::dominantFrequency (analysed, sampleRate, 100.0, 2000.0), expected, 0.001 * expected)
            << semitones << " semitones from " << inputHz << " Hz";

        const auto inputDb = morvin::test::toDb (morvin::test::rms (input));
        for (std::size_t start = 9600; start + 3840 <= out.size(); start += 3840)
            EXPECT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data() + start, 3840 })) - inputDb, 0.0, 0.1)
                << semitones << " semitones at sample " << start;
    }
}

// Any other frequency: each tap plays ratio x f during its sweep, faded by its sin^2 window
// (whose only partials are 0 and the 12.5 Hz window rate) and restarting with a phase step of at
// most half a cycle per 80 ms window (at most 6.25 Hz of offset). So every line of the output
// lies within 12.5 + 6.25 = 18.75 Hz of ratio x f, the input frequency is gone, and the level is
// the same in every window. (The taps' phases differ, so how loud depends on the frequency: the
// weights summing to 1 only bounds it by the input's level.)
TEST (PitchShifter, AnySineMovesBySetSemitonesAtASteadyLevel)
{
    for (const double semitones : { 12.0, -12.0, 7.0 })
    {
        const auto ratio = ratioFor (semitones);
        auto shifter = preparedShifter (ratio);
        const auto input = sine (1000.0, 72000);
        const auto out = shift (shifter, input);
        const std::span<const float> analysed { out.data() + out.size() - 32768, 32768 };

        const auto expected = ratio * 1000.0;
        const auto found = morvin::test::dominantFrequency (analysed, sampleRate, 100.0, 4000.0);
        EXPECT_NEAR (found, expected, 18.75) << semitones << " semitones";
        EXPECT_LT (morvin::test::toneMagnitude (analysed, 1000.0, sampleRate),
                   0.01 * morvin::test::toneMagnitude (analysed, found, sampleRate))
            << semitones << " semitones";

        const auto inputDb = morvin::test::toDb (morvin::test::rms (input));
        const auto firstDb = morvin::test::toDb (morvin::test::rms ({ out.data() + 9600, 3840 }));
        EXPECT_LE (firstDb - inputDb, 0.01);
        for (std::size_t start = 9600; start + 3840 <= out.size(); start += 3840)
            EXPECT_NEAR (morvin::test::toDb (morvin::test::rms ({ out.data() + start, 3840 })), firstDb, 0.25)
                << semitones << " semitones at sample " << start;
    }
}

// The four sin^2 weights a quarter period apart add up to 0.5 x 2 = 1 at every phase, so a
// constant input comes out at the same constant level once the longest tap (span + 4 samples
// plus the cubic read's two) has been filled.
TEST (PitchShifter, ConstantInputKeepsItsLevel)
{
    for (const double semitones : { 12.0, -12.0, 7.0, -1.0, 0.5 })
    {
        auto shifter = preparedShifter (ratioFor (semitones));
        const auto out = shift (shifter, std::vector<float> (24000, 0.5f));
        for (std::size_t i = 4000; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 1.0e-5f) << semitones << " semitones, sample " << i;
    }
}

// The taps sweep over span = |1 - ratio| x 3840 samples at 48 kHz (at +12: from 3844 down to
// 4), each weighted symmetrically about the middle of its sweep, so a short pulse comes out
// centred on the taps' mean delay span / 2 + 4 (1924 samples at +12, 964 at -12): the delay
// the engine takes off the repeat time. The pulse (a 33-sample Hann bump of area 1, centred on
// sample 16, smooth enough to be read at any speed) also keeps its area, the shifter's gain
// at low frequencies being 1. 1.5 % of the span allows for where the sweeps happen to meet it.
TEST (PitchShifter, PulseComesOutAtTheTapsMeanDelay)
{
    std::vector<float> pulse (20000, 0.0f);
    for (std::size_t i = 0; i <= 32; ++i)
        pulse[i] = static_cast<float> ((0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / 32.0)) / 16.0);

    for (const double semitones : { 12.0, 7.0, 1.0, -5.0, -12.0 })
    {
        const auto ratio = ratioFor (semitones);
        auto shifter = preparedShifter (ratio);
        const auto out = shift (shifter, pulse);

        double area = 0.0, moment = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            area += static_cast<double> (out[i]);
            moment += static_cast<double> (out[i]) * static_cast<double> (i);
        }
        const auto span = std::abs (1.0 - ratio) * 3840.0;
        EXPECT_NEAR (area, 1.0, 0.01) << semitones << " semitones";
        EXPECT_NEAR (moment / area - 16.0, span / 2.0 + 4.0, 0.015 * span + 2.0) << semitones << " semitones";
    }
}

// Resting at 0 semitones and then shifting again starts from silence: nothing of the audio
// from before the rest comes back, and the shifter behaves exactly as a freshly prepared one.
TEST (PitchShifter, ResumingAfterRestStartsClean)
{
    auto used = preparedShifter (2.0);
    shift (used, sine (300.0, 24000, 0.9f));

    for (int block = 0; block < 8; ++block)
        used.rest(); // the engine's blocks at 0 semitones

    used.ratio = ratioFor (7.0);
    const auto silenceOut = shift (used, std::vector<float> (8000, 0.0f));
    for (std::size_t i = 0; i < silenceOut.size(); ++i)
        ASSERT_EQ (silenceOut[i], 0.0f) << "stale audio at sample " << i;

    auto resumed = preparedShifter (2.0);
    shift (resumed, sine (300.0, 24000, 0.9f));
    resumed.rest();
    resumed.ratio = ratioFor (-3.0);
    auto fresh = preparedShifter (ratioFor (-3.0));
    const auto input = sine (523.0, 12000);
    EXPECT_EQ (shift (resumed, input), shift (fresh, input));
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
