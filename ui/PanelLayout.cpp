#include "ui/PanelLayout.h"

namespace sundrel::ui
{
    const char* builtInLayoutText()
    {
        // The same document as the embedded "ui_layout.json", without white space.
        return
        R"({"size":[1000.0,500.0],"door":[6,5,994.0,245.0],"screen":{"rect":[206,277.0,586,465.0],"plot":[240,540],"lanes":[365.36,438.68],"lane":56.4,"gr":566},"product":"MORVIN","parts":{)"
        R"("mode":{"kind":"knob","frames":128,"centre":[124,140],"radius":24,"shadowBox":[37,77,175,215],"box":[92,110,154,172]},)"
        R"("time":{"kind":"knob","frames":128,"centre":[282,120],"radius":37.800000000000004,"shadowBox":[145,21,362,238],"box":[232,72,330,170]},)"
        R"("feedback":{"kind":"knob","frames":128,"centre":[418,120],"radius":37.800000000000004,"shadowBox":[281,21,498,238],"box":[368,72,466,170]},)"
        R"("lowcut":{"kind":"knob","frames":128,"centre":[536,118],"radius":22.0,"shadowBox":[456,60,583,187],"box":[507,90,564,147]},)"
        R"("highcut":{"kind":"knob","frames":128,"centre":[622,118],"radius":22.0,"shadowBox":[542,60,669,187],"box":[593,90,650,147]},)"
        R"("drive":{"kind":"knob","frames":128,"centre":[714,118],"radius":22.0,"shadowBox":[634,60,761,187],"box":[685,90,742,147]},)"
        R"("age":{"kind":"knob","frames":128,"centre":[800,118],"radius":22.0,"shadowBox":[720,60,847,187],"box":[771,90,828,147]},)"
        R"("duck":{"kind":"knob","frames":128,"centre":[894,118],"radius":22.0,"shadowBox":[814,60,941,187],"box":[865,90,922,147]},)"
        R"("mix":{"kind":"knob","frames":128,"centre":[768,315.0],"radius":18.0,"shadowBox":[703,268,806,371],"box":[744,292,791,339]},)"
        R"("output":{"kind":"knob","frames":128,"centre":[878,315.0],"radius":18.0,"shadowBox":[813,268,916,371],"box":[854,292,901,339]},)"
        R"("space":{"kind":"knob","frames":128,"centre":[750,433.0],"radius":18.0,"shadowBox":[685,386,788,489],"box":[726,410,773,457]},)"
        R"("size":{"kind":"knob","frames":128,"centre":[823,433.0],"radius":18.0,"shadowBox":[758,386,861,489],"box":[799,410,846,457]},)"
        R"("width":{"kind":"knob","frames":128,"centre":[896,433.0],"radius":18.0,"shadowBox":[831,386,934,489],"box":[872,410,919,457]},)"
        R"("routing0":{"kind":"lamp","frames":2,"centre":[471.0,29.5],"radius":26.0,"box":[445,12,497,47]},)"
        R"("routing1":{"kind":"lamp","frames":2,"centre":[521.0,29.5],"radius":26.0,"box":[495,12,547,47]},)"
        R"("routing2":{"kind":"lamp","frames":2,"centre":[571.0,29.5],"radius":26.0,"box":[545,12,597,47]},)"
        R"("mode0":{"kind":"lamp","frames":2,"centre":[62.52248723313697,114.32795807338982],"radius":26.0,"box":[36,104,89,125]},)"
        R"("mode1":{"kind":"lamp","frames":2,"centre":[89.13131241345512,92.205402807553],"radius":26.0,"box":[63,82,116,103]},)"
        R"("mode2":{"kind":"lamp","frames":2,"centre":[124.0,84.0],"radius":26.0,"box":[98,74,150,94]},)"
        R"("mode3":{"kind":"lamp","frames":2,"centre":[164.37984793457022,92.205402807553],"radius":26.0,"box":[138,82,191,103]},)"
        R"("mode4":{"kind":"lamp","frames":2,"centre":[192.48810632799655,114.32795807338982],"radius":26.0,"box":[166,104,219,125]},)"
        R"("timefx0":{"kind":"lamp","frames":2,"centre":[300.0,221.5],"radius":23.0,"box":[277,204,323,239]},)"
        R"("timefx1":{"kind":"lamp","frames":2,"centre":[344.0,221.5],"radius":23.0,"box":[321,204,367,239]},)"
        R"("timefx2":{"kind":"lamp","frames":2,"centre":[388.0,221.5],"radius":23.0,"box":[365,204,411,239]},)"
        R"("sync0":{"kind":"lamp","frames":2,"centre":[478.0,221.5],"radius":21.0,"box":[457,204,499,239]},)"
        R"("sync1":{"kind":"lamp","frames":2,"centre":[518.0,221.5],"radius":21.0,"box":[497,204,539,239]},)"
        R"("feel0":{"kind":"lamp","frames":2,"centre":[601.0,221.5],"radius":20.0,"box":[581,204,621,239]},)"
        R"("feel1":{"kind":"lamp","frames":2,"centre":[639.0,221.5],"radius":20.0,"box":[619,204,659,239]},)"
        R"("feel2":{"kind":"lamp","frames":2,"centre":[677.0,221.5],"radius":20.0,"box":[657,204,697,239]},)"
        R"("bright":{"kind":"lamp","frames":2,"centre":[744.0,230.0],"radius":19.0,"box":[725,216,763,244]},)"
        R"("smartduck":{"kind":"lamp","frames":2,"centre":[820.0,230.0],"radius":19.0,"box":[801,216,839,244]},)"
        R"("send":{"kind":"lamp","frames":2,"centre":[896.0,230.0],"radius":19.0,"box":[877,216,915,244]},)"
        R"("tap":{"kind":"lamp","frames":2,"centre":[124.0,311.5],"radius":41.0,"box":[83,281,165,342]},)"
        R"("throw":{"kind":"lamp","frames":2,"centre":[124.0,383.5],"radius":47.0,"box":[77,350,171,417]},)"
        R"("freeze":{"kind":"lamp","frames":2,"centre":[124.0,455.5],"radius":41.0,"box":[83,425,165,486]},)"
        R"("gr_led":{"kind":"led","frames":2,"centre":[566.0,390.0],"radius":9.0,"box":[557,323,575,457],"u":{"y":[329.0,451.0],"n":10}},)"
        R"("meters_led":{"kind":"led","frames":2,"centre":[659.0,369.0],"radius":32.0,"box":[627,279,691,459],"u":{"y":[289.0,449.0],"n":14,"cols":[637.4,646.6,671.4,680.6]}}}})";
    }

