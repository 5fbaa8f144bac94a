#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

/** The signed update feed: a JSON object whose "sig" member is the raw RSA key operation
    (juce::RSAKey::applyToValue, not PKCS#1) applied by the publisher's private key to the
    SHA-256 digest of the object's canonical text without "sig", the digest read as a
    little-endian number.

    Plain functions without state; any thread. The update checker calls them on its job thread. */
namespace zarn::online
{
    /** Largest feed text, in UTF-8 bytes, that is read or parsed at all (64 KiB). A real feed
        is about 1 KiB. */
    inline constexpr int maxFeedBytes = 64 * 1024;

    /** Deepest nesting of objects and arrays that a feed may have; deeper text is refused
        before parsing, because the framework's JSON parser recurses once per level. */
    inline constexpr int maxFeedDepth = 64;

    /** Most object members (in all objects together) that a feed may have; more is refused
        before parsing, because the framework's objects look each new member up among the
        ones before it, so a parse costs the square of their number. A real feed has about
        ten. */
    inline constexpr int maxFeedMembers = 256;

    /** The canonical text of a parsed object without its "sig" member: the framework's
        single-line JSON form ({"a": 1, "b": [true, "x"]}), UTF-8, at most 15 decimal places.
        Empty for anything that is not an object. */
    juce::String canonicalJson (const juce::var& doc);

    /** The SHA-256 digest of the text's UTF-8 bytes as a number whose least significant byte
        is the first digest byte. */
    juce::BigInteger sha256Number (const juce::String& text);

    /** True when the doc's "sig" (hexadecimal text), taken through the key, equals the
        SHA-256 number of the doc's canonical text. A signature that is empty, too long for
        the key's modulus, not above 0 or not below the modulus fails, as does an invalid key. */
    bool verifySignature (const juce::var& doc, const juce::RSAKey& key);

    /** The parsed feed when the text is a JSON object carrying a valid signature; a void var
        otherwise. Text longer than maxFeedBytes, text whose first non-blank character is not
        "{", text nested deeper than maxFeedDepth and text with more than maxFeedMembers
        members are refused without being parsed. */
    juce::var parseSigned (const juce::String& response, const juce::RSAKey& key);

    /** What the framework's parser would build from a JSON text: the deepest nesting of objects
        and arrays, and the number of object members (each ":" outside a string). Scanned the
        way the parser reads the text, so brackets and colons inside quoted strings do not
        count. One pass, no recursion. */
    struct JsonBounds
    {
        int depth = 0;
        int members = 0;
    };

    JsonBounds jsonBounds (const juce::String& text);

    /** True when the text is no longer, no deeper and has no more members than a feed may. */
    bool isWithinFeedLimits (const juce::String& text);

    /** The product's public feed key, rebuilt at run time from the data stored in the
        module. */
    juce::RSAKey productFeedKey();
}
