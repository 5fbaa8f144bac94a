/*
 * Tests the About card and the helpers behind it. CardRig builds a card from the real about
 * record, with its update state and check callback swapped for ones the test drives; the tests
 * then compare rows and key layout. One test works the process-wide update checker and restores
 * its transport, key and status so that later tests see no known update. The Manual fixture checks
 * where the user manual is looked for and what a FakeXdgOpen records being launched; it creates
 * the documents folder before each test and deletes it after.
 */
#include "tests/services/OnlineTestSupport.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/MessagePump.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"
#include "views/AboutCard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using zarn::AboutCard;
using zarn::AboutInfo;
using zarn::AboutUpdate;

namespace
{
    // The separator the Version row puts between the version and the bitness.
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    /** A card whose update state the test sets and whose checks it answers. */
    struct CardRig
    {
        // Returned by the card's update callback, so a change shows at the card's next refresh.
        AboutUpdate state;
        // One callback per check the card starts, in click order: answers[0] belongs to the first
        // click.
        std::vector<std::function<void (const juce::String&)>> answers;
        std::unique_ptr<AboutCard> card;

        // 46 matches the record's own build; 0 leaves the build out of the Version row, as the
        // first test shows.
        explicit CardRig (int build = 46)
        {
            auto info = sundrel::ui::aboutInfo();
            info.build = build;
            // The lambdas capture this; card is declared after state and answers, so it is
            // destroyed first and never outlives what they read.
            info.update = [this] { return state; };
            info.checkNow = [this] (std::function<void (const juce::String&)> answer) { answers.push_back (std::move (answer)); };
            card = std::make_unique<AboutCard> (std::move (info));
        }

        juce::String updates() const { return card->getRows()[1].value; }
    };
}

TEST (AboutCard, BeforeAnyCheckItShowsTheVersionAndNotChecked)
{
    CardRig rig;
    const auto& rows = rig.card->getRows();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].label, "Version");
    EXPECT_EQ (rows[0].value, "1.0.3 (build 46)" + dot + "64-bit");
    EXPECT_EQ (rows[1].label, "Updates");
    EXPECT_EQ (rows[1].value, "Not checked");
    EXPECT_FALSE (rows[1].highlight);

    CardRig noBuild (0);
    EXPECT_EQ (noBuild.card->getRows()[0].value, "1.0.3" + dot + "64-bit");
}

TEST (AboutCard, ACheckShowsCheckingThenItsAnswerAndTheCheckersStateWins)
{
    CardRig rig;
    auto& key = rig.card->getCheckKey();

    key.onClick();
    EXPECT_EQ (rig.updates(), "Checking...");
    EXPECT_FALSE (key.isEnabled());
    ASSERT_EQ (rig.answers.size(), 1u);

    // onClick bypasses the key's disabled state, so the unchanged count shows that the card itself
    // ignores a click while a check is pending.
    key.onClick(); // a second click while checking does nothing
    EXPECT_EQ (rig.answers.size(), 1u);

    // The checker found 1.0.4: the row says so, highlighted.
    rig.state = { 2, "1.0.4" };
    // Answering runs the first stored callback; the card then reads the update state, and state 2
    // with a version becomes the highlighted "Version 1.0.4 available".
    rig.answers[0]("Version 1.0.4 is available.");
    EXPECT_EQ (rig.updates(), "Version 1.0.4 available");
    EXPECT_TRUE (rig.card->getRows()[1].highlight);
    EXPECT_TRUE (key.isEnabled());

    // A failed check: the checker's status wins over the answer text.
    rig.state = { 3, {} };
    key.onClick();
    // answers[1] is the callback of the second click.
    rig.answers[1]("Could not check for updates. Check the connection and try again later.");
    EXPECT_EQ (rig.updates(), "Could not check");

    // With nothing known, the answer itself is shown until the next check.
    rig.state = {};
    // refreshRows re-reads the state without starting a check; with state 0 the last answer text
    // stays on the row, while state 1 reads "Up to date".
    rig.card->refreshRows();
    EXPECT_EQ (rig.updates(), "Could not check for updates. Check the connection and try again later.");
    rig.state = { 1, {} };
    rig.card->refreshRows();
    EXPECT_EQ (rig.updates(), "Up to date");
}

