// The panel's layout description and its image path. The product ships no artwork, so the image
// path is driven with small synthetic strips through a resource source of the test's own; every
// frame carries its index in its colour, so a pixel tells which frame was drawn.

#include "resources/Resources.h"
#include "tests/support/Snapshots.h"
#include "tests/ui/PanelTestSupport.h"
#include "ui/PanelLayout.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    //==============================================================================
    testing::AssertionResult sameValue (const juce::var& a, const juce::var& b, const juce::String& path = "$")
    {
        // The kinds are compared first: arrays, objects and strings must match on both sides.
        // Numbers and other scalars fall through to the numeric check at the end. The failure
        // message carries a path such as $.time.box[2].
        if (a.isArray() != b.isArray() || a.isObject() != b.isObject() || a.isString() != b.isString())
            return testing::AssertionFailure() << path << ": different kinds";

        // Once the kinds agree, b is also an array, so b.getArray() is not null here.
        if (const auto* items = a.getArray())
        {
            if (items->size() != b.getArray()->size())
                return testing::AssertionFailure() << path << ": different lengths";

            for (int i = 0; i < items->size(); ++i)
                if (auto r = sameValue (items->getReference (i), b.getArray()->getReference (i), path + "[" + juce::String (i) + "]"); ! r)
                    return r;

            return testing::AssertionSuccess();
        }

        // The keys are compared position by position. The same keys in a different order fail, so
        // the document's key order is part of what is tested.
        if (auto* object = a.getDynamicObject())
        {
            const auto& left = object->getProperties();
            const auto& right = b.getDynamicObject()->getProperties();

            if (left.size() != right.size())
                return testing::AssertionFailure() << path << ": different keys";

            for (int i = 0; i < left.size(); ++i)
            {
                if (left.getName (i) != right.getName (i))
                    return testing::AssertionFailure() << path << ": key " << left.getName (i).toString() << " against " << right.getName (i).toString();

                if (auto r = sameValue (left.getValueAt (i), right.getValueAt (i), path + "." + left.getName (i).toString()); ! r)
                    return r;
            }

            return testing::AssertionSuccess();
        }

        // Strings are compared by their text alone.
        if (a.isString())
            return a.toString() == b.toString() ? testing::AssertionSuccess() : testing::AssertionFailure() << path;

        // The int flag must agree as well as the value. For example, 37 parsed as an int against
        // 37.0 held as a double fails, even though both give 37.0 as a double.
        if (a.isInt() != b.isInt() || (double) a != (double) b)
            return testing::AssertionFailure() << path << ": " << a.toString() << " against " << b.toString();

        return testing::AssertionSuccess();
    }
}

// The in-code layout must equal the embedded JSON file, value for value and key for key.
TEST (LayoutDescription, TheEmbeddedFileIsTheDescription)
{
    const auto embedded = zarn::resources::find ("ui_layout.json");
    ASSERT_TRUE (embedded.exists());

    const auto fromFile = juce::JSON::parse (embedded.asText());

    ASSERT_TRUE (fromFile.isObject());
    EXPECT_TRUE (sameValue (sundrel::ui::layout(), fromFile));

    const auto& parts = sundrel::ui::layoutParts();
    ASSERT_NE (parts.getDynamicObject(), nullptr);
    EXPECT_EQ (parts.getDynamicObject()->getProperties().size(), 37);
    // An exact float comparison; it holds because both sides come from the same decimal text.
    EXPECT_EQ ((float) parts["time"]["radius"], 37.8f);
    EXPECT_EQ ((int) parts["meters_led"]["u"]["n"], 14);
    EXPECT_EQ (sundrel::ui::layout()["product"].toString(), "MORVIN");
}

