/*
 * Checks the glass drawing kit in three groups. The image helpers blur, downscale and frost, and
 * are checked pixel by pixel. The overlay is checked for its pane layout, for caching of its pane
 * layer, and for when it calls its close request. The drawing helpers are checked for button
 * fills, anchored text, drop and inner shadows, card frames and text-field styling. Several checks
 * read the premultiplied bytes directly, so the expected values are premultiplied as well.
 */
#include "tests/support/MessagePump.h"
#include "tests/support/Snapshots.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/GlassOverlay.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin_test::coloursMatch;

namespace
{
    juce::Image filled (int w, int h, juce::Colour colour)
    {
        // A software image keeps its pixels in memory, so raw can read the bytes without a
        // platform image in between.
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    }

    /** The raw (premultiplied) bytes of a pixel: B, G, R, A. */
    std::array<int, 4> raw (const juce::Image& image, int x, int y)
    {
        // Because the bytes are premultiplied, a faint white pixel reads as equal small values in
        // all four channels rather than 255 with a low alpha.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto* p = data.getPixelPointer (x, y);
        return { p[0], p[1], p[2], p[3] };
    }

    // Builds a single left-click press at p in c's own coordinates, with c as both the event and
    // the originating component, so mouseDown can be called directly without a window.
    juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
    }

    // Stands in for the component the overlay covers; the solid fill gives the snapshot something
    // to copy.
    struct Host : juce::Component
    {
        explicit Host (int w, int h) { setSize (w, h); }
        void paint (juce::Graphics& g) override { g.fillAll (zarn::amber); }
    };
}

//==============================================================================
TEST (GlassImages, OneBlurPassSpreadsAPixelOverANineByNineBox)
{
    // Horizontal: the 9 windows that hold the pixel give 255 / 9 = 28 (truncated); vertical: each
    // of those alone in its column window gives 28 / 9 = 3, over 9 rows.
    auto image = filled (21, 21, juce::Colours::transparentBlack);
    // White is premultiplied as 255 in every channel, so every byte spreads the same way and the
    // box expects equal bytes.
    image.setPixelAt (10, 10, juce::Colours::white);
    zarn::blurImage (image);

    for (int y = 0; y < 21; ++y)
    {
        for (int x = 0; x < 21; ++x)
        {
            // Radius 4 on each side gives the 9-by-9 box; every pixel outside it must stay fully
            // transparent.
            const auto inBox = std::abs (x - 10) <= 4 && std::abs (y - 10) <= 4;
            const auto expected = inBox ? 3 : 0;
            EXPECT_EQ (raw (image, x, y), (std::array<int, 4> { expected, expected, expected, expected })) << x << "," << y;
        }
    }
}

TEST (GlassImages, BlurKeepsAnEvenImageEvenToItsEdges)
{
    // Positions outside the image repeat its edge pixels, so nothing darkens at the border.
    auto image = filled (13, 5, juce::Colour (0xff204060));
    // A 13 by 5 image is narrower than the 9-wide window in one direction, so nearly every window
    // reaches past an edge.
    zarn::blurImage (image);

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_TRUE (coloursMatch (image.getPixelAt (x, y), juce::Colour (0xff204060))) << x << "," << y;
}

TEST (GlassImages, DownscalingAveragesFourPixelsRoundingHalfUp)
{
    auto image = filled (2, 2, juce::Colours::black);
    image.setPixelAt (0, 0, juce::Colour (0xff0a0a0a));
    image.setPixelAt (1, 0, juce::Colour (0xff0b0b0b));
    image.setPixelAt (0, 1, juce::Colour (0xff0c0c0c));
    image.setPixelAt (1, 1, juce::Colour (0xff0d0d0d));

    // (10 + 11 + 12 + 13 + 2) >> 2 = 12
    const auto small = zarn::downscaleImage (image, 1, 1);
    ASSERT_EQ (small.getWidth(), 1);
    // Opaque inputs keep alpha at 255, so the premultiplied colour bytes equal the plain averages.
    EXPECT_EQ (raw (small, 0, 0), (std::array<int, 4> { 12, 12, 12, 255 }));
}

