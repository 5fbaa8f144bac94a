#include "state/PresetFile.h"

#include "services/MarkupLimits.h"
#include "services/SmallFile.h"
#include "state/PresetValues.h"

#include <cmath>

namespace sundrel::presets
{

    namespace
    {
        const char* const rootTag = "MORVINPRESET";
        const char* const temporarySuffix = ".part";

        /** A preset is one element with attributes, one per parameter plus four meta attributes;
            nothing in a valid file is nested below it. The parser pools every attribute name and
            reading attributes by index is linear, so a file of a hundred thousand attributes would
            hold the caller for many seconds; no preset comes near the limit. */
        constexpr zarn::markup::Limits presetLimits { 1, 1024, 1 };

        juce::String orUser (const juce::String& category)
        {
            const auto trimmed = category.trim();
            return trimmed.isEmpty() ? juce::String ("User") : trimmed;
        }
    }

    bool writePresetFile (const juce::File& file, const PresetInfo& preset)
    {
        if (file == juce::File())
            return false;

        juce::XmlElement xml (rootTag);

        for (const auto& [id, value] : preset.values)
        {
            const auto name = id.toString();

            if (isExcludedParameter (name) || isMetaKey (name))
                continue;

            const auto number = static_cast<double> (value);

            // The framework's number writer has no meaning for NaN (it converts it to int); a
            // non-finite value would read back as the default anyway, so it is left out.
            if (! std::isfinite (number))
                continue;

            xml.setAttribute (id, number);
        }

        xml.setAttribute ("presetName", preset.name.trim());
        xml.setAttribute ("presetCategory", orUser (preset.meta.category));
        xml.setAttribute ("presetTags", preset.meta.tags.joinIntoString (", "));
        xml.setAttribute ("presetDescription", preset.meta.description.trim());

        // The default format: declaration, blank line, CR LF line ends, attributes wrapped after 60
        // characters. It goes to a temporary file beside the target that then replaces it, so a
        // failed write leaves the older file intact. The temporary name ends in ".part" and a
        // number, never in ".morvin": a save cut off by a crash leaves nothing the preset list
        // would show.
        const juce::TemporaryFile temporary (file, file.getSiblingFile (file.getFileName() + temporarySuffix
                                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())));

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return false;

            xml.writeTo (out);
            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }

    std::optional<PresetInfo> readPresetFile (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return std::nullopt;

        const auto read = zarn::SmallFile::read (file, maxPresetFileBytes);

        if (read.outcome != zarn::SmallFile::Outcome::read)
            return std::nullopt;

        // Parsed from the text, so the parser has no file to fetch anything beside it from. Files
        // that earlier versions loaded after a hand edit (values without quotes, HTML entities such
        // as &eacute;) are first put into the form the parser reads whole and correctly; what it
        // would still read in part, wrongly or unsafely (a cut-off file, an unknown entity, nesting
        // or attributes past the limits, a document type) is refused.
        const auto text = zarn::markup::withHandEditsRepaired (read.text());

        const auto root = zarn::markup::parseWithinLimits (text, presetLimits);

        if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
            return std::nullopt;

        PresetInfo preset;

        preset.name = (root->hasAttribute ("presetName") ? root->getStringAttribute ("presetName")
                                                         : file.getFileNameWithoutExtension())
                          .substring (0, PresetInfo::maxNameLength);
        preset.meta.category = orUser (root->getStringAttribute ("presetCategory", "User"));
        preset.meta.tags = parseTags (root->getStringAttribute ("presetTags"));
        preset.meta.description = root->getStringAttribute ("presetDescription").trim();

        for (int i = 0, count = root->getNumAttributes(); i < count; ++i)
        {
            const auto name = root->getAttributeName (i);

            if (isMetaKey (name))
                continue;

            const auto value = root->getAttributeValue (i).trim();

            if (looksLikeNumber (value))
                preset.values.set (juce::Identifier (name), value.getDoubleValue());
        }

        return preset;
    }

} // namespace sundrel::presets
