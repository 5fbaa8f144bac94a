#include "ui/kit/Fonts.h"

#include "resources/Resources.h"

#include <array>

namespace zarn
{
    namespace
    {
        constexpr std::array<const char*, numFaces> faceFiles {
            "BarlowCondensed-Regular.ttf",
            "BarlowCondensed-SemiBold.ttf",
            "BarlowCondensed-Bold.ttf",
            "BarlowCondensed-Black.ttf",
            "Barlow-Regular.ttf",
            "Barlow-SemiBold.ttf",
            "Barlow-Bold.ttf",
        };

        int clampFace (int index)
        {
            return juce::jlimit (0, numFaces - 1, index);
        }

        juce::Typeface::Ptr loadTypeface (const char* fileName)
        {
            const auto data = resources::find (fileName);

            if (! data.exists())
                return {};

            return juce::Typeface::createSystemTypefaceFor (data.bytes, data.size);
        }

        /** Every typeface of the interface, created together. An embedded typeface is known to
            the framework by its family name only while it lives, and the framework forgets its
            fonts when it shuts down; so the table goes with the framework (DeletedAtShutdown)
            and is made again on the next use. */
        class FontTable final : private juce::DeletedAtShutdown
        {
        public:
            FontTable()
            {
                // Bold first: the regular weight is then the one found for a family name with a
                // style DejaVu Sans does not have (SemiBold, Black).
                symbolBold = loadTypeface ("DejaVuSans-Bold.ttf");
                symbol = loadTypeface ("DejaVuSans.ttf");

                for (size_t i = 0; i < faces.size(); ++i)
                {
                    faces[i] = loadTypeface (faceFiles[i]);

                    if (faces[i] == nullptr)
                        faces[i] = symbol;
                }

                if (symbol != nullptr)
                    fallbacks.push_back (symbol->getName());
            }

            ~FontTable() override
            {
                clearSingletonInstance();
            }

            JUCE_DECLARE_SINGLETON_INLINE (FontTable, false)

            std::array<juce::Typeface::Ptr, numFaces> faces;
            juce::Typeface::Ptr symbol, symbolBold;
            std::vector<juce::String> fallbacks;
        };
    }

    const char* faceFileName (int index)
    {
        return faceFiles[(size_t) clampFace (index)];
    }

    juce::Typeface::Ptr faceTypeface (int index)
    {
        return FontTable::getInstance()->faces[(size_t) clampFace (index)];
    }

    juce::Typeface::Ptr symbolTypeface()
    {
        return FontTable::getInstance()->symbol;
    }

    juce::Font font (int index, float height, float kerning)
    {
        const auto& table = *FontTable::getInstance();
        const auto& face = table.faces[(size_t) clampFace (index)];

        // The kerning factor is relative to the font's height, which is the height asked for.
        return juce::Font ((face != nullptr ? juce::FontOptions (face) : juce::FontOptions())
                               .withHeight (height)
                               .withFallbacks (table.fallbacks)
                               .withKerningFactor (kerning));
    }

    juce::Font symbolFont (float height)
    {
        if (auto face = symbolTypeface())
            return juce::Font (juce::FontOptions (face).withHeight (height));

        return juce::Font (juce::FontOptions().withHeight (height));
    }

    void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                    const juce::String& glyph, float size)
    {
        g.setColour (colour);
        g.setFont (symbolFont (size));
        g.drawText (glyph, area, juce::Justification::centred, false);
    }
}
