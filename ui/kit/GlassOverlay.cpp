/*
 * Builds a pane over a host from a frozen, frosted picture of it. The constructor takes the
 * picture through frostImage, which shrinks it with downscaleImage and softens it with blurImage.
 * resized centres the pane and its content. paint dims the host and copies a cached layer that
 * drawPane fills with shadow, picture, tint, sheen and edge. The layer is rebuilt only after
 * resized clears it or the device scale changes. Every way of closing goes only through onClose:
 * the close button, a click outside contentBounds, and an unmodified Escape.
 */
#include "ui/kit/GlassOverlay.h"

#include "ui/kit/Palette.h"

#include <vector>

namespace zarn
{
    //==============================================================================
    GlassOverlay::CloseButton::CloseButton()
        : juce::Button ("close")
    {
        setTooltip ("Close");
    }

    void GlassOverlay::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        // The ring is inset by half a pixel so the 1-pixel outline covers whole pixels; jmax keeps
        // its size from going negative on a tiny button.
        const juce::Rectangle<float> ring (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

        g.setColour (frost.withAlpha (highlighted ? 0.16f : 0.1f));
        g.fillEllipse (ring);
        g.setColour (frost.withAlpha ((juce::uint8) 0x33));
        g.drawEllipse (ring, 1.0f);

        // The cross is inset 10 on every side, so on the 28 x 28 button that resized gives it the
        // strokes run from (10, 10) to (18, 18); pressing drops them half a pixel.
        const auto x0 = 10.0f, y0 = down ? 10.5f : 10.0f;
        const auto x1 = x0 + juce::jmax (0.0f, w - 20.0f), y1 = y0 + juce::jmax (0.0f, h - 20.0f);
        g.setColour (paperTint);
        g.drawLine (x0, y0, x1, y1, 1.6f);
        g.drawLine (x1, y0, x0, y1, 1.6f);
    }

    //==============================================================================
    GlassOverlay::GlassOverlay (juce::Component& host, std::unique_ptr<juce::Component> contentToShow,
                                juce::Point<int> size, std::function<void()> closeRequest)
        : content (std::move (contentToShow)),
          contentSize (size),
          onClose (std::move (closeRequest))
    {
        // The snapshot is taken at scale 1 with children included; for an empty host it stays
        // null, and drawPane then tints the pane without a picture.
        if (! host.getLocalBounds().isEmpty())
            snapshot = frostImage (host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f));

        if (content != nullptr)
            addAndMakeVisible (*content);

        addAndMakeVisible (closeButton);
        // The button is a member, so it cannot outlive the this that the callback captures.
        closeButton.onClick = [this] {
            if (onClose != nullptr)
                onClose();
        };

