// The text-file driver's two line readers on arbitrary file contents: both
// must end, keep within their limits and never read past their buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/work_dir.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/trace.h"

static std::string scratch_file() {
    // In the work directory, its current one: a short name whatever the
    // directory's.
    static std::string path = [] {
        if (chdir(fuzz_work::work_dir()) != 0) std::abort();
        return std::string("LINES.TXT");
    }();
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static bool ready = [] {
        platform::use_virtual_clock({2026, 12, 22, 10, 0, 0, 0});
        files_init();
        trace_init();
        return true;
    }();
    (void)ready;
    std::size_t limit = 1 + data[0] % 255 + 1;  // 2..256
    FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    text_stream s;
    assign_text_file(s, scratch_file().c_str());
    if (text_reset(s) != 0) return 0;
    sstr line;
    std::size_t lines = 0;
    for (;;) {
        read_text_line(s, line, limit);
        if (line.size() > limit - 1) std::abort();
        if (line == "\x1A") break;
        if (++lines > size + 1) std::abort();  // every line consumes at least one byte
    }
    text_close(s);

    assign_text_file(s, scratch_file().c_str());
    if (text_reset(s) != 0) return 0;
    lines = 0;
    while (text_read_line(s, line, limit - 1)) {
        if (line.size() > limit - 1) std::abort();
        if (++lines > size + 1) std::abort();
    }
    text_close(s);
    return 0;
}