TEST (AboutCard, AnAnswerAfterTheCardHasGoneIsDropped)
{
    CardRig rig;
    rig.card->getCheckKey().onClick();
    rig.card.reset();
    // The test passes if this late call neither crashes nor changes anything, since the card it
    // came from is destroyed.
    rig.answers[0]("You're up to date.");
}

TEST (AboutCard, RowsAndKeysSitWhereTheLayoutPutsThem)
{
    CardRig rig;
    const auto& card = *rig.card;
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (0, 0, 960, 420));
    EXPECT_EQ (AboutCard::rowsTop (420, 2), 117);
    EXPECT_EQ (AboutCard::rowsTop (200, 2), 52) << "a card too small for its rows starts them at 52";

    // Keys run left to right from x 380 at y 217, 36 high and 10 pixels apart; each is its text
    // width in the key font, rounded up, plus 40. A 130.2-pixel text gives a 171-wide key and
    // moves the next key to x + 181.
    auto x = 380;

    for (auto* key : { &rig.card->getCheckKey(), &rig.card->getManualKey(), &rig.card->getSiteKey() })
    {
        const auto w = (int) std::ceil (juce::GlyphArrangement::getStringWidth (zarn::font (2, 14.0f, 0.08f), key->getButtonText())) + 40;
        EXPECT_EQ (key->getBounds(), juce::Rectangle<int> (x, 217, w, 36)) << key->getButtonText();
        x += w + 10;
    }

    EXPECT_EQ (rig.card->getCheckKey().getButtonText(), "CHECK FOR UPDATES");
    EXPECT_EQ (rig.card->getCheckKey().getTooltip(), "Look for a newer version now");
    EXPECT_EQ (rig.card->getManualKey().getTooltip(), "Open the user manual");
}

TEST (AboutCard, TheRecordNamesTheProductItsLinksAndItsLogos)
{
    const auto info = sundrel::ui::aboutInfo();
    EXPECT_EQ (info.productName, "MORVIN");
    EXPECT_EQ (info.tagline, "STEREO ECHO PROCESSOR");
    EXPECT_EQ (info.version, "1.0.3");
    EXPECT_EQ (info.build, 46);
    EXPECT_EQ (info.siteUrl, "https://zarndsp.com/");
    // The manual link is the site link without its last character, the slash, plus the manual
    // path.
    EXPECT_EQ (info.manualUrl, info.siteUrl.dropLastCharacters (1) + "/morvin/manual");
    EXPECT_EQ (info.accent, zarn::panelOrange);
    EXPECT_NE (info.monogram, nullptr);
    EXPECT_NE (info.wordmark, nullptr);
    EXPECT_NE (info.makerLogo, nullptr);
    EXPECT_TRUE (info.openManual != nullptr);
    EXPECT_TRUE (info.checkNow == nullptr) << "the editor adds the check";

    // Every embedded logo parses; other files and unknown names give nothing.
    for (const auto* name : { "monogram-cream.svg", "monogram-ink.svg", "wordmark-cream.svg", "wordmark-ink.svg",
                              "zarn-horizontal.svg", "zarn-horizontal-reversed.svg", "zarn-stacked-reversed.svg" })
    {
        const auto logo = sundrel::ui::drawableFromResource (name);
        ASSERT_NE (logo, nullptr) << name;
        EXPECT_FALSE (logo->getDrawableBounds().isEmpty()) << name;
    }

    EXPECT_EQ (sundrel::ui::drawableFromResource ("Barlow-OFL.txt"), nullptr);
    EXPECT_EQ (sundrel::ui::drawableFromResource ("no-such-logo.svg"), nullptr);
}

