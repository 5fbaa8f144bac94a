#pragma once

// A name server that never answers, for the names under one test domain: the test process's own
// getaddrinfo (it takes the place of the C library's for every library in the process, libcurl
// included) waits without end for those names, exactly where a lookup waits on a dead name
// server, and hands every other name to the C library. Waiting lookups end only when released
// (or after a minute), failing with "try again".

namespace morvin_test::stalledResolver
{
    /** A name whose lookup never answers. */
    inline constexpr const char* host = "feed.never-answers.test";

    /** How many lookups are waiting right now. */
    int waiting();

    /** Lets every waiting lookup fail at once. */
    void releaseAll();
}
