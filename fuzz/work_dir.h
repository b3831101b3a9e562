// The directory a fuzz target works in: made once under TMPDIR (scripts/fuzz
// gives every target one of its own inside the build tree, so that what a
// crashed target leaves behind stays there), removed when the target ends
// normally.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz_work {

inline const char* work_dir() {
    // A plain buffer, so that removing it at exit does not depend on the
    // order in which statics are destroyed.
    static char path[4096];
    if (!path[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(path, sizeof path, "%s/zandrel-fuzz-XXXXXX", base && *base ? base : "/tmp");
        if (!mkdtemp(path)) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        });
    }
    return path;
}

}  // namespace fuzz_work
