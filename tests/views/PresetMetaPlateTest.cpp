// The save-as and edit plate without a display: geometry, the chip layout, both tag parsers,
// suggestions, collecting and saving, keys and text-box events, the three repairs, and lifetime.

#include "tests/support/MessagePump.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/StringPrinting.h"

#include "state/PresetFile.h"
#include "state/PresetValues.h"
#include "ui/kit/Fonts.h"
#include "views/PresetMetaPlate.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin_test::mouseAt;
using zarn::PresetMetaPlate;

namespace
{
    // The plate is given this scale as a transform. The host is 1000 by 540, and dividing by the
    // scale gives 900 by 486. That is the plate's own size, so once scaled it covers the host
    // exactly.
    constexpr float editorScale = 1.1111112f;

    // Fixture for the plate tests. It owns a 1000 by 540 host with three categories and three tag
    // suggestions. Tests change values and options before calling open, because open reads them at
    // that moment.
    class Plate : public testing::Test
    {
    protected:
        Plate()
        {
            // The host is held in a unique_ptr so the lifetime tests can reset it and check that
            // the plate goes with it.
            host = std::make_unique<juce::Component>();
            host->setSize (1000, 540);
            options.categories = { "User", "Vocals", "Dub" };
            options.tagSuggestions = { "tape", "tape-echo", "warm" };
        }

        // The title follows editability. The save callback appends each saved Values to saved, so
        // tests can count saves. The returned reference stays valid only while the plate behind
        // the SafePointer is alive.
        PresetMetaPlate& open (bool nameEditable = true)
        {
            plate = PresetMetaPlate::open (
                *host, nameEditable ? "Save preset" : "Edit preset", nameEditable, values, options,
                [this] (const PresetMetaPlate::Values& v) { saved.push_back (v); }, editorScale);
            return *plate;
        }

        // The text is set without a change notification. The change handler is then called
        // directly, so each call runs the plate's typing reaction exactly once, synchronously.
        void type (const juce::String& text)
        {
            auto& box = plate->getTagBox();
            box.setText (text, false);
            plate->textEditorTextChanged (box);
        }

        // The last chip-layout rectangle is the add chip, so a click at its centre opens the tag
        // box.
        void openTagBox()
        {
            plate->mouseDown (mouseAt (*plate, plate->chipLayout().rects.back().getCentre()));
        }

        std::unique_ptr<juce::Component> host;
        PresetMetaPlate::Values values;
        PresetMetaPlate::Options options;
        // A SafePointer turns null when the plate is deleted, whether by its queued deletion or
        // with the host. The lifetime tests poll it for that.
        juce::Component::SafePointer<PresetMetaPlate> plate;
        std::vector<PresetMetaPlate::Values> saved;
    };

    // Gives the expected width of a tag chip: the upper-cased text's width in the chip font,
    // rounded up, plus 26 for padding.
    float chipWidth (const juce::String& text)
    {
        return std::ceil (juce::GlyphArrangement::getStringWidth (zarn::font (1, 11.0f, 0.12f), text.toUpperCase())) + 26.0f;
    }
}

