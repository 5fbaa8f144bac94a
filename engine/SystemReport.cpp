#include "engine/SystemReport.h"

#include "engine/MorvinProcessor.h"
#include "services/SupportReport.h"
#include "services/Version.h"

namespace sundrel::ui
{
    juce::String parameterText (MorvinProcessor& processor, const juce::String& parameterId)
    {
        if (auto* parameter = processor.parameters.getParameter (parameterId))
            return parameter->getCurrentValueAsText();

        return "?";
    }

    juce::String systemReport (MorvinProcessor& processor)
    {
        auto facts = zarn::instanceFacts (processor);
        facts.mode = parameterText (processor, "mode");
        facts.routing = parameterText (processor, "routing");
        facts.sync = parameterText (processor, "sync");
        facts.duckSource = parameterText (processor, "duckSource");

        return zarn::supportReport (facts, morvin::buildNumber);
    }
}