TEST (GlassImages, DownscalingReachesTheExactTargetSize)
{
    // The cases mix exact multiples, sizes that do not divide evenly (7 by 5 down to 1 by 1, 10 by
    // 10 down to 3 by 3), and an unchanged size (3 by 3).
    const std::tuple<int, int, int, int> cases[] { { 8, 8, 2, 2 }, { 7, 5, 1, 1 }, { 10, 10, 3, 3 }, { 1000, 540, 250, 135 }, { 3, 3, 3, 3 } };

    for (const auto& [w, h, tw, th] : cases)
    {
        const auto source = filled (w, h, juce::Colour (0xff336699));
        const auto small = zarn::downscaleImage (source, tw, th);
        EXPECT_EQ (small.getWidth(), tw) << w << "x" << h;
        EXPECT_EQ (small.getHeight(), th) << w << "x" << h;
        EXPECT_EQ (small.getFormat(), juce::Image::ARGB);
        // A one-step tolerance allows for rounding while averaging; a uniform source must keep its
        // colour wherever it is sampled.
        EXPECT_TRUE (coloursMatch (small.getPixelAt (tw / 2, th / 2), juce::Colour (0xff336699), 1)) << w << "x" << h;
    }
}

TEST (GlassImages, FrostingIsAQuarterSizeBlurredCopy)
{
    const auto source = filled (1000, 540, juce::Colours::white);
    const auto frost = zarn::frostImage (source);
    // 1000 / 4 = 250 and 540 / 4 = 135.
    EXPECT_EQ (frost.getWidth(), 250);
    EXPECT_EQ (frost.getHeight(), 135);

    // 7 / 4 truncates to 1, so a narrow source still gives a one-pixel-wide frost rather than
    // none.
    EXPECT_EQ (zarn::frostImage (filled (7, 40, juce::Colours::white)).getWidth(), 1);
    // An invalid source gives an invalid result instead of an error.
    EXPECT_FALSE (zarn::frostImage ({}).isValid());

    // The source is never blurred in place, even when no shrinking was needed.
    auto tiny = filled (1, 1, juce::Colours::white);
    zarn::frostImage (tiny);
    EXPECT_TRUE (coloursMatch (tiny.getPixelAt (0, 0), juce::Colours::white));
}

//==============================================================================
TEST (GlassOverlay, LaysThePaneOutInTheMiddleWithTheCloseKeyAtItsCorner)
{
    Host host (1000, 540);
    // The content component is handed over to the overlay, and the pane is asked to be 1180 by
    // 560.
    zarn::GlassOverlay overlay (host, std::make_unique<juce::Component>(), { 1180, 560 }, {});
    overlay.setBounds (0, 0, 1215, 656);

    // The pane is centred: (1215 - 1180) / 2 = 17.5 truncates to 17, and (656 - 560) / 2 = 48.
    EXPECT_EQ (overlay.getContentBounds(), juce::Rectangle<int> (17, 48, 1180, 560));
    EXPECT_EQ (overlay.getContent()->getBounds(), juce::Rectangle<int> (17, 48, 1180, 560));
    // The 28-pixel close key sits 14 pixels inside the pane's top-right corner: x = 17 + 1180 - 14
    // - 28 = 1155, y = 48 + 14 = 62.
    EXPECT_EQ (overlay.getCloseButton().getBounds(), juce::Rectangle<int> (1155, 62, 28, 28));
    EXPECT_EQ (overlay.getCloseButton().getName(), "close");
    EXPECT_EQ (overlay.getCloseButton().getTooltip(), "Close");
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());

    // The snapshot is the host frosted at a quarter size: 1000 by 540 becomes 250 by 135.
    EXPECT_EQ (overlay.getSnapshot().getWidth(), 250);
    EXPECT_EQ (overlay.getSnapshot().getHeight(), 135);
}

