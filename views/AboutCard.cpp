/*
 * Draws an about card with a brand column on the left and, from x 380, rows of facts, a line of
 * keys and small print. A second namespace fills an AboutInfo for one product and opens its
 * manual. The card copies its AboutInfo at construction and takes everything it shows from that
 * copy. refreshRows rebuilds the rows from info.update and the check state, then lays the card out
 * again and repaints it. startCheck hands info.checkNow a callback that finishes the check later,
 * and the manual opens from the first readable local file, then the next, then the web page.
 */
#include "views/AboutCard.h"

#include "resources/Resources.h"
#include "services/Launcher.h"
#include "services/UpdateChecker.h"
#include "services/Version.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/Palette.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zarn
{
    namespace
    {
        // The one font that both paintButton and resized use, so each key's measured width matches
        // its drawn text.
        juce::Font keyFont()
        {
            return font (2, 14.0f, 0.08f);
        }

        constexpr int factRowHeight = 36;
        constexpr int brandWidth = 340;
        constexpr int textLeft = 380;
    }

    //==============================================================================
    AboutCard::Key::Key (const juce::String& label, const juce::Colour* accentColour)
        : juce::Button (label),
          accent (accentColour)
    {
    }

    void AboutCard::Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto local = getLocalBounds().toFloat();
        // Insets the key by one pixel on each side and clamps the size at zero, so a button
        // smaller than 2 px draws nothing negative.
        const juce::Rectangle<float> b (1.0f, 1.0f, juce::jmax (0.0f, local.getWidth() - 2.0f),
                                        juce::jmax (0.0f, local.getHeight() - 2.0f));

        // A key without an accent pointer draws as a glass key; only an accented key uses the
        // filled look below.
        if (accent == nullptr)
        {
            paintGlass (g, b, getButtonText(), highlighted, down, isEnabled(), false, false, 14.0f);
            return;
        }

        // A disabled key keeps its colours but draws fill, outline and text at 40 % alpha.
        const auto e = isEnabled() ? 1.0f : 0.4f;
        auto fill = *accent;

        // Hover brightens and press darkens in that order, so a key pressed under the pointer gets
        // both changes.
        if (highlighted)
            fill = fill.brighter (0.12f);

        if (down)
            fill = fill.darker (0.15f);

        g.setColour (fill.withMultipliedAlpha (e));
        g.fillRoundedRectangle (b, 6.0f);
        g.setColour (frost.withAlpha (0.18f * e));
        g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, b.getWidth() - 1.0f), juce::jmax (0.0f, b.getHeight() - 1.0f), 6.0f, 1.0f);

        // The text colour comes from the unmodified accent, so it stays the same on hover and
        // press.
        g.setColour (textColourOn (*accent).withMultipliedAlpha (e));
        g.setFont (keyFont());
        g.drawText (getButtonText(), b.translated (0.0f, down ? 1.0f : 0.0f), juce::Justification::centred, false);
    }

    //==============================================================================
    AboutCard::AboutCard (AboutInfo infoToShow)
        : info (std::move (infoToShow)),
          checkKey ("CHECK FOR UPDATES", &info.accent),
          manualKey ("MANUAL", nullptr),
          siteKey ("ZARNDSP.COM", nullptr)
    {
        // Sets these tooltips once here; each key's click action is set below.
        checkKey.setTooltip ("Look for a newer version now");
        manualKey.setTooltip ("Open the user manual");
        siteKey.setTooltip ("Open zarndsp.com, the maker's web site, in your browser");

        checkKey.onClick = [this] { startCheck(); };

        // Prefers the openManual callback, then manualUrl; with neither, the key does nothing.
        manualKey.onClick = [this] {
            if (info.openManual)
                info.openManual();
            else if (info.manualUrl.isNotEmpty())
                platform::openUrl (info.manualUrl);
        };

        siteKey.onClick = [this] { platform::openUrl (info.siteUrl); };

        for (auto* key : { &checkKey, &manualKey, &siteKey })
            addAndMakeVisible (key);

        // setSize may lay out before any rows exist, so refreshRows then builds the rows and
        // places the keys again with the real row count.
        setSize (width, height);
        refreshRows();
    }

    AboutCard::~AboutCard() = default;

    void AboutCard::startCheck()
    {
        // Does nothing without a checkNow callback, and ignores a second click while an answer is
        // still awaited.
        if (! info.checkNow || checking)
            return;

        // Shows "Checking..." and disables the key before asking, because the answer may arrive at
        // once or much later.
        checking = true;
        reply = {};
        refreshRows();

        // The answer may come after the card has gone (the overlay closed meanwhile).
        info.checkNow ([card = juce::Component::SafePointer<AboutCard> (this)] (const juce::String& text) {
            if (card == nullptr)
                return;

            // Clearing checking before the refresh re-enables the key. A reply text shows only
            // when the update state is 0, so a known state such as 1 still reads "Up to date".
            card->checking = false;
            card->reply = text;
            card->refreshRows();
        });
    }

    void AboutCard::refreshRows()
    {
        // Without info.update, a default-constructed AboutUpdate stands in.
        const auto update = info.update ? info.update() : AboutUpdate {};
        updateState = update.state;
        updateVersion = update.version;

        rows.clear();

        auto version = info.version;

        // Adds the build only when it is positive: version "1.2" with build 34 becomes "1.2 (build
        // 34)" before the separator and "64-bit".
        if (info.build > 0)
            version << " (build " << info.build << ")";

        version << juce::String::fromUTF8 (" \xc2\xb7 ") << "64-bit";
        rows.push_back ({ "Version", version, false });

        // An ongoing check takes precedence over any stored state. Of the states, only 2 (a newer
        // version) is highlighted.
        if (checking)
            rows.push_back ({ "Updates", "Checking...", false });
        else if (updateState == 2)
            rows.push_back ({ "Updates", "Version " + updateVersion + " available", true });
        else if (updateState == 1)
            rows.push_back ({ "Updates", "Up to date", false });
        else if (updateState == 3)
            rows.push_back ({ "Updates", "Could not check", false });
        else
            rows.push_back ({ "Updates", reply.isNotEmpty() ? reply : juce::String ("Not checked"), false });

        // The keys' row depends on the row count, so the card is laid out again here rather than
        // only on a size change.
        checkKey.setEnabled (! checking);
        resized();
        repaint();
    }

    // Centres the block when there is room. With height 400 and 2 rows, (400 − 72 − 218) / 2 = 55
    // gives 107; if the quotient is zero or negative, the top is 52.
    int AboutCard::rowsTop (int cardHeight, int rowCount)
    {
        const auto quotient = (cardHeight - factRowHeight * rowCount - 218) / 2;
        return quotient > 0 ? quotient + 52 : 52;
    }

    void AboutCard::resized()
    {
        auto x = textLeft;
        // The keys sit 28 px below the last row; continuing the example, 107 + 72 + 28 = 207.
        const auto y = rowsTop (getHeight(), (int) rows.size()) + factRowHeight * (int) rows.size() + 28;

        // Keys are placed left to right in this order, each as wide as its text plus 40 and 10 px
        // apart; a hidden key leaves no gap.
        for (auto* key : { &checkKey, &manualKey, &siteKey })
        {
            if (! key->isVisible())
                continue;

            const auto w = (int) std::ceil (juce::GlyphArrangement::getStringWidth (keyFont(), key->getButtonText())) + 40;
            key->setBounds (x, y, w, factRowHeight);
            x += w + 10;
        }
    }

    void AboutCard::paint (juce::Graphics& g)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        const auto cw = (float) textColumnWidth();

        {
            // The saved state limits the rounded-corner clip to the brand fills, so the rest of
            // the card paints unclipped.
            juce::Graphics::ScopedSaveState state (g);
            juce::Path card;
            card.addRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
            g.reduceClipRegion (card);

            const juce::Rectangle<float> brand (0.0f, 0.0f, (float) brandWidth, h);
            g.setGradientFill (juce::ColourGradient (ink2Tint.withAlpha ((juce::uint8) 235), 0.0f, 0.0f,
                                                     ink0Tint.withAlpha ((juce::uint8) 140), (float) brandWidth, h, false));
            g.fillRect (brand);
            g.setGradientFill (juce::ColourGradient (frost.withAlpha ((juce::uint8) 15), 0.0f, 0.0f,
                                                     frost.withAlpha ((juce::uint8) 0), 0.0f, h / 2.0f, false));
            g.fillRect (brand);
            g.setColour (frost.withAlpha ((juce::uint8) 26));
            // The divider is the last pixel column of the 340-wide brand column.
            g.fillRect (339.0f, 0.0f, 1.0f, h);
        }

        // The brand column: monogram, wordmark (or the product's name) and the tagline.
        const auto c = juce::jmax (0.0f, h) / 2.0f;
        // Without a monogram, the wordmark sits 38 px above the middle. A monogram fills c − 115 …
        // c + 13, and the wordmark then moves below it to c + 39.
        auto y = c - 38.0f;

        if (info.monogram != nullptr)
        {
            info.monogram->drawWithin (g, { 36.0f, c - 115.0f, 268.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
            y = c + 39.0f;
        }

        const juce::Rectangle<float> wordmarkArea (36.0f, y, 268.0f, 40.0f);

        if (info.wordmark != nullptr)
        {
            info.wordmark->drawWithin (g, wordmarkArea, juce::RectanglePlacement::centred, 1.0f);
        }
        else
        {
            // When the wordmark SVG is missing or failed to parse, the product name is drawn in
            // the same area instead.
            g.setColour (paperTint);
            g.setFont (font (3, 40.0f, 0.06f));
            g.drawText (info.productName, wordmarkArea, juce::Justification::centred, false);
        }

        g.setColour (ink7Tint);
        g.setFont (font (1, 15.0f, 0.16f));
        g.drawText (info.tagline, juce::Rectangle<float> (12.0f, y + 56.0f, 316.0f, 20.0f), juce::Justification::centred, false);

        // The rows.
        const auto labelWidth = 0.34f * cw;
        // The label takes 34 % of the text column and the value takes the rest: a column of 400
        // gives labels 136 wide and values from x 516, 264 wide.
        const auto valueX = textLeft + juce::roundToInt (labelWidth);
        const auto valueWidth = juce::roundToInt (juce::jmax (0.0f, cw - labelWidth));
        auto rowY = (float) rowsTop (getHeight(), (int) rows.size());

        for (const auto& row : rows)
        {
            g.setColour (ink6Tint);
            g.setFont (font (1, 15.0f, 0.04f));
            g.drawText (row.label, juce::Rectangle<float> ((float) textLeft, rowY, labelWidth, (float) factRowHeight),
                        juce::Justification::centredLeft, false);

            g.setColour (row.highlight ? amberPale : paperTint);
            g.setFont (font (1, 16.0f, 0.03f));
            // Keeps each value on one line, squeezing a long value horizontally down to 90 %
            // before cutting it.
            g.drawFittedText (row.value, { valueX, juce::roundToInt (rowY), valueWidth, factRowHeight },
                              juce::Justification::centredLeft, 1, 0.9f);

            g.setColour (frost.withAlpha ((juce::uint8) 23));
            // The row separator lies on the row's last pixel, 35 of 36.
            g.fillRect ((float) textLeft, rowY + 35.0f, cw, 1.0f);
            rowY += (float) factRowHeight;
        }

        g.setColour (frost.withAlpha ((juce::uint8) 26));
        g.fillRect ((float) textLeft, h - 96.0f, cw, 1.0f);

        // The maker's logo at the bottom right, 22 pixels high.
        auto logoWidth = 0.0f;

        // The logo is scaled to 22 px high at its own aspect ratio, so bounds of 200 × 40 give a
        // width of 110, right-aligned to the column. Zero-height bounds give a width of 0.
        if (info.makerLogo != nullptr)
        {
            const auto bounds = info.makerLogo->getDrawableBounds();
            logoWidth = bounds.getHeight() > 0.0f ? bounds.getWidth() * 22.0f / bounds.getHeight() : 0.0f;
            info.makerLogo->drawWithin (g, { textLeft + cw - logoWidth, h - 68.0f, logoWidth, 22.0f },
                                        juce::RectanglePlacement::centred, 0.85f);
        }

        const juce::String smallPrint[] {
            "Designed and made by Zarn DSP.",
            info.notice,
            "All other trademarks are the property of their owners.",
        };

        g.setFont (font (1, 13.0f, 0.03f));

        for (int i = 0; i < 3; ++i)
        {
            g.setColour (i == 0 ? ink7Tint : ink6Tint);
            // The three lines start 84 px above the bottom, 18 px apart, and stop 20 px short of
            // the logo; a line that is too long ends in an ellipsis.
            g.drawText (smallPrint[i], juce::Rectangle<float> ((float) textLeft, h - 84.0f + 18.0f * (float) i, cw - logoWidth - 20.0f, 18.0f),
                        juce::Justification::centredLeft, true);
        }
    }
}

