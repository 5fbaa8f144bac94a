#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarn
{
    /** The frosted overlay in which the editor shows a secondary view (the preset browser, the
        quick start, the about card). It covers the whole host, dims it, and shows the view on a
        rounded pane over a blurred copy of the host taken when the overlay was made.

        The owner adds the overlay to the host, gives it bounds (and a transform), and deletes it
        when onClose asks: on a click outside the pane, on the close button and on Escape.
        Message thread. */
    class GlassOverlay : public juce::Component
    {
    public:
        /** The round close key with a cross at the pane's top right. */
        class CloseButton : public juce::Button
        {
        public:
            CloseButton();
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        };

        /** Takes a frosted snapshot of the host (before the overlay is added to it), takes
            ownership of the content, and sizes the pane to contentSize when laid out. */
        GlassOverlay (juce::Component& host, std::unique_ptr<juce::Component> content,
                      juce::Point<int> contentSize, std::function<void()> onClose);
        ~GlassOverlay() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        juce::Component* getContent() const noexcept { return content.get(); }

        /** How often the pane's layer (its shadow, frosted glass and edge) has been drawn; it is
            drawn again only when the overlay's size or the device scale changes. */
        int getPaneLayerBuilds() const noexcept { return paneLayerBuilds; }
        juce::Rectangle<int> getContentBounds() const noexcept { return contentBounds; }
        const juce::Image& getSnapshot() const noexcept { return snapshot; }
        CloseButton& getCloseButton() noexcept { return closeButton; }

    private:
        void drawPane (juce::Graphics& g) const;

        juce::Image snapshot;
        juce::Image paneLayer; // the pane as drawPane draws it, at device resolution
        float paneLayerScale = 0.0f;
        int paneLayerBuilds = 0;
        std::unique_ptr<juce::Component> content;
        juce::Point<int> contentSize;
        juce::Rectangle<int> contentBounds;
        CloseButton closeButton;
        std::function<void()> onClose;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassOverlay)
    };

    /** The frosted copy of an image: a quarter of its size (at least 1 x 1), box-blurred three
        times. A null image gives a null image. */
    juce::Image frostImage (const juce::Image& image);

    /** The image shrunk to (targetWidth, targetHeight): halved by 2 x 2 averaging while it stays
        at least twice the target, then stretched to the exact size with high quality. Returns an
        ARGB software image. */
    juce::Image downscaleImage (const juce::Image& image, int targetWidth, int targetHeight);

    /** One separable box blur of radius 4 (a window of 9 pixels, edges repeated), in place. */
    void blurImage (juce::Image& image);
}