TEST (GlassOverlay, ThePaneIsDrawnOnceAndOnlyCopiedUntilTheSizeOrTheScaleChanges)
{
    // Whatever animates beneath the overlay repaints it every frame; the shadow and the frosted
    // pane must not be drawn again each time.
    Host host (1000, 540);
    zarn::GlassOverlay overlay (host, nullptr, { 600, 300 }, {});
    overlay.setBounds (0, 0, 1000, 540);

    const auto first = morvin_test::render (overlay);
    morvin_test::render (overlay);
    // Two renders at the same size and scale must share one build of the layer.
    EXPECT_EQ (overlay.getPaneLayerBuilds(), 1);
    // A later render must match the first exactly, so the copied layer is the same as a fresh
    // draw.
    EXPECT_EQ (morvin_test::largestDifference (first, first.getBounds(), morvin_test::render (overlay), first.getBounds()), 0);

    morvin_test::render (overlay, 2.0f);
    // Doubling the device scale changes the pixel size of the layer, so it is built again.
    EXPECT_EQ (overlay.getPaneLayerBuilds(), 2) << "another device scale";

    overlay.setBounds (0, 0, 900, 540);
    morvin_test::render (overlay, 2.0f);
    EXPECT_EQ (overlay.getPaneLayerBuilds(), 3) << "another size";
}

TEST (GlassOverlay, AHostWithNoAreaGivesNoSnapshot)
{
    Host empty (0, 0), narrow (7, 40);
    // Temporaries are enough here because the snapshot is taken when the overlay is constructed,
    // from the host's size at that moment.
    EXPECT_FALSE (zarn::GlassOverlay (empty, nullptr, { 10, 10 }, {}).getSnapshot().isValid());
    EXPECT_EQ (zarn::GlassOverlay (narrow, nullptr, { 10, 10 }, {}).getSnapshot().getWidth(), 1);
}

TEST (GlassOverlay, EscapeAloneAndClicksOutsideThePaneAskToClose)
{
    Host host (400, 300);
    int closes = 0;
    zarn::GlassOverlay overlay (host, std::make_unique<juce::Component>(), { 200, 100 }, [&] { ++closes; });
    overlay.setBounds (0, 0, 400, 300);
    // The pane is centred in 400 by 300: ((400 - 200) / 2, (300 - 100) / 2) = (100, 100).
    const auto pane = overlay.getContentBounds(); // (100, 100, 200, 100)

    // Escape with any modifier, and any other key, is left unhandled and does not call the close
    // request.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);

    // A corner of the pane lies outside its rounded shape but inside its bounds: nothing.
    overlay.mouseDown (pressAt (overlay, pane.getTopLeft().toFloat()));
    overlay.mouseDown (pressAt (overlay, { (float) pane.getRight() - 1, (float) pane.getBottom() - 1 }));
    EXPECT_EQ (closes, 1);

    // Right and bottom edges are exclusive, so (300, 150) and (150, 200) lie just outside the
    // pane, as does (99, 150) on the left; four clicks take the count from 1 to 5.
    for (const auto p : { juce::Point<float> (5, 5), juce::Point<float> ((float) pane.getRight(), 150),
                          juce::Point<float> (150, (float) pane.getBottom()), juce::Point<float> (99, 150) })
        overlay.mouseDown (pressAt (overlay, p));

    EXPECT_EQ (closes, 5);

    overlay.getCloseButton().triggerClick();
    // The close key's click reaches the overlay through the message loop, so the message queue is
    // pumped until the count changes, for up to 2000 ms.
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return closes == 6; }, 2000));
}

TEST (GlassOverlay, WithoutACloseRequestNothingCloses)
{
    Host host (400, 300);
    zarn::GlassOverlay overlay (host, nullptr, { 200, 100 }, {});
    overlay.setBounds (0, 0, 400, 300);

    // With an empty close request, Escape is reported as unhandled.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    overlay.mouseDown (pressAt (overlay, { 5, 5 }));
    overlay.getCloseButton().triggerClick();
    // Lets any queued click from the close key be delivered; the check is only that nothing fails
    // when there is no callback.
    morvin_test::pumpFor (50);
}

