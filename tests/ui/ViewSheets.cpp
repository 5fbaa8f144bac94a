// Sheets of the overlay views: the preset browser (with the factory bank and a few user presets,
// without the chip column, on an empty Favourites tab, and inside the glass overlay over a
// stand-in editor) and the save-as and edit plates over a stand-in editor.

#include "tests/support/MouseEvents.h"
#include "tests/ui/Sheets.h"

#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"
#include "state/PresetListItems.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"
#include "views/PresetBrowser.h"
#include "views/PresetCallbacks.h"
#include "views/PresetMetaPlate.h"

#include <cmath>

namespace morvin_test
{
    namespace
    {
        using Item = zarn::PresetBrowser::Item;

        // Builds a user-preset Item. Only summary goes through fromUTF8, because the summaries
        // passed in hold multi-byte UTF-8 sequences; the other fields get plain ASCII text here.
        Item userItem (int index, const char* name, const char* category, const char* description,
                       juce::StringArray tags, const char* summary, const char* mode)
        {
            Item item;
            item.isUser = true;
            item.index = index;
            item.name = name;
            item.category = category;
            item.description = description;
            item.tags = std::move (tags);
            item.summary = juce::String::fromUTF8 (summary);
            item.modeName = mode;
            return item;
        }

        /** The accent and glass opacity that the editor sets, while a sheet lives (they are
            process-wide, and other tests expect the defaults). */
        struct EditorColours
        {
            // The two const members below are initialised before this body runs, so they hold the
            // accent and opacity that were in force before the sheet changed them.
            EditorColours()
            {
                zarn::setAccentColour (zarn::panelOrange);
                zarn::setGlassOpacity (0.86f);
            }

            // Puts back the values captured at construction, so tests that run after a sheet see
            // the process-wide defaults again.
            ~EditorColours()
            {
                zarn::setAccentColour (accent);
                zarn::setGlassOpacity (opacity);
            }

            const juce::Colour accent = zarn::accentColour();
            const float opacity = zarn::glassOpacity();
        };

        /** A stand-in for the editor behind the views: the top bar over a cream panel with a few
            knobs and the echo screen. */
        struct EditorStandIn : juce::Component
        {
            // The 1000 x 540 size matches the overlay and plate sheets, which set the host to
            // their own bounds.
            EditorStandIn()
            {
                setOpaque (true);
                setSize (1000, 540);
            }

            // Paints a fixed backdrop: a 40-pixel top bar with two labels, a rounded screen with a
            // decaying wave, and a row of eight knobs.
            void paint (juce::Graphics& g) override
            {
                g.fillAll (zarn::panelCream);
                g.setColour (zarn::ink1Tint);
                g.fillRect (0, 0, getWidth(), 40);
                g.setColour (zarn::paperTint);
                g.setFont (zarn::font (3, 20.0f, 0.12f));
                g.drawText ("MORVIN", 20, 0, 200, 40, juce::Justification::centredLeft, false);
                g.drawText ("Vocal Slap", 400, 0, 200, 40, juce::Justification::centred, false);

                g.setColour (zarn::panelTealDeep);
                g.fillRoundedRectangle (340.0f, 80.0f, 320.0f, 150.0f, 10.0f);
                g.setColour (zarn::screenAmber);
                juce::Path wave;
                wave.startNewSubPath (360.0f, 155.0f);

                // The wave steps 4 px across 280 px. Its height is 40 times sin(0.05 x) times
                // exp(-0.006 x), so by x = 276 the envelope has fallen to about 0.19, roughly 7.6
                // px.
                for (int x = 0; x < 280; x += 4)
                    wave.lineTo (360.0f + (float) x, 155.0f + 40.0f * std::sin ((float) x * 0.05f) * std::exp (-(float) x * 0.006f));

                g.strokePath (wave, juce::PathStrokeType (2.0f));

                // Knob centres sit 117 px apart from x = 90, so the eighth lands at 909. Each
                // pointer is turned 0.7 rad further than the one before.
                for (int i = 0; i < 8; ++i)
                {
                    const auto cx = 90.0f + 117.0f * (float) i, cy = 360.0f;
                    g.setColour (zarn::panelTealDeep);
                    g.fillEllipse (cx - 34.0f, cy - 34.0f, 68.0f, 68.0f);
                    g.setColour (zarn::panelOrange);
                    g.drawLine (cx, cy, cx + 24.0f * std::cos (0.7f * (float) i), cy - 24.0f * std::sin (0.7f * (float) i), 4.0f);
                }
            }
        };

        /** The preset browser fed from a real processor's factory list, three user presets and
            fixed lists, at the editor's content size. */
        struct BrowserSheet : juce::Component
        {
            // withChips hovers a row on the default tab, withoutChips clears the chip label and
            // shows the User tab, and emptyFavourites shows the Favourites tab with nothing in it.
            enum Kind
            {
                withChips,
                withoutChips,
                emptyFavourites
            };

