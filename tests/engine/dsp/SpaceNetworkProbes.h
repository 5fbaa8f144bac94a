#pragma once

// Probes of the space's network: a run through it, its impulse responses at a size, and what is
// measured on them (the decay time, the energy decay, the peak over the third-octave median and
// the echo density).

#include "engine/dsp/SpaceNetwork.h"
#include "tests/engine/dsp/SignalChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace morvin::test::space
{
    using morvin::dsp::SpaceNetwork;

    inline constexpr double networkRate = 48000.0;

    inline double squared (float x)
    {
        return static_cast<double> (x) * static_cast<double> (x);
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // Runs `input` (mono, into the left side only when `leftOnly`) through the network at `mix`
    // and returns the processed pair.
    inline Stereo run (SpaceNetwork& network, const std::vector<float>& input, float mix, bool leftOnly = false)
    {
        Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            float l = input[i], r = leftOnly ? 0.0f : input[i];
            network.process (l, r, mix);
            out.left[i] = l;
            out.right[i] = r;
        }
        return out;
    }

    inline std::vector<float> impulse (std::size_t length)
    {
        std::vector<float> x (length, 0.0f);
        x[0] = 1.0f;
        return x;
    }

    // Reverberation time from an impulse response by Schroeder's backward integration: the
    // energy decay curve falls from -5 dB to -35 dB in half of T60 (the T30 estimate).
    inline double t60FromImpulseResponse (const Stereo& ir, double rate)
    {
        std::vector<double> decay (ir.left.size() + 1, 0.0);
        for (std::size_t i = ir.left.size(); i-- > 0;)
            decay[i] = decay[i + 1] + squared (ir.left[i]) + squared (ir.right[i]);

        const auto timeAt = [&] (double db) {
            const auto threshold = decay[0] * std::pow (10.0, db / 10.0);
            for (std::size_t i = 0; i < decay.size(); ++i)
                if (decay[i] <= threshold)
                    return static_cast<double> (i) / rate;
            return static_cast<double> (decay.size()) / rate;
        };
        return 2.0 * (timeAt (-35.0) - timeAt (-5.0));
    }

    // When the energy decay curve of an impulse response (both sides) has fallen by `db`, seconds.
    inline std::size_t energyDecayIndex (const Stereo& ir, double db)
    {
        std::vector<double> decay (ir.left.size() + 1, 0.0);
        for (std::size_t i = ir.left.size(); i-- > 0;)
            decay[i] = decay[i + 1] + squared (ir.left[i]) + squared (ir.right[i]);
        const auto threshold = decay[0] * std::pow (10.0, db / 10.0);
        for (std::size_t i = 0; i < decay.size(); ++i)
            if (decay[i] <= threshold)
                return i;
        return decay.size();
    }

    // Ringing in a tail: the strongest spectral line against its neighbourhood. The late tail
    // [from, to) is Hann-windowed and taken through one zero-padded FFT; every bin from 100 Hz to
    // 10 kHz is compared with the median power of the bins within a sixth of an octave either
    // side (its third octave), and the largest ratio is returned in dB. A tail whose modes
    // overlap reads like decaying white noise, about 10 to 12 dB by this rule (the largest of some
    // thousands of exponentially distributed powers); a mode that rings on alone stands out above
    // that.
    inline double peakOverThirdOctaveMedianDb (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        const auto length = to - from;
        std::size_t size = 1;
        while (size < length)
            size <<= 1;
        std::vector<std::complex<double>> spectrum (size);
        for (std::size_t i = 0; i < length; ++i)
            spectrum[i] = static_cast<double> (x[from + i]) * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (static_cast<double> (i) + 0.5) / static_cast<double> (length)));
        morvin::test::fft (spectrum);

        const auto binHz = networkRate / static_cast<double> (size);
        double largest = 0.0;
        for (auto k = static_cast<std::size_t> (100.0 / binHz); k <= static_cast<std::size_t> (10000.0 / binHz); ++k)
        {
            const auto hz = static_cast<double> (k) * binHz;
            const auto low = static_cast<std::size_t> (std::floor (hz * std::pow (2.0, -1.0 / 6.0) / binHz));
            const auto high = static_cast<std::size_t> (std::ceil (hz * std::pow (2.0, 1.0 / 6.0) / binHz));
            std::vector<double> band;
            for (auto b = low; b <= high; ++b)
                band.push_back (std::norm (spectrum[b]));
            std::nth_element (band.begin(), band.begin() + static_cast<std::ptrdiff_t> (band.size() / 2), band.end());
            largest = std::max (largest, std::norm (spectrum[k]) / band[band.size() / 2]);
        }
        return 10.0 * std::log10 (largest);
    }

    // Abel and Huang's normalised echo density profile ("A simple, robust measure of reverberation
    // echo density", AES 2006): in a 20 ms Hann window w (summing to 1) around each moment, the
    // weighted share of samples whose magnitude exceeds the window's weighted standard deviation,
    // sqrt(sum w h^2), divided by erfc(1 / sqrt 2) = 0.3173, that share for Gaussian noise. Sparse
    // echoes read near 0, a dense tail near 1. Returns the first moment (seconds, window centre,
    // in 1 ms steps) at which it reaches `level`, or a negative number when it never does.
    inline double echoDensityReaches (const std::vector<float>& h, double level)
    {
        const auto n = static_cast<std::size_t> (0.02 * networkRate);
        std::vector<double> w (n);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += w[i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (static_cast<double> (i) + 0.5) / static_cast<double> (n));
        for (auto& v : w)
            v /= sum;

        const auto gaussianShare = std::erfc (1.0 / std::sqrt (2.0));
        for (std::size_t start = 0; start + n <= h.size(); start += static_cast<std::size_t> (0.001 * networkRate))
        {
            double variance = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                variance += w[i] * squared (h[start + i]);
            const auto deviation = std::sqrt (variance);
            double beyond = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                if (std::abs (static_cast<double> (h[start + i])) > deviation)
                    beyond += w[i];
            if (variance > 0.0 && beyond / gaussianShare >= level)
                return static_cast<double> (start + n / 2) / networkRate;
        }
        return -1.0;
    }

    // The impulse responses of a fresh network at `size`, mix 1: from the left input and from the
    // right input, each long enough to decay by far more than 60 dB.
    inline std::array<Stereo, 2> impulseResponses (float size)
    {
        std::array<Stereo, 2> responses;
        const auto t60 = 0.4 * std::pow (8.0, static_cast<double> (size));
        const auto length = static_cast<std::size_t> ((2.2 * t60 + 0.5) * networkRate);
        for (const bool fromLeft : { true, false })
        {
            SpaceNetwork network;
            network.prepare (networkRate);
            network.setSize (size);
            auto& ir = responses[fromLeft ? 0 : 1];
            ir = { std::vector<float> (length), std::vector<float> (length) };
            for (std::size_t i = 0; i < length; ++i)
            {
                const float x = i == 0 ? 1.0f : 0.0f;
                float l = fromLeft ? x : 0.0f, r = fromLeft ? 0.0f : x;
                network.process (l, r, 1.0f);
                ir.left[i] = l;
                ir.right[i] = r;
            }
        }
        return responses;
    }
} // namespace morvin::test::space