    const juce::var& layout()
    {
        static const juce::var parsed = []
        {
            const auto data = zarn::resources::find ("ui_layout.json");
            const auto text = data.exists() ? data.asText() : juce::String::fromUTF8 (builtInLayoutText());
            return juce::JSON::parse (text);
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
        return value.isInt() || value.isInt64() || value.isDouble() ? (float) value : 0.0f;
    }

    float numberAt (const juce::var& array, int index)
    {
        if (const auto* items = array.getArray(); items != nullptr && juce::isPositiveAndBelow (index, items->size()))
            return numberOf (items->getReference (index));

        return 0.0f;
    }

    juce::Rectangle<float> rectOf (const juce::var& rect)
    {
        const auto x1 = numberAt (rect, 0), y1 = numberAt (rect, 1);
        return { x1, y1, numberAt (rect, 2) - x1, numberAt (rect, 3) - y1 };
    }

    juce::Rectangle<float> knobBounds (const juce::var& parts, const juce::String& part)
    {
        const auto& p = parts[juce::Identifier (part)];
        const auto cx = numberAt (p["centre"], 0), cy = numberAt (p["centre"], 1);
        const auto r = numberOf (p["radius"]);
        return { cx - 1.3f * r, cy - 1.3f * r, 2.6f * r, 2.6f * r };
    }

    juce::Rectangle<float> boxBounds (const juce::var& parts, const juce::String& part)
    {
        return rectOf (parts[juce::Identifier (part)]["box"]);
    }

    //==============================================================================
    const PanelPart& PanelGeometry::part (const juce::String& name) const
    {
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
            geometry.doorBottom = numberAt (layout()["door"], 3);

            const auto& screen = layout()["screen"];
            geometry.screen = { rectOf (screen["rect"]),
                                numberAt (screen["plot"], 0),
                                numberAt (screen["plot"], 1),
                                { numberAt (screen["lanes"], 0), numberAt (screen["lanes"], 1) },
                                numberOf (screen["lane"]) };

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
            image = found->second;
            return true;
        }

        return false;
    }

    juce::Image ImageCache::insert (const juce::String& name, const juce::Image& image)
    {
        const std::scoped_lock guard (lock);
        return images.emplace (name, image).first->second;
    }

    void ImageCache::clear()
    {
        // The images are released outside the lock: freeing large strips takes a moment.
        std::map<juce::String, juce::Image> released;

        {
            const std::scoped_lock guard (lock);
            released.swap (images);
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
        const auto name = base + (highResolution ? "_2x." : "_1x.") + extension;
        auto& cache = imageCache();
        juce::Image image;

        if (cache.lookup (name, image))
            return image;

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
        return background.exists() && background.size > 0 && findResource ("ui_layout.json").exists();
    }

    //==============================================================================
    void PanelArtwork::choose (bool highResolutionToUse)
    {
        const auto generation = imageCache().generation();

        if (chosen && highResolutionToUse == highResolution && generation == cacheGeneration)
            return;

        chosen = true;
        highResolution = highResolutionToUse;
        cacheGeneration = generation;
        background = loadImage ("bg", "jpg", highResolution);
        screenFrameInArtwork = hasPanelImages();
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

        if (! juce::isPositiveAndBelow (part.index, (int) images.size()))
            return none;

        auto& image = images[(size_t) part.index];

        if (! image.has_value())
            image = loadImage (part.name + suffix, "png", highResolution);

        return *image;
    }
}