TEST (LayoutDescription, TheFileIsPrettyPrintedWithCrLfAndOneBlankPerLevel)
{
    const auto text = zarn::resources::find ("ui_layout.json").asText();
    // Splitting on "\n" alone leaves each line's "\r" in place, and the check below needs it.
    const auto lines = juce::StringArray::fromTokens (text, "\n", {});
    int depth = 0;

    ASSERT_GT (lines.size(), 100);
    EXPECT_TRUE (text.endsWith ("}\r\n"));

    // The last token is the empty text after the final "\r\n", so the loop skips it.
    for (int i = 0; i < lines.size() - 1; ++i)
    {
        SCOPED_TRACE (i);
        const auto& line = lines[i];
        ASSERT_TRUE (line.endsWithChar ('\r'));

        const auto content = line.trimStart().trimEnd();
        const auto closes = content.startsWithChar (']') || content.startsWithChar ('}');
        // Indentation is one space per open bracket seen so far. A line that starts with a closer
        // sits one level out. For example, the final "}" follows one unclosed "{", so depth is 1
        // and it is expected at indent 0.
        EXPECT_EQ (line.length() - line.trimStart().length(), closes ? depth - 1 : depth);

        // Depth is updated after the check, and every bracket on the line counts, including
        // brackets inside strings.
        for (const auto c : content)
            depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1
                                                                         : 0;
    }
}

TEST (LayoutDescription, ReadersTurnArraysIntoRectangles)
{
    const auto& parts = sundrel::ui::layoutParts();

    EXPECT_EQ (sundrel::ui::rectOf (parts["tap"]["box"]), juce::Rectangle<float> (83, 281, 82, 61));
    EXPECT_EQ (sundrel::ui::boxBounds (parts, "throw"), juce::Rectangle<float> (77, 350, 94, 67));

    // The expected numbers agree with a square 2.6 radii wide around the centre. The mix knob's
    // width of 46.8 gives a radius of 18 and a centre at (768, 315).
    const auto mix = sundrel::ui::knobBounds (parts, "mix");
    EXPECT_NEAR (mix.getX(), 744.6f, 1.0e-3f);
    EXPECT_NEAR (mix.getY(), 291.6f, 1.0e-3f);
    EXPECT_NEAR (mix.getWidth(), 46.8f, 1.0e-3f);

    const auto time = sundrel::ui::knobBounds (parts, "time");
    // The time knob has centre 282 and radius 37.8; 282 - 2.6 x 37.8 / 2 = 232.86.
    EXPECT_NEAR (time.getX(), 232.86f, 1.0e-3f);
    EXPECT_NEAR (time.getWidth(), 98.28f, 1.0e-3f);
    // The x range 232.86..331.14 widens to 232..332, and the y range 70.86..169.14 widens to
    // 70..170.
    EXPECT_EQ (time.getSmallestIntegerContainer(), juce::Rectangle<int> (232, 70, 100, 100));

    // A short or missing rectangle reads its missing numbers as 0, never out of bounds.
    EXPECT_EQ (sundrel::ui::rectOf (juce::JSON::parse ("[4, 5]")), juce::Rectangle<float> (4, 5, -4, -5));
    // A void var gives the empty rectangle.
    EXPECT_EQ (sundrel::ui::rectOf (juce::var()), juce::Rectangle<float>());
    EXPECT_EQ (sundrel::ui::knobBounds (parts, "nothing"), juce::Rectangle<float>());
    // An entry that is not a number reads as 0.
    EXPECT_EQ (sundrel::ui::numberAt (juce::JSON::parse ("[1, \"two\"]"), 1), 0.0f);
}