TEST (AboutCard, TheUpdateStateFollowsTheProcessWideChecker)
{
    auto& checker = zarn::online::UpdateChecker::instance();
    const auto info = sundrel::ui::aboutInfo();
    // The checker is shared by the whole process, so its transport and key are saved here and put
    // back at the end.
    const auto savedTransport = checker.transport;
    const auto savedKey = checker.feedKey;

    // Reads the state and version the about record reports, so each step can compare them with the
    // checker.
    const auto read = [&] { const auto u = info.update(); return std::pair { u.state, u.version }; };

    // Checker status against the state the record reports: 0 gives 0, 1 gives 1 and 3 gives 3,
    // while status 2 on its own reads as 1.
    for (const auto& [status, state] : { std::pair { 0, 0 }, std::pair { 1, 1 }, std::pair { 2, 1 }, std::pair { 3, 3 } })
    {
        checker.status = status;
        EXPECT_EQ (read().first, state) << status;
    }

    // A valid feed announcing 1.0.4 makes it state 2 with that version.
    checker.feedKey = morvin_test::testKeys().publicKey;
    // The checker now verifies with the test public key, and its transport hands back text from
    // signedFeedText instead of fetching.
    checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.4"); };
    ASSERT_TRUE (checker.check (true));
    EXPECT_EQ (read(), (std::pair<int, juce::String> { 2, "1.0.4" }));

    // Back to no update known, for the tests after this one.
    checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.3"); };
    // A feed naming 1.0.3, the record's own version, gives no update, so check returns false.
    EXPECT_FALSE (checker.check (true));
    checker.transport = savedTransport;
    checker.feedKey = savedKey;
    // Status is reset by hand after the two checks, back to 0, which the loop above maps to state
    // 0.
    checker.status = 0;
}

//==============================================================================
namespace
{
    class Manual : public testing::Test
    {
    protected:
        void SetUp() override
        {
            documentsCopy.getParentDirectory().createDirectory();
        }

        void TearDown() override
        {
            // Deletes the whole vendor folder under Documents, taking any file a test wrote; the
            // short pump lets pending messages finish.
            juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Zarn DSP").deleteRecursively();
            morvin_test::pumpFor (50);
        }

        /** Waits until the fake has been called that many times (and a little longer, to see
            that no further call follows). */
        juce::Array<juce::StringArray> callsAfter (int expected)
        {
            // Waits up to 5 s for the count, then 300 ms more, so an extra launch that arrives
            // late is in the returned list and fails the size check.
            morvin_test::pumpUntil ([&] { return xdg.calls().size() >= expected; }, 5000);
            morvin_test::pumpFor (300);
            return xdg.calls();
        }

        morvin_test::FakeXdgOpen xdg;
        // The first place openManual looks, under the user's Documents folder.
        const juce::File documentsCopy = sundrel::ui::manualLocations()[0];
    };
}

TEST_F (Manual, IsLookedForInTheDocumentsFolderThenUnderOpt)
{
    const auto places = sundrel::ui::manualLocations();
    ASSERT_EQ (places.size(), 2);
    EXPECT_EQ (places[0], juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("Zarn DSP")
                              .getChildFile ("MORVIN")
                              .getChildFile ("MORVIN-User-Manual.pdf"));
    EXPECT_EQ (places[1].getFullPathName(), "/opt/Zarn DSP/MORVIN/MORVIN-User-Manual.pdf");
}

TEST_F (Manual, AFoundFileOpensAndNoWebPageFollows)
{
    // Any readable regular file counts; the text is only a PDF header.
    ASSERT_TRUE (documentsCopy.replaceWithText ("%PDF-1.4"));
    sundrel::ui::openManual();

    const auto calls = callsAfter (1);
    ASSERT_EQ (calls.size(), 1);
    EXPECT_EQ (calls[0], juce::StringArray ({ documentsCopy.getFullPathName() }));
}

