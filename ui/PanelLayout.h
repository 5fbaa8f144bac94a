#pragma once

#include "resources/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <mutex>

/** The panel's geometry and artwork.

    The geometry of the 1000 x 500 panel (every knob, lamp and LED column with its centre, radius
    and boxes, and the echo screen) comes from one JSON document, "ui_layout.json", embedded with
    the plug-in; a compact copy of the same document is built into the code and used when the
    embedded file is missing. All coordinates are logical panel pixels. A rectangle in the
    document is [x1, y1, x2, y2]; a point is [x, y].

    The artwork, when a build carries it, is one vertical strip of frames per part, a shadow per
    knob and a background picture, each at 1x and 2x, decoded once into a process-wide cache.
    The product ships no artwork: without the background picture the panel draws itself from
    shapes, which needs only the layout. */
namespace sundrel::ui
{
    //==============================================================================
    /** The parsed layout description, built on the first call and kept until the process ends.
        Any thread (the one-time parse is thread-safe); the panel reads it on the message thread. */
    const juce::var& layout();

    /** The compact built-in copy of the layout description (no white space). */
    const char* builtInLayoutText();

    /** The "parts" object of the layout. */
    const juce::var& layoutParts();

    /** Element i of an array as a float; 0 when the value is not an array or too short. */
    float numberAt (const juce::var& array, int index);

    /** A number as a float; 0 when the value is missing or not a number. */
    float numberOf (const juce::var& value);

    /** [x1, y1, x2, y2] as the rectangle (x1, y1, x2 - x1, y2 - y1); missing numbers read as 0. */
    juce::Rectangle<float> rectOf (const juce::var& rect);

    /** The square of half-side 1.3 x "radius" around a knob part's "centre". */
    juce::Rectangle<float> knobBounds (const juce::var& parts, const juce::String& part);

    /** rectOf the part's "box". */
    juce::Rectangle<float> boxBounds (const juce::var& parts, const juce::String& part);

    //==============================================================================
    /** Where the panel's resources come from: the embedded files, unless a test has put another
        source in place. Message thread. */
    using ResourceSource = std::function<zarn::resources::Data (const juce::String& fileName)>;

    /** Replaces the resource source (tests); an empty function restores the embedded files. The
        layout description is read once per process, so this only changes the images. */
    void setResourceSource (ResourceSource source);

    /** The bytes of the resource with that file name, or empty (size 0) when there is none. */
    zarn::resources::Data findResource (const juce::String& fileName);

    //==============================================================================
    /** The decoded panel images by resource file name ("time_2x.png"), a missing or undecodable
        one cached as a null image so that it is looked up only once.

        Process-wide and guarded by a mutex: the panels fill it on the message thread, and the
        last processor to go empties it from whatever thread the host destroys it on. An image
        handed out stays valid after the cache is emptied (images are shared). */
    class ImageCache
    {
    public:
        /** The cached image of that name; false when the name has no entry yet. */
        bool lookup (const juce::String& name, juce::Image& image) const;

        /** Stores the image (null included) unless the name already has one; returns the entry. */
        juce::Image insert (const juce::String& name, const juce::Image& image);

        /** Forgets every image. Any thread. */
        void clear();

        size_t size() const;
        bool contains (const juce::String& name) const;

    private:
        mutable std::mutex lock;
        std::map<juce::String, juce::Image> images;
    };

    /** The process-wide image cache (created on first use, destroyed at process exit). */
    ImageCache& imageCache();

    /** Empties the image cache; the last processor of the process calls it when it goes, so that
        a later editor decodes the images again. Any thread. */
    void emptyImageCache();

    /** The image of the resource base + "_1x." + extension, or base + "_2x." + extension, through
        the cache; null when there is no such resource or it cannot be decoded. Message thread. */
    juce::Image loadImage (const juce::String& base, const juce::String& extension, bool highResolution);

    /** True when the build carries the panel's artwork: the resource "bg_1x.jpg" exists with
        data, and so does "ui_layout.json". */
    bool hasPanelImages();

    /** Whether a paint at that physical pixel scale uses the 2x images: above 1.01. */
    inline bool usesHighResolution (float physicalPixelScale) { return physicalPixelScale > 1.01f; }
}
