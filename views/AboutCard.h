#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarn
{
    /** What the about card shows about updates. */
    struct AboutUpdate
    {
        int state = 0;        ///< 0 no result yet, 1 up to date, 2 update available, 3 the check failed
        juce::String version; ///< the latest version when state is 2
    };

    /** Everything the about card shows and does. Plain record, moved into the card. */
    struct AboutInfo
    {
        juce::String productName; ///< drawn when the wordmark is missing
        juce::String tagline;
        std::shared_ptr<juce::Drawable> monogram, wordmark, makerLogo; ///< each may be null
        juce::String version;
        int build = 0;       ///< shown when above 0
        juce::String notice; ///< the trademark notice of the small print
        juce::String manualUrl, siteUrl;
        juce::Colour accent; ///< fill of the CHECK FOR UPDATES key

        std::function<AboutUpdate()> update; ///< the current update state; empty: nothing known
        std::function<void()> openManual;    ///< empty: the MANUAL key opens manualUrl
        /** Starts a check and later answers with a text; empty: the check key does nothing. */
        std::function<void (std::function<void (const juce::String&)>)> checkNow;
    };

    /** The about card: the product, its version and the state of the update check in two rows,
        and three keys: check for updates, open the manual, open the maker's web site. Shown in
        the editor's glass overlay at 960 x 420; outside its brand column it draws only texts,
        lines and the maker's logo over the glass. Message thread. */
    class AboutCard : public juce::Component
    {
    public:
        struct Row
        {
            juce::String label, value;
            bool highlight = false;
        };

        /** A key of the card: glass, or filled with the colour it points to. */
        class Key : public juce::Button
        {
        public:
            Key (const juce::String& label, const juce::Colour* accentColour);
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;

            const juce::Colour* const accent; ///< null for a glass key
        };

        explicit AboutCard (AboutInfo info);
        ~AboutCard() override;

        /** Re-reads the update state and rebuilds the rows and the keys. */
        void refreshRows();

        const std::vector<Row>& getRows() const noexcept { return rows; }
        Key& getCheckKey() noexcept { return checkKey; }
        Key& getManualKey() noexcept { return manualKey; }
        Key& getSiteKey() noexcept { return siteKey; }

        /** The first row's top edge for n rows in a card of that height. */
        static int rowsTop (int cardHeight, int rowCount);

        static constexpr int width = 960, height = 420;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void startCheck();
        int textColumnWidth() const { return juce::jmax (0, getWidth() - 416); }

        AboutInfo info;
        int updateState = 0;
        juce::String updateVersion;
        bool checking = false;
        juce::String reply;
        std::vector<Row> rows;
        Key checkKey, manualKey, siteKey;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutCard)
    };
}

namespace sundrel::ui
{
    /** The maker's web site and the product's manual page. */
    inline constexpr const char* siteUrl = "https://zarndsp.com/";
    inline constexpr const char* manualUrl = "https://zarndsp.com/morvin/manual";

    /** The about card's record: product, version and build, logos, links, the accent colour, the
        update state from the process-wide update checker and the manual. The editor adds the
        check function. Message thread. */
    zarn::AboutInfo aboutInfo();

    /** The embedded SVG file of that name as a drawable; null when there is no such file or it
        does not parse. */
    std::unique_ptr<juce::Drawable> drawableFromResource (const juce::String& fileName);

    /** Where the manual may be, in the order it is looked for: "Zarn DSP/MORVIN/MORVIN-User-
        Manual.pdf" in the user's documents folder, then under /opt. */
    juce::Array<juce::File> manualLocations();

    /** Opens the first of the files that is a readable regular file with its desktop program;
        when none is, or the desktop reports that opening failed, the next one, and after the
        last the manual web page. */
    void openManualFrom (const juce::Array<juce::File>& files);

    /** openManualFrom (manualLocations()). */
    void openManual();
}
