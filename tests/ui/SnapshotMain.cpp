// morvin_snapshot: renders every sheet of the look kit (tests/ui/Sheets.h), or the named ones,
// to PNG at scale 1 and 2 with no display:
//
//     morvin_snapshot [folder [sheet...]]
//
// The folder defaults to the test build's "snapshots". Fails when a render is not the sheet's
// size times the scale, a sheet cannot be written or a framework assertion fires while drawing.

#include "tests/support/Snapshots.h"
#include "tests/ui/Sheets.h"

#include <iostream>

namespace
{
    class CountAssertions final : public juce::Logger
    {
    public:
        int failures = 0;

    private:
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (message.startsWith ("JUCE Assertion failure"))
                ++failures;
        }
    };
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    CountAssertions logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto folder = argc > 1 ? juce::File (juce::String::fromUTF8 (argv[1])) : morvin_test::snapshotFolder();
    juce::StringArray wanted;

    for (int i = 2; i < argc; ++i)
        wanted.add (juce::String::fromUTF8 (argv[i]));

    int written = 0, failed = 0;

    for (const auto& sheet : morvin_test::sheets())
    {
        if (! wanted.isEmpty() && ! wanted.contains (sheet.name))
            continue;

        auto component = sheet.make();

        for (const auto scale : { 1, 2 })
        {
            const auto file = folder.getChildFile (sheet.name + "@" + juce::String (scale) + "x.png");
            const auto image = morvin_test::render (*component, (float) scale);

            // A render is the component's own size times the scale, or the sheet's layout broke.
            if (image.getWidth() != scale * component->getWidth() || image.getHeight() != scale * component->getHeight())
            {
                std::cerr << sheet.name << " at scale " << scale << " rendered " << image.getWidth() << " x "
                          << image.getHeight() << ", not " << scale * component->getWidth() << " x "
                          << scale * component->getHeight() << std::endl;
                ++failed;
            }
            else if (morvin_test::writePng (image, file) && file.existsAsFile())
            {
                std::cout << file.getFullPathName() << std::endl;
                ++written;
            }
            else
            {
                std::cerr << "could not write " << file.getFullPathName() << std::endl;
                ++failed;
            }
        }
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (written == 0)
        std::cerr << "no sheet rendered" << std::endl;

    return failed == 0 && written > 0 && logger.failures == 0 ? 0 : 1;
}
