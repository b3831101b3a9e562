// The telnet decoder over arbitrary bytes: never more out than in, and the
// same result however the bytes are split across reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cut = data[0] % size;
    const std::uint8_t* in = data + 1;
    std::size_t n = size - 1;
    if (cut > n) cut = n;

    std::vector<std::uint8_t> whole(n + 1), split(n + 1);
    platform::telnet_decoder a;
    std::size_t wn = a.feed(in, n, whole.data());
    platform::telnet_decoder b;
    std::size_t sn = b.feed(in, cut, split.data());
    sn += b.feed(in + cut, n - cut, split.data() + sn);

    if (wn > n || sn != wn) std::abort();
    for (std::size_t i = 0; i < wn; ++i)
        if (whole[i] != split[i]) std::abort();
    return 0;
}