//==============================================================================
TEST (GlassDrawing, ButtonFillsFollowTheirStateAndFadeWhenDisabled)
{
    // Reads one pixel of a 120 by 36 glass key, away from its edges, for the given states.
    const auto fillAlpha = [] (bool highlighted, bool enabled, bool accent, bool lit) {
        juce::Image image (juce::Image::ARGB, 120, 36, true);
        juce::Graphics g (image);
        zarn::paintGlass (g, { 0.0f, 0.0f, 120.0f, 36.0f }, {}, highlighted, false, enabled, accent, lit, 14.0f);
        return image.getPixelAt (20, 18);
    };

    const auto accent = zarn::accentColour();
    EXPECT_TRUE (coloursMatch (fillAlpha (false, true, true, false), accent));
    // Disabled scales alpha by 0.4: 0.4 x 255 = 102.
    EXPECT_TRUE (coloursMatch (fillAlpha (false, false, true, false), accent.withAlpha ((juce::uint8) 102), 2));
    EXPECT_TRUE (coloursMatch (fillAlpha (true, true, true, false), accent.brighter (0.12f), 2));

    // Frost keys: 0.06 plain, 0.10 hovered, 0.16 lit, each at 0.4 when disabled.
    EXPECT_NEAR (fillAlpha (false, true, false, false).getAlpha(), 15, 1);
    // Expected alphas: 0.10 x 255 = 25.5, rounded to 26; lit is 0.16 x 255 = 40.8, rounded to 41.
    EXPECT_NEAR (fillAlpha (true, true, false, false).getAlpha(), 26, 1);
    EXPECT_NEAR (fillAlpha (false, true, false, true).getAlpha(), 41, 1);
    // Disabled and lit: 0.16 x 0.4 x 255 = 16.3, so 16; disabled and plain: 0.06 x 0.4 x 255 =
    // 6.1, so 6.
    EXPECT_NEAR (fillAlpha (false, false, false, true).getAlpha(), 16, 1);
    EXPECT_NEAR (fillAlpha (false, false, false, false).getAlpha(), 6, 1);
}

TEST (GlassDrawing, AnchoredTextStartsCentresOrEndsAtX)
{
    const auto inkOf = [] (int anchor) {
        juce::Image image (juce::Image::ARGB, 300, 40, true);
        juce::Graphics g (image);
        zarn::drawAnchoredText (g, "PRESETS", 150.0f, 0.0f, 40.0f, anchor, zarn::font (2, 18.0f, 0.16f), juce::Colours::white);
        // A threshold of 60 ignores faint antialiased edges, so the bounds follow the solid
        // strokes.
        return morvin_test::inkBounds (image, image.getBounds(), juce::Colours::transparentBlack, 60);
    };

    const auto left = inkOf (0), centre = inkOf (1), right = inkOf (2);
    EXPECT_NEAR (left.getX(), 150, 2);
    EXPECT_NEAR (centre.getX() + centre.getWidth() / 2.0, 150.0, 2.5);
    // The tolerance grows from start to centre to end, because a glyph's side bearing moves its
    // ink away from the anchor point.
    EXPECT_NEAR (right.getRight(), 150, 3);
    EXPECT_EQ (inkOf (7), right) << "any other anchor ends at x";
}

TEST (GlassDrawing, ADropShadowOfRadiusHalfIsTheShapeMovedSolid)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        juce::Path square;
        square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
        // A radius of 0.5 leaves the edge hard, so the shadow is the square moved by (5, 3) to
        // cover 15 to 35 across and 13 to 33 down.
        zarn::dropShadow (g, square, juce::Colours::red, 5.0f, 3.0f, 0.5f);
    }

    // Both pixels lie inside the moved square, near its top-left and bottom-right corners.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (16, 14), juce::Colours::red));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (34, 32), juce::Colours::red));
    // (12, 12) is inside the original square but outside the moved one: the shape itself is not
    // filled, only its shadow.
    EXPECT_EQ (image.getPixelAt (12, 12).getAlpha(), 0);
    // (35, 33) is the first pixel past the moved square's right and bottom edges.
    EXPECT_EQ (image.getPixelAt (35, 33).getAlpha(), 0);
}