TEST (LayoutDescription, TheGeometryRecordHoldsTheDocumentsNumbers)
{
    const auto& geometry = sundrel::ui::panelGeometry();
    ASSERT_EQ (geometry.parts.size(), 37u);

    // Every part, in the document's order, with the numbers the document gives it.
    const auto& parts = sundrel::ui::layoutParts().getDynamicObject()->getProperties();

    // The loop walks the document's parts in order, so index i must be the part's position in the
    // document.
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto name = parts.getName (i).toString();
        const auto& description = parts.getValueAt (i);
        // Lookup is by name; the record must give back what rectOf and knobBounds derive from the
        // raw document.
        const auto& part = geometry.part (name);
        SCOPED_TRACE (name);

        EXPECT_EQ (part.name, name);
        EXPECT_EQ (part.index, i);
        EXPECT_EQ (part.frames, (int) description["frames"]);
        EXPECT_EQ (part.box, sundrel::ui::rectOf (description["box"]));
        EXPECT_EQ (part.shadowBox, sundrel::ui::rectOf (description["shadowBox"]));
        EXPECT_EQ (part.knobBounds(), sundrel::ui::knobBounds (sundrel::ui::layoutParts(), name));
    }

    // A knob and a lamp, from the document's text.
    const auto& time = geometry.part ("time");
    // These values are exact float comparisons against the document's text.
    EXPECT_EQ (time.centre, juce::Point<float> (282.0f, 120.0f));
    EXPECT_EQ (time.radius, 37.8f);
    EXPECT_EQ (time.frames, 128);
    EXPECT_EQ (time.shadowBox, juce::Rectangle<float> (145, 21, 217, 217));
    EXPECT_EQ (geometry.part ("tap").box, juce::Rectangle<float> (83, 281, 82, 61));
    EXPECT_EQ (geometry.part ("tap").frames, 2);

    // The screen, the LED columns and the upper section's bottom edge.
    EXPECT_EQ (geometry.screen.rect, juce::Rectangle<float> (206, 277, 380, 188));
    EXPECT_EQ (geometry.screen.plotLeft, 240.0f);
    EXPECT_EQ (geometry.screen.plotRight, 540.0f);
    EXPECT_EQ (geometry.screen.baselines[0], 365.36f);
    EXPECT_EQ (geometry.screen.baselines[1], 438.68f);
    EXPECT_EQ (geometry.screen.laneHeight, 56.4f);
    EXPECT_EQ (geometry.doorBottom, 245.0f);

    EXPECT_EQ (geometry.duckColumn.part.name, "gr_led");
    EXPECT_EQ (geometry.duckColumn.part.box, juce::Rectangle<float> (557, 323, 18, 134));
    // The column's top and bottom sit inside its box: 323 + 6 and 457 - 6.
    EXPECT_EQ (geometry.duckColumn.top, 329.0f);
    EXPECT_EQ (geometry.duckColumn.bottom, 451.0f);
    EXPECT_EQ (geometry.duckColumn.count, 10);

    EXPECT_EQ (geometry.meters.part.name, "meters_led");
    EXPECT_EQ (geometry.meters.part.box, juce::Rectangle<float> (627, 279, 64, 180));
    // The meters are inset by 10 from their box: 279 + 10 and 459 - 10.
    EXPECT_EQ (geometry.meters.top, 289.0f);
    EXPECT_EQ (geometry.meters.bottom, 449.0f);
    EXPECT_EQ (geometry.meters.count, 14);
    EXPECT_EQ (geometry.meters.columns, (std::array<float, 4> { 637.4f, 646.6f, 671.4f, 680.6f }));

    // A name the document does not have reads as an empty part.
    const auto& none = geometry.part ("nothing");
    // An unknown name reads as a part with index -1 and empty rectangles.
    EXPECT_EQ (none.index, -1);
    EXPECT_EQ (none.box, juce::Rectangle<float>());
    EXPECT_EQ (none.knobBounds(), juce::Rectangle<float>());
}

