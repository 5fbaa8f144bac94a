/*
 * Parses the panel layout JSON once and turns it into a shared PanelGeometry of named parts, LED
 * columns and screen figures. It also loads the PNG and JPEG artwork those parts name. Reading the
 * JSON is forgiving: a missing key, a non-number or an out-of-range index reads as 0, so a broken
 * layout gives empty rectangles rather than errors. Images go through one process-wide,
 * mutex-guarded cache keyed by file name, and emptying the cache bumps a counter that PanelArtwork
 * compares to know when to reload its per-part images. findResource, used for images, can be
 * redirected with setResourceSource; the layout itself is always read through
 * zarn::resources::find.
 */
#include "ui/PanelLayout.h"

namespace sundrel::ui
{
    const juce::var& layout()
    {
        // Parsed once on first use. A parse failure gives a void var, whose lookups then read as
        // empty, so every number comes out 0.
        static const juce::var parsed = [] {
            return juce::JSON::parse (zarn::resources::find ("ui_layout.json").asText());
        }();

        return parsed;
    }

    const juce::var& layoutParts()
    {
        static const juce::var parts = layout()["parts"];
        return parts;
    }

    float numberOf (const juce::var& value)
    {
        // Booleans, strings and objects count as 0.
        return value.isInt() || value.isInt64() || value.isDouble() ? (float) value : 0.0f;
    }

    float numberAt (const juce::var& array, int index)
    {
        // Anything that is not an array, and any index outside it, gives 0.
        if (const auto* items = array.getArray(); items != nullptr && juce::isPositiveAndBelow (index, items->size()))
            return numberOf (items->getReference (index));

        return 0.0f;
    }

    juce::Rectangle<float> rectOf (const juce::var& rect)
    {
        const auto x1 = numberAt (rect, 0), y1 = numberAt (rect, 1);
        // The layout stores rectangles as [x1, y1, x2, y2]. Example: [10, 20, 50, 60] becomes x
        // 10, y 20, 40 × 40.
        return { x1, y1, numberAt (rect, 2) - x1, numberAt (rect, 3) - y1 };
    }

    juce::Rectangle<float> knobBounds (const juce::var& parts, const juce::String& part)
    {
        const auto& p = parts[juce::Identifier (part)];
        const auto cx = numberAt (p["centre"], 0), cy = numberAt (p["centre"], 1);
        const auto r = numberOf (p["radius"]);
        // A square 2.6 radii wide centred on the knob. Example: radius 20 at (100, 100) gives 74,
        // 74, 52 × 52.
        return { cx - 1.3f * r, cy - 1.3f * r, 2.6f * r, 2.6f * r };
    }

    juce::Rectangle<float> boxBounds (const juce::var& parts, const juce::String& part)
    {
        return rectOf (parts[juce::Identifier (part)]["box"]);
    }

    //==============================================================================
    const PanelPart& PanelGeometry::part (const juce::String& name) const
    {
        // Any unknown name returns this one default part. For duplicate names, the first one wins.
        static const PanelPart none;

        for (const auto& p : parts)
            if (p.name == name)
                return p;

        return none;
    }

    namespace
    {
        LedColumn ledColumnOf (const PanelGeometry& geometry, const juce::String& name)
        {
            // The column's figures come from the part's "u" object: "y" holds top and bottom, "n"
            // the LED count and "cols" the x positions. Entries missing from "cols" read as 0.
            const auto& u = layoutParts()[juce::Identifier (name)]["u"];
            LedColumn column;
            column.part = geometry.part (name);
            column.top = numberAt (u["y"], 0);
            column.bottom = numberAt (u["y"], 1);
            column.count = (int) numberOf (u["n"]);

            for (size_t i = 0; i < column.columns.size(); ++i)
                column.columns[i] = numberAt (u["cols"], (int) i);

            return column;
        }

        PanelGeometry readGeometry()
        {
            PanelGeometry geometry;
            // The fourth number of "door", its bottom edge, places the groove that
            // paintVectorBackground draws.
            geometry.doorBottom = numberAt (layout()["door"], 3);

            const auto& screen = layout()["screen"];
            geometry.screen = { rectOf (screen["rect"]),
                                numberAt (screen["plot"], 0),
                                numberAt (screen["plot"], 1),
                                { numberAt (screen["lanes"], 0), numberAt (screen["lanes"], 1) },
                                numberOf (screen["lane"]) };

            // Parts keep the JSON's property order. index is that position, and PanelArtwork uses
            // it to address its per-part image slots. A "parts" entry that is not an object gives
            // no parts.
            if (const auto* parts = layoutParts().getDynamicObject())
            {
                const auto& properties = parts->getProperties();

                for (int i = 0; i < properties.size(); ++i)
                {
                    const auto& description = properties.getValueAt (i);
                    PanelPart part;
                    part.name = properties.getName (i).toString();
                    part.index = i;
                    part.frames = (int) numberOf (description["frames"]);
                    part.centre = { numberAt (description["centre"], 0), numberAt (description["centre"], 1) };
                    part.radius = numberOf (description["radius"]);
                    part.shadowBox = rectOf (description["shadowBox"]);
                    part.box = rectOf (description["box"]);
                    geometry.parts.push_back (part);
                }
            }

            // After the parts: each column starts from its part.
            geometry.duckColumn = ledColumnOf (geometry, "gr_led");
            geometry.meters = ledColumnOf (geometry, "meters_led");
            return geometry;
        }
    }

