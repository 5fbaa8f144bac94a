/*
 * Renders components to images with no display and measures their pixels for tests. snapshot()
 * calls render() at scales 1 and 2, then writes each image into snapshotFolder() through writePng,
 * so a failed write is reported as a test failure. averageOf, countNear, countInk and inkBounds
 * first clip their area to the image. countInk and inkBounds build on isNear, so "ink" is any
 * pixel with a channel further from the background than the tolerance. The functions keep no state
 * between calls.
 */
#include "tests/support/Snapshots.h"

#include <algorithm>
#include <cstdlib>

namespace morvin_test
{
    juce::File snapshotFolder()
    {
        // An unset or empty environment value falls back to the folder fixed when the tests were
        // built.
        if (const auto* folder = std::getenv ("MORVIN_SNAPSHOT_DIR"); folder != nullptr && *folder != 0)
            return juce::File (juce::String::fromUTF8 (folder));

        return juce::File (MORVIN_SNAPSHOT_DIR);
    }

    juce::Image render (juce::Component& component, float scale)
    {
        // Passing true includes child components in the picture. At scale 2 the image has twice
        // the width and height, so a 100x40 component gives a 200x80 image.
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // The folder is made if it is missing, and any old file is removed first, because
        // FileOutputStream writes onto the end of an existing file rather than replacing it.
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    Renders snapshot (juce::Component& component, const juce::String& name)
    {
        Renders renders { render (component, 1.0f), render (component, 2.0f) };
        const auto folder = snapshotFolder();
        // EXPECT_TRUE lets the test carry on after a failed write, so both renders are still
        // returned for the pixel checks.
        EXPECT_TRUE (writePng (renders.x1, folder.getChildFile (name + "@1x.png"))) << name;
        EXPECT_TRUE (writePng (renders.x2, folder.getChildFile (name + "@2x.png"))) << name;
        return renders;
    }

    //==============================================================================
    juce::Colour pixelAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y);
    }

    juce::Colour averageOf (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Clipping keeps getPixelAt inside the image. An area wholly outside becomes empty.
        area = area.getIntersection (image.getBounds());
        double a = 0, r = 0, g = 0, b = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                a += c.getAlpha(), r += c.getRed(), g += c.getGreen(), b += c.getBlue();
            }
        }

        // jmax avoids dividing by zero for an empty area; its sums are all zero, so it gives
        // transparent black. Each channel is averaged on its own, so opaque black and opaque white
        // halves give grey 128.
        const auto n = juce::jmax (1.0, (double) area.getWidth() * area.getHeight());
        return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                             (juce::uint8) juce::roundToInt (b / n), (juce::uint8) juce::roundToInt (a / n));
    }

    bool isNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        // Alpha is compared too, so a transparent pixel never matches an opaque one of the same
        // hue.
        return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance
               && std::abs (a.getRed() - b.getRed()) <= tolerance
               && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        if (isNear (actual, expected, tolerance))
            return testing::AssertionSuccess();

        // toDisplayString(true) includes alpha, so both colours print as ARGB hex.
        return testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                           << expected.toDisplayString (true) << " (tolerance " << tolerance << ")";
    }

    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        area = area.getIntersection (image.getBounds());
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isNear (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

        return count;
    }

    int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
    {
        area = area.getIntersection (image.getBounds());
        // The area is clipped here too, so the pixel total matches the pixels countNear goes on to
        // test.
        return area.getWidth() * area.getHeight() - countNear (image, area, background, tolerance);
    }

    juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                    int tolerance)
    {
        area = area.getIntersection (image.getBounds());
        juce::Rectangle<int> bounds;
        bool any = false;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                if (isNear (image.getPixelAt (x, y), background, tolerance))
                    continue;

                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // The first ink pixel seeds the bounds, so the default empty rectangle at (0, 0)
                // never joins the union.
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
        }

        return bounds;
    }

    int largestDifference (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Rectangle<int> areaB)
    {
        int largest = 0;

        // Pixels are paired by offset over the smaller size of the two areas, so 10x5 and 8x6
        // compare 8x5 pixels. Nothing is clipped here.
        for (int y = 0; y < juce::jmin (areaA.getHeight(), areaB.getHeight()); ++y)
        {
            for (int x = 0; x < juce::jmin (areaA.getWidth(), areaB.getWidth()); ++x)
            {
                const auto p = a.getPixelAt (areaA.getX() + x, areaA.getY() + y);
                const auto q = b.getPixelAt (areaB.getX() + x, areaB.getY() + y);
                largest = std::max ({ largest, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        }

        return largest;
    }
}