//==============================================================================
namespace
{
    /** Synthetic artwork for every part: strips of 4 x 2 pixels per frame (8 x 4 at 2x), a 2 x 2
        shadow per knob and a small JPEG background, served in place of the embedded files. */
    class SyntheticArtwork
    {
    public:
        // For every part in the document, a vertical strip of frames is built at 1x and at 2x,
        // plus a shadow when the part has a shadowBox. Two JPEG backgrounds follow.
        SyntheticArtwork()
        {
            const auto& parts = sundrel::ui::layoutParts().getDynamicObject()->getProperties();

            for (int i = 0; i < parts.size(); ++i)
            {
                const auto name = parts.getName (i).toString();
                const auto frames = (int) parts.getValueAt (i)["frames"];

                for (const auto hi : { false, true })
                {
                    const auto scale = hi ? 2 : 1;
                    // Frame f occupies rows 2 x scale x f to 2 x scale x (f + 1). The strip's
                    // width is 4 at 1x and 8 at 2x.
                    juce::Image strip (juce::Image::ARGB, 4 * scale, 2 * scale * frames, true);

                    for (int f = 0; f < frames; ++f)
                        strip.clear ({ 0, 2 * scale * f, 4 * scale, 2 * scale }, frames > 2 ? knobFrame (f, hi) : lampFrame (f, hi));

                    addPng (name + (hi ? "_2x.png" : "_1x.png"), strip);

                    if (parts.getValueAt (i).hasProperty ("shadowBox"))
                    {
                        // The shadow image is 2 x 2 at both scales; only its name differs.
                        juce::Image shadowImage (juce::Image::ARGB, 2, 2, true);
                        shadowImage.clear (shadowImage.getBounds(), shadow);
                        addPng (name + (hi ? "_shadow_2x.png" : "_shadow_1x.png"), shadowImage);
                    }
                }
            }

            for (const auto hi : { false, true })
            {
                juce::Image bg (juce::Image::RGB, 20, 10, true);
                bg.clear (bg.getBounds(), background (hi));
                juce::MemoryOutputStream out;
                juce::JPEGImageFormat jpeg;
                // JPEG is lossy even at full quality, which is one reason the pixel probes use a
                // tolerance.
                jpeg.setQuality (1.0f);
                jpeg.writeImageToStream (bg, out);
                files[hi ? "bg_2x.jpg" : "bg_1x.jpg"] = out.getMemoryBlock();
            }

            // The cache is emptied before the source changes, so no image decoded from another
            // source is handed out while this artwork is installed.
            sundrel::ui::emptyImageCache();
            // The source captures this object, so the destructor must remove it before the object
            // goes away.
            sundrel::ui::setResourceSource ([this] (const juce::String& name) { return find (name); });
        }

        ~SyntheticArtwork()
        {
            // The source is reset first and the cache emptied after, so later tests see neither
            // this source nor images decoded from it.
            sundrel::ui::setResourceSource ({});
            sundrel::ui::emptyImageCache();
        }

        // Red is 2 x frame, so a pixel's red channel tells the frame up to 127. Green tells the
        // scale: 100 at 1x and 180 at 2x.
        static juce::Colour knobFrame (int frame, bool hi) { return juce::Colour ((juce::uint8) (2 * frame), (juce::uint8) (hi ? 180 : 100), (juce::uint8) 40); }
        // Frame 0 of a lamp has a colour of its own. Frame 1 carries the same scale mark in its
        // green channel as the knobs do.
        static juce::Colour lampFrame (int frame, bool hi) { return frame == 0 ? juce::Colour (0xff0000ff) : juce::Colour ((juce::uint8) 255, (juce::uint8) (hi ? 180 : 100), (juce::uint8) 255); }
        // The two backgrounds differ, so a probe tells which scale's file was drawn.
        static juce::Colour background (bool hi) { return hi ? juce::Colour (0xff5a1e3c) : juce::Colour (0xff3c1e5a); }
        inline static const juce::Colour shadow { 0xff0afa0a };

        // This counts every request by name, including names passed through to the embedded
        // resources.
        std::map<juce::String, int> lookups;

    private:
        std::map<juce::String, juce::MemoryBlock> files;

        void addPng (const juce::String& name, const juce::Image& image)
        {
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            files[name] = out.getMemoryBlock();
        }

        // The returned Data points into a block held in files, so it stays valid only while this
        // object lives.
        zarn::resources::Data find (const juce::String& name)
        {
            ++lookups[name];

            if (const auto found = files.find (name); found != files.end())
                return { found->second.getData(), found->second.getSize() };

            // Names with no synthetic file, such as ui_layout.json, fall back to the embedded
            // resources.
            return zarn::resources::find (name);
        }
    };

    // This allowance is passed to coloursMatch in each pixel probe below.
    constexpr int tolerance = 4;

