// The preset browser's drawing, probed pixel by pixel on renders with no display.

#include "tests/support/MouseEvents.h"
#include "tests/support/Snapshots.h"
#include "tests/views/BrowserFixture.h"
#include "ui/kit/Palette.h"
#include "views/PresetCallbacks.h"

using morvin_test::mouseAt;
using morvin_test::Recorder;
using zarn::PresetBrowser;

namespace
{
    /** The browser on the glass pane's colour, as the overlay shows it. */
    struct Pane : juce::Component
    {
        // The callbacks are moved into the browser, so each pane needs its own copy from the
        // recorder.
        explicit Pane (zarn::PresetBrowser::Callbacks callbacks) : browser (std::move (callbacks))
        {
            // Opaque, with paint filling every pixel in the pane colour, so each render has a
            // known backdrop behind the browser's translucent parts.
            setOpaque (true);
            addAndMakeVisible (browser);
            setSize (1180, 560);
        }

        // The browser covers the whole pane, so the browser's own rectangles, such as rowBounds,
        // index straight into the pane's rendered image.
        void resized() override { browser.setBounds (getLocalBounds()); }
        void paint (juce::Graphics& g) override { g.fillAll (zarn::ink1Tint); }

        PresetBrowser browser;
    };

    class Drawing : public testing::Test
    {
    protected:
        Drawing()
        {
            // The mode names give items 1 and 2 their chips. tapeRow and digitalRow below assume
            // these two items are drawn as rows 1 and 2 of the first layout.
            recorder.items[1].modeName = "TAPE";
            recorder.items[2].modeName = "DIGITAL";
        }

        // Builds a fresh pane from the recorder's current state and withChips, so a test can flip
        // withChips and call it again to compare two renders. chipLook maps each item's mode name
        // to a look through chipLookFor.
        std::unique_ptr<Pane> make()
        {
            auto callbacks = recorder.callbacks();
            callbacks.chipLook = [] (const morvin_test::Item& item) { return sundrel::ui::chipLookFor (item.modeName); };

            // An empty chipLabel is the browser's cue to drop the chip column;
            // TheChipColumnFollowsTheChipLabel checks both the missing chips and the wider
            // category column.
            if (! withChips)
                callbacks.chipLabel = {};

            return std::make_unique<Pane> (std::move (callbacks));
        }

        static juce::Rectangle<int> rowArea (PresetBrowser& browser, int row)
        {
            return browser.rowBounds (row);
        }

        /** A spot of the row right of its text, where only the row's fill shows. */
        static juce::Colour rowFill (const juce::Image& image, PresetBrowser& browser, int row)
        {
            // A 10 x 6 patch 20 pixels in from the row's right edge and 4 down from its top, clear
            // of the name and category text, so only the row's fill is averaged.
            const auto r = rowArea (browser, row);
            return morvin_test::averageOf (image, { r.getRight() - 20, r.getY() + 4, 10, 6 });
        }

        Recorder recorder;
        bool withChips = true;
    };

    // Rows counted from the top of the unscrolled list on the All tab.
    constexpr int tapeRow = 1, digitalRow = 2;
}

TEST_F (Drawing, TheChipColumnFollowsTheChipLabel)
{
    const auto tapeFill = juce::Colour (0xffe39a3b);

    auto pane = make();
    auto image = morvin_test::render (*pane);
    // n is the table width the test assumes for a 1180-wide browser: 1180 - 334 = 846. The chip
    // column then starts at 296 + 0.52 * 846 = 735.92, cut to 735, and is 0.14 * 846 = 118.44, cut
    // to 118, wide. The y range 140 to 260 covers the first three rows.
    const auto n = 1180.0f - 334.0f;
    const juce::Rectangle<int> chipColumn ((int) (296 + n * 0.52f), 140, (int) (n * 0.14f), 120);
    // Pixels within 6 of the TAPE fill; the DIGITAL chip is checked the same way against its own
    // colour.
    EXPECT_GT (morvin_test::countNear (image, chipColumn, tapeFill, 6), 100) << "TAPE chips in the chip column";
    EXPECT_GT (morvin_test::countNear (image, chipColumn, juce::Colour (0xffa9c3c4), 6), 50) << "the DIGITAL chip";

    withChips = false;
    pane = make();
    image = morvin_test::render (*pane);
    // Without a chip label, no pixel anywhere in the render comes near the TAPE fill.
    EXPECT_EQ (morvin_test::countNear (image, image.getBounds(), tapeFill, 6), 0) << "no chips without a label";

    // The category column starts at 0.4 of the table instead of 0.34: "Vocals" moves right.
    const auto categoryText = [&] (const juce::Image& picture) {
        // The left edge of the ink in a 200 x 18 strip from x 560, 10 pixels below the tape row's
        // top, measured against the colour at (555, 160) with a threshold of 60.
        return morvin_test::inkBounds (picture, { 560, rowArea (pane->browser, tapeRow).getY() + 10, 200, 18 },
                                       morvin_test::pixelAt (picture, 555, 160), 60)
            .getX();
    };

    const auto without = categoryText (image);
    withChips = true;
    const auto with = categoryText (morvin_test::render (*make()));
    // The category column moves by the difference of the two fractions, 0.06 * 846 = 50.76, cut to
    // 50, with 3 pixels of slack for glyph edges.
    EXPECT_NEAR (without - with, (int) (n * 0.06f), 3);
}

