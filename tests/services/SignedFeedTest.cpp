#include "OnlineTestSupport.h"
#include "tests/support/StringPrinting.h"

#include <gtest/gtest.h>

using namespace zarn::online;
using morvin_test::makeFeed;
using morvin_test::signFeed;
using morvin_test::fromUtf8;
using morvin_test::testKeys;

namespace
{
    juce::var parse (const juce::String& text)
    {
        return juce::JSON::parse (text);
    }

    bool accepted (const juce::String& text, const juce::RSAKey& key = testKeys().publicKey)
    {
        return parseSigned (text, key).getDynamicObject() != nullptr;
    }

    /** A signed feed whose members are then edited, re-serialised as JSON text. */
    juce::String editedFeed (const std::function<void (juce::DynamicObject&)>& edit)
    {
        auto doc = parse (morvin_test::signedFeedText ("1.0.4"));
        edit (*doc.getDynamicObject());
        return juce::JSON::toString (doc);
    }

    juce::String sigOf (const juce::String& signedText)
    {
        return parse (signedText).getProperty ("sig", {}).toString();
    }

    juce::String withSig (const juce::String& signedText, const juce::String& sig)
    {
        auto doc = parse (signedText);
        doc.getDynamicObject()->setProperty ("sig", sig);
        return juce::JSON::toString (doc);
    }

    juce::String modulusHex (const juce::RSAKey& key)
    {
        return key.toString().fromFirstOccurrenceOf (",", false, false);
    }
}

//==============================================================================
TEST (CanonicalJson, WritesMembersInOrderOnOneLineWithoutSig)
{
    // The served text has its own blanks and line breaks, escapes and a "sig"; the canonical
    // text is rebuilt from the parsed object: members in the served order without "sig",
    // ", " between members and elements, ": " after keys, \" \\ \b \f \n \r \t escaped, other
    // characters below 32 as \u and four lower-case hex digits, everything else raw UTF-8.
    const auto served = juce::String (R"({
        "product" :   "MORVIN",
        "sig": "0123abcd",
        "latest":"1.0.4",
        "count": 42, "big": 5000000000, "negative": -7,
        "flag": false, "on": true, "none": null,
        "notes": [ "a\tb", "quote \" and \\ back/slash", "\u0001\u001f", "\b\f\n\r", "\u00e9\ud83d\ude00" ],
        "empty": {}, "list": [],
        "download": { "win": "https://x/y", "nested": [ { "k": [1, 2] } ] }
    })");

    const auto expected = fromUtf8 (
        R"({"product": "MORVIN", "latest": "1.0.4", "count": 42, "big": 5000000000, "negative": -7, )"
        R"("flag": false, "on": true, "none": null, )"
        R"("notes": ["a\tb", "quote \" and \\ back/slash", "\u0001\u001f", "\b\f\n\r", ")"
        "\xc3\xa9\xf0\x9f\x98\x80"
        R"("], )"
        R"("empty": {}, "list": [], )"
        R"("download": {"win": "https://x/y", "nested": [{"k": [1, 2]}]}})");

    EXPECT_EQ (canonicalJson (parse (served)), expected);
}

TEST (CanonicalJson, IsEmptyForAnythingButAnObject)
{
    EXPECT_EQ (canonicalJson (parse ("[1, 2]")), "");
    EXPECT_EQ (canonicalJson (juce::var ("text")), "");
    EXPECT_EQ (canonicalJson (juce::var()), "");
    EXPECT_EQ (canonicalJson (parse ("{\"sig\": \"1\"}")), "{}");
}