    // Alpha 0 gives bottom, and alpha 1 gives top.
    juce::Colour over (juce::Colour top, float alpha, juce::Colour bottom)
    {
        return bottom.interpolatedWith (top, alpha);
    }
}

TEST (PanelImages, TheProductShipsNoArtworkAndDrawsItself)
{
    // With no resource source set, neither the background nor a strip loads.
    EXPECT_FALSE (sundrel::ui::hasPanelImages());
    EXPECT_FALSE (sundrel::ui::loadImage ("bg", "jpg", false).isValid());
    EXPECT_FALSE (sundrel::ui::loadImage ("time", "png", true).isValid());

    const auto names = zarn::resources::fileNames();
    EXPECT_TRUE (names.contains ("ui_layout.json"));
    // None of the embedded file names contains ".png".
    EXPECT_FALSE (names.joinIntoString (" ").contains (".png"));

    // These loads may have left remembered misses in the cache; emptying it keeps them out of
    // later tests.
    sundrel::ui::emptyImageCache();
}

TEST (PanelImages, ImagesAreDecodedOnceAndMissingOnesAreRemembered)
{
    SyntheticArtwork artwork;

    const auto image = sundrel::ui::loadImage ("throw", "png", true);
    ASSERT_TRUE (image.isValid());
    // The 2x strip is 4 x 2 = 8 pixels wide.
    EXPECT_EQ (image.getWidth(), 8);
    EXPECT_EQ (artwork.lookups["throw_2x.png"], 1);

    const auto again = sundrel::ui::loadImage ("throw", "png", true);
    // The second load shares the first load's pixel data and asks the source nothing more.
    EXPECT_EQ (again.getPixelData(), image.getPixelData());
    EXPECT_EQ (artwork.lookups["throw_2x.png"], 1);

    // A lamp has no shadow: null, and not searched for again.
    EXPECT_FALSE (sundrel::ui::loadImage ("routing0_shadow", "png", false).isValid());
    // The miss is cached: a second request does not reach the source.
    EXPECT_FALSE (sundrel::ui::loadImage ("routing0_shadow", "png", false).isValid());
    EXPECT_EQ (artwork.lookups["routing0_shadow_1x.png"], 1);
    EXPECT_TRUE (sundrel::ui::imageCache().contains ("routing0_shadow_1x.png"));
    // The cache holds two entries: the decoded throw_2x.png and the remembered miss.
    EXPECT_EQ (sundrel::ui::imageCache().size(), 2u);

    // Emptied (the last processor went): the next request decodes again.
    sundrel::ui::emptyImageCache();
    EXPECT_EQ (sundrel::ui::imageCache().size(), 0u);
    EXPECT_TRUE (sundrel::ui::loadImage ("throw", "png", true).isValid());
    // After emptying, the same name is fetched again, so the count reaches 2.
    EXPECT_EQ (artwork.lookups["throw_2x.png"], 2);
    EXPECT_TRUE (image.isValid()); // images handed out stay valid
}

