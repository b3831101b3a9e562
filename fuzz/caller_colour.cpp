// The caller's colour filter on arbitrary runs of texts: the same bytes as
// the filter it replaced (tests/io/caller_colour_reference.h) for every
// text. The input is cut into texts by its length bytes: each text is
// preceded by one byte, its length in the low six bits, and a set top bit
// makes both filters forget the colours first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "io/caller_colour.h"
#include "tests/io/caller_colour_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    caller_colour_forget();
    caller_colour_reference::caller_colour_forget();
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        std::size_t n = head & 0x3F;
        if (n > size - at) n = size - at;
        if (head & 0x80) {
            caller_colour_forget();
            caller_colour_reference::caller_colour_forget();
        }
        if (n == 0) continue;
        // Each text in a block of its own, so that reading past its end is
        // seen by the address checker.
        std::vector<char> text(reinterpret_cast<const char*>(data) + at, reinterpret_cast<const char*>(data) + at + n);
        std::vector<char> work(n), reference_work(n);
        const std::string_view t(text.data(), n);
        const std::string_view got = lean_caller_text(t, work.data());
        const std::string_view want = caller_colour_reference::lean_caller_text(t, reference_work.data());
        if (got != want) std::abort();
        at += n;
    }
    return 0;
}