//==============================================================================
namespace sundrel::ui
{
    namespace
    {
        // An empty path is refused before stat. The path must then exist, be a regular file rather
        // than a directory, and be readable by this process.
        bool isReadableRegularFile (const juce::File& file)
        {
            if (file.getFullPathName().isEmpty())
                return false;

            struct stat info
            {};
            const auto path = file.getFullPathName().toRawUTF8();
            return ::stat (path, &info) == 0 && S_ISREG (info.st_mode) && ::access (path, R_OK) == 0;
        }
    }

    zarn::AboutInfo aboutInfo()
    {
        zarn::AboutInfo info;
        info.productName = "MORVIN";
        info.tagline = "STEREO ECHO PROCESSOR";
        info.monogram = drawableFromResource ("monogram-cream.svg");
        info.wordmark = drawableFromResource ("wordmark-cream.svg");
        info.makerLogo = drawableFromResource ("zarn-horizontal-reversed.svg");
        info.version = morvin::versionText;
        info.build = morvin::buildNumber;
        info.notice = "MORVIN and Zarn DSP are trademarks of Zarn DSP.";
        info.siteUrl = siteUrl;
        info.manualUrl = manualUrl;
        info.accent = zarn::panelOrange;

        // Reads the checker on every refresh, so reopening or refreshing the card shows the
        // checker's latest state.
        info.update = [] {
            auto& checker = zarn::online::UpdateChecker::instance();

            // An available update takes precedence over any status. Otherwise checker statuses 1
            // and 2 both show as "Up to date", 3 as "Could not check", and any other as "Not
            // checked".
            if (checker.isUpdateAvailable())
                return zarn::AboutUpdate { 2, checker.getInfo().latest };

            const auto status = checker.status.load();
            return zarn::AboutUpdate { status == 1 || status == 2 ? 1 : status == 3 ? 3
                                                                                    : 0,
                                       {} };
        };

        info.openManual = [] { openManual(); };
        return info;
    }