//==============================================================================
TEST_F (Plate, CoversTheHostAtItsScaleWithTheCardInTheMiddle)
{
    auto& p = open();
    EXPECT_EQ (p.getParentComponent(), host.get());
    // The plate's size is the host's divided by the scale: 1000 / 1.1111112 rounds to 900 and 540
    // / 1.1111112 to 486.
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 900, 486));
    EXPECT_EQ (p.getTransform(), juce::AffineTransform::scale (editorScale));
    EXPECT_EQ (p.getBackdrop().getWidth(), 500) << "a half-size picture of the host";
    EXPECT_EQ (p.getBackdrop().getHeight(), 270);

    const auto card = p.cardBounds();
    // The 480 by 296 card is centred: (900 - 480) / 2 = 210 and (486 - 296) / 2 = 95.
    EXPECT_EQ (card, juce::Rectangle<int> (210, 95, 480, 296));
    EXPECT_EQ (p.categoryBounds(), juce::Rectangle<float> (508.0f, 176.0f, 148.0f, 30.0f));
    EXPECT_EQ (p.getNameBox().getBounds(), juce::Rectangle<int> (245, 177, 248, 28));
    EXPECT_EQ (p.getDescriptionBox().getBounds(), juce::Rectangle<int> (245, 293, 410, 28));

    const auto save = p.saveBounds(), cancel = p.cancelBounds();
    // The save button's right edge sits 446 right of the card's left edge, and its row sits 248
    // below the card's top.
    EXPECT_EQ (save.getRight(), 210.0f + 446.0f);
    EXPECT_EQ (save.getY(), 95.0f + 248.0f);
    EXPECT_EQ (save.getHeight(), 26.0f);
    EXPECT_EQ (save.getWidth(), std::ceil (juce::GlyphArrangement::getStringWidth (zarn::font (2, 10.0f, 0.2f), "SAVE")) + 28.0f);
    // Cancel sits 8 to the left of save and is wider, since its label is longer.
    EXPECT_EQ (cancel.getRight(), save.getX() - 8.0f);
    EXPECT_GT (cancel.getWidth(), save.getWidth());

    // Odd sizes put the card's corner half a pixel off: halves round away from zero.
    p.setSize (901, 487);
    // (901 - 480) / 2 = 210.5 rounds to 211, and (487 - 296) / 2 = 95.5 rounds to 96.
    EXPECT_EQ (p.cardBounds().getPosition(), juce::Point<int> (211, 96));
    p.setSize (100, 50);
    // A plate smaller than the card gives negative positions: (100 - 480) / 2 = -190 and (50 -
    // 296) / 2 = -123. The card is not clamped into view.
    EXPECT_EQ (p.cardBounds().getPosition(), juce::Point<int> (-190, -123));
}

TEST_F (Plate, ChipsFitTheRowWithRoomForTheOverflowAndTheLastChip)
{
    struct Case
    {
        const char* what;
        juce::StringArray tags;
        bool adding;
        bool overflow;
    };

    // Eight tags, more than the row can hold, so the layout has to stop early and show the
    // overflow chip.
    const juce::StringArray many { "ambient", "cloud", "diffuse", "space", "swell", "wash", "pad", "shimmer" };

    const Case cases[] {
        { "no chips: only the add chip", {}, false, false },
        { "a few chips all fit", { "warm", "tape" }, false, false },
        { "a few chips with the tag box open", { "warm", "tape" }, true, false },
        { "too many: as many as fit, then the overflow chip", many, false, true },
        { "the open tag box takes more room", many, true, true },
    };

    // The add chip's width is its label's width plus 16, where a tag chip takes plus 26.
    const auto addChipWidth = std::ceil (juce::GlyphArrangement::getStringWidth (zarn::font (1, 11.0f, 0.12f), "+ ADD TAG")) + 16.0f;

    for (const auto& c : cases)
    {
        values.tags = c.tags;
        auto& p = open();

        if (c.adding)
            openTagBox();

        const auto layout = p.chipLayout();
        const auto card = p.cardBounds().toFloat();
        // No chip, overflow chip or last element may extend past 441 from the card's left edge.
        const auto limit = card.getX() + 441.0f;
        // The last element in the row is the 120-wide tag box while a tag is being added, and the
        // add chip otherwise.
        const auto lastWidth = c.adding ? 120.0f : addChipWidth;
        const auto shown = layout.shown;

        EXPECT_EQ (layout.overflow, c.overflow) << c.what;
        EXPECT_EQ (shown < c.tags.size(), c.overflow) << c.what;
        // The rectangles are the shown chips, then one overflow chip when tags are hidden, then
        // always the last element.
        ASSERT_EQ ((int) layout.rects.size(), shown + (c.overflow ? 1 : 0) + 1) << c.what;

        // Chips side by side from x 39, 6 apart, each its text's width + 26.
        auto x = card.getX() + 39.0f;

        for (int i = 0; i < shown; ++i)
        {
            EXPECT_EQ (layout.rects[(size_t) i], juce::Rectangle<float> (x, card.getY() + 144.0f, chipWidth (c.tags[i]), 20.0f)) << c.what << i;
            x += chipWidth (c.tags[i]) + 6.0f;
        }

        if (c.overflow)
        {
            // The next chip would leave no room for the overflow chip (40) and the last element.
            EXPECT_GT (x + chipWidth (c.tags[shown]) + 6.0f + lastWidth + (shown == c.tags.size() - 1 ? 0.0f : 40.0f), limit) << c.what;
            // The overflow chip is 34 wide, and with the 6 gap it advances the row by 40.
            EXPECT_EQ (layout.rects[(size_t) shown], juce::Rectangle<float> (x, card.getY() + 144.0f, 34.0f, 20.0f));
            x += 40.0f;
        }

        const auto last = layout.rects.back();
        EXPECT_EQ (last, juce::Rectangle<float> (x, card.getY() + 144.0f, lastWidth, 20.0f)) << c.what;
        EXPECT_LE (last.getRight(), limit) << c.what;

        if (c.adding)
        {
            // The open tag box is placed on the last rectangle, rounded to whole pixels.
            EXPECT_EQ (p.getTagBox().getBounds(), last.toNearestInt());
        }

        EXPECT_EQ (p.collectValues().tags, c.tags) << "hidden tags are still returned";
        // Deleting directly lets the next case open a fresh plate. The SafePointer turns null.
        delete plate.getComponent();
    }
}

