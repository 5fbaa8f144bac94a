#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zarn
{
    /** The card in which the user names a preset and gives it a category, tags and a one-line
        description: "Save preset" (save-as, the name editable) or "Edit preset" (the name shown
        read-only). It lays itself over the host (the editor's content view) with a blurred,
        darkened picture of it, and hands the collected values to its on-save function; checking
        the name and writing the file are the owner's.

        The plate owns itself: open() adds it to the host, and it deletes itself shortly after it
        closes (SAVE, CANCEL, Return, Escape) or at once when the host is deleted. Hold it only
        through a Component::SafePointer. Message thread only. */
    class PresetMetaPlate : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::ComponentListener
    {
    public:
        /** What the plate shows and returns. */
        struct Values
        {
            juce::String name;
            juce::String category { "User" };
            juce::StringArray tags;
            juce::String description;
        };

        /** The choices the owner offers. */
        struct Options
        {
            juce::StringArray categories;                                     ///< the CATEGORY menu, in order
            std::function<juce::StringArray (const juce::String&)> parseTags; ///< empty: defaultParseTags
            juce::StringArray tagSuggestions;                                 ///< offered for completion
        };

        /** A text box that repaints the plate when it gains or loses the focus (the plate's
            field frames show where the focus is). */
        class Box : public juce::TextEditor
        {
        public:
            void focusGained (FocusChangeType) override;
            void focusLost (FocusChangeType) override;
        };

        /** Lays a new plate over the host at the scale (the plate's coordinates times the scale
            are the host's) and returns it; the host does not own it. */
        static PresetMetaPlate* open (juce::Component& host, const juce::String& title, bool nameEditable,
                                      const Values& values, Options options,
                                      std::function<void (const Values&)> onSave, float scale);

        ~PresetMetaPlate() override;

        /** Hides the plate and deletes it from the message queue; a second call does nothing. */
        void close();

        //==============================================================================
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorFocusLost (juce::TextEditor&) override;

        void componentBeingDeleted (juce::Component&) override;

        //==============================================================================
        /** Splits typed text at commas into lower-case tags without "#" or repeats. */
        static juce::StringArray defaultParseTags (const juce::String& text);

        /** The tags of a text through the owner's parser (or the default one). A double quote
            never reaches a tag: the preset file stores the tags as one comma-separated text in
            which a quote would join every later tag to it. */
        juce::StringArray parseTags (const juce::String& text) const;

        /** The values as they stand: the boxes' texts (trimmed, without control characters), the
            category chosen, the chips followed by the tags still typed in the tag box. */
        Values collectValues() const;

        /** The completion offered for the tag box's text, or empty. */
        juce::String tagSuggestion() const;

        /** Where the chips, the overflow chip (when some do not fit) and the last element (the
            "+ ADD TAG" chip, or the tag box while adding) stand, and how many chips are shown. */
        struct ChipLayout
        {
            std::vector<juce::Rectangle<float>> rects;
            int shown = 0;
            bool overflow = false;
        };

        ChipLayout chipLayout() const;

        juce::Rectangle<int> cardBounds() const;
        juce::Rectangle<float> saveBounds() const;
        juce::Rectangle<float> cancelBounds() const;
        juce::Rectangle<float> categoryBounds() const;
        juce::Rectangle<float> tagsRowBounds() const;

        void save();
        void commitTag();
        void removeChip (int index);
        void showCategoryMenu();

        //==============================================================================
        const juce::StringArray& getChips() const noexcept { return chips; }
        const juce::StringArray& getCategories() const noexcept { return options.categories; }
        int getCategoryIndex() const noexcept { return categoryIndex; }
        void setCategoryIndex (int index);
        bool isAddingTag() const noexcept { return addingTag; }
        bool isClosing() const noexcept { return closing; }
        int getHover() const noexcept { return hover; }
        const juce::String& getTitle() const noexcept { return title; }
        const juce::Image& getBackdrop() const noexcept { return backdrop; }
        Box& getNameBox() noexcept { return nameBox; }
        Box& getDescriptionBox() noexcept { return descriptionBox; }
        Box& getTagBox() noexcept { return tagBox; }

        /** Longest description in characters: a saved file stays far inside what the preset
            reader accepts, however much is pasted. */
        static constexpr int maxDescriptionLength = 256;

        /** Longest text of the tag box in characters. */
        static constexpr int maxTagLength = 32;

    private:
        PresetMetaPlate (juce::Image backdropImage, const juce::String& titleText, bool canEditName,
                         const Values& values, Options optionsToUse, std::function<void (const Values&)> saveFunction);

        void startAddingTag();
        void takeSuggestion();
        void clearTagBox();
        int hoverAt (juce::Point<float> point) const;
        void drawField (juce::Graphics&, juce::Rectangle<float> area, bool focused) const;
        void drawPlateButton (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text,
                              bool hovered, bool primary) const;
        void drawScrew (juce::Graphics&, float x, float y) const;

        juce::Component::SafePointer<juce::Component> host;
        juce::Image backdrop;
        juce::String title;
        bool nameEditable = true;
        Options options;
        std::function<void (const Values&)> onSave;
        Box nameBox, descriptionBox, tagBox;
        juce::StringArray chips;
        int categoryIndex = 0;
        bool addingTag = false;
        int hover = 0;
        bool closing = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMetaPlate)
    };
}
