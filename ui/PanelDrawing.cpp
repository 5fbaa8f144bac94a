/*
 * Drawing helpers the panel calls while painting: meter and LED arithmetic, the mode knob's detent
 * positions, copying one frame out of a vertically stacked image strip, the echo screen's dot
 * columns, and the vector background used when there is no artwork. The arithmetic functions keep
 * no state and only map numbers to fractions or counts. drawFrame works inside a saved graphics
 * state, so its clip and opacity end with it. The dot columns go through a singleton of
 * pre-rendered disc images that is built on first use and rebuilt whenever the context's physical
 * pixel scale changes, so the first paint at a new scale pays for 32 small images.
 */
#include "ui/PanelDrawing.h"

#include "ui/PanelLayout.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

#include <array>
#include <cmath>
#include <map>

namespace sundrel::ui
{
    // Example: -9 dB lies between (-6, 0.18) and (-12, 0.38), so the result is 0.18 + 3 / 6 × 0.20
    // = 0.28.
    float meterFraction (float levelDb)
    {
        struct Point
        {
            float db, fraction;
        };

        // clang-format off
        static constexpr std::array<Point, 5> scale { { { 0.0f, 0.0f }, { -6.0f, 0.18f }, { -12.0f, 0.38f },
                                                        { -24.0f, 0.64f }, { -48.0f, 0.95f } } };
        // clang-format on

        if (levelDb >= 0.0f)
            return 0.0f;

        // The points run from loud to quiet, so the first point the level is at or above is the
        // lower end of its segment.
        for (size_t i = 1; i < scale.size(); ++i)
        {
            const auto& upper = scale[i - 1];
            const auto& lower = scale[i];

            if (levelDb >= lower.db)
                return upper.fraction + (upper.db - levelDb) / (upper.db - lower.db) * (lower.fraction - upper.fraction);
        }

        // Reached below -48 dB, and also for a NaN level, since every comparison with NaN is
        // false.
        return 1.0f;
    }

    float modeKnobPosition (int engineIndex)
    {
        const auto i = juce::jlimit (0, 4, engineIndex);
        // 32 × i − 64 is the pointer angle. Adding 135 measures it from the sweep's start, and
        // dividing by 270 normalises it. Example: engine 2 gives 135 / 270 = 0.5, and engine 0
        // gives 71 / 270 ≈ 0.263.
        return (float) (32 * i - 64 + 135) / 270.0f;
    }

    int peakLedsLit (float levelDb, float top, float bottom, int n)
    {
        // Keeps the step division below from dividing by zero.
        if (n <= 0)
            return 0;

        const auto step = (bottom - top) / (float) n;
        const auto levelY = top + (bottom - top) * meterFraction (levelDb);
        int lit = 0;

        // LED k's centre is at bottom − (k + 0.5) × step. y grows downwards, so "at or below the
        // level" means a y at or above levelY. Example: top 0, bottom 100, n 10 at -12 dB gives
        // levelY 38, so the centres 95 … 45 light, which is 6 LEDs.
        for (int k = 0; k < n; ++k)
            if (bottom - ((float) k + 0.5f) * step >= levelY)
                ++lit;

        return lit;
    }

    int duckLedsLit (float reductionDb, int n)
    {
        // Example: 7 dB gives roundToInt (2.33) = 2. A negative reduction gives 0, and a negative
        // n caps the count at 0.
        return juce::jlimit (0, juce::jmax (0, n), juce::roundToInt (reductionDb / 3.0f));
    }

    double frameSeconds (double nowSeconds, double lastTickSeconds)
    {
        if (lastTickSeconds <= 0.0)
            return 1.0 / 30.0;

        // The clamp limits a long stall to a 0.1 s step and turns a clock that went backwards into
        // 0.
        return juce::jlimit (0.0, 0.1, nowSeconds - lastTickSeconds);
    }

    //==============================================================================
    bool drawFrame (juce::Graphics& g, const juce::Image& image, const PanelPart& part, int frame, float opacity,
                    std::optional<juce::Rectangle<float>> clip)
    {
        if (! image.isValid() || opacity <= 0.002f)
            return false;

        // A part with no frame count draws the whole image as one frame. The height division is
        // integral, so with 301 rows and 3 frames each frame is 100 rows and the last row is never
        // shown.
        const auto frames = juce::jmax (1, part.frames);
        const auto frameHeight = image.getHeight() / frames;
        const auto& box = part.box;
        const juce::Rectangle<int> destination (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()),
                                                juce::roundToInt (box.getWidth()), juce::roundToInt (box.getHeight()));