    const PanelGeometry& panelGeometry()
    {
        // Read once; a source set later with setResourceSource does not change it.
        static const PanelGeometry geometry = readGeometry();
        return geometry;
    }

    //==============================================================================
    namespace
    {
        ResourceSource& resourceSource()
        {
            static ResourceSource source;
            return source;
        }
    }

    void setResourceSource (ResourceSource source)
    {
        resourceSource() = std::move (source);
    }

    zarn::resources::Data findResource (const juce::String& fileName)
    {
        // Used only when a source has been set; otherwise the bundled resources answer.
        if (const auto& source = resourceSource())
            return source (fileName);

        return zarn::resources::find (fileName);
    }

    //==============================================================================
    bool ImageCache::lookup (const juce::String& name, juce::Image& image) const
    {
        const std::scoped_lock guard (lock);

        if (const auto found = images.find (name); found != images.end())
        {
            // Copies the image handle under the lock, so the caller keeps a valid image even if
            // clear runs right after.
            image = found->second;
            return true;
        }

        return false;
    }

    juce::Image ImageCache::insert (const juce::String& name, const juce::Image& image)
    {
        const std::scoped_lock guard (lock);
        // emplace never replaces. If two threads decode the same name, the first image stored wins
        // and both callers get that one.
        return images.emplace (name, image).first->second;
    }

    void ImageCache::clear()
    {
        // The images are released outside the lock: freeing large strips takes a moment.
        std::map<juce::String, juce::Image> released;

        {
            const std::scoped_lock guard (lock);
            released.swap (images);
            // The counter moves inside the lock together with the swap, so the map change and the
            // count change together under it.
            emptied.fetch_add (1, std::memory_order_acq_rel);
        }
    }

    size_t ImageCache::size() const
    {
        const std::scoped_lock guard (lock);
        return images.size();
    }

    bool ImageCache::contains (const juce::String& name) const
    {
        const std::scoped_lock guard (lock);
        return images.count (name) > 0;
    }

    ImageCache& imageCache()
    {
        static ImageCache cache;
        return cache;
    }

    void emptyImageCache()
    {
        imageCache().clear();
    }

    juce::Image loadImage (const juce::String& base, const juce::String& extension, bool highResolution)
    {
        // Example: "bg", "jpg" at high resolution gives "bg_2x.jpg".
        const auto name = base + (highResolution ? "_2x." : "_1x.") + extension;
        auto& cache = imageCache();
        juce::Image image;

        if (cache.lookup (name, image))
            return image;

        // Data of fewer than 5 bytes is treated as missing and never handed to a decoder.
        if (const auto data = findResource (name); data.exists() && data.size >= 5)
        {
            juce::MemoryInputStream stream (data.bytes, data.size, false);
            image = juce::ImageFileFormat::loadFrom (stream);
        }

        // Decoded outside the lock; a missing or bad resource is remembered as null.
        return cache.insert (name, image);
    }

    bool hasPanelImages()
    {
        const auto background = findResource ("bg_1x.jpg");
        // Needs a non-empty 1x background and a layout file.
        return background.exists() && background.size > 0 && findResource ("ui_layout.json").exists();
    }

    //==============================================================================
    void PanelArtwork::choose (bool highResolutionToUse)
    {
        const auto generation = imageCache().generation();

        // Reloads only on the first call, on a change of resolution, or when the cache has been
        // emptied since the last choice.
        if (chosen && highResolutionToUse == highResolution && generation == cacheGeneration)
            return;

        chosen = true;
        highResolution = highResolutionToUse;
        cacheGeneration = generation;
        background = loadImage ("bg", "jpg", highResolution);
        screenFrameInArtwork = hasPanelImages();
        // Each part's strip and shadow slots start empty and are filled on first use by imageOf.
        strips.assign (panelGeometry().parts.size(), std::nullopt);
        shadows.assign (panelGeometry().parts.size(), std::nullopt);
    }

    const juce::Image& PanelArtwork::strip (const PanelPart& part)
    {
        return imageOf (strips, part, "");
    }

    const juce::Image& PanelArtwork::shadow (const PanelPart& part)
    {
        return imageOf (shadows, part, "_shadow");
    }

    const juce::Image& PanelArtwork::imageOf (std::vector<std::optional<juce::Image>>& images, const PanelPart& part, const char* suffix)
    {
        static const juce::Image none;

        // A part with an index outside the slots, which includes any part left over from a layout
        // with fewer parts, gets an empty image.
        if (! juce::isPositiveAndBelow (part.index, (int) images.size()))
            return none;

        auto& image = images[(size_t) part.index];

        // Loads on first use. Example: the part "time" with "_shadow" at high resolution gives
        // "time_shadow_2x.png". A failed load is stored too, so it is not tried again until choose
        // resets the slots.
        if (! image.has_value())
            image = loadImage (part.name + suffix, "png", highResolution);

        return *image;
    }
}
