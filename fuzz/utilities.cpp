// The text, name and number helpers over arbitrary bytes: no crash, no
// overrun, no runaway matching, and MBF values that survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t split = data[0] % (size);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (split > rest.size()) split = rest.size();
    std::string_view a = rest.substr(0, split);
    std::string_view b = rest.substr(split);

    (void)wildcard_match(a, b);
    (void)file_name_part(b);
    (void)directory_part(b);
    (void)path_join(a, b);
    (void)path_concat(a, b, a);
    (void)insert_commas(b);
    (void)value_of_digits(b);
    (void)pad_left(b, static_cast<int>(split));
    (void)pad_right(b, static_cast<int>(split));
    (void)yymmdd_to_mmddyy(b);
    sstr s(b);
    replace_all(s, a, b);
    trim_left(s);
    trim_right(s);

    if (rest.size() >= 8) {
        std::uint8_t in[8], out[8];
        std::memcpy(in, rest.data(), 8);
        // A single read and written back is the same four bytes (zero is
        // written as four zero bytes).
        real_to_mbf_single(mbf_single_to_real(in), out);
        if (in[3] == 0 ? std::memcmp(out, "\0\0\0\0", 4) != 0 : std::memcmp(in, out, 4) != 0) std::abort();
        // A double keeps its five most significant mantissa bytes.
        real_to_mbf_double(mbf_double_to_real(in), out);
        if (in[7] != 0 && (std::memcmp(in + 2, out + 2, 6) != 0 || out[0] || out[1])) std::abort();
        (void)mbf_single_text(in);
        (void)kbytes_text(in);
        (void)mbf_single_to_long(in);
        mbf_single_add(in, static_cast<std::int32_t>(split) - 128);
    }
    return 0;
}
