/*
 * Runs each received byte through a small state machine that drops Telnet commands and passes data
 * to emit, which folds CR pairs. Both states outlive the call, so one decoder must see a
 * connection's bytes in order.
 */
#include "platform/telnet.h"

namespace platform {

namespace {

constexpr std::uint8_t IAC = 0xFF, DONT = 0xFE, DO_ = 0xFD, WONT = 0xFC, WILL = 0xFB, SB = 0xFA,
                       SE = 0xF0;
constexpr std::uint8_t CR = 0x0D, LF = 0x0A, NUL = 0x00;

}  // namespace

std::size_t telnet_decoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t k = 0;
    auto emit = [&](std::uint8_t b) {
        // Commands bypass emit, so CR, IAC, NOP, LF still yields one CR.
        if (after_cr) {
            after_cr = false;
            if (b == NUL || b == LF) return;
        }
        // At most one byte leaves per byte read, so k never passes i.
        out[k++] = b;
        if (b == CR) after_cr = true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = in[i];
        switch (state) {
        case data:
            if (b == IAC) state = iac;
            else emit(b);
            break;
        case iac:
            if (b == IAC) {
                state = data;
                emit(0xFF);
            } else if (b == WILL || b == WONT || b == DO_ || b == DONT) {
                state = option;
            } else if (b == SB) {
                state = sub;
            } else {
                state = data;  // NOP, GA, AYT, BRK ...: a two-byte command
            }
            break;
        case option:
            state = data;
            break;
        case sub:
            if (b == IAC) state = sub_iac;
            break;
        case sub_iac:
            // A doubled IAC is payload: FF FF F0 stays in sub, FF F0 ends it.
            state = b == SE ? data : sub;
            break;
        }
    }
    return k;
}

}  // namespace platform
