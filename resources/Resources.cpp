/*
 * Looks up embedded files by scanning the generated resource tables in order, matching the name
 * each file was embedded under; fileNames lists that same table.
 */
#include "resources/Resources.h"

#include <BinaryData.h>

namespace zarn::resources
{
    Data find (const juce::String& fileName)
    {
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            if (fileName == BinaryData::originalFilenames[i])
            {
                int size = 0;

                // getNamedResource takes the entry's generated resource name rather than the file
                // name; a null result lets the scan go on to later entries.
                if (const auto* bytes = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
                    return { bytes, (size_t) size };
            }
        }

        return {};
    }

    juce::StringArray fileNames()
    {
        juce::StringArray names;

        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            names.add (BinaryData::originalFilenames[i]);

        return names;
    }
}