TEST (PanelImages, WithArtworkThePanelDrawsItsFrames)
{
    SyntheticArtwork artwork;
    EXPECT_TRUE (sundrel::ui::hasPanelImages());

    morvin_test::PanelSheet sheet ({ { "mode", 2.0f }, { "routing", 1.0f }, { "lowCut", 20.0f } }, false);
    sheet.processor.parameters.getParameter ("feedback")->setValueNotifyingHost (0.25f);
    sheet.processor.peaks[0].store (1.0f);
    // One frame's advance lets the panel pick up the parameter and peak changes before drawing.
    sheet.panel.advance (1.0 / 30.0);

    const auto image = morvin_test::render (sheet);
    const auto bg = SyntheticArtwork::background (false);
    const auto probe = [&] (int x, int y, juce::Colour expected) { return morvin_test::coloursMatch (morvin_test::pixelAt (image, x, y), expected, tolerance); };

    EXPECT_TRUE (probe (300, 260, bg));
    EXPECT_TRUE (probe (200, 300, bg));                                      // the artwork carries the screen's frame
    EXPECT_TRUE (probe (418, 120, SyntheticArtwork::knobFrame (32, false))); // 0.25 of 127 frames: frame 32
    EXPECT_TRUE (probe (124, 140, SyntheticArtwork::knobFrame (64, false))); // DIGITAL: 127 x 0.5 rounds to 64
    EXPECT_TRUE (probe (536, 118, SyntheticArtwork::knobFrame (0, false)));
    EXPECT_TRUE (probe (470, 70, SyntheticArtwork::shadow));                // shadow outside the knob's box
    EXPECT_TRUE (probe (521, 29, SyntheticArtwork::lampFrame (1, false)));  // PING lit
    EXPECT_TRUE (probe (571, 29, bg));                                      // DUAL unlit: nothing drawn
    EXPECT_TRUE (probe (637, 400, SyntheticArtwork::lampFrame (1, false))); // input L at 0 dB
    EXPECT_TRUE (probe (646, 400, bg));                                     // input R silent
    EXPECT_TRUE (probe (566, 390, bg));                                     // no ducking

    // The mode knob on TAPE draws frame roundToInt (127 x 71 / 270) = 33.
    sheet.set ("mode", 0.0f);
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (morvin_test::render (sheet), 124, 140),
                                            SyntheticArtwork::knobFrame (33, false), tolerance));
}

TEST (PanelImages, TheTwoXImagesAreUsedAboveOnePointZeroOne)
{
    SyntheticArtwork artwork;
    morvin_test::PanelSheet sheet ({}, false);

    // At scale 2 the probe coordinates are doubled.
    const auto x2 = morvin_test::render (sheet, 2.0f);
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (x2, 600, 520), SyntheticArtwork::background (true), tolerance));
    // FEEDBACK at its default, 40 of 110: frame roundToInt (127 x 0.3636) = 46, from the 2x strip.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (x2, 836, 240), SyntheticArtwork::knobFrame (46, true), tolerance));

    // At 1.02 the 2x background is drawn, and at 1.01 the 1x one: the switch lies strictly above
    // 1.01.
    const auto justAbove = morvin_test::render (sheet, 1.02f);
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (justAbove, 306, 265), SyntheticArtwork::background (true), tolerance));

    const auto exactly = morvin_test::render (sheet, 1.01f);
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (exactly, 303, 263), SyntheticArtwork::background (false), tolerance));
    EXPECT_FALSE (sundrel::ui::usesHighResolution (1.01f));
    EXPECT_TRUE (sundrel::ui::usesHighResolution (1.25f));
}

TEST (PanelImages, BypassDimsTheLampsButAHeldThrowStaysBright)
{
    SyntheticArtwork artwork;
    morvin_test::PanelSheet sheet ({ { "bypass", 1.0f }, { "routing", 1.0f } }, false);

    // Fifteen frames at 1/30 s bring the lamp level to about 0.15.
    for (int i = 0; i < 15; ++i)
        sheet.panel.advance (1.0 / 30.0);

    EXPECT_NEAR (sheet.panel.getLampLevel(), 0.15f, 0.005f);

    // Press THROW and keep it held while drawing.
    morvin_test::PanelMouse mouse (sheet.panel);
    // The press lands inside THROW's box at (83, 281, 82, 61), using the box's centre.
    mouse.press ({ 124, 383 });

    const auto image = morvin_test::render (sheet);
    const auto bg = SyntheticArtwork::background (false);
    const auto lit = SyntheticArtwork::lampFrame (1, false);

    // PING is drawn lit at the lamp level over the background, while the held THROW draws at full
    // brightness.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 521, 29), over (lit, sheet.panel.getLampLevel(), bg), tolerance));
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 124, 383), lit, tolerance));

    // The press is released so the mouse helper does not leave the panel held.
    mouse.release();
}

