#pragma once

#include "resources/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

/** The panel's geometry and artwork.

    The geometry of the 1000 x 500 panel (every knob, lamp and LED column with its centre, radius
    and boxes, and the echo screen) comes from one JSON document, "ui_layout.json", embedded with
    the plug-in (always compiled in). All coordinates are logical panel pixels. A rectangle in the
    document is [x1, y1, x2, y2]; a point is [x, y]. The document is parsed once, and read once
    into a geometry record of plain numbers, which is what the panel draws from.

    The artwork, when a build carries it, is one vertical strip of frames per part, a shadow per
    knob and a background picture, each at 1x and 2x, decoded once into a process-wide cache.
    The product ships no artwork: without the background picture the panel draws itself from
    shapes, which needs only the layout. */
namespace sundrel::ui
{
    //==============================================================================
    /** The parsed layout description, built on the first call and kept until the process ends.
        Any thread (the one-time parse is thread-safe). */
    const juce::var& layout();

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
    /** One part of the panel (a knob, a lamp or an LED column) as the layout describes it.
        Lamps and LED columns use only the box and the frames. A key the document lacks reads
        as 0. */
    struct PanelPart
    {
        juce::String name;
        int index = -1;                   ///< its place in the document's "parts", -1 for none
        int frames = 0;                   ///< frames in its image strip
        juce::Point<float> centre;        ///< a knob's centre
        float radius = 0.0f;              ///< a knob's radius
        juce::Rectangle<float> shadowBox; ///< where a knob's shadow image goes
        juce::Rectangle<float> box;       ///< where its image goes (a lamp's control bounds)

        /** The square of half-side 1.3 x radius around the centre: a knob's control bounds. */
        juce::Rectangle<float> knobBounds() const { return { centre.x - 1.3f * radius, centre.y - 1.3f * radius, 2.6f * radius, 2.6f * radius }; }
    };

    /** An LED column: its part, the range its LEDs span and how many there are, and the x of
        each of its columns (the peak meters have four, the gain-reduction column none). */
    struct LedColumn
    {
        PanelPart part;
        float top = 0.0f, bottom = 0.0f;
        int count = 0;
        std::array<float, 4> columns {};
    };

    /** The echo screen: its rectangle, the plot's left and right x (two seconds), the baselines
        of its two tracks and the height of one track. */
    struct ScreenGeometry
    {
        juce::Rectangle<float> rect;
        float plotLeft = 0.0f, plotRight = 0.0f;
        std::array<float, 2> baselines {};
        float laneHeight = 0.0f;
    };

    /** Everything the panel draws from, read once from the layout description. */
    struct PanelGeometry
    {
        float doorBottom = 0.0f; ///< the bottom edge of the upper section
        ScreenGeometry screen;
        std::vector<PanelPart> parts; ///< in the document's order
        LedColumn duckColumn;         ///< "gr_led"
        LedColumn meters;             ///< "meters_led"

        /** The part of that name; an empty part (every number 0) when the document has none. */
        const PanelPart& part (const juce::String& name) const;
    };

    /** The geometry of the layout description, read on the first call and kept until the process
        ends. Any thread (the one-time reading is thread-safe). */
    const PanelGeometry& panelGeometry();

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

        /** How many times the cache has been emptied: a panel that took its images before
            chooses them again. Any thread. */
        unsigned int generation() const noexcept { return emptied.load (std::memory_order_acquire); }

    private:
        mutable std::mutex lock;
        std::map<juce::String, juce::Image> images;
        std::atomic<unsigned int> emptied { 0 };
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

    //==============================================================================
    /** The artwork one panel draws with, chosen once per resolution rather than on every paint:
        the background image (valid means the panel draws from images), whether the artwork
        carries the screen's frame, and, only when there is a background, each part's strip and
        each knob's shadow, taken from the image cache the first time they are drawn. Without a
        background (the product ships none) a paint asks nothing more of the cache. It chooses
        again when the resolution changes or the cache has been emptied. Message thread. */
    class PanelArtwork
    {
    public:
        /** Makes the artwork of that resolution the current one. */
        void choose (bool highResolution);

        /** Whether the current artwork has a background: the panel draws from images. */
        bool drawsImages() const noexcept { return background.isValid(); }

        /** Whether the artwork carries the echo screen's frame (the build has a background). */
        bool carriesScreenFrame() const noexcept { return screenFrameInArtwork; }

        const juce::Image& getBackground() const noexcept { return background; }

        /** A part's image strip at the current resolution; null when there is none. */
        const juce::Image& strip (const PanelPart& part);

        /** A knob's shadow image at the current resolution; null when there is none. */
        const juce::Image& shadow (const PanelPart& part);

    private:
        bool chosen = false;
        bool highResolution = false;
        unsigned int cacheGeneration = 0;
        juce::Image background;
        bool screenFrameInArtwork = false;
        std::vector<std::optional<juce::Image>> strips, shadows;

        const juce::Image& imageOf (std::vector<std::optional<juce::Image>>& images, const PanelPart& part, const char* suffix);
    };
}
