#include "services/Log.h"

#include "services/Settings.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace zarn::log
{
    namespace
    {
        std::mutex& lock()
        {
            static std::mutex m;
            return m;
        }

        std::string timeStamp()
        {
            const auto now = std::time (nullptr);
            std::tm local {};
            localtime_r (&now, &local);

            char text[32] = {};
            std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S ", &local);
            return text;
        }

        void rotate()
        {
            const auto current = file();
            const auto first = folder().getChildFile (rotatedName (1));
            const auto second = folder().getChildFile (rotatedName (2));

            // Failures are ignored: the line then goes to the old file, even past the limit.
            second.deleteFile();

            if (first.exists())
                first.moveFileTo (second);

            if (current.exists())
                current.moveFileTo (first);
        }

        /** Appends the bytes in one write where the system allows. O_APPEND places every write
            at the end of the file at the moment it happens, so a writer in another module or
            process never overwrites this line, nor this line its. */
        void append (const juce::File& target, const std::string& bytes)
        {
            const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

            if (fd < 0)
                return;

            const char* next = bytes.data();
            auto left = bytes.size();

            while (left > 0)
            {
                const auto written = ::write (fd, next, left);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    break;

                next += written;
                left -= static_cast<std::size_t> (written);
            }

            ::close (fd);
        }
    }

    juce::File folder()
    {
        return settings::folder().getChildFile ("logs");
    }

    juce::File file()
    {
        return folder().getChildFile ("morvin.log");
    }

    juce::String rotatedName (int n)
    {
        const auto name = file().getFileName();
        return name.upToFirstOccurrenceOf (".", false, false) + "." + juce::String (n) + "."
               + name.fromLastOccurrenceOf (".", false, false);
    }

    void write (const juce::String& text)
    {
        const auto cleaned = text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
        const auto line = timeStamp() + cleaned.toStdString() + "\n";

        const std::lock_guard<std::mutex> sl (lock());

        if (! folder().createDirectory().wasOk())
            return;

        const auto current = file();

        if (current.getSize() + static_cast<juce::int64> (line.size()) > maxFileBytes)
            rotate();

        append (current, line);
    }
}
