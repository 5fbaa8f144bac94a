#include "state/PresetFile.h"

#include "state/MarkupLimits.h"

#include "state/PresetValues.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    constexpr MarkupLimits presetMarkupLimits { 1, 1, 1024 };

    /** The bytes of a regular file of at most maxPresetFileBytes, or nothing. The file is opened
        without blocking and checked on the open descriptor, so a FIFO or device named like a
        preset can never stall the caller, and a file that grows while read is still cut off. */
    std::optional<juce::MemoryBlock> readSmallRegularFile (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (fd < 0)
            return std::nullopt;

        const struct Closer
        {
            int fd;
            ~Closer() { ::close (fd); }
        } closer { fd };

        struct stat info {};

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
            || static_cast<std::uint64_t> (info.st_size) > maxPresetFileBytes)
            return std::nullopt;

        // Room for the size reported plus one byte, so growth since the check is seen; the
        // block grows up to one byte past the limit at most.
        const auto limit = maxPresetFileBytes + 1;
        juce::MemoryBlock data (static_cast<std::size_t> (info.st_size) + 1, false);
        std::size_t total = 0;

        for (;;)
        {
            if (total == data.getSize())
            {
                if (data.getSize() >= limit)
                    break;

                data.setSize (std::min (limit, data.getSize() * 2), false);
            }

            const auto n = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
                return std::nullopt;

            if (n == 0)
                break;

            total += static_cast<std::size_t> (n);
        }

        if (total > maxPresetFileBytes)
            return std::nullopt;

        data.setSize (total);
        return data;
    }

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

    const auto bytes = readSmallRegularFile (file);

    if (! bytes.has_value())
        return std::nullopt;

    // Decoded as the framework decodes a file (byte order marks, UTF-8), then parsed from the
    // text, so the parser has no file to fetch anything beside it from.
    const auto text = juce::String::createStringFromData (bytes->getData(), static_cast<int> (bytes->getSize()));

    const auto root = parseWithinLimits (text, presetMarkupLimits);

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
