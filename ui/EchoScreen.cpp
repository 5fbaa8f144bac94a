/*
 * Turns the engine's delay times and the echo parameters into the echo screen's picture, and
 * paints it. echoSettings reads both sides' delays and the raw parameters. echoTapsFor lays out
 * the repeats that fall within plotSeconds, echoTrail adds fading columns behind each one, and
 * makeScreenPicture gathers the texts and columns into an EchoScreenPicture. paintScreenContents
 * builds that picture into paintedScreen, compares it with stepScreen to flag a full redraw, then
 * draws the readouts and, clipped inside the screen, every dot column. The free functions keep no
 * state and fill vectors the caller keeps (screenTaps, screenTrail), so each frame reuses their
 * storage.
 */
#include "ui/EchoScreen.h"

#include "engine/MorvinProcessor.h"
#include "ui/MorvinPanel.h"
#include "ui/PanelDrawing.h"
#include "ui/PanelLayout.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

#include <array>
#include <cmath>

namespace sundrel::ui
{
    namespace
    {
        // The span the screen plots, in seconds: taps after it are not laid out, and xOf maps
        // 0..plotSeconds onto x0..x1.
        constexpr double plotSeconds = 2.0;
        // A repeat whose gain has fallen below this is not laid out; with 50 % feedback a series
        // stops after 6 taps (0.5^5 is about 0.031, 0.5^6 about 0.016).
        constexpr float quietestTap = 0.02f;
        // Horizontal step in pixels between a tap's column and each column of its trail.
        constexpr float dotPitch = 4.4f;

        const juce::Colour labelGrey { 0xff7e8a94 };
        const juce::Colour bezel { 0xff141616 };
        const juce::Colour screenFace { 0xff0a0c0d };
        const juce::Colour gridLine { 0xff22282c };

        // A side with no delay yet (audio has not run) shows the time parameter instead.
        double displayedDelay (const std::atomic<double>& delayMs, const std::atomic<float>* timeParameter)
        {
            // Relaxed: only this one value is read, and no other data is ordered after it.
            const auto ms = delayMs.load (std::memory_order_relaxed);

            if (ms > 0.0)
                return ms;

            // With no time parameter and no delay the result is 0, and echoTapsFor then lays out
            // no taps at all.
            return timeParameter != nullptr ? (double) timeParameter->load (std::memory_order_relaxed) : 0.0;
        }
    }

    // Allocating form for callers that want a fresh vector; the panel uses the overload that
    // reuses its own.
    std::vector<EchoTap> echoTapsFor (const EchoSettings& settings)
    {
        std::vector<EchoTap> taps;
        echoTapsFor (settings, taps);
        return taps;
    }

    void echoTapsFor (const EchoSettings& settings, std::vector<EchoTap>& taps)
    {
        // Converted to seconds, the unit of the taps and of plotSeconds.
        const auto left = settings.leftMs / 1000.0, right = settings.rightMs / 1000.0;
        taps.clear();

        // Written with ! so that a NaN delay returns an empty list, as a zero or negative delay on
        // either side does.
        if (! (left > 0.0) || ! (right > 0.0))
            return;

        // The gain of each repeat relative to the one before; BBD's repeats fade more slowly.
        auto factor = 1.0f;

        // Under freeze the factor stays at 1: every repeat keeps full height, so only plotSeconds
        // and the tap cap end the series.
        if (! settings.freeze)
        {
            // Feedback above 100 % gives a factor above 1; the gain then grows, and the jmin at
            // each push_back caps the shown gain at 1.
            factor = settings.feedbackPercent / 100.0f;

            // Example: 50 % feedback gives 0.5 in the other modes and 0.5^0.37, about 0.774, in
            // BBD.
            if (settings.mode == morvin::EchoMode::bbd)
                factor = std::pow (factor, 0.37f);
        }

        if (settings.routing == morvin::Routing::pingPong)
        {
            // Ping-pong: one series alternating between the tracks.
            taps.reserve (64);
            // The first repeat comes after the left delay on track 0. After an even-indexed tap
            // the gap is the right delay, after an odd one the left: left 0.3 s and right 0.5 s
            // give taps at 0.3 (L), 0.8 (R), 1.1 (L), 1.6 (R) and 1.9 (L).
            auto t = left;
            auto gain = 1.0f;

            // Stops at the first of three limits: past plotSeconds, a gain under quietestTap, or
            // 64 taps; the cap decides when freeze or high feedback keeps the gain up and the
            // delays are short.
            for (int i = 0; t <= plotSeconds && gain >= quietestTap && taps.size() < 64; ++i)
            {
                taps.push_back ({ t, i % 2, juce::jmin (gain, 1.0f) });
                t += i % 2 == 0 ? right : left;
                gain *= factor;
            }

            return;
        }

        // Stereo and dual: one series per track, left first, 128 taps between them.
        taps.reserve (128);

        // The 128 cap is shared, so track 0's taps count towards it before track 1 starts.
        for (const auto& [track, interval] : { std::pair { 0, left }, std::pair { 1, right } })
        {
            auto t = interval;
            auto gain = 1.0f;

            // Each tap sits at a whole multiple of its track's interval: 0.75 s gives taps at 0.75
            // and 1.5 only.
            while (t <= plotSeconds && gain >= quietestTap && taps.size() < 128)
            {
                taps.push_back ({ t, track, juce::jmin (gain, 1.0f) });
                gain *= factor;
                t += interval;
            }
        }
    }