TEST (Sha256Number, ReadsTheDigestWithItsFirstByteLeastSignificant)
{
    // FIPS 180-2 test vectors: SHA-256("abc") = ba7816bf 8f01cfea ... b410ff61 f20015ad and
    // SHA-256("") = e3b0c442 98fc1c14 ... 7852b855. Read little-endian, the last digest byte
    // is the most significant, so the number's hex digits are the digest bytes reversed.
    EXPECT_EQ (sha256Number ("abc").toString (16),
               "ad1500f261ff10b49c7a1796a36103b02322ae5dde404141eacf018fbf1678ba");
    EXPECT_EQ (sha256Number ("").toString (16),
               "55b852781b9995a44c939b64e441ae2724b96f99c8f4fb9a141cfc9842c4b0e3");

    // The text's UTF-8 bytes are hashed: U+00E9 is the two bytes c3 a9.
    EXPECT_EQ (sha256Number (fromUtf8 ("\xc3\xa9")),
               [] {
                   juce::BigInteger n;
                   n.loadFromMemoryBlock (juce::SHA256 ("\xc3\xa9", 2).getRawData());
                   return n;
               }());
}

//==============================================================================
TEST (SignedFeed, AFeedSignedWithTheMatchingKeyIsAccepted)
{
    const auto text = morvin_test::signedFeedText ("1.0.4");
    const auto doc = parseSigned (text, testKeys().publicKey);

    ASSERT_NE (doc.getDynamicObject(), nullptr);
    EXPECT_EQ (doc.getProperty ("latest", {}).toString(), "1.0.4");
}

TEST (SignedFeed, OtherBlanksAndLineBreaksInTheServedTextStillVerify)
{
    const auto signedText = morvin_test::signedFeedText ("1.0.4");
    const auto doc = parse (signedText);

    for (const auto spacing : { juce::JSON::Spacing::none, juce::JSON::Spacing::singleLine, juce::JSON::Spacing::multiLine })
        EXPECT_TRUE (accepted (juce::JSON::toString (doc, juce::JSON::FormatOptions {}.withSpacing (spacing))));

    EXPECT_TRUE (accepted ("\r\n\t  " + signedText.replace ("\n", "\r\n   ") + "\n\n"));
}

TEST (SignedFeed, AnyChangeToAnyMemberFailsTheSignature)
{
    const std::pair<const char*, std::function<void (juce::DynamicObject&)>> edits[] {
        { "product", [] (auto& d) { d.setProperty ("product", "MORVIN2"); } },
        { "latest", [] (auto& d) { d.setProperty ("latest", "9.9.9"); } },
        { "released", [] (auto& d) { d.setProperty ("released", "2026-03-02"); } },
        { "critical", [] (auto& d) { d.setProperty ("critical", true); } },
        { "critical as text", [] (auto& d) { d.setProperty ("critical", "false"); } },
        { "download link", [] (auto& d) { d.getProperty ("download").getDynamicObject()->setProperty ("win", "https://evil.example/x.exe"); } },
        { "one note", [] (auto& d) { d.getProperty ("notes").getArray()->set (1, "New presets!"); } },
        { "notes reordered", [] (auto& d) { d.getProperty ("notes").getArray()->swap (0, 1); } },
        { "member added", [] (auto& d) { d.setProperty ("extra", 1); } },
        { "member removed", [] (auto& d) { d.removeProperty ("released"); } },
        { "members reordered", [] (auto& d) {
             const auto latest = d.getProperty ("latest");
             d.removeProperty ("latest");
             d.setProperty ("latest", latest);
         } },
    };

    ASSERT_TRUE (accepted (editedFeed ([] (auto&) {})));

    for (const auto& [name, edit] : edits)
        EXPECT_FALSE (accepted (editedFeed (edit))) << name;
}

TEST (SignedFeed, ASignatureByAnotherKeyOrAnInvalidKeyFails)
{
    const auto text = morvin_test::signedFeedText ("1.0.4");

    EXPECT_FALSE (accepted (text, morvin_test::otherKeys().publicKey));
    EXPECT_FALSE (accepted (signFeed (makeFeed ("1.0.4"), morvin_test::otherKeys().privateKey)));

    EXPECT_FALSE (accepted (text, juce::RSAKey()));
    EXPECT_FALSE (accepted (text, juce::RSAKey ("0," + modulusHex (testKeys().publicKey))));
    EXPECT_FALSE (accepted (text, juce::RSAKey ("10001,0")));
}

