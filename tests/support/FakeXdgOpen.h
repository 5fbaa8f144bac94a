#pragma once

// A stand-in for xdg-open, first on PATH while it lives: it records the arguments it was given
// and exits with a status the test chooses. Message thread (it changes the process's PATH).

#include "tests/support/StringPrinting.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <ostream>
#include <sys/types.h>

namespace morvin_test
{
    class FakeXdgOpen
    {
    public:
        FakeXdgOpen()
        {
            folder.createDirectory();
            log = folder.getChildFile ("calls.log");

            // Each argument is written followed by a NUL, each call by one more NUL, in one write.
            const auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n"
                                    "printf '%s\\0' \"$@\" \"\" >> \"$MORVIN_FAKE_XDG_LOG\"\n"
                                    "exit \"${MORVIN_FAKE_XDG_EXIT:-0}\"\n",
                                    false, false, "\n");
            script.setExecutePermission (true);

            oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
            ::setenv ("MORVIN_FAKE_XDG_LOG", log.getFullPathName().toRawUTF8(), 1);
            setExitCode (0);
        }

        ~FakeXdgOpen()
        {
            ::setenv ("PATH", oldPath.toRawUTF8(), 1);
            ::unsetenv ("MORVIN_FAKE_XDG_LOG");
            ::unsetenv ("MORVIN_FAKE_XDG_EXIT");
            folder.deleteRecursively();
        }

        void setExitCode (int code)
        {
            ::setenv ("MORVIN_FAKE_XDG_EXIT", juce::String (code).toRawUTF8(), 1);
        }

        /** Every call so far, each as the list of its arguments. */
        juce::Array<juce::StringArray> calls() const
        {
            juce::MemoryBlock bytes;
            log.loadFileAsData (bytes);

            juce::Array<juce::StringArray> result;
            juce::StringArray current;
            juce::MemoryOutputStream argument;

            for (size_t i = 0; i < bytes.getSize(); ++i)
            {
                const auto c = static_cast<const char*> (bytes.getData())[i];

                if (c != 0)
                {
                    argument.writeByte (c);
                    continue;
                }

                if (argument.getDataSize() == 0 && (i == 0 || static_cast<const char*> (bytes.getData())[i - 1] == 0))
                {
                    result.add (current);
                    current.clear();
                    continue;
                }

                current.add (argument.toUTF8());
                argument.reset();
            }

            return result;
        }

        const juce::File folder { juce::File::createTempFile ("fake-xdg-open") };

    private:
        juce::File log;
        juce::String oldPath;
    };

    /** The process's own child processes (any state): none should outlive a launch. */
    inline juce::StringArray childProcesses()
    {
        juce::StringArray children;
        const auto self = juce::String ((int) ::getpid());

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
            const auto fields = juce::StringArray::fromTokens (afterName, " ", {});

            if (fields.size() > 1 && fields[1] == self)
                children.add (entry.getFile().getFileName() + " " + fields[0]);
        }

        return children;
    }
}
