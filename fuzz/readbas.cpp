// The configuration reader and its token reader over arbitrary file bytes:
// no crash, no overrun, and every read past the end gives the marker.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "fuzz/work_dir.h"
#include "platform/clock.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/readbas.h"

namespace {

std::string fuzz_file() {
    static std::string path;
    if (path.empty()) {
        // In the work directory, its current one: a short name whatever
        // the directory's.
        if (chdir(fuzz_work::work_dir()) != 0) std::abort();
        path = "FUZZ.DAT";
        platform::use_virtual_clock({2026, 12, 22, 10, 30, 0, 0});
        files_init();
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = fuzz_file();
    // The first byte chooses the readers; the rest is the file.
    std::uint8_t plan = size ? data[0] : 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    openfile(path.c_str());
    if (!readbas.opened) std::abort();
    heap_string h;
    // Every reader consumes at least one byte or reaches the end, so the
    // file is used up within its size plus a few calls.
    for (std::size_t step = 0; step < size + 4; ++step) {
        switch ((plan + step) % 9) {
            case 0: (void)get_text(static_cast<int>(step % 300)); break;
            case 1: (void)get_trimmed_text(256); break;
            case 2: (void)get_boolean(); break;
            case 3: (void)get_integer(); break;
            case 4: get_stored_text(h); break;
            case 5: skip_lines(2); break;
            case 6: (void)get_token(static_cast<int>(step % 70)); break;
            case 7: (void)get_path_token(); break;
            case 8: (void)get_integer_token(); break;
        }
    }
    if (!readbas_eof()) std::abort();
    if (get_text(256) != "\x1A" || get_token(10) != "\x1A") std::abort();
    freestr(h);
    readbas_close();
    return 0;
}