TEST (SignedFeed, ASignatureOutsideZeroToModulusIsRefused)
{
    const auto text = morvin_test::signedFeedText ("1.0.4");
    const auto sig = sigOf (text);

    juce::BigInteger plusModulus;
    plusModulus.parseString (sig, 16);
    juce::BigInteger modulus;
    modulus.parseString (modulusHex (testKeys().publicKey), 16);
    plusModulus += modulus;

    const juce::String refused[] {
        "",                                // empty
        "0",                               // zero: the key operation has nothing to work on
        "000000",                          // zero again
        "-" + sig,                         // negative
        "zz-not-hex",                      // no hexadecimal digit at all
        modulusHex (testKeys().publicKey), // the modulus itself
        plusModulus.toString (16),         // the right value plus the modulus: two digits in base n
    };

    EXPECT_TRUE (accepted (withSig (text, sig)));
    EXPECT_TRUE (accepted (withSig (text, "  " + sig.toUpperCase()))); // blanks and case do not matter

    for (const auto& s : refused)
        EXPECT_FALSE (accepted (withSig (text, s))) << s;

    auto noSig = parse (text);
    noSig.getDynamicObject()->removeProperty ("sig");
    EXPECT_FALSE (accepted (juce::JSON::toString (noSig)));
}

TEST (SignedFeed, AHugeSignatureIsRefusedQuickly)
{
    // 400 000 hex digits would cost one modular exponentiation per 256 digits of a 1024-bit
    // key if it reached the key operation. How long the refusal takes is timed in
    // bench/FeedBench.cpp (FeedHugeSignatureRefused).
    const auto text = withSig (morvin_test::signedFeedText ("1.0.4"), juce::String::repeatedString ("f", 400000));

    EXPECT_FALSE (accepted (text));
}

TEST (SignedFeed, TextThatIsNotASignedObjectIsRefused)
{
    const auto valid = morvin_test::signedFeedText ("1.0.4");

    const juce::String refused[] {
        "",
        "   ",
        "not json",
        "[" + valid + "]",                          // top level is an array holding a valid feed
        "\"" + valid.replace ("\"", "\\\"") + "\"", // a text holding it
        "42",
        valid.dropLastCharacters (valid.length() / 2),      // truncated
        "{\"product\": \"MORVIN\", \"latest\": \"1.0.4\"}", // unsigned
    };

    for (const auto& text : refused)
        EXPECT_FALSE (accepted (text)) << text.substring (0, 60);
}

TEST (SignedFeed, NestingDeeperThan64IsRefusedBeforeParsing)
{
    auto nested = [] (int depth) {
        // An object holding "deep": depth - 1 levels of arrays, so the whole text nests depth deep.
        auto doc = parse ("{\"product\": \"MORVIN\", \"latest\": \"1.0.4\"}");
        juce::var inner = juce::Array<juce::var> { 1 };

        for (int i = 2; i < depth; ++i)
            inner = juce::Array<juce::var> { inner };

        doc.getDynamicObject()->setProperty ("deep", inner);
        return signFeed (doc, testKeys().privateKey);
    };

    EXPECT_EQ (jsonBounds (nested (64)).depth, 64);
    EXPECT_TRUE (accepted (nested (64)));
    EXPECT_FALSE (accepted (nested (65)));

    // 30 000 levels would overflow the parser's stack; the scan refuses it in one pass.
    const auto hostile = "{\"sig\": \"1\", \"x\": " + juce::String::repeatedString ("[", 30000)
                         + juce::String::repeatedString ("]", 30000) + "}";
    EXPECT_EQ (jsonBounds (hostile).depth, 30001);
    EXPECT_FALSE (accepted (hostile));
    EXPECT_FALSE (accepted (juce::String::repeatedString ("{\"a\":", 10000)));
}