            explicit BrowserSheet (Kind kind)
            {
                setOpaque (true);

                // Starts from the processor's real callbacks, then replaces the list, history and
                // every action below, so the sheet draws the same content each time and no button
                // changes state.
                auto callbacks = sundrel::ui::presetCallbacks (processor);
                // The factory entries come first, and the three user items are appended after
                // them.
                auto items = sundrel::presets::toBrowserItems (sundrel::presets::listEntries (processor.parameters));
                items.push_back (userItem (0, "Dub Siren Night", "Dub", "My own siren for the late set: hold THROW and ride TIME.",
                                           { "dub", "siren", "live" }, "1/4 D \xc2\xb7 FB 88% \xc2\xb7 PING \xc2\xb7 DRIVE 6 \xc2\xb7 MIX 48%", "TAPE"));
                items.push_back (userItem (1, "Lead 2", "User", "", { "lead", "wide" },
                                           "1/8 \xc2\xb7 FB 42% \xc2\xb7 DUAL \xc2\xb7 MIX 30%", "DIGITAL"));
                items.push_back (userItem (2, "Vox Slap Wide", "Vocals", "", {},
                                           "95 MS \xc2\xb7 FB 10% \xc2\xb7 STEREO \xc2\xb7 MIX 20%", "BBD"));

                // items is copied into the lambda, so the callback returns the same list on every
                // call after this local is gone.
                callbacks.items = [items] { return items; };
                // The entries are keys: a prefix and a preset name, with 'U:' for the user item
                // added above and 'F:' for factory names.
                callbacks.recent = [] { return juce::StringArray { "F:Cloud Echo", "U:Dub Siren Night", "F:Vocal Slap" }; };
                callbacks.load = [] (const Item&) {};
                callbacks.saveAs = [] {};
                callbacks.close = [] {};
                callbacks.keepOpen = [] { return true; };
                callbacks.setKeepOpen = [] (bool) {};

                // The empty tab needs both lists empty: no favourites and no current preset key.
                if (kind == emptyFavourites)
                {
                    callbacks.favourites = [] { return juce::StringArray(); };
                    callbacks.currentKey = [] { return juce::String(); };
                }
                else
                {
                    callbacks.favourites = [] { return juce::StringArray { "F:Vocal Slap", "F:Vocal Doubler", "F:Guitar Slapback", "U:Dub Siren Night" }; };
                    // kind is captured by value. withChips marks a factory preset as current;
                    // withoutChips marks the user preset Dub Siren Night.
                    callbacks.currentKey = [kind] { return juce::String (kind == withChips ? "F:Vocal Quarter Smart Duck" : "U:Dub Siren Night"); };
                }

                // An empty chip label is how this sheet draws the list without its chip column.
                if (kind == withoutChips)
                    callbacks.chipLabel = {};

                // callbacks is moved into the browser, so it must not be read after this line.
                browser = std::make_unique<zarn::PresetBrowser> (std::move (callbacks));
                addAndMakeVisible (*browser);
                // setSize runs resized(), which gives the browser its bounds. The filter and the
                // hover below come after it, so rowBounds is asked about a laid-out list.
                setSize (1180, 560);

                // withChips stays on the default tab and moves the pointer over row 4, so that
                // sheet shows a hovered row.
                if (kind == emptyFavourites)
                    browser->setFilter ("Favourites");
                else if (kind == withoutChips)
                    browser->setFilter ("User");
                else
                    browser->mouseMove (mouseAt (*browser, browser->rowBounds (4).getCentre()));
            }

            void resized() override { browser->setBounds (getLocalBounds()); }

            void paint (juce::Graphics& g) override
            {
                // The glass pane the overlay draws under its content.
                g.fillAll (zarn::ink0Tint);
                // The rounded pane is ink1Tint at the current glass opacity, which EditorColours
                // set to 0.86. A frost gradient then fades from alpha 0x0f at the top to 0 at the
                // bottom.
                g.setColour (zarn::ink1Tint.withAlpha (zarn::glassOpacity()));
                g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);
                g.setGradientFill (juce::ColourGradient (zarn::frost.withAlpha ((juce::uint8) 0x0f), 0.0f, 0.0f,
                                                         zarn::frost.withAlpha ((juce::uint8) 0), 0.0f, (float) getHeight(), false));
                g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);
            }