TEST_F (Manual, WithNoFileTheManualPageOpens)
{
    // No file is written, so neither place has a manual and the web page is the only launch.
    sundrel::ui::openManual();

    const auto calls = callsAfter (1);
    ASSERT_EQ (calls.size(), 1);
    EXPECT_EQ (calls[0], juce::StringArray ({ "https://zarndsp.com/morvin/manual" }));
}

TEST_F (Manual, WhenTheDesktopCannotOpenTheFileTheManualPageOpens)
{
    ASSERT_TRUE (documentsCopy.replaceWithText ("%PDF-1.4"));
    xdg.setExitCode (3); // no program for PDF files
    sundrel::ui::openManual();

    const auto calls = callsAfter (2);
    ASSERT_EQ (calls.size(), 2);
    EXPECT_EQ (calls[0], juce::StringArray ({ documentsCopy.getFullPathName() }));
    EXPECT_EQ (calls[1], juce::StringArray ({ "https://zarndsp.com/morvin/manual" }));
}

TEST_F (Manual, OnlyAReadableRegularFileCountsAndAFailureTriesTheNextPlace)
{
    const auto folder = documentsCopy.getParentDirectory();
    const auto asFolder = folder.getChildFile ("folder.pdf");
    const auto second = folder.getChildFile ("second.pdf");
    const auto third = folder.getChildFile ("third.pdf");
    ASSERT_TRUE (asFolder.createDirectory());
    ASSERT_TRUE (second.replaceWithText ("%PDF-1.4"));
    ASSERT_TRUE (third.replaceWithText ("%PDF-1.4"));

    // A folder and a missing file are passed over; the first file whose launch fails hands on
    // to the next, and after the last the page opens.
    xdg.setExitCode (1);
    // Every launch fails with exit code 1, the page's too, so the run stops after it: second,
    // third, then the page.
    sundrel::ui::openManualFrom ({ asFolder, folder.getChildFile ("missing.pdf"), second, third });

    const auto calls = callsAfter (3);
    ASSERT_EQ (calls.size(), 3);
    EXPECT_EQ (calls[0][0], second.getFullPathName());
    EXPECT_EQ (calls[1][0], third.getFullPathName());
    EXPECT_EQ (calls[2][0], "https://zarndsp.com/morvin/manual");

    if (::geteuid() != 0) // root reads every file
    {
        ::chmod (second.getFullPathName().toRawUTF8(), 0);
        xdg.setExitCode (0);
        // After chmod to mode 0, second is unreadable; with launches now succeeding, third opens
        // and nothing follows, and the fake's count, kept across both runs, reaches 4.
        sundrel::ui::openManualFrom ({ second, third });
        const auto more = callsAfter (4);
        ASSERT_EQ (more.size(), 4);
        EXPECT_EQ (more[3][0], third.getFullPathName()) << "an unreadable file does not count";
    }
}

TEST_F (Manual, TheCardsKeysOpenTheManualAndTheSite)
{
    auto info = sundrel::ui::aboutInfo();
    info.openManual = nullptr; // the key then opens the manual page itself
    AboutCard card (std::move (info));

    card.getManualKey().onClick();
    card.getSiteKey().onClick();

    // Two launches run side by side: either may reach xdg-open first.
    auto calls = callsAfter (2);
    ASSERT_EQ (calls.size(), 2);
    // Sorted by their joined arguments so the site link comes before the manual page, whichever
    // launched first.
    std::sort (calls.begin(), calls.end(), [] (const auto& a, const auto& b) { return a.joinIntoString (" ") < b.joinIntoString (" "); });
    EXPECT_EQ (calls[0], juce::StringArray ({ "https://zarndsp.com/" }));
    EXPECT_EQ (calls[1], juce::StringArray ({ "https://zarndsp.com/morvin/manual" }));
}
