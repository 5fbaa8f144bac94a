/*
 * Fills the support report's instance facts from the processor, replacing four of them with those
 * parameters' current display texts, and has the services write the report with this build's
 * number.
 */
#include "engine/SystemReport.h"

#include "engine/MorvinProcessor.h"
#include "services/SupportReport.h"
#include "services/Version.h"

namespace sundrel::ui
{
    juce::String parameterText (MorvinProcessor& processor, const juce::String& parameterId)
    {
        // An unknown id finds no parameter, which gives the "?" text.
        if (auto* parameter = processor.parameters.getParameter (parameterId))
            return parameter->getCurrentValueAsText();

        return "?";
    }

    juce::String systemReport (MorvinProcessor& processor)
    {
        using morvin::idText;
        using morvin::Param;

        auto facts = zarn::instanceFacts (processor);
        facts.mode = parameterText (processor, idText (Param::mode));
        facts.routing = parameterText (processor, idText (Param::routing));
        facts.sync = parameterText (processor, idText (Param::sync));
        facts.duckSource = parameterText (processor, idText (Param::duckSource));

        return zarn::supportReport (facts, morvin::buildNumber);
    }
}
