// Stand-ins for modules that are not built yet. Each reports its name on
// standard error and ends the process, so a missing piece is never mistaken
// for a working one.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void interim_missing(const char* name) {
    std::fprintf(stderr, "zandrel: %s is not built yet\n", name);
    std::abort();
}