//==============================================================================
TEST (PlateTags, TheDefaultParserSplitsAtCommasOnly)
{
    // The default parser lower-cases each piece and strips leading and trailing '#' and spaces. It
    // drops empty pieces and later duplicates that differ only in case. Semicolons and quotes stay
    // inside tags, because only commas split.
    const std::pair<const char*, juce::StringArray> cases[] {
        { "Warm, #Tape ,tape", { "warm", "tape" } },
        { "#Dub;Tape,tape,,#", { "dub;tape", "tape" } },
        { "  ", {} },
        { "##Lo-Fi#, lo-fi", { "lo-fi" } },
        { "a,b,A", { "a", "b" } },
        { "\"dub, tape\"", { "\"dub", "tape\"" } },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (PresetMetaPlate::defaultParseTags (text), expected) << text;
}

TEST_F (Plate, TagsGoThroughTheOwnersParserWithoutQuotes)
{
    // The library's parser splits at commas and semicolons outside quotes. The plate takes every
    // quote out first: a quote stored in a tag would join every later tag of the file to it.
    options.parseTags = [] (const juce::String& text) { return sundrel::presets::parseTags (text); };

    // The quotes are removed before the owner's parser runs. "70\"s" therefore becomes "70s", and
    // a quoted "dub, tape" splits at both its comma and the semicolon. A lone quote leaves
    // nothing.
    const std::pair<const char*, juce::StringArray> cases[] {
        { "#Dub;Tape,tape,,#", { "dub", "tape" } },
        { "Warm, #Tape ,tape", { "warm", "tape" } },
        { "70\"s, dub", { "70s", "dub" } },
        { "\"dub, tape\"; warm", { "dub", "tape", "warm" } },
        { "\"", {} },
    };

    auto& p = open();

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (p.parseTags (text), expected) << text;

    EXPECT_EQ (sundrel::presets::parseTags ("70\"s, dub, tape"), juce::StringArray ("70\"s, dub, tape"))
        << "what a quote does to the library's parser";
}

TEST_F (Plate, AQuoteTypedInATagNeverReachesTheFile)
{
    options.parseTags = [] (const juce::String& text) { return sundrel::presets::parseTags (text); };
    values.name = "Seventies";
    auto& p = open();
    openTagBox();

    // The trailing comma commits "70s". "\"dub" has no comma and waits until Return commits it as
    // "dub". "tape" stays in the box and is not a chip.
    type ("70\"s,");
    type ("\"dub");
    p.textEditorReturnKeyPressed (p.getTagBox());
    type ("tape");
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "70s", "dub" }));

    const auto collected = p.collectValues();
    // Text left in the tag box is parsed and appended when values are collected.
    ASSERT_EQ (collected.tags, juce::StringArray ({ "70s", "dub", "tape" }));

    sundrel::presets::PresetInfo info;
    info.name = collected.name;
    info.meta.tags = collected.tags;
    // Writing and reading the tags back through a preset file shows that they survive unchanged.
    const auto file = juce::File::createTempFile (".morvin");
    ASSERT_TRUE (sundrel::presets::writePresetFile (file, info));
    const auto read = sundrel::presets::readPresetFile (file);
    file.deleteFile();
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->meta.tags, collected.tags);
}