TEST_F (Drawing, SelectionHoverAndHiddenRows)
{
    // Selects the item with this key before the first layout; the code below expects its row at
    // tapeRow.
    recorder.currentKey = "F:Tape Slap";
    auto pane = make();
    auto& browser = pane->browser;

    const auto plain = rowFill (morvin_test::render (*pane), browser, 3);
    // The handler is called directly with a synthetic event, because no display delivers mouse
    // moves to the render.
    browser.mouseMove (mouseAt (browser, rowArea (browser, 3).getCentre()));
    const auto hovered = rowFill (morvin_test::render (*pane), browser, 3);
    EXPECT_GT (hovered.getPerceivedBrightness(), plain.getPerceivedBrightness() + 0.01f) << "the hover fill";

    // Sampled while the hover is still on row 3, so this is the selected fill without hover. The
    // next move puts the hover on the selected row to show that it changes nothing.
    const auto selected = rowFill (morvin_test::render (*pane), browser, tapeRow);
    browser.mouseMove (mouseAt (browser, rowArea (browser, tapeRow).getCentre()));
    const auto image = morvin_test::render (*pane);
    EXPECT_TRUE (morvin_test::coloursMatch (rowFill (image, browser, tapeRow), selected, 1)) << "no hover fill on the selected row";
    EXPECT_GT (selected.getRed(), selected.getBlue() + 30) << "the accent, not frost";

    // Dark Hall is hidden: its name draws at half alpha, its category at full.
    const auto brightest = [&] (int row, int x, int width) {
        // The brightest pixel over the row's full height within the column range from x to x +
        // width.
        const auto r = rowArea (browser, row);
        float best = 0.0f;

        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int px = x; px < x + width; ++px)
                best = juce::jmax (best, morvin_test::pixelAt (image, px, y).getPerceivedBrightness());

        return best;
    };

    // In this fixture, row 3 is Cloud, a favourite that is not hidden, and row 4 is Dark Hall,
    // which is hidden.
    constexpr int darkHallRow = 4, cloudRow = 3;
    // The name region from x 300 to 450 must be at least 0.2 dimmer on the hidden row. The
    // category region from x 590 to 650 must match within 0.05.
    EXPECT_LT (brightest (darkHallRow, 300, 150), brightest (cloudRow, 300, 150) - 0.2f);
    EXPECT_NEAR (brightest (darkHallRow, 590, 60), brightest (cloudRow, 590, 60), 0.05f);

    // Favourites draw an amber star.
    const auto star = [&] (int row) { return morvin_test::countNear (image, rowArea (browser, row).withWidth (34), zarn::amber, 20); };
    // The star sits in the row's first 34 pixels. Cloud must show more than 20 amber-ish pixels,
    // and Dark Hall none.
    EXPECT_GT (star (cloudRow), 20);
    EXPECT_EQ (star (darkHallRow), 0);
}

TEST_F (Drawing, EmptyListsSayWhyAndTheFooterCountsOrDescribes)
{
    // With no favourites, the Favourites tab lists nothing, and its empty-list message is what
    // this test measures.
    recorder.favourites.clear();
    auto pane = make();
    auto& browser = pane->browser;
    const auto background = zarn::ink0Tint;

    // The message box lies over the list area. The footer is the bottom 68 pixels of the 560-high
    // pane, split later at 34 pixels into an upper and a lower line.
    const juce::Rectangle<int> message (262, 140, 880, 80);
    const juce::Rectangle<int> footer (28, 560 - 68, 520, 68);

    auto image = morvin_test::render (*pane);
    // On the All tab, more than 1000 pixels differ by over 40 from the background sampled at
    // (1130, 145), which means rows are drawn rather than a short message.
    EXPECT_GT (morvin_test::countInk (image, message, morvin_test::pixelAt (image, 1130, 145), 40), 1000) << "rows, not a message";

    browser.setFilter ("Favourites");
    image = morvin_test::render (*pane);
    // The message's ink, against the background sampled at (270, 145), must be centred on the
    // message box within 4 pixels.
    const auto messageInk = morvin_test::inkBounds (image, message, morvin_test::pixelAt (image, 270, 145), 40);
    EXPECT_FALSE (messageInk.isEmpty());
    EXPECT_NEAR (messageInk.getCentreX(), message.getCentreX(), 4) << "centred";

    // No selection: one line of counts in the middle of the footer.
    const auto countsInk = morvin_test::inkBounds (image, footer, morvin_test::pixelAt (image, 560, 540), 40);
    // Without a selection, the footer's single line is centred vertically within 4 pixels.
    EXPECT_NEAR (countsInk.getCentreY(), footer.getCentreY(), 4);
    juce::ignoreUnused (background);

    // A selection with a description: two lines, the description above the tags.
    browser.setSelectionKey ("F:Tape Slap");
    // With a selection whose item has a description, the footer draws two lines. The upper 34
    // pixels must hold more than 100 ink pixels and the lower 34 more than 50.
    image = morvin_test::render (*pane);
    const auto upper = morvin_test::countInk (image, footer.withHeight (34), morvin_test::pixelAt (image, 560, 540), 40);
    const auto lower = morvin_test::countInk (image, footer.withTrimmedTop (34), morvin_test::pixelAt (image, 560, 540), 40);
    EXPECT_GT (upper, 100);
    EXPECT_GT (lower, 50);
}