        setWantsKeyboardFocus (true);
    }

    GlassOverlay::~GlassOverlay()
    {
        // Once cleared, the handlers in this file find onClose empty and call nothing.
        onClose = nullptr;
    }

    void GlassOverlay::mouseDown (const juce::MouseEvent& e)
    {
        const auto p = e.getPosition();
        // The test matches contentBounds.contains, with right and bottom edges outside: for a pane
        // at x 200 and 600 wide, a click at x 800 closes.
        const auto outside = p.x < contentBounds.getX() || p.y < contentBounds.getY()
                             || p.x >= contentBounds.getRight() || p.y >= contentBounds.getBottom();

        if (outside && onClose != nullptr)
            onClose();
    }

    void GlassOverlay::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));

        // The pane never changes while the overlay lives, but whatever moves beneath the overlay
        // repaints it: its shadow and glass are drawn once into a layer at device resolution,
        // which every later paint only copies.
        const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
        // Example: an 800 x 600 overlay at scale 2 gets a 1600 x 1200 layer; jmax keeps a
        // zero-sized overlay at one pixel so the Image can be made.
        const auto w = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
        const auto h = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));

        if (! paneLayer.isValid() || paneLayer.getWidth() != w || paneLayer.getHeight() != h
            || ! juce::approximatelyEqual (s, paneLayerScale))
        {
            paneLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            paneLayerScale = s;
            ++paneLayerBuilds;

            juce::Graphics layer (paneLayer);
            // The transform maps component units onto the layer's pixels, so drawPane works in
            // component coordinates at full device detail.
            layer.addTransform (juce::AffineTransform::scale ((float) w / (float) juce::jmax (1, getWidth()),
                                                              (float) h / (float) juce::jmax (1, getHeight())));
            drawPane (layer);
        }

        g.drawImage (paneLayer, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    void GlassOverlay::drawPane (juce::Graphics& g) const
    {
        const auto r = contentBounds.toFloat();
        juce::Path pane;
        pane.addRoundedRectangle (r, 16.0f);

        // The shadow is drawn before the glass, which covers the part under the pane, so only the
        // blur around it shows.
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 30, { 0, 8 }).drawForPath (g, pane);

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        if (snapshot.isValid())
        {
            // The snapshot is a quarter of the host's size; scaling by overlay size over snapshot
            // size (1000 / 250 = 4) lays it back over the host, clipped to the pane path.
            g.setFillType (juce::FillType (snapshot, juce::AffineTransform::scale ((float) getWidth() / (float) snapshot.getWidth(),
                                                                                   (float) getHeight() / (float) snapshot.getHeight())));
            g.fillPath (pane);
        }

        g.setColour (ink1Tint.withAlpha (glassOpacity()));
        g.fillPath (pane);

        // A faint sheen fades from the pane's top to nothing at its bottom.
        g.setGradientFill (juce::ColourGradient (frost.withAlpha ((juce::uint8) 0x0f), 0.0f, r.getY(),
                                                 frost.withAlpha ((juce::uint8) 0x00), 0.0f, r.getBottom(), false));
        g.fillPath (pane);

        g.setColour (frost.withAlpha ((juce::uint8) 0x24));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f,
                                juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f), 16.0f, 1.0f);
    }

    bool GlassOverlay::keyPressed (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();

        // Only an unmodified Escape closes; any other key returns false and travels on to the
        // parents.
        if (key.getKeyCode() == juce::KeyPress::escapeKey
            && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
            && onClose != nullptr)
        {
            onClose();
            return true;
        }

        return false;
    }

    void GlassOverlay::resized()
    {
        paneLayer = {};

        const auto w = getWidth(), h = getHeight();
        // Integer halves centre the pane: an overlay 1001 wide with content 600 wide puts it at x
        // = 500 - 300 = 200.
        contentBounds = { w / 2 - contentSize.x / 2, h / 2 - contentSize.y / 2, contentSize.x, contentSize.y };

        if (content != nullptr)
            content->setBounds (contentBounds);

        // The 28-pixel key sits 14 pixels in from the pane's top and right edges.
        closeButton.setBounds (contentBounds.getX() + contentSize.x - 42, contentBounds.getY() + 14, 28, 28);
    }

    //==============================================================================
    juce::Image frostImage (const juce::Image& image)
    {
        if (! image.isValid())
            return {};

        // Example: a 1000 x 600 snapshot becomes 250 x 150; jmax keeps a host under 4 pixels wide
        // at one pixel.
        auto small = downscaleImage (image, juce::jmax (1, image.getWidth() / 4), juce::jmax (1, image.getHeight() / 4));

        for (int pass = 0; pass < 3; ++pass)
            blurImage (small);

        return small;
    }

    juce::Image downscaleImage (const juce::Image& image, int targetWidth, int targetHeight)
    {
        auto current = juce::SoftwareImageType().convert (image.convertedToFormat (juce::Image::ARGB));

        // Halving stops before it would undershoot: 1000 x 600 toward 250 x 150 goes to 500 x 300,
        // then to 250 x 150, then stops because 250 < 500.
        while (current.getWidth() >= 2 * targetWidth && current.getHeight() >= 2 * targetHeight)
        {
            // Odd sizes lose their last column or row: 1001 halves to 500, reading source pixels 0
            // to 999.
            const auto w = current.getWidth() / 2, h = current.getHeight() / 2;
            juce::Image half (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

            const juce::Image::BitmapData src (current, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData dst (half, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < h; ++y)
            {
                for (int x = 0; x < w; ++x)
                {
                    const auto* a = src.getPixelPointer (2 * x, 2 * y);
                    const auto* b = src.getPixelPointer (2 * x + 1, 2 * y);
                    const auto* c = src.getPixelPointer (2 * x, 2 * y + 1);
                    const auto* d = src.getPixelPointer (2 * x + 1, 2 * y + 1);
                    auto* out = dst.getPixelPointer (x, y);

                    for (int channel = 0; channel < 4; ++channel)
                        out[channel] = (juce::uint8) ((a[channel] + b[channel] + c[channel] + d[channel] + 2) >> 2);
                }
            }

            current = half;
        }

        // When no halving happened, current may share pixels with the input, so a copy keeps a
        // later in-place blur off the caller's image.
        if (current.getWidth() == targetWidth && current.getHeight() == targetHeight)
            return current.getPixelData() == image.getPixelData() ? current.createCopy() : current;

        // Otherwise the last step, smaller than a halving, is a high-quality stretch to the exact
        // target.
        juce::Image result (juce::Image::ARGB, targetWidth, targetHeight, true, juce::SoftwareImageType());
        juce::Graphics g (result);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (current, result.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return result;
    }

    void blurImage (juce::Image& image)
    {
        constexpr int radius = 4;
        constexpr int window = 2 * radius + 1;

        const auto width = image.getWidth(), height = image.getHeight();

        if (width <= 0 || height <= 0)
            return;

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        const auto channels = data.pixelStride;
        std::vector<int> scratch ((size_t) (juce::jmax (width, height) * channels));

        // One pass along a line of n pixels, reached through pixel (i) of the line.
        const auto blurLine = [&] (int n, auto&& pixel) {
            for (int channel = 0; channel < channels; ++channel)
            {
                int sum = 0;

                // Edges repeat: the first window counts pixel 0 five times (k = -4 to 0) plus
                // pixels 1 to 4.
                for (int k = -radius; k <= radius; ++k)
                    sum += pixel (juce::jlimit (0, n - 1, k))[channel];

                for (int i = 0; i < n; ++i)
                {
                    // Each output is the mean of nine. The window then slides by adding the pixel
                    // radius + 1 ahead and dropping the one radius behind, both clamped, so a
                    // 1-pixel line keeps its value.
                    scratch[(size_t) (i * channels + channel)] = sum / window;
                    sum += pixel (juce::jmin (i + 1 + radius, n - 1))[channel];
                    sum -= pixel (juce::jmax (i - radius, 0))[channel];
                }
            }

            // Results wait in scratch because the sliding sum still reads original values along
            // the line.
            for (int i = 0; i < n; ++i)
                for (int channel = 0; channel < channels; ++channel)
                    pixel (i)[channel] = (juce::uint8) scratch[(size_t) (i * channels + channel)];
        };

        // A pass along the rows, then one down the columns, makes one 9 x 9 box blur.
        for (int y = 0; y < height; ++y)
            blurLine (width, [&] (int x) { return data.getPixelPointer (x, y); });

        for (int x = 0; x < width; ++x)
            blurLine (height, [&] (int y) { return data.getPixelPointer (x, y); });
    }
}