            // Declared first, so it is built before the browser and destroyed after it; the editor
            // colours are in force for the browser's whole life.
            EditorColours colours;
            // Declared before browser because the browser's callbacks were made from this
            // processor. Members are destroyed in reverse order, so the browser goes first.
            MorvinProcessor processor;
            std::unique_ptr<zarn::PresetBrowser> browser;
        };

        /** The browser as the editor shows it: in the glass overlay over the editor. */
        struct BrowserOverlaySheet : juce::Component
        {
            BrowserOverlaySheet()
            {
                setSize (1000, 540);
                addAndMakeVisible (host);

                // A whole BrowserSheet is built only to take its browser. The sheet is kept in
                // processorHolder because its processor backs the browser's callbacks.
                auto content = std::make_unique<BrowserSheet> (BrowserSheet::withChips);
                auto browser = std::move (content->browser);
                processorHolder = std::move (content);
                // The moved-out browser is still listed as a child of the old sheet, so it is
                // detached here before the overlay takes it.
                processorHolder->removeAllChildren();

                // The overlay is given the browser's 1180 x 560 content size and a callback that
                // does nothing.
                overlay = std::make_unique<zarn::GlassOverlay> (host, std::move (browser), juce::Point<int> (1180, 560), [] {});
                host.addAndMakeVisible (*overlay);

                // e is the smallest of 976/1180 (about 0.8271), 528/560 (about 0.9429) and
                // 0.8228571, so the fixed value wins. The overlay is laid out at 1000/e by 540/e,
                // rounded to 1215 x 656, and the scale by e brings it back to about the host's
                // 1000 x 540.
                const auto e = juce::jmin (976.0f / 1180.0f, 528.0f / 560.0f, 0.8228571f);
                overlay->setBounds (0, 0, juce::roundToInt (1000.0f / e), juce::roundToInt (540.0f / e));
                overlay->setTransform (juce::AffineTransform::scale (e));
            }

            // Resets the overlay in the body, while host and processorHolder still exist;
            // processorHolder's processor backs the callbacks of the browser the overlay holds.
            ~BrowserOverlaySheet() override { overlay = nullptr; }

            void resized() override { host.setBounds (getLocalBounds()); }

            EditorColours colours;
            std::unique_ptr<BrowserSheet> processorHolder;
            EditorStandIn host;
            std::unique_ptr<zarn::GlassOverlay> overlay;
        };

        /** A plate opened over a stand-in editor, as the editor opens it (scale 10/9). */
        struct PlateSheet : juce::Component
        {
            enum Kind
            {
                saveAs,
                edit,
                addingTags
            };

            // The plate's title and the third argument of open both follow kind == saveAs. edit
            // and addingTags share the same values.
            explicit PlateSheet (Kind kind)
            {
                setSize (1000, 540);
                addAndMakeVisible (host);
                host.setBounds (getLocalBounds());

                zarn::PresetMetaPlate::Options options;
                // 'User' is offered first, ahead of the library's categories.
                options.categories.add ("User");
                options.categories.addArray (sundrel::presets::categories());
                options.tagSuggestions = sundrel::presets::factoryTags();

                zarn::PresetMetaPlate::Values values;

                if (kind == saveAs)
                {
                    values.name = "Warm Tape Dub";
                    values.category = "Dub";
                    values.tags = { "dub", "tape", "warm" };
                    values.description = "Tape echo that swells into a dub throw.";
                }
                else
                {
                    values.name = "Lead 2";
                    values.category = "Synth";
                    // Seven tags, so the chip layout has enough rects for the addingTags steps to
                    // aim at the last one and at index 1.
                    values.tags = { "lead", "wide", "dotted", "stereo", "bright", "modulated", "eighths" };
                }

                // The save callback does nothing, so confirming the plate changes no state.
                plate = zarn::PresetMetaPlate::open (
                    host, kind == saveAs ? "Save preset" : "Edit preset", kind == saveAs,
                    values, options, [] (const zarn::PresetMetaPlate::Values&) {}, 1.1111112f);

                // addingTags presses on the last chip rect, types 'ta' into the tag box without a
                // change notification (the false argument), then hovers the second chip. This
                // leaves the plate in the middle of an edit.
                if (kind == addingTags)
                {
                    plate->mouseDown (mouseAt (*plate, plate->chipLayout().rects.back().getCentre()));
                    plate->getTagBox().setText ("ta", false);
                    plate->mouseMove (mouseAt (*plate, plate->chipLayout().rects[1].getCentre()));
                }
            }

            EditorStandIn host;
            // A SafePointer reads null instead of dangling if the plate component is deleted.
            juce::Component::SafePointer<zarn::PresetMetaPlate> plate;
        };

        template <typename SheetType, typename... Args>
        Sheet sheetOf (const char* name, Args... args)
        {
            // Each call of the factory builds a fresh sheet from the args captured by value. The
            // unique_ptr conversion gives every sheet the same return type.
            return { name, [=] { return std::unique_ptr<juce::Component> (std::make_unique<SheetType> (args...)); } };
        }
    }

    // There is one named sheet for each browser kind and each plate kind, plus the overlay: seven
    // in all.
    std::vector<Sheet> viewSheets()
    {
        return {
            sheetOf<BrowserSheet> ("preset-browser", BrowserSheet::withChips),
            sheetOf<BrowserSheet> ("preset-browser-no-chip", BrowserSheet::withoutChips),
            sheetOf<BrowserSheet> ("preset-browser-empty-favourites", BrowserSheet::emptyFavourites),
            sheetOf<BrowserOverlaySheet> ("preset-browser-overlay"),
            sheetOf<PlateSheet> ("preset-plate-save", PlateSheet::saveAs),
            sheetOf<PlateSheet> ("preset-plate-edit", PlateSheet::edit),
            sheetOf<PlateSheet> ("preset-plate-tags", PlateSheet::addingTags),
        };
    }
}