TEST (GlassDrawing, AnInnerShadowFallsInsideTheShapeFromTheOffsetSide)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        juce::Path square;
        square.addRectangle (10.0f, 10.0f, 40.0f, 40.0f);
        g.setColour (juce::Colours::white);
        g.fillPath (square);
        // A vertical offset of 4 with no blur darkens a hard four-row band along the top edge of
        // the white square.
        zarn::innerShadow (g, square, juce::Colours::black, 0.0f, 4.0f, 0.0f);
    }

    EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 11), juce::Colours::black));
    // Rows 10 to 13 are shadowed; row 14 is the first one left white.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 13), juce::Colours::black));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 14), juce::Colours::white));
    // The bottom row stays white, so the shadow appears only on the offset side.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (30, 49), juce::Colours::white));
    EXPECT_EQ (image.getPixelAt (30, 5).getAlpha(), 0) << "nothing outside the shape";
}

TEST (GlassDrawing, ACardFrameIsADarkVeilWithAFaintEdge)
{
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g (image);
        zarn::drawCardFrame (g, { 0.0f, 0.0f, 100.0f, 60.0f });
    }

    EXPECT_TRUE (coloursMatch (image.getPixelAt (50, 30), zarn::ink0Tint.withAlpha ((juce::uint8) 0x8c), 1));
    // The top row differs from the centre, so the frame's edge is drawn over the veil.
    EXPECT_NE (image.getPixelAt (50, 0), image.getPixelAt (50, 30)) << "the edge";
}

TEST (GlassDrawing, AStyledFieldIsClearWithRoomForItsIcon)
{
    juce::TextEditor withIcon, plain;
    zarn::styleTextField (withIcon, "Search presets", true);
    zarn::styleTextField (plain, "Name", false);

    // Fields use face 1 at height 15 with a kerning factor of 0.02, whether or not they have an
    // icon.
    EXPECT_EQ (withIcon.getFont().getTypefacePtr(), zarn::faceTypeface (1));
    EXPECT_FLOAT_EQ (withIcon.getFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (withIcon.getFont().getExtraKerningFactor(), 0.02f);
    EXPECT_EQ (withIcon.getTextToShowWhenEmpty(), "Search presets");
    // An icon widens the left indent from 10 to 32 pixels so the text starts clear of the icon.
    EXPECT_EQ (withIcon.getLeftIndent(), 32);
    EXPECT_EQ (plain.getLeftIndent(), 10);
    EXPECT_EQ (plain.getTopIndent(), 7);
    // Background, outline and focused outline are all fully transparent, so the glass drawn behind
    // the field shows through.
    EXPECT_EQ (plain.findColour (juce::TextEditor::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (plain.findColour (juce::TextEditor::outlineColourId).getAlpha(), 0);
    EXPECT_EQ (plain.findColour (juce::TextEditor::focusedOutlineColourId).getAlpha(), 0);
    EXPECT_TRUE (coloursMatch (plain.findColour (juce::TextEditor::textColourId), zarn::paperTint));
    EXPECT_TRUE (coloursMatch (plain.findColour (juce::CaretComponent::caretColourId), zarn::paperTint));
    EXPECT_TRUE (coloursMatch (plain.findColour (juce::TextEditor::highlightColourId), zarn::frost.withAlpha ((juce::uint8) 0x33)));
    EXPECT_TRUE (coloursMatch (plain.findColour (juce::TextEditor::highlightedTextColourId), zarn::paperTint))
        << "selected text reads on the faint highlight over the dark glass";
}