    // The shown reduction in dB as a linear gain, e.g. 6 dB gives 10^(-0.3), about 0.501; from 100
    // dB it returns 0 outright. makeScreenPicture clamps the result to 0.15..1.
    float echoDuckFactor (float duckShownDb)
    {
        return duckShownDb < 100.0f ? std::pow (10.0f, -duckShownDb / 20.0f) : 0.0f;
    }

    std::vector<float> echoTrail (float height, float space)
    {
        std::vector<float> trail;
        echoTrail (height, space, trail);
        return trail;
    }

    void echoTrail (float height, float space, std::vector<float>& trail)
    {
        // Space 0 keeps half the height each step and allows at most 3 columns; space 1 keeps 0.8
        // and allows 9.
        const auto decay = space * 0.3f + 0.5f;
        const auto count = juce::roundToInt (space * 6.0f) + 3;
        trail.clear();

        for (int j = 1; j <= count; ++j)
        {
            // The first trail column is already one decay below the tap. Example: height 40 and
            // space 0.5 give decay 0.65 and count 6, so the trail is 26, 16.9, 10.99, 7.14, 4.64
            // and 3.02.
            height *= decay;

            // Ends at the first height under 2.64, so nothing lower is ever added.
            if (height < 2.64f)
                break;

            trail.push_back (height);
        }
    }

    juce::String timeReadoutFor (double leftMs, const juce::String& timeParameterText)
    {
        // The ! form catches zero, negative and NaN alike.
        if (! (leftMs > 0.0))
            return timeParameterText.toUpperCase();

        // Below 10 ms the text has one decimal (4.5 MS), below a second it is whole ms rounded
        // (374.6 gives 375 MS), otherwise seconds with two decimals (1250 gives 1.25 S).
        if (leftMs < 10.0)
            return juce::String (leftMs, 1) + " MS";

        if (leftMs < 1000.0)
            return juce::String (juce::roundToInt (leftMs)) + " MS";

        return juce::String (leftMs / 1000.0, 2) + " S";
    }

    juce::String syncReadoutFor (bool note, int division, int feel, double tempoBpm)
    {
        if (! note)
            return "FREE";

        // The division index is clamped to 0..8 and the feel to 0..2, so an index out of range
        // shows the first or last entry; division 3, feel 1 and 119.6 BPM give "1/8 D  -  120
        // BPM".
        static const char* const divisions[] { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "4/1" };
        static const char* const feels[] { "", " D", " T" };

        return juce::String (divisions[juce::jlimit (0, 8, division)]) + feels[juce::jlimit (0, 2, feel)]
               + "  -  " + juce::String (juce::roundToInt (tempoBpm)) + " BPM";
    }

    //==============================================================================
    std::vector<EchoTap> MorvinPanel::echoTaps() const
    {
        return echoTapsFor (echoSettings());
    }

    EchoSettings MorvinPanel::echoSettings() const
    {
        EchoSettings settings;
        // Before the engine reports a delay, both sides fall back on the same time parameter, so
        // the screen then shows equal left and right series.
        settings.leftMs = displayedDelay (processor.delayTimeMs[0], raw.time);
        settings.rightMs = displayedDelay (processor.delayTimeMs[1], raw.time);
        settings.feedbackPercent = rawValue (raw.feedback);
        // Switch values count as on from 0.5; choice values are rounded to the nearest index
        // before echoModeOf and routingOf map them.
        settings.freeze = rawValue (raw.freeze) >= 0.5f;
        settings.mode = morvin::echoModeOf (juce::roundToInt (rawValue (raw.mode)));
        settings.routing = morvin::routingOf (juce::roundToInt (rawValue (raw.routing)));
        return settings;
    }