TEST (SignedFeed, BracketsAndColonsInsideStringsDoNotCount)
{
    const auto bounds = jsonBounds (R"({"a": "[[[[{{{{::", "b": "\"[[:", "c": '"[[[:', "d": [1]})");
    EXPECT_EQ (bounds.depth, 2);
    EXPECT_EQ (bounds.members, 4);

    auto doc = makeFeed ("1.0.4");
    doc.getDynamicObject()->setProperty ("brackets", juce::String::repeatedString ("[{", 200) + "\\\"'");
    EXPECT_TRUE (accepted (signFeed (doc, testKeys().privateKey)));
}

TEST (SignedFeed, TextOverTheSizeLimitIsRefused)
{
    // A real feed is about 1 KiB; the limit is 64 KiB. Blanks before the object are not covered
    // by the signature, so a valid feed can be padded to exactly the limit and one byte past it.
    EXPECT_EQ (maxFeedBytes, 64 * 1024);

    auto doc = makeFeed ("1.0.4");
    doc.getDynamicObject()->setProperty ("padding", juce::String::repeatedString ("x", 1000));
    const auto signedText = signFeed (doc, testKeys().privateKey, juce::JSON::Spacing::none);
    const auto size = (int) signedText.getNumBytesAsUTF8();

    const auto atLimit = juce::String::repeatedString (" ", maxFeedBytes - size) + signedText;
    const auto pastLimit = " " + atLimit;

    ASSERT_EQ ((int) atLimit.getNumBytesAsUTF8(), maxFeedBytes);
    EXPECT_TRUE (accepted (atLimit));
    EXPECT_FALSE (accepted (pastLimit));
}

TEST (SignedFeed, MoreMembersThanAFeedHasAreRefusedBeforeParsing)
{
    // The parser's objects look each new member up among the ones before it, so members cost
    // the square of their number. A feed with 256 members (all objects together) still passes.
    auto withMembers = [] (int count) {
        auto doc = makeFeed ("1.0.4"); // product, latest, released, download, win, notes, critical
        for (int i = 8; i < count; ++i)
            doc.getDynamicObject()->setProperty ("m" + juce::String (i), i);

        return signFeed (doc, testKeys().privateKey, juce::JSON::Spacing::none); // and sig
    };

    EXPECT_EQ (jsonBounds (withMembers (maxFeedMembers)).members, maxFeedMembers);
    EXPECT_TRUE (accepted (withMembers (maxFeedMembers)));
    EXPECT_FALSE (accepted (withMembers (maxFeedMembers + 1)));

    // A hostile feed under the size limit: ten thousand members, refused without a parse.
    const auto hostile = "{" + juce::String::repeatedString ("\"a\":0,", 10000) + "\"sig\": \"1\"}";
    ASSERT_LT ((int) hostile.getNumBytesAsUTF8(), maxFeedBytes);
    EXPECT_EQ (jsonBounds (hostile).members, 10001);
    EXPECT_FALSE (isWithinFeedLimits (hostile));
    EXPECT_FALSE (accepted (hostile));
}

TEST (FeedKey, TheProductKeyIsAValidPublicKeyOfAtLeast2048Bits)
{
    const auto key = productFeedKey();
    ASSERT_TRUE (key.isValid());

    juce::BigInteger exponent, modulus;
    exponent.parseString (key.toString().upToFirstOccurrenceOf (",", false, false), 16);
    modulus.parseString (modulusHex (key), 16);

    EXPECT_EQ (exponent, juce::BigInteger (65537));
    EXPECT_GE (modulus.getHighestBit() + 1, 2048);

    // Not a key of the tests: a feed signed by the test key does not pass it.
    EXPECT_FALSE (accepted (morvin_test::signedFeedText ("1.0.4"), key));
}