TEST_F (Plate, SuggestionsCompleteWhatIsTyped)
{
    values.tags = { "tape" };
    auto& p = open();
    openTagBox();

    // A suggestion is the first option that starts with the trimmed, case-folded text. It must not
    // already be a chip and must not equal the text. Empty text suggests nothing.
    const std::pair<const char*, const char*> cases[] {
        { "", "" },
        { "ta", "tape-echo" },   // tape is a chip already
        { "tape", "tape-echo" }, // equal to the typed text: skipped
        { " TA ", "tape-echo" },
        { "tape-echo", "" },
        { "w", "warm" },
        { "x", "" },
    };

    for (const auto& [typed, expected] : cases)
    {
        p.getTagBox().setText (typed, false);
        EXPECT_EQ (p.tagSuggestion(), expected) << typed;
    }

    // Tab takes it.
    p.getTagBox().setText ("ta", false);
    // Tab turns the current suggestion into a chip and empties the box.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "tape", "tape-echo" }));
    EXPECT_TRUE (p.getTagBox().isEmpty());
    EXPECT_TRUE (p.isAddingTag()) << "the tag box stays open";

    // So does a click in the band right of the box.
    p.getTagBox().setText ("w", false);
    const auto box = p.getTagBox().getBounds().toFloat();
    // The click lands at the box's bottom edge, 20 right of it, inside the band that takes the
    // suggestion.
    p.mouseDown (mouseAt (p, juce::Point<float> (box.getRight() + 20.0f, box.getBottom())));
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "tape", "tape-echo", "warm" }));

    p.getTagBox().setText ("x", false);
    // The box's bounds are read again because adding a chip moved it.
    const auto moved = p.getTagBox().getBounds().toFloat();
    p.mouseDown (mouseAt (p, juce::Point<float> (moved.getRight() + 20.0f, moved.getCentreY())));
    // With no suggestion for "x", the same click adds nothing.
    EXPECT_EQ (p.getChips().size(), 3) << "nothing to take";
}

