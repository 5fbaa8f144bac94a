#pragma once

// What a host's window shows, read back from the X server (the editor's own windows included),
// and what a plug-in writes to the standard error stream while a test runs. Xlib and POSIX only,
// so both host test programs can use it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdint>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvin_host_test
{
    /** The pixels of a window's area (its child windows included), 0xRRGGBB each. */
    struct Grab
    {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;

        uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
        bool isEmpty() const { return pixels.empty(); }
    };

    inline Grab grab (Display* display, Window window, int x, int y, int width, int height)
    {
        Grab g;
        XSync (display, False);
        XImage* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return g;

        g.width = width;
        g.height = height;
        g.pixels.resize ((size_t) (width * height));

        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                g.pixels[(size_t) (j * width + i)] = (uint32_t) XGetPixel (image, i, j) & 0xffffffu;

        XDestroyImage (image);
        return g;
    }

    /** Pixels of the area that differ between two grabs of the same size. */
    inline int differingPixels (const Grab& a, const Grab& b, int x, int y, int width, int height)
    {
        int n = 0;

        for (int j = y; j < y + height && j < a.height && j < b.height; ++j)
            for (int i = x; i < x + width && i < a.width && i < b.width; ++i)
                if (a.at (i, j) != b.at (i, j))
                    ++n;

        return n;
    }

    /** How many different colours the grab holds: a painted editor shows hundreds, an empty or
        black window one. */
    inline size_t distinctColours (const Grab& g)
    {
        return std::set<uint32_t> (g.pixels.begin(), g.pixels.end()).size();
    }

    /** Sends the standard error stream into a file while it lives; text() reads what came. A
        plug-in reports its own framework assertions there. */
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            std::fflush (stderr);
            file = std::tmpfile();
            saved = ::dup (2);

            if (file != nullptr)
                ::dup2 (::fileno (file), 2);
        }

        ~StderrCapture()
        {
            stop();

            if (file != nullptr)
                std::fclose (file);
        }

        /** Puts the stream back and returns everything written meanwhile (also passed on). */
        std::string stop()
        {
            if (saved >= 0)
            {
                std::fflush (stderr);
                ::dup2 (saved, 2);
                ::close (saved);
                saved = -1;

                if (file != nullptr)
                {
                    std::rewind (file);
                    char buffer[4096];

                    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
                        captured.append (buffer, n);

                    std::fputs (captured.c_str(), stderr);
                }
            }

            return captured;
        }

    private:
        std::FILE* file = nullptr;
        int saved = -1;
        std::string captured;
    };
}