        // Restores the clip region and opacity when the function returns, so they never reach the
        // caller's later drawing.
        const juce::Graphics::ScopedSaveState saved (g);

        if (clip.has_value() && clip->getWidth() > 0.0f && clip->getHeight() > 0.0f)
            g.reduceClipRegion (clip->getSmallestIntegerContainer());

        g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));

        // A negative frame draws frame 0, and one past the end draws the last frame.
        const auto index = frame < 0 ? 0 : juce::jmin (frame, frames - 1);

        // When the box lies outside the current clip, nothing is drawn but true is still returned.
        if (frameHeight > 0 && ! destination.isEmpty() && g.getClipBounds().intersects (destination))
        {
            const auto strip = image.getClippedImage ({ 0, frameHeight * index, image.getWidth(), frameHeight });
            // Scales the strip to the box's size first, then moves it to the box's corner.
            g.drawImageTransformed (strip, juce::AffineTransform::scale ((float) destination.getWidth() / (float) strip.getWidth(),
                                                                         (float) destination.getHeight() / (float) strip.getHeight())
                                               .translated ((float) destination.getX(), (float) destination.getY()));
        }

        return true;
    }

    namespace
    {
        constexpr float dotColumnPitch = 4.4f;

        /** The echo screen's two amber discs (the halo and the core of a dot), drawn in advance
            at the physical pixel scale in 4 x 4 sub-pixel positions. A dot is then a copy of an
            image at an opacity instead of a path to flatten and fill: the screen draws hundreds
            of them 30 times a second. (Images, not masks filled with a colour: filling through a
            mask turns the whole clip region into an edge table on every call.) Message thread;
            released when the framework shuts down. */
        class DotStamps final : private juce::DeletedAtShutdown
        {
        public:
            // Clearing the singleton instance makes a later getInstance create a fresh object
            // instead of handing out this deleted one.
            ~DotStamps() override { clearSingletonInstance(); }

            JUCE_DECLARE_SINGLETON_INLINE (DotStamps, false)

            enum Disc
            {
                halo,
                core
            };

            // Converts the point to physical pixels and splits it into a whole pixel and a
            // quarter-pixel phase. The stamp chosen for that phase already contains the sub-pixel
            // offset, so it is placed on a whole physical pixel and then scaled back by 1 / scale.
            void draw (juce::Graphics& g, Disc disc, float x, float y, float opacity)
            {
                const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

                if (scale != stampScale)
                    build (scale);

                const auto [px, phaseX] = split (x * scale);
                const auto [py, phaseY] = split (y * scale);
                // Stamps are ordered by disc, then phaseY, then phaseX, 16 per disc. Example: the
                // core at phaseY 2, phaseX 1 is (1 × 4 + 2) × 4 + 1 = 25.
                const auto& mask = masks[(size_t) ((disc * phases + phaseY) * phases + phaseX)];
                const auto centre = centres[(size_t) disc];

                g.setOpacity (opacity);
                // Subtracting the stored centre puts the disc's centre, not the image's corner, on
                // the point.
                g.drawImageTransformed (mask, juce::AffineTransform::translation ((float) (px - centre), (float) (py - centre))
                                                  .scaled (1.0f / scale));
            }

        private:
            static constexpr int phases = 4;
            static constexpr float diameters[] { 6.2f, 3.1f };

            float stampScale = 0.0f;
            std::array<juce::Image, 2 * phases * phases> masks;
            std::array<int, 2> centres {};

            // A physical coordinate as its whole pixel and its quarter-pixel phase.
            static std::pair<int, int> split (float physical)
            {
                auto whole = (int) std::floor (physical);
                // Example: 10.3 gives whole 10 and phase roundToInt (1.2) = 1. 10.9 gives phase 4,
                // which is carried into whole 11 with phase 0.
                auto phase = juce::roundToInt ((physical - (float) whole) * (float) phases);

                if (phase == phases)
                {
                    ++whole;
                    phase = 0;
                }

                return { whole, phase };
            }

            void build (float scale)
            {
                for (int disc = 0; disc < 2; ++disc)
                {
                    // As small as a disc at any of the phases allows: every pixel is blended.
                    const auto diameter = diameters[disc] * scale;
                    const auto centre = (int) std::ceil (diameter / 2.0f);
                    // The image must hold the disc shifted by up to 3/4 pixel. Example: at scale 2
                    // the halo's diameter is 12.4, its centre 7 and its size ceil (7 + 0.75 + 6.2)
                    // = 14.
                    const auto size = (int) std::ceil ((float) centre + (float) (phases - 1) / phases + diameter / 2.0f);
                    centres[(size_t) disc] = centre;

                    for (int phaseY = 0; phaseY < phases; ++phaseY)
                    {
                        for (int phaseX = 0; phaseX < phases; ++phaseX)
                        {
                            juce::Image mask (juce::Image::ARGB, size, size, true);
                            juce::Graphics mg (mask);
                            mg.setColour (zarn::screenAmber);
                            mg.fillEllipse ((float) centre + (float) phaseX / phases - diameter / 2.0f,
                                            (float) centre + (float) phaseY / phases - diameter / 2.0f, diameter, diameter);
                            masks[(size_t) ((disc * phases + phaseY) * phases + phaseX)] = mask;
                        }
                    }
                }

                // Recorded only after all 32 images exist, so draw keeps rebuilding until a build
                // has completed.
                stampScale = scale;
            }
        };
    }

    int dotColumnDots (float height)
    {
        // Example: a height of 30 gives 30 / 4.4 ≈ 6.8, which is 7 dots. A height of 0 still gives
        // one dot.
        return juce::jmax (1, juce::roundToInt (height / dotColumnPitch));
    }

    void drawDotColumn (juce::Graphics& g, float x, float baselineY, float height, float alpha)
    {
        drawDots (g, x, baselineY, dotColumnDots (height), alpha);
    }

    void drawDots (juce::Graphics& g, float x, float baselineY, int dots, float alpha)
    {
        constexpr auto pitch = dotColumnPitch;
        // The first call creates the singleton; the stamps themselves are built on the first draw.
        auto& stamps = *DotStamps::getInstance();

        // The lowest dot's centre sits half a pitch above the baseline. Each halo is drawn before
        // its core so the core lands on top. A count of zero or less draws nothing.
        for (int k = 0; k < dots; ++k)
        {
            const auto y = baselineY - ((float) k + 0.5f) * pitch;
            stamps.draw (g, DotStamps::halo, x, y, 0.22f * alpha);
            stamps.draw (g, DotStamps::core, x, y, alpha);
        }
    }

    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification)
    {
        const auto font = g.getCurrentFont();

        // Text that fits goes through plain drawText, clipped to the area. Only wider text takes
        // the fitted path, which allows one line and a horizontal squeeze down to 0.7.
        if (juce::GlyphArrangement::getStringWidth (font, text) <= area.getWidth())
        {
            g.drawText (text, area, justification, true);
            return;
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification, 1, 0.7f);
        glyphs.draw (g);
    }

    juce::String lampCaption (const juce::String& part)
    {
        // clang-format off
        static const std::map<juce::String, juce::String> captions {
            { "routing0", "STEREO" }, { "routing1", "PING" },   { "routing2", "DUAL" },
            { "timefx0", "GLIDE" },   { "timefx1", "JUMP" },    { "timefx2", "FADE" },
            { "sync0", "MS" },        { "sync1", "NOTE" },
            { "feel0", "STR" },       { "feel1", "DOT" },       { "feel2", "TRIP" },
            { "bright", "BRIGHT" },   { "smartduck", "SMART" }, { "send", "SEND" },
            { "tap", "TAP" },         { "throw", "THROW" },     { "freeze", "FREEZE" },
            { "mode0", "TAPE" },      { "mode1", "BBD" },       { "mode2", "DIGITAL" },
            { "mode3", "DIFFUSE" },   { "mode4", "REVERSE" },
        };
        // clang-format on

        const auto found = captions.find (part);
        return found != captions.end() ? found->second : juce::String();
    }

    //==============================================================================
    namespace
    {
        // Sets colour and font on the context and leaves them set afterwards, so each call passes
        // both.
        void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, const juce::Font& font)
        {
            g.setColour (colour);
            g.setFont (font);
            g.drawText (text, area, justification, true);
        }

        void paintBrand (juce::Graphics& g)
        {
            const auto initial = zarn::font (2, 54.0f, 0.0f);
            // Three copies of the initial are drawn back to front, 10 pixels apart: faint cream,
            // then orange, then solid cream in front.
            drawText (g, "M", { 114, 4, 40, 50 }, juce::Justification::centredLeft, zarn::panelCream.withAlpha ((juce::uint8) 76), initial);
            drawText (g, "M", { 104, 4, 40, 50 }, juce::Justification::centredLeft, zarn::panelOrange, initial);
            drawText (g, "M", { 94, 4, 40, 50 }, juce::Justification::centredLeft, zarn::panelCream, initial);
            drawText (g, "ORVIN", { 118, 18, 100, 30 }, juce::Justification::centredLeft, zarn::panelCream, zarn::font (2, 29.0f, 0.08f));
            drawText (g, "ZARN DSP", { 800, 20, 110, 20 }, juce::Justification::topRight, zarn::panelCream, zarn::font (2, 13.0f, 0.12f));
        }

        // A knob's scale: thirteen ticks on a 270-degree sweep, long ones every 67.5 degrees,
        // and its caption below.
        void paintKnobScale (juce::Graphics& g, const PanelPart& part, const juce::String& caption)
        {
            const auto cx = part.centre.x, cy = part.centre.y;
            const auto r = part.radius;

            g.setColour (zarn::panelCream.withAlpha ((juce::uint8) 178));

            for (int i = 0; i <= 12; ++i)
            {
                // Angles are measured clockwise from straight up, 22.5 degrees apart. Because
                // screen y grows downwards, x uses sin and y uses −cos. Each tick runs from 5
                // pixels outside the radius to its length outside it.
                const auto angle = juce::degreesToRadians (22.5f * (float) i - 135.0f);
                const auto length = i % 3 == 0 ? 11.0f : 8.0f;
                const auto s = std::sin (angle), c = std::cos (angle);
                g.drawLine (cx + (r + 5.0f) * s, cy - (r + 5.0f) * c, cx + (r + length) * s, cy - (r + length) * c, 1.0f);
            }

            // The caption sits 22 pixels below the knob's edge, in the larger font when the radius
            // is over 30.
            drawText (g, caption, { cx - 50.0f, cy + r + 22.0f, 100.0f, 16.0f }, juce::Justification::centred,
                      zarn::panelCream, zarn::font (2, r > 30.0f ? 16.0f : 13.0f, 0.12f));
        }
    }

    void paintVectorBackground (juce::Graphics& g)
    {
        // A horizontal gradient, darker on the left, across a 1000-pixel width.
        g.setGradientFill (juce::ColourGradient (zarn::tintTeal.darker (0.35f), 0.0f, 0.0f,
                                                 zarn::tintTeal.brighter (0.25f), 1000.0f, 0.0f, false));
        g.fillAll();

        const auto& geometry = panelGeometry();
        const auto groove = juce::roundToInt (geometry.doorBottom);
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (0, groove + 4, 1000, 1);
        g.setColour (juce::Colour (0x18ffffff));
        g.fillRect (0, groove + 5, 1000, 1);

        paintBrand (g);

        // clang-format off
        static const std::array<std::pair<const char*, const char*>, 13> knobCaptions { {
            { "time", "TIME" }, { "feedback", "FEEDBACK" }, { "lowcut", "LOW CUT" }, { "highcut", "HIGH CUT" },
            { "drive", "DRIVE" }, { "age", "AGE" }, { "duck", "DUCK" }, { "mix", "MIX" }, { "output", "LEVEL" },
            { "space", "SPACE" }, { "size", "SIZE" }, { "width", "WIDTH" }, { "mode", "MODE" },
        } };
        // clang-format on

        for (const auto& [part, caption] : knobCaptions)
            paintKnobScale (g, geometry.part (part), caption);

        // The two meter wells, at fixed panel coordinates.
        g.setColour (juce::Colour (0xff111314));
        g.fillRect (631, 283, 22, 172);
        g.fillRect (665, 283, 22, 172);
    }
}
