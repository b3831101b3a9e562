// Telnet on the caller's line: the incoming side as a resumable decoder.
//
// IAC IAC is the data byte FFh; WILL, WONT, DO and DONT with their option
// byte, subnegotiation from SB to IAC SE, and every other two-byte command
// are consumed without an answer (the host that handed over the connection
// has negotiated already). CR followed by NUL or LF is one CR. A command or
// a CR pair split across reads is finished on the next feed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct telnet_decoder {
    enum state_t : std::uint8_t { data, iac, option, sub, sub_iac } state = data;
    bool after_cr = false;
    // Decodes `n` bytes from `in` into `out` (which holds at least n bytes);
    // returns the number of data bytes produced.
    std::size_t feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
};

}  // namespace platform
