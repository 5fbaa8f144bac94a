// Feeds signed by other implementations than the checker's own functions: a hand-written
// canonical text signed with plain big-number arithmetic, a Python signer, and the
// publisher's signing tool.
#include "OnlineTestSupport.h"
#include "tests/support/StringPrinting.h"

#include <gtest/gtest.h>

using namespace zarn::online;
using morvin_test::fromUtf8;
using morvin_test::testKeys;

namespace
{
    // Splits an RSAKey's text, two hex numbers joined by a comma: the part before the comma is
    // used as the exponent and the part after it as the modulus, as signByHand's exponentModulo
    // call shows.
    juce::BigInteger keyPart (const juce::RSAKey& key, bool modulus)
    {
        const auto text = key.toString();
        juce::BigInteger part;
        part.parseString (modulus ? text.fromFirstOccurrenceOf (",", false, false)
                                  : text.upToFirstOccurrenceOf (",", false, false),
                          16);
        return part;
    }

    /** h = SHA-256 digest read little-endian (hex digits of the bytes in reverse order),
        sig = h^d mod n, all without the checker's helpers. */
    juce::String signByHand (const juce::String& canonicalText, const juce::RSAKey& privateKey)
    {
        // Hashes the UTF-8 bytes, so a character beyond ASCII such as the é in the first test
        // counts as its multi-byte encoding.
        const auto digest = juce::SHA256 (canonicalText.toRawUTF8(), canonicalText.getNumBytesAsUTF8()).getRawData();

        juce::String hex;
        // Walks the digest bytes from last to first, each as two hex digits: bytes 01 0a … ff give
        // "ff…0a01"; without the padding 0x0a would become "a" and shift every digit after it.
        for (auto i = (int) digest.getSize(); --i >= 0;)
            hex << juce::String::toHexString ((int) (juce::uint8) digest[(size_t) i]).paddedLeft ('0', 2);

        juce::BigInteger h;
        h.parseString (hex, 16);
        // exponentModulo replaces h in place with h^d mod n; toString (16) then gives the
        // signature as hex without leading zeros.
        h.exponentModulo (keyPart (privateKey, false), keyPart (privateKey, true));
        return h.toString (16);
    }

    // TemporaryFile only supplies an unused path; the folder is made there and removed with its
    // contents when the test ends, taking the key and feed files with it.
    struct TempFolder
    {
        juce::TemporaryFile holder;
        juce::File folder { holder.getFile() };

        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
    };

    /** Runs a program to its end; its standard output, or empty when it failed. */
    juce::String runToEnd (const juce::StringArray& args, int* exitCode = nullptr)
    {
        juce::ChildProcess process;

        // Only standard output is captured, so a tool's error text is never part of the returned
        // string.
        if (! process.start (args, juce::ChildProcess::wantStdOut))
            return {};

        // Output is read before the wait, so a child writing more than a pipe holds cannot stall
        // on a full pipe.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);

        // A failed start returns before this, leaving the caller's value: callers start from -1
        // where they expect 0 and from 0 where they expect non-zero, so a program that never ran
        // fails either check.
        if (exitCode != nullptr)
            *exitCode = (int) process.getExitCode();

        return output;
    }

    // A feed with escapes and characters beyond ASCII, so that both sides' canonical texts
    // are tested on more than plain letters.
    const char* const unsignedFeed = R"({
        "product": "MORVIN",
        "latest": "1.0.4",
        "released": "1 März 2026",
        "download": {"win": "https://zarndsp.com/d/MORVIN 1.0.4.exe", "mac": ""},
        "notes": ["Tape \"wow\" fixed", "tab\there", "back\\slash", "ünïcode ✓ \ud83c\udfb8"],
        "critical": false,
        "build": 47
    })";
}

TEST (FeedSigners, AHandSignedCanonicalTextIsAccepted)
{
    // The canonical text of the served document below, written out by hand.
    const auto canonical = fromUtf8 ("{\"product\": \"MORVIN\", \"latest\": \"1.0.4\", \"notes\": [\"a \\\"b\\\"\", \"caf\xc3\xa9\"], "
                                     "\"critical\": true, \"download\": {\"win\": \"https://x.example/m.exe\"}}");

    const auto sig = signByHand (canonical, testKeys().privateKey);

    const auto served = fromUtf8 ("{\n  \"product\" : \"MORVIN\",\n  \"sig\": \"") + sig
                        + fromUtf8 ("\",\n  \"latest\": \"1.0.4\",\n  \"notes\": [\"a \\\"b\\\"\", \"caf\\u00e9\"],\n"
                                    "  \"critical\": true,\n  \"download\": { \"win\": \"https://x.example/m.exe\" }\n}\n");

    // parseSigned yields a value without a DynamicObject when it refuses a feed, as the check two
    // steps below relies on; here it must accept.
    const auto doc = parseSigned (served, testKeys().publicKey);
    ASSERT_NE (doc.getDynamicObject(), nullptr);
    EXPECT_EQ (canonicalJson (doc), canonical);

    // Changing one value after signing must make the check refuse the feed.
    EXPECT_EQ (parseSigned (served.replace ("1.0.4", "1.0.5"), testKeys().publicKey).getDynamicObject(), nullptr);
}