    // Returns null when the resource is missing or its text does not parse as XML; the card then
    // skips that image or, for the wordmark, draws the name.
    std::unique_ptr<juce::Drawable> drawableFromResource (const juce::String& fileName)
    {
        const auto data = zarn::resources::find (fileName);

        if (data.exists())
            if (const auto xml = juce::parseXML (data.asText()))
                return juce::Drawable::createFromSVG (*xml);

        return nullptr;
    }

    juce::Array<juce::File> manualLocations()
    {
        const auto relative = juce::String ("Zarn DSP/MORVIN/MORVIN-User-Manual.pdf");

        // The user's documents folder is tried before /opt.
        return { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (relative),
                 juce::File ("/opt").getChildFile (relative) };
    }

    void openManualFrom (const juce::Array<juce::File>& files)
    {
        for (int i = 0; i < files.size(); ++i)
        {
            if (! isReadableRegularFile (files[i]))
                continue;

            // A failed launch (no program for PDF files, say) tries the places after this one.
            zarn::platform::openFile (files[i], [files, next = i + 1] {
                // The callback holds its own copy of the list and retries with only the entries
                // after the failed one; once none are left, the web page opens.
                juce::Array<juce::File> rest;

                for (int j = next; j < files.size(); ++j)
                    rest.add (files[j]);

                openManualFrom (rest);
            });
            // Stops after the first launch attempt; later places are tried only through the
            // failure callback.
            return;
        }

        // Reached when no remaining place holds a readable file, including after every launch has
        // failed.
        zarn::platform::openUrl (manualUrl);
    }

    void openManual()
    {
        openManualFrom (manualLocations());
    }
}
