/*
 * Shows a card over a host component for editing a preset's name, category, tags and description,
 * and hands the collected values to onSave. open snapshots and blurs the host, then creates the
 * plate on the heap as the host's child. The plate deletes itself: later, after close, or at once
 * when the host is deleted. Layout, hit-testing and painting all use the same rectangle helpers;
 * chipLayout in particular places the chips, the overflow count and the add-tag slot for resized,
 * hoverAt, mouseDown and paint alike. Tags live in chips, and text in the tag box becomes chips on
 * a comma, Return, focus loss or an accepted suggestion.
 */
#include "views/PresetMetaPlate.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"
#include "views/PlainText.h"

#include <cmath>
#include <tuple>

namespace zarn
{
    namespace
    {
        // Card size in the plate's unscaled units. Every position below is an offset from the
        // card's top-left corner.
        constexpr int cardWidth = 480, cardHeight = 296;

        juce::Font labelFont() { return font (1, 9.0f, 0.3f); }
        juce::Font chipFont() { return font (1, 11.0f, 0.12f); }
        juce::Font buttonFont() { return font (2, 10.0f, 0.2f); }

        float textWidth (const juce::Font& f, const juce::String& text)
        {
            return juce::GlyphArrangement::getStringWidth (f, text);
        }

        // Rounds up, so button and chip widths built from text are whole numbers.
        float wholeWidth (const juce::Font& f, const juce::String& text)
        {
            return std::ceil (textWidth (f, text));
        }

        // Shared by chipLayout, which sizes the slot to this text, and paint, which draws it.
        const juce::String addTagText { "+ ADD TAG" };

        /** What the name and description boxes take from typing and pasting: one plain line (a
            pasted tab or line break must not reach a file name or a file's attribute), and for
            the description at most maxLength characters. */
        class OneLineFilter final : public juce::TextEditor::InputFilter
        {
        public:
            // A maximumLength of 0 means no length limit, as the name box uses.
            explicit OneLineFilter (int maximumLength) : maxLength (maximumLength) {}

            juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override
            {
                auto text = oneLineText (newInput);

                // Room is the maximum minus the characters that stay, that is, total minus the
                // selected ones the input replaces. With a maximum of 120, 100 characters and 10
                // selected, 30 characters of the input are kept. With no room left, the input is
                // cut to nothing.
                if (maxLength > 0)
                    text = text.substring (0, juce::jmax (0, maxLength - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength())));

                return text;
            }

        private:
            const int maxLength;
        };

        // All of the editor's own frames and backgrounds are transparent, so only the fields
        // painted by drawField show. Selected text keeps the normal text colour.
        void styleBox (juce::TextEditor& box, const juce::Font& boxFont, juce::Colour textColour)
        {
            box.setFont (boxFont);
            box.applyFontToAllText (boxFont);
            box.setJustification (juce::Justification::centredLeft);
            box.setIndents (10, 0);
            box.setBorder ({});
            box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
            box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
            box.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
            box.setColour (juce::TextEditor::textColourId, textColour);
            box.setColour (juce::TextEditor::highlightedTextColourId, textColour);
            box.setColour (juce::TextEditor::highlightColourId, amber.withAlpha ((juce::uint8) 76));
            box.setColour (juce::CaretComponent::caretColourId, amberPale);
        }

