// The key decoder with either table (the first byte chooses the sysop's or
// the caller's): whatever the terminal sends and however the bytes are
// spread in time, no crash, the decoder never holds more than it has room
// for, and every extended key comes out whole (0 and a scan code).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console/keyboard.h"

namespace {

struct output {
    std::string bytes;
};

void put(void* ctx, std::uint8_t b) { static_cast<output*>(ctx)->bytes += static_cast<char>(b); }

void check_keys(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) continue;
        if (i + 1 >= s.size() || s[i + 1] == 0) std::abort();
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const platform::key_table& table = data[0] & 1 ? platform::caller_key_table : platform::sysop_key_table;
    ++data;
    --size;
    platform::key_decoder d;
    platform::key_decoder_reset(d, table);
    output out;
    platform::key_sink sink{put, &out};
    std::uint64_t now = 1000;
    // Each byte is a key byte; a byte FEh followed by n lets n ms pass first.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && i + 1 < size) {
            now += data[++i];
            platform::key_decoder_timeout(d, now, sink);
            continue;
        }
        platform::key_decoder_feed(d, data[i], now, sink);
        if (d.npending > sizeof d.pending) std::abort();
    }
    platform::key_decoder_timeout(d, now + table.escape_wait_ms, sink);
    if (d.npending != 0) std::abort();
    check_keys(out.bytes);
    return 0;
}
