#include "state/OutputGate.h"

#include <algorithm>
#include <cmath>

namespace sundrel
{

    void OutputGate::beginBlock() noexcept
    {
        snapshotRequested = requested.load();
        snapshotDone = done.load();
        snapshotValid = true;
    }

    void OutputGate::settleBypassed() noexcept
    {
        snapshotValid = false;
        const auto req = requested.load();

        if (req == done.load() || req == abandoned.load())
        {
            gain = 1.0f;
            silentSamples = 0;
        }
        else
        {
            gain = 0.0f;
            silent.store (req);
            silentSamples = 0;
        }
    }

    void OutputGate::process (float* const* channels, int numChannels, int numSamples,
                              double sampleRate, double holdMs) noexcept
    {
        // The generation pair in force: the block prologue's snapshot, so the message thread moving
        // the counters mid-block cannot split one block's decision.
        std::uint32_t req = 0;
        std::uint32_t doneGeneration = 0;

        if (snapshotValid)
        {
            req = snapshotRequested;
            doneGeneration = snapshotDone;
        }
        else
        {
            req = requested.load();
            doneGeneration = done.load();
        }

        snapshotValid = false;

        if (numChannels <= 0 || numSamples <= 0)
            return;

        const bool fadingOut = req != doneGeneration && req != abandoned.load();

        if (! fadingOut && gain >= 1.0f)
        {
            silentSamples = 0;
            return;
        }

        const auto sr = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
        bool alreadySilent = false;

        // Counts left from blocks at another rate (the host prepared again meanwhile) keep their
        // length in time: a hold under way still lasts its 20 ms.
        if (sr != countRate)
        {
            if (countRate > 0.0)
            {
                holdSamples = static_cast<int> (std::ceil (holdSamples * sr / countRate));
                silentSamples = static_cast<std::int64_t> (std::ceil (static_cast<double> (silentSamples) * sr / countRate));
            }
            countRate = sr;
        }

        if (fadingOut)
        {
            holdSamples = static_cast<int> (std::ceil (std::max (holdMs, 0.0) * 0.001 * sr));

            if (gain <= 0.0f)
            {
                for (int c = 0; c < numChannels; ++c)
                    std::fill_n (channels[c], numSamples, 0.0f);

                alreadySilent = true;
            }
        }

        if (! alreadySilent)
        {
            // Per-sample gain steps: a full fade out takes 5 ms, a full fade in 10 ms.
            const auto stepOut = static_cast<float> (1000.0 / (sr * fadeOutMs));
            const auto stepIn = static_cast<float> (1000.0 / (sr * fadeInMs));

            for (int i = 0; i < numSamples; ++i)
            {
                if (fadingOut)
                    gain = std::max (gain - stepOut, 0.0f);
                else if (gain <= 0.0f && holdSamples > 0)
                    --holdSamples;
                else
                    gain = std::min (gain + stepIn, 1.0f);

                // Raised cosine: 0 at gain 0, 1 at gain 1, flat at both ends.
                const auto w = 0.5f - 0.5f * std::cos (3.1415927f * gain);

                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] *= w;
            }
        }

        if (fadingOut && gain <= 0.0f)
        {
            silent.store (req);
            silentSamples += numSamples;

            if (static_cast<double> (silentSamples) > abandonAfterSeconds * sr)
            {
                abandoned.store (req);
                silentSamples = 0;
            }
        }
        else
        {
            silentSamples = 0;
        }
    }

} // namespace sundrel
