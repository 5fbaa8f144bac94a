#pragma once

// Rendering components to images and PNG files, and checking their pixels.
//
// Components render with no display at all (Component::createComponentSnapshot), at a scale of
// 1 (logical pixels) or 2 (a high-density screen; the 2x drawing paths run). snapshot() writes
// <name>@1x.png and <name>@2x.png into the build tree's "snapshots" folder, where a developer
// opens them; the checks below compare pixels and regions with a tolerance.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace morvin_test
{
    /** Where PNGs go: $MORVIN_SNAPSHOT_DIR, else the test build's "snapshots" folder. */
    juce::File snapshotFolder();

    /** The component's whole area, rendered at the scale with no display. */
    juce::Image render (juce::Component& component, float scale = 1.0f);

    /** Writes the image as a PNG; false when it could not. */
    bool writePng (const juce::Image& image, const juce::File& file);

    struct Renders
    {
        juce::Image x1, x2;
    };

    /** Renders the component at scale 1 and 2, writes <name>@1x.png and <name>@2x.png to the
        snapshot folder, and returns both pictures. */
    Renders snapshot (juce::Component& component, const juce::String& name);

    //==============================================================================
    /** The pixel at (x, y), not premultiplied. */
    juce::Colour pixelAt (const juce::Image& image, int x, int y);

    /** The mean of each channel over the area (not premultiplied). */
    juce::Colour averageOf (const juce::Image& image, juce::Rectangle<int> area);

    /** Every channel (alpha too) within the tolerance. */
    bool isNear (juce::Colour a, juce::Colour b, int tolerance);

    /** For EXPECT_TRUE: the colours match within the tolerance, else both in ARGB hex. */
    testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 0);

    /** Pixels of the area within the tolerance of the colour. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

    /** Pixels of the area that differ from the background by more than the tolerance: ink. */
    int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 24);

    /** The smallest rectangle holding all the ink of the area (empty when there is none). */
    juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                    int tolerance = 24);

    /** The largest difference of any channel between two images over the area (in the images'
        own coordinates; both must cover it). */
    int largestDifference (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Rectangle<int> areaB);
}
