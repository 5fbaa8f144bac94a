#include "engine/dsp/WowFlutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using morvin::EchoMode;
using morvin::dsp::WowFlutter;

namespace
{
    // Peak amplitude of the component at `hz` in `signal` (a window of whole cycles).
    double amplitudeAt (const std::vector<double>& signal, double hz, double sampleRate)
    {
        std::complex<double> sum {};
        const auto w = -2.0 * std::numbers::pi * hz / sampleRate;
        for (size_t n = 0; n < signal.size(); ++n)
            sum += signal[n] * std::polar (1.0, w * static_cast<double> (n));
        return 2.0 * std::abs (sum) / static_cast<double> (signal.size());
    }
} // namespace

// phase[i] = frac((0.37 + 0.21 i) seed): seed 0.13 gives 0.0481, 0.0754, 0.1027, 0.13;
// seed 0.71 gives 0.2627, 0.4118, 0.5609, 0.71; seed 3.7 gives frac(1.369, 2.146, 2.923, 3.7).
TEST (WowFlutter, PrepareStartsThePhasesFromTheSeed)
{
    struct Case
    {
        double seed;
        double phases[4];
    };
    const Case cases[] = {
        { 0.13, { 0.0481, 0.0754, 0.1027, 0.13 } },
        { 0.71, { 0.2627, 0.4118, 0.5609, 0.71 } },
        { 3.7, { 0.369, 0.146, 0.923, 0.7 } },
    };
    for (const auto& c : cases)
    {
        WowFlutter wf;
        wf.prepare (44100.0, c.seed);
        EXPECT_EQ (wf.sampleRate, 44100.0);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (wf.phase[i], c.phases[i], 1.0e-12) << "seed " << c.seed << " phase " << i;
    }
}

// Over 100 s every modulator (0.55, 0.83, 6.3, 9.7 Hz) runs a whole number of cycles, so a DFT
// at each frequency returns its excursion A. A sine of A samples at f Hz moves the read position
// by at most 2 pi f A / sr samples per sample: a pitch bend of 1200 log2(1 + 2 pi f A / sr) cents.
// Wow: Tape 0.5 + 0.9 age, BBD 0.3 + 0.6 age; flutter: Tape 0.3 + 0.35 age; nothing elsewhere.
TEST (WowFlutter, EachModeBendsThePitchByItsCents)
{
    constexpr double sampleRate = 8000.0;
    // clang-format off
    struct Case { EchoMode mode; float age; double wowCents; double flutterCents; };
    const Case cases[] = {
        { EchoMode::tape, 0.0f, 0.5, 0.3 },     { EchoMode::tape, 10.0f, 9.5, 3.8 }, { EchoMode::tape, 2.0f, 2.3, 1.0 },
        { EchoMode::bbd, 0.0f, 0.3, 0.0 },      { EchoMode::bbd, 10.0f, 6.3, 0.0 },
        { EchoMode::digital, 10.0f, 0.0, 0.0 }, { EchoMode::diffuse, 10.0f, 0.0, 0.0 }, { EchoMode::reverse, 10.0f, 0.0, 0.0 },
    };
    // clang-format on
    const double hz[] = { 0.55, 0.83, 6.3, 9.7 };
    for (const auto& c : cases)
    {
        WowFlutter wf;
        wf.prepare (sampleRate, 0.13);
        wf.setDepths (c.mode, c.age, 1.0e9);
        EXPECT_EQ (wf.scale, c.wowCents > 0.0 ? 1.0 : 0.0);

        std::vector<double> offsets (static_cast<size_t> (100.0 * sampleRate));
        for (auto& o : offsets)
            o = wf.next();

        for (size_t k = 0; k < 4; ++k)
        {
            const auto a = amplitudeAt (offsets, hz[k], sampleRate);
            const auto cents = 1200.0 * std::log2 (1.0 + 2.0 * std::numbers::pi * hz[k] * a / sampleRate);
            EXPECT_NEAR (cents, k < 2 ? c.wowCents : c.flutterCents, 1.0e-3)
                << "mode " << code (c.mode) << " age " << c.age << " modulator " << k;
        }
        if (c.wowCents == 0.0)
        {
            EXPECT_EQ (*std::max_element (offsets.begin(), offsets.end()), 0.0);
        }
    }
}