//==============================================================================
TEST_F (Plate, TheTagBoxCommitsOnCommaReturnAndFocusLoss)
{
    values.name = "Name";
    auto& p = open();
    EXPECT_FALSE (p.getTagBox().isVisible());

    // Clicking 3 pixels inside the row's bottom-right corner, far from the add chip, shows the
    // whole row opens the box.
    p.mouseDown (mouseAt (p, p.tagsRowBounds().getBottomRight() - juce::Point<float> (3.0f, 3.0f)));
    EXPECT_TRUE (p.isAddingTag()) << "a click anywhere in the tags row opens the tag box";
    EXPECT_TRUE (p.getTagBox().isVisible());

    type ("warm");
    EXPECT_TRUE (p.getChips().isEmpty());
    type ("warm,");
    EXPECT_EQ (p.getChips(), juce::StringArray ("warm")) << "a comma commits at once";
    EXPECT_TRUE (p.getTagBox().isEmpty());

    type ("Dub, #Tape ,tape");
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub", "tape" }));

    // The box holds only whitespace, so Return has nothing to commit and saves instead. Saving
    // needs the non-empty name set above.
    type ("  ");
    p.textEditorReturnKeyPressed (p.getTagBox());
    EXPECT_EQ (saved.size(), 1u) << "Return in an empty tag box saves";

    // A fresh plate: Escape clears the tag box first, then cancels.
    saved.clear();
    // The closed plate is deleted later from the message queue. open replaces the fixture's
    // pointer with the new plate.
    p.close();
    auto& q = open();
    openTagBox();
    type ("half");
    q.textEditorEscapeKeyPressed (q.getTagBox());
    EXPECT_TRUE (q.getTagBox().isEmpty());
    EXPECT_FALSE (q.isClosing());
    q.textEditorEscapeKeyPressed (q.getTagBox());
    EXPECT_TRUE (q.isClosing());

    auto& r = open();
    openTagBox();
    type ("lo-fi");
    r.textEditorFocusLost (r.getTagBox());
    EXPECT_EQ (r.getChips(), juce::StringArray ("lo-fi")) << "leaving the box keeps what was typed";
    EXPECT_FALSE (r.isAddingTag());
    EXPECT_FALSE (r.getTagBox().isVisible());
    EXPECT_TRUE (saved.empty());
}

TEST_F (Plate, ClicksRemoveChipsAndHoverMarksWhatIsUnderTheMouse)
{
    values.tags = { "warm", "tape", "dub" };
    auto& p = open();
    const auto layout = p.chipLayout();

    p.mouseMove (mouseAt (p, layout.rects[1].getCentre()));
    // Hover codes checked here: 11 for the second chip, 3 for the add chip, 1 save, 2 cancel, 4
    // category and 0 for empty space.
    EXPECT_EQ (p.getHover(), 11);
    p.mouseMove (mouseAt (p, layout.rects.back().getCentre()));
    EXPECT_EQ (p.getHover(), 3);
    p.mouseMove (mouseAt (p, p.saveBounds().getCentre()));
    EXPECT_EQ (p.getHover(), 1);
    p.mouseMove (mouseAt (p, p.cancelBounds().getCentre()));
    EXPECT_EQ (p.getHover(), 2);
    p.mouseMove (mouseAt (p, p.categoryBounds().getCentre()));
    EXPECT_EQ (p.getHover(), 4);
    p.mouseMove (mouseAt (p, juce::Point<float> (5.0f, 5.0f)));
    EXPECT_EQ (p.getHover(), 0);

    p.mouseMove (mouseAt (p, layout.rects[1].getCentre()));
    p.mouseDown (mouseAt (p, layout.rects[1].getCentre()));
    EXPECT_EQ (p.getChips(), juce::StringArray ({ "warm", "dub" }));
    // The removed chip was the one under the mouse, so the hover is cleared.
    EXPECT_EQ (p.getHover(), 0);
    EXPECT_FALSE (p.isAddingTag()) << "a chip click only removes the chip";

    // Indexes outside the chips are ignored.
    p.removeChip (5);
    p.removeChip (-1);
    EXPECT_EQ (p.getChips().size(), 2);

    p.mouseDown (mouseAt (p, juce::Point<float> (5.0f, 5.0f)));
    EXPECT_FALSE (p.isClosing()) << "a click outside the card does nothing";
}

