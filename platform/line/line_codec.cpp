/*
 * Translates between the door's bytes and the line's wire form, without doing any I/O. Setting
 * suffixes select telnet and a character set; encoding then expands single bytes, and the
 * plain-run scan finds stretches that can skip it. Decoding strips telnet first and UTF-8 second,
 * keeping its progress in the caller's codec object. A separate scan picks a terminal's cursor
 * report out of received bytes.
 */
#include "platform/line/line_codec.h"

#include <cstring>

namespace platform {

line_options take_line_options(std::string& value) {
    line_options o;
    bool charset_given = false;
    for (;;) {
        // Working from the end, an unknown word stops the loop, so a comma inside a device path
        // survives.
        std::size_t comma = value.rfind(',');
        if (comma == std::string::npos) break;
        std::string_view word = std::string_view(value).substr(comma + 1);
        line_charset named;
        if (word == "telnet") {
            o.telnet = true;
        } else if (word == "cp437" || word == "utf8" || word == "auto") {
            named = word == "cp437" ? line_charset::cp437 : word == "utf8" ? line_charset::utf8 : line_charset::detect;
            // The first set met is the last one written: "x,utf8,cp437" gives CP437.
            if (!charset_given) o.charset = named;
            charset_given = true;
        } else {
            break;
        }
        value.resize(comma);
    }
    return o;
}

std::size_t codec_encode(const line_codec& c, std::uint8_t byte, std::uint8_t out[3]) {
    if (c.utf8 && byte >= 0x80) {
        // No IAC doubling is needed here, as UTF-8 never contains FFh.
        std::string_view g = cp437_to_utf8(byte);
        std::memcpy(out, g.data(), g.size());
        return g.size();
    }
    out[0] = byte;
    if (c.telnet && byte == telnet::IAC) {
        out[1] = telnet::IAC;
        return 2;
    }
    return 1;
}

std::size_t codec_plain_run(const line_codec& c, const std::uint8_t* p, std::size_t n) {
    if (c.utf8) {
        std::size_t i = 0;
        while (i < n && p[i] < 0x80) ++i;
        return i;
    }
    if (c.telnet) {
        const void* iac = std::memchr(p, telnet::IAC, n);
        return iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - p) : n;
    }
    return n;
}

std::size_t codec_decode(line_codec& c, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                         telnet_replies& replies) {
    std::size_t k = n;
    if (c.telnet) {
        k = c.telnet_in.feed(in, n, out, &replies);
    } else if (out != in) {
        // Skipped when decoding in place, since memcpy must not overlap.
        std::memcpy(out, in, n);
    }
    if (c.utf8) k = utf8_decode(c.utf8_in, out, k, out);
    return k;
}

bool find_cursor_report(const std::uint8_t* p, std::size_t n, std::size_t& at, std::size_t& length, int& column) {
    // Written as i + 1 < n so that n = 0 cannot wrap.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (p[i] != 0x1B || p[i + 1] != '[') continue;
        std::size_t j = i + 2;
        int numbers[2] = {0, 0};
        int count = 0;
        bool digits = false;
        for (; j < n; ++j) {
            std::uint8_t b = p[j];
            if (b >= '0' && b <= '9') {
                // The cap stops growth at 99999, so endless digits cannot overflow the int.
                if (numbers[count] < 10000) numbers[count] = numbers[count] * 10 + (b - '0');
                digits = true;
            } else if (b == ';' && count == 0 && digits) {
                count = 1;
                digits = false;
            } else {
                break;
            }
        }
        // ESC [ 5 ; 2 R gives length 6, column 2; a missing number fails.
        if (j < n && p[j] == 'R' && count == 1 && digits) {
            at = i;
            length = j + 1 - i;
            column = numbers[1];
            return true;
        }
    }
    return false;
}

}  // namespace platform