        juce::Path roundedPath (juce::Rectangle<float> area, float corner)
        {
            juce::Path p;
            p.addRoundedRectangle (area, corner);
            return p;
        }
    }

    //==============================================================================
    void PresetMetaPlate::Box::focusGained (FocusChangeType cause)
    {
        // The plate paints the focus ring in its own paint, so focus changes must repaint the
        // parent as well.
        juce::TextEditor::focusGained (cause);

        if (auto* plate = getParentComponent())
            plate->repaint();
    }

    void PresetMetaPlate::Box::focusLost (FocusChangeType cause)
    {
        juce::TextEditor::focusLost (cause);

        if (auto* plate = getParentComponent())
            plate->repaint();
    }

    //==============================================================================
    PresetMetaPlate* PresetMetaPlate::open (juce::Component& host, const juce::String& title, bool nameEditable,
                                            const Values& values, Options options,
                                            std::function<void (const Values&)> onSave, float scale)
    {
        // The backdrop: the host with its children at half size, blurred.
        juce::Image backdrop;

        // An empty host gives no snapshot, so backdrop stays invalid and paint skips it.
        if (! host.getLocalBounds().isEmpty())
        {
            // Snapshots the host with its children at half scale, then converts it to a software
            // ARGB image so the kernel can read its pixels.
            const auto snapshot = juce::SoftwareImageType().convert (host.createComponentSnapshot (host.getLocalBounds(), true, 0.5f)).convertedToFormat (juce::Image::ARGB);

            backdrop = juce::Image (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true, juce::SoftwareImageType());
            // Blurs into a new, cleared image of the same size with a 13-tap Gaussian kernel.
            juce::ImageConvolutionKernel kernel (13);
            kernel.createGaussianBlur (6.0f);
            kernel.applyToImage (backdrop, snapshot, snapshot.getBounds());
        }

        // Created with new and never owned by the host: only close or componentBeingDeleted frees
        // it.
        auto* plate = new PresetMetaPlate (backdrop, title, nameEditable, values, std::move (options), std::move (onSave));

        // Dividing the bounds by scale and then scaling by the same factor makes the plate cover
        // the host exactly. A 900×600 host at scale 1.5 gives a 600×400 plate.
        plate->setBounds (0, 0, juce::roundToInt ((float) host.getWidth() / scale), juce::roundToInt ((float) host.getHeight() / scale));
        plate->setTransform (juce::AffineTransform::scale (scale));
        plate->setVisible (true);
        host.addAndMakeVisible (plate);
        plate->host = &host;
        // Listening to the host lets the plate delete itself if the host is deleted first.
        host.addComponentListener (plate);
        // Asks for focus only while the plate is showing.
        plate->toFront (plate->isShowing());

        // Selects the existing name so typing replaces it.
        if (nameEditable)
            plate->nameBox.selectAll();

        // Focus goes to the name box when the name can be edited, otherwise to the description
        // box.
        if (plate->isShowing())
            (nameEditable ? plate->nameBox : plate->descriptionBox).grabKeyboardFocus();

        return plate;
    }

    PresetMetaPlate::PresetMetaPlate (juce::Image backdropImage, const juce::String& titleText, bool canEditName,
                                      const Values& values, Options optionsToUse, std::function<void (const Values&)> saveFunction)
        : backdrop (std::move (backdropImage)),
          title (titleText),
          nameEditable (canEditName),
          options (std::move (optionsToUse)),
          onSave (std::move (saveFunction))
    {
        // Lets the plate itself take focus, so keyPressed can handle Return, Escape and Tab.
        setWantsKeyboardFocus (true);

        // A non-empty list keeps categories[categoryIndex] and the clamp in setCategoryIndex
        // valid.
        if (options.categories.isEmpty())
            options.categories.add ("User");

        // A read-only name is shown dimmed.
        styleBox (nameBox, font (2, 15.0f, 0.02f), nameEditable ? paperTint : paperTint.withAlpha ((juce::uint8) 140));
        // 0 makes the name box one line with no length limit. true hands the filter's ownership to
        // the box.
        nameBox.setInputFilter (new OneLineFilter (0), true);
        nameBox.setText (values.name, false);
        nameBox.setReadOnly (! nameEditable);
        nameBox.setCaretVisible (nameEditable);

        styleBox (descriptionBox, font (4, 13.0f, 0.0f), ink8Tint);
        descriptionBox.setInputFilter (new OneLineFilter (maxDescriptionLength), true);
        descriptionBox.setText (values.description, false);
        descriptionBox.setTextToShowWhenEmpty ("One line, optional", ink7Tint.withAlpha ((juce::uint8) 153));

        styleBox (tagBox, chipFont(), ink8Tint);
        tagBox.setIndents (6, 0);
        tagBox.setTextToShowWhenEmpty ("tag", ink7Tint.withAlpha ((juce::uint8) 153));
        // The tag box is limited by input restrictions rather than a filter.
        tagBox.setInputRestrictions (maxTagLength);

        for (auto* box : { &nameBox, &descriptionBox, &tagBox })
            box->addListener (this);

        addAndMakeVisible (nameBox);
        addAndMakeVisible (descriptionBox);
        // Starts hidden; startAddingTag shows it.
        addChildComponent (tagBox);

        // Existing tags go through the same parsing as typed ones, so chips start lowercase and
        // deduplicated, with no '#' or quote characters.
        chips = parseTags (values.tags.joinIntoString (","));
        // An unknown category gives indexOf -1, which this turns into the first entry.
        categoryIndex = juce::jmax (0, options.categories.indexOf (values.category));

        // Editing a preset whose category this build does not offer (a hand-edited or newer
        // file): offer it here, so saving keeps it rather than changing it to the first one.
        if (! nameEditable && values.category.isNotEmpty() && ! options.categories.contains (values.category))
        {
            options.categories.add (values.category);
            categoryIndex = options.categories.size() - 1;
        }
    }

    PresetMetaPlate::~PresetMetaPlate()
    {
        // host is null when the host was deleted first.
        if (host != nullptr)
            host->removeComponentListener (this);

        for (auto* box : { &nameBox, &descriptionBox, &tagBox })
            box->removeListener (this);
    }

    void PresetMetaPlate::close()
    {
        // The closing flag makes a second close, and any save or tag-box focus loss that follows
        // it, do nothing.
        if (closing)
            return;

        closing = true;
        // The plate is hidden at once, but deletion is posted, so a handler that called close and
        // is still on the stack can finish first.
        setVisible (false);

        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<PresetMetaPlate> (this)] {
            // If the plate was already deleted with its host, the SafePointer yields null and this
            // delete does nothing.
            delete self.getComponent();
        });
    }

    void PresetMetaPlate::componentBeingDeleted (juce::Component& component)
    {
        // Clears host so the destructor does not call into the host that is being destroyed, then
        // frees the plate.
        component.removeComponentListener (this);
        host = nullptr;
        delete this;
    }

    //==============================================================================
    juce::StringArray PresetMetaPlate::defaultParseTags (const juce::String& text)
    {
        juce::StringArray tags;

        // Splits on commas, then trims, drops '#' and lowercases each piece, skipping empty pieces
        // and repeats. " #Warm, warm ,,Dark" gives warm and dark.
        for (const auto& part : juce::StringArray::fromTokens (text, ",", {}))
        {
            const auto tag = part.trim().removeCharacters ("#").trim().toLowerCase();

            if (tag.isNotEmpty() && ! tags.contains (tag))
                tags.add (tag);
        }

        return tags;
    }

    juce::StringArray PresetMetaPlate::parseTags (const juce::String& text) const
    {
        // Double quotes are stripped before either the custom parser or the default one sees the
        // text.
        const auto withoutQuotes = text.removeCharacters ("\"");
        return options.parseTags != nullptr ? options.parseTags (withoutQuotes) : defaultParseTags (withoutQuotes);
    }

    PresetMetaPlate::Values PresetMetaPlate::collectValues() const
    {
        Values values;
        // The trimmed name may be empty; save rejects that only when the name is editable.
        values.name = oneLineText (nameBox.getText()).trim();
        values.category = options.categories[categoryIndex];
        values.tags = chips;

        // Text left uncommitted in the tag box is still saved, minus any tags already present.
        if (tagBox.getText().trim().isNotEmpty())
            for (const auto& tag : parseTags (tagBox.getText()))
                if (! values.tags.contains (tag))
                    values.tags.add (tag);

        // Cut to maxDescriptionLength before trimming, so the result can end up shorter than the
        // limit.
        values.description = oneLineText (descriptionBox.getText()).substring (0, maxDescriptionLength).trim();
        return values;
    }

    juce::String PresetMetaPlate::tagSuggestion() const
    {
        // The typed text is lowercased but the suggestions are compared as given, and startsWith
        // is case-sensitive.
        const auto typed = tagBox.getText().trim().toLowerCase();

        if (typed.isEmpty())
            return {};

        // Returns the first match in options order; an exact match or an existing chip is never
        // offered.
        for (const auto& suggestion : options.tagSuggestions)
            if (suggestion.startsWith (typed) && suggestion != typed && ! chips.contains (suggestion))
                return suggestion;

        return {};
    }

    //==============================================================================
    juce::Rectangle<int> PresetMetaPlate::cardBounds() const
    {
        // cardWidth / 2 and cardHeight / 2 are integer divisions, giving 240 and 148. A plate 1000
        // wide gives x 260. An odd width of 801 gives 160.5, which lround turns into 161.
        const auto x = (int) std::lround (getWidth() / 2.0 - cardWidth / 2);
        const auto y = (int) std::lround (getHeight() / 2.0 - cardHeight / 2);
        return { x, y, cardWidth, cardHeight };
    }

    juce::Rectangle<float> PresetMetaPlate::saveBounds() const
    {
        const auto card = cardBounds().toFloat();
        const auto width = wholeWidth (buttonFont(), "SAVE") + 28.0f;
        // SAVE's right edge is at card x + 446, the same right edge as the tags row and the
        // description field.
        return { card.getX() + 446.0f - width, card.getY() + 248.0f, width, 26.0f };
    }

    juce::Rectangle<float> PresetMetaPlate::cancelBounds() const
    {
        const auto save = saveBounds();
        const auto width = wholeWidth (buttonFont(), "CANCEL") + 28.0f;
        // CANCEL sits to SAVE's left with an 8 px gap, in the same row.
        return { save.getX() - width - 8.0f, save.getY(), width, 26.0f };
    }

    juce::Rectangle<float> PresetMetaPlate::categoryBounds() const
    {
        return juce::Rectangle<float> (298.0f, 81.0f, 148.0f, 30.0f) + cardBounds().getPosition().toFloat();
    }

    juce::Rectangle<float> PresetMetaPlate::tagsRowBounds() const
    {
        return juce::Rectangle<float> (34.0f, 139.0f, 412.0f, 30.0f) + cardBounds().getPosition().toFloat();
    }

    PresetMetaPlate::ChipLayout PresetMetaPlate::chipLayout() const
    {
        const auto card = cardBounds().toFloat();
        const auto f = chipFont();
        const auto y = card.getY() + 144.0f;
        // The last slot is the tag box, 120 wide, while a tag is being added; otherwise it is the
        // add-tag label's width plus 16.
        const auto last = addingTag ? 120.0f : wholeWidth (f, addTagText) + 16.0f;
        const auto limit = card.getX() + 441.0f;
        auto x = card.getX() + 39.0f;

        ChipLayout layout;

        for (int i = 0; i < chips.size(); ++i)
        {
            const auto width = wholeWidth (f, chips[i].toUpperCase()) + 26.0f;

            // A chip is placed only if the last slot still fits after it and, unless it is the
            // final chip, a 40 px overflow badge does too. The first chip that fails stops the
            // loop, so later, shorter chips are hidden as well.
            if (x + width + 6.0f + last + (i == chips.size() - 1 ? 0.0f : 40.0f) > limit)
                break;

            layout.rects.emplace_back (x, y, width, 20.0f);
            ++layout.shown;
            x += width + 6.0f;
        }

        // The overflow badge is 34 wide, and the next slot starts 40 px on.
        if (layout.shown < chips.size())
        {
            layout.overflow = true;
            layout.rects.emplace_back (x, y, 34.0f, 20.0f);
            x += 40.0f;
        }

        // rects holds the shown chips in order, then the overflow badge if any, then the last
        // slot, so rects.back() is always the last slot.
        layout.rects.emplace_back (x, y, last, 20.0f);
        return layout;
    }

    void PresetMetaPlate::resized()
    {
        const auto card = cardBounds();
        nameBox.setBounds (card.getX() + 35, card.getY() + 82, 248, 28);
        descriptionBox.setBounds (card.getX() + 35, card.getY() + 198, 410, 28);
        // The tag box sits in the last slot, so its size changes whenever addingTag or the chips
        // change.
        tagBox.setBounds (chipLayout().rects.back().toNearestInt());
    }

    //==============================================================================
    void PresetMetaPlate::save()
    {
        if (closing)
            return;

        const auto values = collectValues();

        // An editable name must not be empty; a read-only one may be.
        if (nameEditable && values.name.isEmpty())
        {
            if (nameBox.isShowing())
                nameBox.grabKeyboardFocus();

            return;
        }

        // onSave may delete the plate, so the SafePointer is checked before closing.
        const juce::Component::SafePointer<PresetMetaPlate> self (this);

        if (onSave != nullptr)
            onSave (values);

        if (self != nullptr)
            close();
    }

    void PresetMetaPlate::commitTag()
    {
        // Each parsed tag is parsed again, and only tags not already among the chips are appended.
        for (const auto& typed : parseTags (tagBox.getText()))
        {
            for (const auto& tag : parseTags (typed))
            {
                if (! chips.contains (tag))
                {
                    chips.add (tag);
                    resized();
                    repaint();
                }
            }
        }

        // The box is cleared even when nothing was added, such as for text of only commas or
        // duplicate tags.
        clearTagBox();
        resized();
        repaint();
    }

    void PresetMetaPlate::clearTagBox()
    {
        // The text and its undo history, and the box's text value as well: an update of that
        // value which the box posted earlier (when it lost the focus, or from setText) would
        // otherwise put the old text back once it arrives.
        tagBox.clear();
        tagBox.getTextValue() = juce::String();
        tagBox.repaint();
    }

    void PresetMetaPlate::removeChip (int index)
    {
        if (! juce::isPositiveAndBelow (index, chips.size()))
            return;

        chips.remove (index);
        // Removing a chip shifts every position after it, so the old hover code would point at the
        // wrong element.
        hover = 0;
        resized();
        repaint();
    }

    void PresetMetaPlate::setCategoryIndex (int index)
    {
        // Clamps to 0 to size - 1; the constructor guarantees the list is never empty.
        categoryIndex = juce::jlimit (0, options.categories.size() - 1, index);
        repaint();
    }

    void PresetMetaPlate::showCategoryMenu()
    {
        juce::PopupMenu menu;

        // Item ids are index + 1, because a menu result of 0 means it was dismissed.
        for (int i = 0; i < options.categories.size(); ++i)
            menu.addItem (i + 1, options.categories[i], true, i == categoryIndex);

        const auto area = localAreaToGlobal (categoryBounds()).getSmallestIntegerContainer();

        showMenu (menu, juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area).withMinimumWidth (148),
                  sharedLookOf (*this), [self = juce::Component::SafePointer<PresetMetaPlate> (this)] (int result) {
                      if (self != nullptr && result > 0)
                          self->setCategoryIndex (result - 1);
                  });
    }

    void PresetMetaPlate::startAddingTag()
    {
        addingTag = true;
        // addingTag is set before resized, so the box is laid out in its 120 px slot before it is
        // shown.
        resized();
        tagBox.setVisible (true);

        if (tagBox.isShowing())
            tagBox.grabKeyboardFocus();
        repaint();
    }

    void PresetMetaPlate::takeSuggestion()
    {
        const auto suggestion = tagSuggestion();

        if (suggestion.isEmpty())
            return;

        // Set without a change notification; commitTag reads the text directly.
        tagBox.setText (suggestion, false);
        commitTag();
    }

    //==============================================================================
    int PresetMetaPlate::hoverAt (juce::Point<float> point) const
    {
        // Hover codes are 1 save, 2 cancel, 4 category, 3 the add-tag slot (only while not
        // adding), 10 + i for chip i, and 0 for none. paint reads the same codes.
        if (saveBounds().contains (point))
            return 1;

        if (cancelBounds().contains (point))
            return 2;

        if (categoryBounds().contains (point))
            return 4;

        const auto layout = chipLayout();

        // The overflow badge has no code, so pointing at it counts as nothing.
        if (! addingTag && layout.rects.back().contains (point))
            return 3;

        for (int i = 0; i < layout.shown; ++i)
            if (layout.rects[(size_t) i].contains (point))
                return 10 + i;

        return 0;
    }

    void PresetMetaPlate::mouseMove (const juce::MouseEvent& e)
    {
        if (const auto now = hoverAt (e.position); now != hover)
        {
            hover = now;
            repaint();
        }
    }

    void PresetMetaPlate::mouseDown (const juce::MouseEvent& e)
    {
        const auto point = e.position;

        if (saveBounds().contains (point))
        {
            save();
            return;
        }

        if (cancelBounds().contains (point))
        {
            close();
            return;
        }

        if (categoryBounds().contains (point))
        {
            showCategoryMenu();
            return;
        }

        const auto layout = chipLayout();

        // A click anywhere on a shown chip removes it, not just a click on its × mark.
        for (int i = 0; i < layout.shown; ++i)
        {
            if (layout.rects[(size_t) i].contains (point))
            {
                removeChip (i);
                return;
            }
        }

        if (addingTag)
        {
            const auto box = tagBox.getBounds().toFloat();

            // A click right of the tag box within its height lands where paint draws the
            // suggestion beside the box, and takes that suggestion.
            if (point.y >= box.getY() && point.y <= box.getBottom() && point.x > box.getRight())
                takeSuggestion();

            return;
        }

        // A click on the add-tag slot or anywhere else in the tags row opens the tag box.
        if (layout.rects.back().contains (point) || tagsRowBounds().contains (point))
            startAddingTag();
    }

    bool PresetMetaPlate::keyPressed (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        // With Shift, Ctrl or Alt held, none of the keys below acts.
        const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

        if (plain && key.isKeyCode (juce::KeyPress::returnKey))
            save();
        else if (plain && key.isKeyCode (juce::KeyPress::escapeKey))
            close();
        else if (plain && key.isKeyCode (juce::KeyPress::tabKey) && addingTag)
            takeSuggestion();

        // Returns true for every key, so no key reaches the host while the plate is focused.
        return true;
    }

    //==============================================================================
    void PresetMetaPlate::textEditorTextChanged (juce::TextEditor& box)
    {
        // A typed or pasted comma commits everything in the box at once.
        if (&box == &tagBox && tagBox.getText().contains (","))
            commitTag();

        repaint();
    }

    void PresetMetaPlate::textEditorReturnKeyPressed (juce::TextEditor& box)
    {
        // Return in the name or description box, or in an empty tag box, saves.
        if (&box == &tagBox && tagBox.getText().trim().isNotEmpty())
            commitTag();
        else
            save();
    }

    void PresetMetaPlate::textEditorEscapeKeyPressed (juce::TextEditor& box)
    {
        // In the tag box, a first Escape clears its text and a second one closes the plate.
        if (&box == &tagBox && tagBox.getText().isNotEmpty())
        {
            clearTagBox();
            repaint();
        }
        else
        {
            close();
        }
    }

    void PresetMetaPlate::textEditorFocusLost (juce::TextEditor& box)
    {
        // Ignored while closing, so the hidden plate is not laid out again.
        if (&box != &tagBox || closing)
            return;

        // Leftover text is committed rather than lost; then the box hides and the add-tag slot
        // returns.
        if (tagBox.getText().trim().isNotEmpty())
            commitTag();

        addingTag = false;
        tagBox.setVisible (false);
        resized();
        repaint();
    }

    //==============================================================================
    void PresetMetaPlate::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto card = cardBounds().toFloat();
        const auto cx = card.getX(), cy = card.getY();
        const auto black = juce::Colours::black;

        // The half-size blurred snapshot is stretched back over the whole plate, then dimmed.
        if (backdrop.isValid())
            g.drawImage (backdrop, bounds);

        g.fillAll (ink0Tint.withAlpha (0.6f));

        const auto cardPath = roundedPath (card, 10.0f);
        // The shadow is drawn before the clip so it falls outside the card.
        dropShadow (g, cardPath, black.withAlpha (0.73f), 0.0f, 18.0f, 40.0f);

        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (cardPath);

            // Inside the card, the backdrop is drawn again without the dimming fill, then the
            // translucent gradients go over it.
            if (backdrop.isValid())
                g.drawImage (backdrop, bounds);

            g.setGradientFill (juce::ColourGradient (ink2Tint.withAlpha (0.72f), 0.0f, cy, ink0Tint.withAlpha (0.82f), 0.0f, card.getBottom(), false));
            g.fillRect (card);
            g.setGradientFill (juce::ColourGradient (frost.withAlpha (0.1f), cx, cy, frost.withAlpha (0.0f), cx + 62.016f, cy + 105.7312f, false));
            g.fillRect (card);

            g.setColour (frost.withAlpha (0.015f));

            // A faint 1 px vertical line every 3 px across the card.
            for (auto x = cx; x < cx + (float) cardWidth; x += 3.0f)
                g.fillRect (x, cy, 1.0f, (float) cardHeight);
        }

        innerShadow (g, cardPath, frost.withAlpha (0.28f), 0.0f, 1.0f, 0.0f);
        g.setColour (frost.withAlpha (0.12f));
        // The inner outline is 3 px smaller than the card and the outer one 1 px smaller, each
        // offset by half a pixel.
        g.drawRoundedRectangle (cx + 1.5f, cy + 1.5f, 477.0f, 293.0f, 9.0f, 1.0f);
        g.setColour (black.withAlpha (0.6f));
        g.drawRoundedRectangle (cx + 0.5f, cy + 0.5f, 479.0f, 295.0f, 10.0f, 1.0f);

        for (const auto& corner : { juce::Point<float> (17.0f, 17.0f), juce::Point<float> (463.0f, 17.0f),
                                    juce::Point<float> (17.0f, 279.0f), juce::Point<float> (463.0f, 279.0f) })
            drawScrew (g, cx + corner.x, cy + corner.y);

        drawAnchoredText (g, title.toUpperCase(), cx + 34.0f, cy + 24.0f, 18.0f, 0, font (2, 15.0f, 0.16f), paperTint);

        // Transparent at both ends and strongest in the middle.
        juce::ColourGradient rule (frost.withAlpha (0.0f), cx + 34.0f, 0.0f, frost.withAlpha (0.0f), cx + 446.0f, 0.0f, false);
        rule.addColour (0.5, frost.withAlpha (0.22f));
        g.setGradientFill (rule);
        g.fillRect (cx + 34.0f, cy + 50.0f, 412.0f, 1.0f);

        g.setFont (labelFont());
        g.setColour (ink7Tint);

        for (const auto& [text, x, y] : { std::tuple<const char*, float, float> { "NAME", 34.0f, 64.0f },
                                          { "CATEGORY", 298.0f, 64.0f },
                                          { "TAGS", 34.0f, 122.0f },
                                          { "DESCRIPTION", 34.0f, 180.0f } })
            g.drawText (text, juce::Rectangle<float> (cx + x, cy + y, textWidth (labelFont(), text) + 4.0f, 12.0f),
                        juce::Justification::centredLeft, false);

        const auto field = [&] (float x, float y, float w) { return juce::Rectangle<float> (cx + x, cy + y, w, 30.0f); };
        // The name field shows a focus ring only when the name is editable.
        drawField (g, field (34.0f, 81.0f, 250.0f), nameBox.hasKeyboardFocus (false) && nameEditable);
        // The category field lights up on hover code 4, since it opens a menu and never takes
        // focus.
        drawField (g, categoryBounds(), hover == 4);
        drawField (g, tagsRowBounds(), tagBox.hasKeyboardFocus (false));
        drawField (g, field (34.0f, 197.0f, 412.0f), descriptionBox.hasKeyboardFocus (false));

        const auto category = categoryBounds();
        drawAnchoredText (g, options.categories[categoryIndex], category.getX() + 10.0f, category.getY(), 30.0f, 0,
                          font (2, 15.0f, 0.02f), paperTint);
        drawAnchoredText (g, juce::String::fromUTF8 ("\xe2\x96\xbe"), category.getX() + 136.0f, category.getY(), 30.0f, 1,
                          font (4, 13.0f, 0.0f), amberPale);

        const auto layout = chipLayout();
        const auto f = chipFont();

        for (int i = 0; i < layout.shown; ++i)
        {
            const auto r = layout.rects[(size_t) i];
            const auto hovered = hover == 10 + i;
            // Chips are stored lowercase but shown uppercase.
            const auto text = chips[i].toUpperCase();

            g.setColour (black.withAlpha ((juce::uint8) 76));
            g.fillPath (roundedPath (r, 4.0f));
            g.setColour (frost.withAlpha (hovered ? 0.24f : 0.12f));
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);

            g.setFont (f);
            g.setColour (ink8Tint);
            g.drawText (text, juce::Rectangle<float> (r.getX() + 8.0f, r.getY(), textWidth (f, text) + 4.0f, 20.0f),
                        juce::Justification::centredLeft, false);
            drawAnchoredText (g, juce::String::fromUTF8 ("\xc3\x97"), r.getRight() - 9.0f, r.getY(), 20.0f, 1,
                              font (4, 12.0f, 0.0f), hovered ? amberPale : ink7Tint);
        }

        if (layout.overflow)
        {
            g.setFont (f);
            g.setColour (ink7Tint);
            // rects[shown] is the overflow badge. 7 chips with 4 shown reads +3.
            g.drawText ("+" + juce::String (chips.size() - layout.shown), layout.rects[(size_t) layout.shown],
                        juce::Justification::centred, false);
        }

        const auto last = layout.rects.back();

        if (addingTag)
        {
            g.setColour (black.withAlpha ((juce::uint8) 76));
            g.fillRoundedRectangle (last, 4.0f);
            g.setColour (amber.withAlpha ((juce::uint8) 115));
            g.drawRoundedRectangle (last.reduced (0.5f), 4.0f, 1.0f);

            if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
            {
                // Beside the box while it fits in the tags row; when the chips have filled the
                // row, inside the box at its right end, so it never spills off the card.
                const auto text = juce::String::fromUTF8 ("\xe2\x87\xa5 ") + suggestion.toUpperCase();
                const auto width = textWidth (f, text);

                // If neither placement fits, no suggestion is drawn, although Tab and the side
                // click still take it.
                if (last.getRight() + 8.0f + width <= tagsRowBounds().getRight() - 6.0f)
                    drawAnchoredText (g, text, last.getRight() + 8.0f, last.getY(), last.getHeight(), 0, f, ink7Tint);
                else if (6.0f + textWidth (f, tagBox.getText()) + 12.0f + width <= last.getWidth() - 8.0f)
                    drawAnchoredText (g, text, last.getRight() - 8.0f, last.getY(), last.getHeight(), 2, f, ink7Tint.withAlpha (0.75f));
            }
        }
        else
        {
            const auto hovered = hover == 3;
            juce::Path dashed;
            const float dashes[] = { 3.0f, 2.0f };
            // Dashes of 3 px on and 2 px off around the add-tag slot, brighter on hover.
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, roundedPath (last.reduced (0.5f), 4.0f), dashes, 2);
            g.setColour (frost.withAlpha (hovered ? 0.35f : 0.2f));
            g.fillPath (dashed);

            drawAnchoredText (g, addTagText, last.getCentreX(), last.getY(), last.getHeight(), 1, f, hovered ? ink8Tint : ink7Tint);
        }

        // Cancel is drawn as the secondary button, and Save as the primary one with an amber
        // border and text.
        drawPlateButton (g, cancelBounds(), "CANCEL", hover == 2, false);
        drawPlateButton (g, saveBounds(), "SAVE", hover == 1, true);
    }

    // A recessed field: translucent fill with a dark inner shadow. Focus adds a wide, faint amber
    // ring outside and makes the border amber; otherwise the border is faint frost.
    void PresetMetaPlate::drawField (juce::Graphics& g, juce::Rectangle<float> area, bool focused) const
    {
        const auto path = roundedPath (area, 5.0f);
        g.setColour (ink0Tint.withAlpha ((juce::uint8) 140));
        g.fillPath (path);
        innerShadow (g, path, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 1.0f, 3.0f);

        if (focused)
        {
            g.setColour (amber.withAlpha ((juce::uint8) 31));
            g.drawRoundedRectangle (area.expanded (1.0f), 6.0f, 2.0f);
            g.setColour (amber.withAlpha ((juce::uint8) 140));
        }
        else
        {
            g.setColour (frost.withAlpha ((juce::uint8) 23));
        }

        g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.0f);
    }

    // The hover state brightens both ends of the button's gradient. primary only changes the
    // border and text colours.
    void PresetMetaPlate::drawPlateButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                                           bool hovered, bool primary) const
    {
        const auto path = roundedPath (area, 5.0f);
        dropShadow (g, path, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 2.0f, 6.0f);

        g.setGradientFill (juce::ColourGradient (frost.withAlpha (hovered ? 0.22f : 0.16f), 0.0f, area.getY(),
                                                 frost.withAlpha (hovered ? 0.10f : 0.04f), 0.0f, area.getBottom(), false));
        g.fillPath (path);
        innerShadow (g, path, frost.withAlpha ((juce::uint8) 64), 0.0f, 1.0f, 0.0f);

        g.setColour (primary ? amber.withAlpha ((juce::uint8) 115) : frost.withAlpha ((juce::uint8) 46));
        g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.0f);

        g.setFont (buttonFont());
        g.setColour (primary ? amberPale : paperTint);
        g.drawText (text, area, juce::Justification::centred, false);
    }

    // Draws a faint halo, a dark disc offset downward as the shadow, a head with a radial gradient
    // centred up and left, and a dark rim.
    void PresetMetaPlate::drawScrew (juce::Graphics& g, float x, float y) const
    {
        const auto black = juce::Colours::black;

        g.setColour (frost.withAlpha ((juce::uint8) 15));
        g.fillEllipse (x - 9.0f, y - 9.0f, 18.0f, 18.0f);
        g.setColour (black.withAlpha ((juce::uint8) 153));
        g.fillEllipse (x - 6.5f, y - 4.5f, 13.0f, 13.0f);

        juce::ColourGradient head (ink9Tint, x - 1.8f, y - 2.4f, ink4Tint, x - 1.8f + 9.6f, y - 2.4f, true);
        head.addColour (0.5625, ink7Tint);
        g.setGradientFill (head);
        g.fillEllipse (x - 6.0f, y - 6.0f, 12.0f, 12.0f);

        g.setColour (black.withAlpha ((juce::uint8) 115));
        g.drawEllipse (x - 5.5f, y - 5.5f, 11.0f, 11.0f, 1.0f);
    }
}