//==============================================================================
TEST_F (Plate, SavingCollectsTheFieldsAndClosesOnce)
{
    // Aggregate order is name, category, tags, description. Surrounding spaces test the trimming
    // done on save.
    values = { "  Warm Tape  ", "Dub", { "warm" }, "  A tape echo.  " };
    auto& p = open();
    openTagBox();
    type ("tape");

    p.mouseDown (mouseAt (p, p.saveBounds().getCentre()));
    // Once the first click has saved and started closing, the second click and Return both leave
    // the save count at one.
    p.mouseDown (mouseAt (p, p.saveBounds().getCentre()));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    ASSERT_EQ (saved.size(), 1u) << "saves once";
    EXPECT_EQ (saved[0].name, "Warm Tape");
    EXPECT_EQ (saved[0].category, "Dub");
    EXPECT_EQ (saved[0].tags, juce::StringArray ({ "warm", "tape" })) << "text left in the tag box counts";
    EXPECT_EQ (saved[0].description, "A tape echo.");
    EXPECT_TRUE (p.isClosing());
    EXPECT_FALSE (p.isVisible());

    // The message loop is run for up to 2000 ms until the plate is gone.
    ASSERT_TRUE (morvin_test::pumpUntil ([this] { return plate == nullptr; }, 2000)) << "deleted from the message queue";
}

TEST_F (Plate, AnEmptyNameStopsSavingOnlyWhenItCanBeEdited)
{
    // Both an empty name and a whitespace-only name are refused by the save-as plate.
    for (const auto* name : { "", "   " })
    {
        values.name = name;
        auto& p = open (true);
        p.save();
        EXPECT_TRUE (saved.empty()) << juce::String (name).quoted();
        EXPECT_FALSE (p.isClosing());

        auto& q = open (false);
        EXPECT_TRUE (q.getNameBox().isReadOnly());
        q.save();
        EXPECT_EQ (saved.size(), 1u) << "the edit plate never examines the name";
        saved.clear();
    }

    values.name = "Name";
    // An empty on-save function is passed here, so saving only closes.
    plate = PresetMetaPlate::open (*host, "Save preset", true, values, options, {}, editorScale);
    plate->save();
    EXPECT_TRUE (plate->isClosing()) << "no on-save function: SAVE just closes";
}

TEST_F (Plate, KeysAreAllTheirs)
{
    auto& p = open();
    // Every key is consumed and reported as handled, even with modifiers. Only a plain Escape
    // closes.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::tabKey))) << "Tab never moves the focus";
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE (saved.empty());
    EXPECT_FALSE (p.isClosing());

    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (p.isClosing());
    // Return after closing is consumed but does not save.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (saved.empty()) << "a closing plate does not save";
}

//==============================================================================
TEST_F (Plate, CategoriesComeFromTheOptions)
{
    struct Case
    {
        const char* what;
        bool editable;
        juce::StringArray categories;
        const char* stored;
        juce::StringArray offered;
        const char* shown;
    };

    const Case cases[] {
        { "a listed category", true, { "User", "Vocals", "Dub" }, "Dub", { "User", "Vocals", "Dub" }, "Dub" },
        { "save-as: an unlisted one shows the first", true, { "User", "Vocals" }, "Dub", { "User", "Vocals" }, "User" },
        { "edit: an unlisted one is offered and kept", false, { "User", "Vocals" }, "Dub", { "User", "Vocals", "Dub" }, "Dub" },
        { "edit: letter case counts", false, { "User", "Dub" }, "dub", { "User", "Dub", "dub" }, "dub" },
        { "no categories at all", true, {}, "Dub", { "User" }, "User" },
        { "edit with an empty category", false, { "Vocals" }, "", { "Vocals" }, "Vocals" },
    };

    for (const auto& c : cases)
    {
        options.categories = c.categories;
        values.name = "A";
        values.category = c.stored;
        auto& p = open (c.editable);

        EXPECT_EQ (p.getCategories(), c.offered) << c.what;
        EXPECT_EQ (p.collectValues().category, c.shown) << c.what;

        // Out-of-range indexes clamp to the ends of the offered list.
        p.setCategoryIndex (99);
        EXPECT_EQ (p.collectValues().category, c.offered[c.offered.size() - 1]) << "clamped";
        p.setCategoryIndex (-3);
        EXPECT_EQ (p.collectValues().category, c.offered[0]);
        delete plate.getComponent();
    }
}

