// The panel's value editor: a small text box over a control where a value is typed with its
// unit ("80 ms", "-3 dB"), parsed by the parameter's own value texts.

#include "ui/MorvinPanel.h"

#include "ui/kit/Fonts.h"

#include <cmath>

namespace sundrel::ui
{
    void MorvinPanel::showValueEditor (const juce::String& parameterId)
    {
        auto* control = findControl (parameterId);
        auto* parameter = parameterFor (parameterId);

        if (control == nullptr || parameter == nullptr)
            return;

        // The old editor's focus loss must not close the new one.
        deleteValueEditor();

        ++valueEditorGeneration;
        valueEditor = std::make_unique<juce::TextEditor>();
        valueEditor->setFont (zarn::font (1, 14.0f, 0.04f));
        valueEditor->setJustification (juce::Justification::centred);
        valueEditor->setText (parameter->getCurrentValueAsText(), false);
        valueEditor->selectAll();

        const auto bounds = control->getBounds();
        valueEditor->setBounds (bounds.getX() + bounds.getWidth() / 2 - 40, bounds.getY() + bounds.getHeight() / 2 - 11, 80, 22);

        valueEditor->onReturnKey = [this, parameterId] { commitValueEditor (parameterId); };
        valueEditor->onEscapeKey = [this] { closeValueEditorLater(); };
        valueEditor->onFocusLost = [this] { closeValueEditorLater(); };

        addAndMakeVisible (*valueEditor);

        if (isShowing())
            valueEditor->grabKeyboardFocus();
    }

    void MorvinPanel::commitValueEditor (const juce::String& parameterId)
    {
        if (valueEditor == nullptr)
            return;

        const auto text = valueEditor->getText().trim();

        if (auto* parameter = parameterFor (parameterId); parameter != nullptr && text.isNotEmpty())
        {
            // The number reader takes "nan" and "inf", and no clamp makes a NaN a value: text
            // that is not a finite number changes nothing. A number too large for a float is
            // finite and goes to the nearer end of the range.
            const auto number = text.trimCharactersAtStart ("xX").getDoubleValue();
            const auto notFinite = std::isnan (number) || (std::isinf (number) && text.containsIgnoreCase ("inf"));
            const auto value = notFinite ? 0.0f : parameter->getValueForText (text);

            if (! notFinite && ! std::isnan (value))
            {
                gestures.begin (*parameter);
                parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
                gestures.end (*parameter);
                repaint();
            }
        }

        closeValueEditorLater();
    }

    void MorvinPanel::closeValueEditorLater()
    {
        // Never deleted inside its own key or focus callback; and only the editor that asked is
        // closed, not one opened since.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MorvinPanel> (this),
                                          generation = valueEditorGeneration] {
            if (safe != nullptr && safe->valueEditorGeneration == generation)
                safe->valueEditor.reset();
        });
    }

    void MorvinPanel::deleteValueEditor()
    {
        if (valueEditor == nullptr)
            return;

        // Deleting it takes its focus away: nothing of it may answer that.
        valueEditor->onReturnKey = nullptr;
        valueEditor->onEscapeKey = nullptr;
        valueEditor->onFocusLost = nullptr;
        valueEditor.reset();
    }
}
