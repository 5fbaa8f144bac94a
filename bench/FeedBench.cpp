// The update feed's checks: a real feed parsed and verified, a huge signature refused before the
// key operation, and hostile feeds refused before the parser sees them (the parser looks each
// member up among the ones before it, so ten thousand members cost the square of that).
#include "services/SignedFeed.h"

#include <benchmark/benchmark.h>

namespace
{
    const juce::RSAKey& publicKey()
    {
        static const juce::RSAKey key = [] {
            juce::RSAKey publicPart, privatePart;
            juce::RSAKey::createKeyPair (publicPart, privatePart, 1024, nullptr, 0);
            return publicPart;
        }();
        return key;
    }

    juce::String realFeed()
    {
        return R"({"product": "MORVIN", "latest": "1.0.4", "released": "2026-03-01",
                   "download": {"win": "https://zarndsp.com/download/MORVIN-1.0.4.exe"},
                   "notes": ["Faster tape heads", "New presets"], "critical": false, "sig": "1234abcd"})";
    }

    juce::String manyMembers (int count)
    {
        juce::String members;
        for (int i = 0; i < count; ++i)
            members << "\"" << i << "\":0,";
        return "{" + members + "\"sig\": \"1\"}";
    }

    void FeedRealOneKilobyte (benchmark::State& state)
    {
        const auto text = realFeed();
        const auto& key = publicKey();
        for (auto _ : state)
            benchmark::DoNotOptimize (zarn::online::parseSigned (text, key));
    }

    void FeedHostileTenThousandMembersRefused (benchmark::State& state)
    {
        const auto text = manyMembers (10000);
        const auto& key = publicKey();
        for (auto _ : state)
            benchmark::DoNotOptimize (zarn::online::parseSigned (text, key));
        state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    /** What the member limit saves: the framework's parser alone on the same hostile text. */
    void FeedHostileTenThousandMembersIfParsed (benchmark::State& state)
    {
        const auto text = manyMembers (10000);
        for (auto _ : state)
            benchmark::DoNotOptimize (juce::JSON::parse (text));
    }

    /** A feed whose signature is 400 000 hex digits: refused by its length, before the key
        operation (one modular exponentiation per 256 digits). */
    void FeedHugeSignatureRefused (benchmark::State& state)
    {
        const auto text = realFeed().replace ("\"sig\": \"1234abcd\"", "\"sig\": \"" + juce::String::repeatedString ("f", 400000) + "\"");
        const auto& key = publicKey();
        for (auto _ : state)
            benchmark::DoNotOptimize (zarn::online::parseSigned (text, key));
        state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void FeedAtTheMemberLimitParsed (benchmark::State& state)
    {
        const auto text = manyMembers (zarn::online::maxFeedMembers - 1);
        const auto& key = publicKey();
        for (auto _ : state)
            benchmark::DoNotOptimize (zarn::online::parseSigned (text, key));
    }
}

BENCHMARK (FeedRealOneKilobyte)->Unit (benchmark::kMicrosecond);
BENCHMARK (FeedHostileTenThousandMembersRefused)->Unit (benchmark::kMicrosecond);
BENCHMARK (FeedHostileTenThousandMembersIfParsed)->Unit (benchmark::kMillisecond);
BENCHMARK (FeedHugeSignatureRefused)->Unit (benchmark::kMicrosecond);
BENCHMARK (FeedAtTheMemberLimitParsed)->Unit (benchmark::kMicrosecond);