// (2^(c / 1200) - 1) sr / (2 pi f) at 48 kHz, Tape age 0: 4.0121 and 2.6586 samples of wow,
// 0.2101 and 0.1365 of flutter; the offset never leaves the sum of the four, 7.0174.
TEST (WowFlutter, OffsetStaysWithinTheSummedDepths)
{
    WowFlutter wf;
    wf.prepare (48000.0, 0.71);
    wf.setDepths (EchoMode::tape, 0.0f, 48000.0);
    const double expected[] = { 4.012135713639097, 2.6586441475921734, 0.21014735035707427, 0.13648745435562554 };
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (wf.depth[k], expected[k], 1.0e-9) << k;

    double largest = 0.0;
    for (int n = 0; n < 48000 * 20; ++n)
    {
        largest = std::max (largest, std::abs (wf.next()));
        for (const auto p : wf.phase)
            ASSERT_TRUE (p >= 0.0 && p < 1.0);
    }
    EXPECT_LE (largest, 7.0174);
    EXPECT_GT (largest, 0.5 * 7.0174);
}

// Tape at age 10 sums to 76.43 + 50.65 + 2.66 + 1.73 = 131.47 samples of excursion. With a 5 ms
// delay (240 samples) the scale limits the sum to 0.45 x 240 = 108 samples, 2.25 ms.
TEST (WowFlutter, ShortDelaysLimitTheExcursionTo45PercentOfTheDelay)
{
    WowFlutter wf;
    wf.prepare (48000.0, 0.13);
    wf.setDepths (EchoMode::tape, 10.0f, 240.0);
    const auto total = wf.depth[0] + wf.depth[1] + wf.depth[2] + wf.depth[3];
    EXPECT_NEAR (total, 131.4700, 1.0e-3);
    EXPECT_NEAR (wf.scale * total, 108.0, 1.0e-9);

    double largest = 0.0;
    for (int n = 0; n < 48000 * 30; ++n)
        largest = std::max (largest, std::abs (wf.scale * wf.next()));
    EXPECT_LE (largest, 108.0);

    wf.setDepths (EchoMode::tape, 10.0f, 48000.0); // long delays keep the full depth
    EXPECT_EQ (wf.scale, 1.0);
}

// A new block's depths are glided to (50 ms), never jumped to: the read position's offset moves
// by at most the larger steady speed of the two settings (sum of 2 pi f depth / sr) plus the
// glide's own share per sample. Switching Tape at age 5 (69 samples of excursion) to Digital
// (none) used to move the read by up to 69 samples in one sample. Digital then comes fully to
// rest: the offset is exactly 0 and nothing moves any more.
TEST (WowFlutter, DepthChangesGlideAndComeToRest)
{
    constexpr double sampleRate = 48000.0;
    constexpr auto tape = EchoMode::tape, digital = EchoMode::digital;
    struct Case
    {
        EchoMode mode;
        float age;
        EchoMode nextMode;
        float nextAge;
    };
    for (const auto& c : { Case { tape, 2.0f, tape, 3.0f }, Case { tape, 5.0f, digital, 5.0f }, Case { digital, 5.0f, tape, 5.0f },
                           Case { EchoMode::bbd, 10.0f, tape, 0.0f } })
    {
        WowFlutter wf;
        wf.prepare (sampleRate, 0.13);
        auto speedOf = [&wf, sampleRate] {
            double v = 0.0;
            for (std::size_t k = 0; k < 4; ++k)
                v += 2.0 * std::numbers::pi * WowFlutter::frequenciesHz[k] * wf.depth[k] * wf.scale / sampleRate;
            return v;
        };
        wf.setDepths (c.mode, c.age, 48000.0);
        const auto before = speedOf();
        double previous = wf.next() * wf.scaleNow;
        for (int n = 0; n < 48000; ++n)
            previous = wf.next() * wf.scaleNow;
        wf.setDepths (c.nextMode, c.nextAge, 48000.0);
        const auto after = speedOf();

        double largest = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const auto offset = wf.next() * wf.scaleNow;
            largest = std::max (largest, std::abs (offset - previous));
            previous = offset;
        }
        // The glide adds at most its coefficient times the excursion it still has to cover.
        const auto glide = (1.0 - std::exp (-1.0 / (0.05 * sampleRate))) * 80.0;
        EXPECT_LE (largest, std::max (before, after) + glide) << code (c.mode) << "/" << c.age << " -> " << code (c.nextMode) << "/" << c.nextAge;
        EXPECT_LT (largest, 0.05) << code (c.mode) << "/" << c.age << " -> " << code (c.nextMode) << "/" << c.nextAge;
        if (c.nextMode == EchoMode::digital)
        {
            EXPECT_FALSE (wf.moving());
            EXPECT_EQ (wf.next(), 0.0);
        }
    }
}
