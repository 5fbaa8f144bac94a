/*
 * Binds each reference of the model to the matching member of the processor; the model copies or
 * owns nothing.
 */
#include "engine/ProcessorModel.h"

#include "engine/MorvinProcessor.h"

namespace morvin
{
    ProcessorModel::ProcessorModel (MorvinProcessor& processor)
        : parameters (processor.parameters),
          undoManager (processor.undoManager),
          platform (processor.platform),
          peaks (processor.peaks)
    {
    }
}
