// The telnet decoder over arbitrary bytes, negotiating after the door's
// offers: never more out than in, answers within their bound, and the same
// data and the same answers however the bytes are split across reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/line/telnet.h"

namespace {

struct run {
    std::vector<std::uint8_t> data, answers;
};

void feed(platform::telnet_decoder& d, const std::uint8_t* in, std::size_t n, run& r) {
    std::vector<std::uint8_t> out(n + 1), replies(n + platform::telnet_reply_slack);
    platform::telnet_replies sink{replies.data(), replies.size()};
    std::size_t k = d.feed(in, n, out.data(), &sink);
    if (k > n || sink.count > n + platform::telnet_reply_slack) std::abort();
    r.data.insert(r.data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k));
    r.answers.insert(r.answers.end(), replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(sink.count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cut = data[0] % size;
    const std::uint8_t* in = data + 1;
    std::size_t n = size - 1;
    if (cut > n) cut = n;

    std::uint8_t offer[platform::telnet_offer_size];
    run whole, split;
    platform::telnet_decoder a;
    platform::telnet_offer(a, offer);
    feed(a, in, n, whole);
    platform::telnet_decoder b;
    platform::telnet_offer(b, offer);
    feed(b, in, cut, split);
    feed(b, in + cut, n - cut, split);

    if (whole.data != split.data || whole.answers != split.answers) std::abort();
    if (a.rows != b.rows || a.columns != b.columns) std::abort();
    return 0;
}
