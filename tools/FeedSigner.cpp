// morvin_sign_feed: signs an update feed for the update checker.
//
//   morvin_sign_feed <private-key-file> <feed.json> [<signed.json>]
//
// The key file holds the publisher's private key in the framework's RSA key text form: two
// hexadecimal numbers joined by a comma, the private exponent and then the modulus. The feed
// must be a JSON object; any "sig" it holds is replaced. The signed feed is written to the
// output file, or to standard output when none is named.
//
// The signature is the framework's raw RSA key operation applied with the private key to the
// SHA-256 number of the feed's canonical text without "sig", written in hexadecimal: exactly
// what the checker undoes with the public key. Values that are floating-point numbers may not
// survive the round trip through text; a feed of texts, booleans, integers, arrays and objects
// always does.
#include "services/SignedFeed.h"

#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "morvin_sign_feed: " << message << std::endl;
        return 1;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: morvin_sign_feed <private-key-file> <feed.json> [<signed.json>]" << std::endl;
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto keyFile = cwd.getChildFile (juce::String (argv[1]));
    const auto feedFile = cwd.getChildFile (juce::String (argv[2]));

    const auto keyText = keyFile.loadFileAsString().trim();

    if (! keyText.containsChar (','))
        return fail ("no key in " + keyFile.getFullPathName());

    const juce::RSAKey privateKey (keyText);

    if (! privateKey.isValid())
        return fail ("invalid key in " + keyFile.getFullPathName());

    const auto feedText = feedFile.loadFileAsString();

    if (! zarn::online::isWithinFeedLimits (feedText))
        return fail ("the feed is larger, nested deeper or has more members than the checker reads");

    juce::var doc;

    if (juce::JSON::parse (feedText, doc).failed() || doc.getDynamicObject() == nullptr)
        return fail ("the feed is not a JSON object: " + feedFile.getFullPathName());

    auto value = zarn::online::sha256Number (zarn::online::canonicalJson (doc));

    juce::BigInteger modulus;
    modulus.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);

    // The checker only accepts a signature that is one digit in base modulus.
    if (value.isZero() || value.compareAbsolute (modulus) >= 0 || ! privateKey.applyToValue (value))
        return fail ("the key's modulus is too small for a SHA-256 number");

    doc.getDynamicObject()->setProperty ("sig", value.toString (16));

    const auto signedText = juce::JSON::toString (doc, juce::JSON::FormatOptions {}) + "\n";

    if (! zarn::online::isWithinFeedLimits (signedText))
        return fail ("the signed feed is larger than the checker reads");

    if (argc == 4)
    {
        const auto outFile = cwd.getChildFile (juce::String (argv[3]));

        if (! outFile.replaceWithText (signedText, false, false, "\n"))
            return fail ("cannot write " + outFile.getFullPathName());
    }
    else
    {
        std::cout << signedText.toStdString();
    }

    return 0;
}