    juce::String MorvinPanel::timeReadout() const
    {
        // Only the left delay sets the readout.
        const auto leftMs = processor.delayTimeMs[0].load (std::memory_order_relaxed);

        // The time parameter's own text is only shown before the engine has reported a delay.
        if (leftMs > 0.0)
            return timeReadoutFor (leftMs, {});

        // With no "time" parameter the text passed on is empty, so the readout is empty too.
        const auto* time = parameterFor ("time");
        return timeReadoutFor (leftMs, time != nullptr ? time->getCurrentValueAsText() : juce::String());
    }

    juce::String MorvinPanel::syncReadout() const
    {
        // Sync counts as on only when its rounded raw value is exactly 1; the tempo is the one the
        // processor last stored.
        return syncReadoutFor (juce::roundToInt (rawValue (raw.sync)) == 1, juce::roundToInt (rawValue (raw.division)),
                               juce::roundToInt (rawValue (raw.feel)), processor.tempoBpm.load (std::memory_order_relaxed));
    }

    void MorvinPanel::paintScreen (juce::Graphics& g, bool highResolution)
    {
        // The artwork carries the screen's frame; without it the frame is drawn.
        artwork.choose (highResolution);

        // choose runs first, so carriesScreenFrame answers for the artwork picked for this
        // resolution.
        if (! artwork.carriesScreenFrame())
            paintScreenFrame (g);

        // The contents are painted after the frame, so they lie on top of it.
        paintScreenContents (g);
    }

    void MorvinPanel::paintScreenFrame (juce::Graphics& g)
    {
        const auto& [r, x0, x1, baselines, laneHeight] = panelGeometry().screen;

        g.setColour (bezel);
        g.fillRoundedRectangle (r.expanded (11.0f), 4.0f);
        g.setColour (screenFace);
        g.fillRect (r);

        // A line every quarter second, and the two tracks' baselines.
        g.setColour (gridLine);

        for (int i = 0; i <= 8; ++i)
        {
            // Nine lines including both ends, each x rounded to a whole pixel so a one-pixel line
            // covers a single pixel column.
            const auto x = (float) juce::roundToInt (x0 + ((float) i / 8.0f) * (x1 - x0));
            // Each line runs from 34 pixels below the screen's top to 6 above its bottom.
            g.fillRect (juce::Rectangle<float> (x, r.getY() + 34.0f, 1.0f, r.getHeight() - 40.0f));
        }

        for (const auto baseline : baselines)
            g.fillRect (juce::Rectangle<float> (x0, (float) juce::roundToInt (baseline), x1 - x0, 1.0f));

        g.setColour (labelGrey);
        g.setFont (zarn::font (2, 12.0f, 0.0f));

        // Each letter is centred 0.45 of a lane height above its track's baseline.
        for (const auto& [label, baseline] : { std::pair { "L", baselines[0] }, std::pair { "R", baselines[1] } })
            g.drawText (label, juce::Rectangle<float> (r.getX() + 10.0f, baseline - 0.45f * laneHeight - 7.0f, 14.0f, 14.0f),
                        juce::Justification::centred, true);
    }