TEST_F (Plate, NameAndDescriptionTakeOneLineAndTheDescriptionIsCapped)
{
    values.name = "Old\tName";
    values.description = juce::String::repeatedString ("long ", 200);
    auto& p = open();

    auto& name = p.getNameBox();
    name.setText ({}, false);
    // Tab becomes one space and CR LF two spaces. Control characters are removed.
    name.insertTextAtCaret ("Warm\tTape\r\nDub\x01\x7f" + juce::String::charToString (0x9b) + "!");
    EXPECT_EQ (name.getText(), "Warm Tape  Dub!");

    auto& description = p.getDescriptionBox();
    description.setText ({}, false);
    // 15000 characters are cut to the maximum description length.
    description.insertTextAtCaret (juce::String::repeatedString ("<\"&", 5000));
    EXPECT_EQ (description.getText().length(), PresetMetaPlate::maxDescriptionLength);
    description.insertTextAtCaret ("more");
    EXPECT_EQ (description.getText().length(), PresetMetaPlate::maxDescriptionLength) << "full: nothing more goes in";

    // Text that arrived without typing (the initial values) is made safe when collected.
    auto& q = open();
    const auto collected = q.collectValues();
    EXPECT_EQ (collected.name, "Old Name");
    EXPECT_LE (collected.description.length(), PresetMetaPlate::maxDescriptionLength);

    // The largest description, every character escaped, leaves the file far inside the limit.
    sundrel::presets::PresetInfo info;
    info.name = "Big";
    // A description of full length made only of characters a file escapes: <, " and &.
    info.meta.description = p.collectValues().description;
    // Forty tags of 32 characters each.
    info.meta.tags = juce::StringArray::fromTokens (juce::String::repeatedString ("abcdefghijklmnopqrstuvwxyz012345,", 40), ",", {});
    const auto file = juce::File::createTempFile (".morvin");
    ASSERT_TRUE (sundrel::presets::writePresetFile (file, info));
    // The file must stay under one hundredth of the size the reader accepts.
    EXPECT_LT (file.getSize(), (juce::int64) sundrel::presets::maxPresetFileBytes / 100);
    EXPECT_TRUE (sundrel::presets::readPresetFile (file).has_value());
    file.deleteFile();
}

//==============================================================================
TEST_F (Plate, LivesUntilClosedOrUntilItsHostGoes)
{
    auto& p = open();
    p.close();
    // A second close adds no second deletion.
    p.close();
    EXPECT_NE (plate, nullptr) << "deleted later, not at once";
    ASSERT_TRUE (morvin_test::pumpUntil ([this] { return plate == nullptr; }, 2000));
    // The deleted plate leaves no child on the host.
    EXPECT_EQ (host->getNumChildComponents(), 0);

    open();
    // Resetting the host deletes its child plate synchronously.
    host = nullptr;
    EXPECT_EQ (plate, nullptr) << "the host's deletion takes the plate with it at once";

    // A plate closed just before its host goes: the queued deletion finds nothing.
    host = std::make_unique<juce::Component>();
    host->setSize (1000, 540);
    open().close();
    host = nullptr;
    EXPECT_EQ (plate, nullptr);
    // The queued deletion of the plate closed just before its host went runs here and must find
    // nothing to delete.
    morvin_test::pumpFor (50);
}

TEST_F (Plate, AHostOfNoSizeGivesNoBackdrop)
{
    // A zero-sized host gives nothing to capture and a plate with empty bounds.
    host->setSize (0, 0);
    auto& p = open();
    EXPECT_FALSE (p.getBackdrop().isValid());
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int>());
}