TEST (PanelImages, EachImageIsDecodedOnceForManyPanels)
{
    SyntheticArtwork artwork;

    // The cache lives while any processor does (the last one to go empties it): one stays open
    // while the panels come and go.
    MorvinProcessor open;

    // Three sheets are built and drawn in turn while the processor above keeps the cache alive.
    for (int i = 0; i < 3; ++i)
    {
        morvin_test::PanelSheet sheet ({}, false);
        morvin_test::render (sheet);
    }

    EXPECT_EQ (artwork.lookups["time_1x.png"], 1);
    EXPECT_EQ (artwork.lookups["time_shadow_1x.png"], 1);
    EXPECT_EQ (artwork.lookups["bg_1x.jpg"] - artwork.lookups["ui_layout.json"], 1); // one decode; the rest ask whether it exists
}

TEST (PanelImages, ThePanelChoosesItsArtworkOncePerScaleNotOnEveryPaint)
{
    // As the product ships, without artwork: the first paint at a scale asks for the background
    // (not there, remembered as null) and whether the build carries artwork; later paints at
    // that scale ask the resources nothing, and no strip or shadow is ever asked for.
    std::map<juce::String, int> lookups;
    // Every name is counted and then served from the embedded resources, which hold no artwork.
    sundrel::ui::setResourceSource ([&lookups] (const juce::String& name) {
        ++lookups[name];
        return zarn::resources::find (name);
    });
    // The cache is emptied after the source is set, so the first paint must go to the source.
    sundrel::ui::emptyImageCache();

    {
        morvin_test::PanelSheet sheet ({}, false);

        for (int i = 0; i < 5; ++i)
            morvin_test::render (sheet);

        // Five paints at 1x make two requests for bg_1x.jpg: the load, whose miss is then
        // remembered, and the artwork check.
        EXPECT_EQ (lookups["bg_1x.jpg"], 2);

        for (int i = 0; i < 5; ++i)
            morvin_test::render (sheet, 2.0f);

        EXPECT_EQ (lookups["bg_2x.jpg"], 1);
        EXPECT_EQ (lookups["bg_1x.jpg"], 3); // the artwork check names the 1x background

        // No strip or shadow was ever requested.
        for (const auto& [name, count] : lookups)
            EXPECT_FALSE (name.endsWith (".png")) << name;
    }

    // The counting source captures a local map, so it must be removed before the map goes out of
    // scope.
    sundrel::ui::setResourceSource ({});
    sundrel::ui::emptyImageCache();
}

TEST (PanelImages, AnOpenPanelTakesItsImagesAgainAfterTheCacheIsEmptied)
{
    SyntheticArtwork artwork;
    morvin_test::PanelSheet sheet ({}, false);

    morvin_test::render (sheet);
    morvin_test::render (sheet);
    // Two paints cost one request per image.
    EXPECT_EQ (artwork.lookups["feedback_1x.png"], 1);
    EXPECT_EQ (artwork.lookups["feedback_shadow_1x.png"], 1);

    // The cache is emptied while the sheet stays open.
    sundrel::ui::emptyImageCache();
    const auto image = morvin_test::render (sheet);
    // The next paint fetches the same images again.
    EXPECT_EQ (artwork.lookups["feedback_1x.png"], 2);
    EXPECT_EQ (artwork.lookups["feedback_shadow_1x.png"], 2);

    // Drawn from the strips taken again: FEEDBACK at 40 of 110 is frame 46.
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 418, 120), SyntheticArtwork::knobFrame (46, false), tolerance));
}

TEST (PanelImages, TheCacheMayBeEmptiedFromAnotherThread)
{
    // The last processor can go on a host's own thread while an editor of another instance paints.
    SyntheticArtwork artwork;
    // The flag stops the emptier thread once the loading loop ends.
    std::atomic<bool> done { false };
    std::thread emptier ([&] {
        while (! done)
            sundrel::ui::emptyImageCache();
    });

    // The loop runs for about 50 ms of wall time.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 50.0;
    int loaded = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        loaded += sundrel::ui::loadImage ("feedback", "png", (loaded & 1) != 0).isValid() ? 1 : 0;

    done = true;
    emptier.join();
    // At least one load must succeed while the cache is being emptied on the other thread.
    EXPECT_GT (loaded, 0);
}