    void MorvinPanel::makeScreenPicture (EchoScreenPicture& picture)
    {
        const auto& [r, x0, x1, baselines, laneHeight] = panelGeometry().screen;
        // Texts and columns share a brightness of 0.25 plus three quarters of lampLevel, clamped
        // to 0..1, so lampLevel 0 still gives 0.25.
        const auto brightness = juce::jlimit (0.0f, 1.0f, lampLevel * 0.75f + 0.25f);

        picture.brightness = brightness;
        // Under freeze the word replaces the delay time.
        picture.readout = rawValue (raw.freeze) >= 0.5f ? juce::String ("FREEZE") : timeReadout();
        picture.sync = syncReadout();
        picture.columns.clear();

        // Output activity 0 still gives columns 0.35 of their height; activity 1 gives full
        // height.
        const auto activity = meters.outputActivity() * 0.65f + 0.35f;
        // The clamp keeps ducked repeats at least 0.15 of their height, so they never vanish
        // entirely.
        const auto duck = juce::jlimit (0.15f, 1.0f, echoDuckFactor (meters.duckShownDb()));
        const auto space = rawValue (raw.space) / 100.0f;
        // Maps seconds onto the plot width, e.g. 0.5 s lands a quarter of the way from x0 to x1.
        const auto xOf = [x0, x1] (double seconds) { return x0 + (float) (seconds / plotSeconds) * (x1 - x0); };
        const auto addColumn = [&picture] (float x, float baselineY, float height, float alpha) {
            picture.columns.push_back ({ x, baselineY, dotColumnDots (height), alpha });
        };

        // The dry signal's column sits at x0 on each baseline, ahead of every repeat.
        for (const auto baseline : baselines)
            addColumn (x0, baseline, laneHeight * juce::jlimit (0.1f, 1.0f, activity), brightness);

        // Fills the member screenTaps, whose storage stays from frame to frame.
        echoTapsFor (echoSettings(), screenTaps);

        for (const auto& tap : screenTaps)
        {
            // Example: lane height 60, tap gain 0.5, activity 1 and duck 1 give a column 30 pixels
            // high.
            const auto height = laneHeight * tap.gain * activity * duck;

            // A column under one pixel is skipped, and so is its whole trail.
            if (height < 1.0f)
                continue;

            const auto x = xOf (tap.timeSeconds);
            // Any track other than 0 goes to the second baseline.
            const auto baseline = baselines[tap.track == 0 ? 0 : 1];
            addColumn (x, baseline, height, brightness);

            echoTrail (height, space, screenTrail);

            // Trail columns step right by dotPitch each, at 0.45 of the brightness.
            for (size_t j = 0; j < screenTrail.size(); ++j)
                addColumn (x + dotPitch * (float) (j + 1), baseline, screenTrail[j], 0.45f * brightness);
        }
    }

    void MorvinPanel::paintScreenContents (juce::Graphics& g)
    {
        const auto& r = panelGeometry().screen.rect;
        auto& picture = paintedScreen;
        // The picture is rebuilt on every paint, into the member paintedScreen.
        makeScreenPicture (picture);

        // A picture that differs from the one the last animation step saw (the engine moved in
        // between) makes the next step draw the whole screen again.
        if (! (picture == stepScreen))
            screenPaintedAhead = true;

        const auto brightness = picture.brightness;

        g.setColour (labelGrey.withAlpha (brightness));
        g.setFont (screenFonts.label);
        g.drawText ("ECHO", juce::Rectangle<float> (r.getX() + 12.0f, r.getY() + 7.0f, 70.0f, 16.0f), juce::Justification::centredLeft, true);

        g.setFont (screenFonts.readout);

        // The readout is drawn twice: first a faint copy 3 pixels larger on every side at 0.18 of
        // the brightness, then the sharp text over it.
        for (const auto& [spread, alpha] : { std::pair { 3.0f, 0.18f * brightness }, std::pair { 0.0f, brightness } })
        {
            g.setColour (zarn::screenAmber.withAlpha (alpha));
            g.drawText (picture.readout, juce::Rectangle<float> (r.getRight() - 262.0f - spread, r.getY() + 4.0f - spread, 110.0f + 2.0f * spread, 24.0f + 2.0f * spread),
                        juce::Justification::centredRight, true);
        }

        g.setColour (labelGrey.withAlpha (brightness));
        g.setFont (screenFonts.sync);
        g.drawText (picture.sync, juce::Rectangle<float> (r.getRight() - 150.0f, r.getY() + 7.0f, 136.0f, 18.0f),
                    juce::Justification::centredRight, true);

        // Restores the clip when the function returns, so the clip below applies only to the dot
        // columns.
        const juce::Graphics::ScopedSaveState saved (g);
        // Clips one pixel inside the screen rectangle; jmax keeps the width and height from going
        // negative when the rectangle is tiny.
        g.reduceClipRegion (juce::roundToInt (r.getX() + 1.0f), juce::roundToInt (r.getY() + 1.0f),
                            juce::jmax (0, juce::roundToInt (r.getWidth() - 2.0f)), juce::jmax (0, juce::roundToInt (r.getHeight() - 2.0f)));

        // Columns are drawn in the picture's order: the dry columns first, then each tap followed
        // by its trail.
        for (const auto& column : picture.columns)
            drawDots (g, column.x, column.baselineY, column.dots, column.alpha);
    }
}
