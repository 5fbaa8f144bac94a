#include "services/SignedFeed.h"

namespace zarn::online
{
    namespace
    {
        const juce::Identifier sigKey { "sig" };

        /** Signature text longer than this cannot be a number below the key's modulus (plus
            room for leading zeros and blanks); longer text is refused without being parsed. */
        int maxSignatureChars (const juce::RSAKey& key)
        {
            const auto modulusHexDigits = key.toString().fromFirstOccurrenceOf (",", false, false).length();
            return 2 * modulusHexDigits + 16;
        }

        /** The modulus of a key in the framework's text form (exponent, then modulus). */
        juce::BigInteger modulusOf (const juce::RSAKey& key)
        {
            juce::BigInteger modulus;
            modulus.parseString (key.toString().fromFirstOccurrenceOf (",", false, false), 16);
            return modulus;
        }
    }

    juce::String canonicalJson (const juce::var& doc)
    {
        auto* source = doc.getDynamicObject();

        if (source == nullptr)
            return {};

        juce::DynamicObject::Ptr copy (new juce::DynamicObject());
        const auto& properties = source->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            if (properties.getName (i) != sigKey)
                copy->setProperty (properties.getName (i), properties.getValueAt (i));

        const auto format = juce::JSON::FormatOptions {}
                                .withSpacing (juce::JSON::Spacing::singleLine)
                                .withEncoding (juce::JSON::Encoding::utf8)
                                .withMaxDecimalPlaces (15);

        return juce::JSON::toString (juce::var (copy.get()), format);
    }

    juce::BigInteger sha256Number (const juce::String& text)
    {
        const juce::SHA256 digest (text.toUTF8());
        juce::BigInteger number;
        number.loadFromMemoryBlock (digest.getRawData());
        return number;
    }

    bool verifySignature (const juce::var& doc, const juce::RSAKey& key)
    {
        const auto sig = doc.getProperty (sigKey, {}).toString();

        if (sig.isEmpty() || ! key.isValid())
            return false;

        // The key's own text form is the only way to reach its parts; both must be non-zero.
        const auto keyText = key.toString();
        juce::BigInteger exponent;
        exponent.parseString (keyText.upToFirstOccurrenceOf (",", false, false), 16);
        const auto modulus = modulusOf (key);

        if (exponent.isZero() || modulus.isZero())
            return false;

        // The framework's key operation works digit by digit in base modulus, and rejects 0
        // and negative values with an assertion. A genuine signature is a single digit, so
        // anything outside (0, modulus) is refused before the key is applied; the length cap
        // keeps a hostile feed from costing one modular exponentiation per digit.
        if (sig.length() > maxSignatureChars (key))
            return false;

        juce::BigInteger value;
        value.parseString (sig, 16);

        if (value.isNegative() || value.isZero() || value.compareAbsolute (modulus) >= 0)
            return false;

        if (! key.applyToValue (value))
            return false;

        return value == sha256Number (canonicalJson (doc));
    }

    JsonBounds jsonBounds (const juce::String& text)
    {
        JsonBounds bounds;
        int depth = 0;
        juce::juce_wchar quote = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p.isEmpty())
                        break;

                    ++p;
                }
                else if (c == quote)
                {
                    quote = 0;
                }

                continue;
            }

            // The framework's parser accepts single-quoted strings as well as double-quoted ones.
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '{' || c == '[')
                bounds.depth = juce::jmax (bounds.depth, ++depth);
            else if ((c == '}' || c == ']') && depth > 0)
                --depth;
            else if (c == ':')
                ++bounds.members;
        }

        return bounds;
    }

    bool isWithinFeedLimits (const juce::String& text)
    {
        if (text.getNumBytesAsUTF8() > (size_t) maxFeedBytes)
            return false;

        const auto bounds = jsonBounds (text);
        return bounds.depth <= maxFeedDepth && bounds.members <= maxFeedMembers;
    }

    juce::var parseSigned (const juce::String& response, const juce::RSAKey& key)
    {
        if (! response.trimStart().startsWithChar ('{') || ! isWithinFeedLimits (response))
            return {};

        juce::var doc;

        if (juce::JSON::parse (response, doc).failed() || doc.getDynamicObject() == nullptr)
            return {};

        return verifySignature (doc, key) ? doc : juce::var();
    }
}
