// Sheets of the whole editor: at 75 %, 100 % and 200 %, and with quick start and the about card
// open in its overlay.

#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/Sheets.h"

namespace morvin_test
{
    namespace
    {
        /** A processor with its editor at a scale, prepared by a function, the editor filling the
            sheet. */
        class EditorSheet : public juce::Component
        {
        public:
            EditorSheet (float scale, const std::function<void (MorvinEditor&)>& prepare)
            {
                // No automatic update check: the about card shows the same state on every run.
                OfflineUpdates::checker().dueStarted = true;
                rig = std::make_unique<EditorRig>();

                setOpaque (true);
                auto& editor = *rig->editor;
                editor.setScale (scale, false);
                addAndMakeVisible (editor);

                if (prepare != nullptr)
                    prepare (editor);

                setSize (editor.getWidth(), editor.getHeight());
            }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (juce::Colours::black); // the editor covers it
            }

        private:
            std::unique_ptr<EditorRig> rig;
        };

        Sheet editorSheet (const juce::String& name, float scale, std::function<void (MorvinEditor&)> prepare = {})
        {
            return { name, [scale, prepare]
            {
                return std::unique_ptr<juce::Component> (std::make_unique<EditorSheet> (scale, prepare));
            } };
        }
    }

    /** The product's picture (the README's): a factory preset playing, its meters up. */
    void showPlaying (MorvinEditor& editor)
    {
        auto& processor = dynamic_cast<MorvinProcessor&> (*editor.getAudioProcessor());
        processor.platform.loadFactoryByName ("Synth Ping Pong");
        editor.refreshTopBar();

        for (int frame = 0; frame < 8; ++frame)
        {
            const float levels[] { 0.42f, 0.38f, 0.56f, 0.5f };

            for (size_t i = 0; i < processor.peaks.size(); ++i)
                processor.peaks[i] = levels[i];

            editor.getPanel().advance (1.0 / 30.0);
        }
    }

    std::vector<Sheet> editorSheets()
    {
        return {
            editorSheet ("editor-75", 0.75f),
            editorSheet ("editor-100", 1.0f),
            editorSheet ("editor-200", 2.0f),
            editorSheet ("editor-quick-start", 1.0f, [] (MorvinEditor& e) { e.showQuickStart (true); }),
            editorSheet ("editor-about", 1.0f, [] (MorvinEditor& e) { e.showAbout(); }),
            editorSheet ("product", 1.0f, showPlaying),
        };
    }
}