TEST (FeedSigners, AFeedSignedByAnIndependentPythonSignerIsAccepted)
{
    const juce::File python (MORVIN_PYTHON3);

    // The interpreter's path is fixed at configure time; when it is empty or the file has gone,
    // the test is skipped rather than failed.
    if (juce::String (MORVIN_PYTHON3).isEmpty() || ! python.existsAsFile())
        GTEST_SKIP() << "no python3 found at configure time";

    TempFolder temp;
    const auto keyFile = temp.folder.getChildFile ("private.key");
    const auto feedFile = temp.folder.getChildFile ("feed.json");
    ASSERT_TRUE (keyFile.replaceWithText (testKeys().privateKey.toString()));
    ASSERT_TRUE (feedFile.replaceWithText (fromUtf8 (unsignedFeed)));

    int exitCode = -1;
    // The Python signer is given the key file and the feed file and prints the signed feed, which
    // is parsed straight from standard output.
    const auto output = runToEnd ({ python.getFullPathName(), MORVIN_SIGN_FEED_PY,
                                    keyFile.getFullPathName(), feedFile.getFullPathName() },
                                  &exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    const auto doc = parseSigned (output, testKeys().publicKey);
    ASSERT_NE (doc.getDynamicObject(), nullptr) << output;
    // "März" must survive the signer and the parser as UTF-8, written here as its bytes.
    EXPECT_EQ (doc.getProperty ("released", {}).toString(), fromUtf8 ("1 M\xc3\xa4rz 2026"));

    // The same output under another public key must be refused, so the acceptance above depends on
    // the test key.
    EXPECT_EQ (parseSigned (output, morvin_test::otherKeys().publicKey).getDynamicObject(), nullptr);
}

TEST (FeedSigners, TheSigningToolSignsAFeedTheCheckerAccepts)
{
    TempFolder temp;
    const auto keyFile = temp.folder.getChildFile ("private.key");
    const auto feedFile = temp.folder.getChildFile ("feed.json");
    const auto signedFile = temp.folder.getChildFile ("signed.json");
    // The key text ends in a newline here, unlike in the other tests, so the tool must accept a
    // trailing newline after the key.
    ASSERT_TRUE (keyFile.replaceWithText (testKeys().privateKey.toString() + "\n"));
    ASSERT_TRUE (feedFile.replaceWithText (fromUtf8 (unsignedFeed)));

    int exitCode = -1;
    runToEnd ({ MORVIN_SIGN_FEED_TOOL, keyFile.getFullPathName(), feedFile.getFullPathName(),
                signedFile.getFullPathName() },
              &exitCode);
    ASSERT_EQ (exitCode, 0);

    const auto signedText = signedFile.loadFileAsString();
    const auto doc = parseSigned (signedText, testKeys().publicKey);
    ASSERT_NE (doc.getDynamicObject(), nullptr) << signedText;

    // The same signature as the hand-made one over the canonical text.
    EXPECT_EQ (doc.getProperty ("sig", {}).toString(), signByHand (canonicalJson (doc), testKeys().privateKey));

    // Standard output when no output file is named.
    const auto printed = runToEnd ({ MORVIN_SIGN_FEED_TOOL, keyFile.getFullPathName(), feedFile.getFullPathName() }, &exitCode);
    ASSERT_EQ (exitCode, 0);
    EXPECT_NE (parseSigned (printed, testKeys().publicKey).getDynamicObject(), nullptr);

    // Re-signing a signed feed replaces its "sig".
    runToEnd ({ MORVIN_SIGN_FEED_TOOL, keyFile.getFullPathName(), signedFile.getFullPathName() }, &exitCode);
    EXPECT_EQ (exitCode, 0);
}

TEST (FeedSigners, TheSigningToolRefusesMissingKeysAndNonObjects)
{
    TempFolder temp;
    const auto keyFile = temp.folder.getChildFile ("private.key");
    const auto feedFile = temp.folder.getChildFile ("feed.json");
    const auto arrayFile = temp.folder.getChildFile ("array.json");
    ASSERT_TRUE (keyFile.replaceWithText (testKeys().privateKey.toString()));
    ASSERT_TRUE (feedFile.replaceWithText (fromUtf8 (unsignedFeed)));
    ASSERT_TRUE (arrayFile.replaceWithText ("[1, 2]"));

    // Four ways to fail: a missing key file, a feed that is an array, a missing feed file, and no
    // arguments at all; each must end with a non-zero exit code.
    const juce::StringArray cases[] {
        { MORVIN_SIGN_FEED_TOOL, temp.folder.getChildFile ("missing.key").getFullPathName(), feedFile.getFullPathName() },
        { MORVIN_SIGN_FEED_TOOL, keyFile.getFullPathName(), arrayFile.getFullPathName() },
        { MORVIN_SIGN_FEED_TOOL, keyFile.getFullPathName(), temp.folder.getChildFile ("missing.json").getFullPathName() },
        { MORVIN_SIGN_FEED_TOOL },
    };

    for (const auto& args : cases)
    {
        int exitCode = 0;
        runToEnd (args, &exitCode);
        EXPECT_NE (exitCode, 0) << args.joinIntoString (" ");
    }
}
