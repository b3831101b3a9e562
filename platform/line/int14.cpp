#include "platform/line/int14.h"

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/line/line.h"
#include "platform/line/uart.h"

namespace platform {

namespace {

constexpr std::uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, TIMED_OUT = 0x80;

// The UART the BIOS's port table names for DX, or 0 when that COM port has
// no line behind it.
std::uint16_t base_for(std::uint16_t dx) { return line_port() == dx + 1 ? uart_base() : 0; }

// Waits for the line until the line status shows `bit`, or the BIOS's
// time-out passes; returns the last line status read.
std::uint8_t wait_longer(std::uint16_t base, std::uint8_t bit, bool& timed_out) {
    const std::uint64_t start = monotonic_ms();
    for (;;) {
        wait_until(start + int14_timeout_ms);
        std::uint8_t lsr = port_in(base, 5);
        if (lsr & bit) return lsr;
        if (monotonic_ms() - start >= int14_timeout_ms) {
            timed_out = true;
            return lsr;
        }
    }
}

// A status that shows the bit at once costs no clock reading and no wait.
inline std::uint8_t wait_for_status(std::uint16_t base, std::uint8_t bit, bool& timed_out) {
    std::uint8_t lsr = port_in(base, 5);
    timed_out = false;
    if (lsr & bit) return lsr;
    return wait_longer(base, bit, timed_out);
}

}  // namespace

void int14(int14_regs& r) {
    std::uint16_t base = base_for(r.dx);
    if (base == 0) {
        r.ah = TIMED_OUT;
        r.al = 0;
        return;
    }
    bool timed_out = false;
    switch (r.ah) {
    case 0x01: {
        std::uint8_t lsr = wait_for_status(base, LSR_THRE, timed_out);
        // The byte joins the line's output buffer, which leaves in bursts.
        if (!timed_out) port_out(base, r.al);
        r.ah = static_cast<std::uint8_t>((lsr & 0x7F) | (timed_out ? TIMED_OUT : 0));
        return;
    }
    case 0x02: {
        std::uint8_t lsr = wait_for_status(base, LSR_DR, timed_out);
        r.al = timed_out ? 0 : port_in(base);
        r.ah = static_cast<std::uint8_t>((lsr & 0x1E) | (timed_out ? TIMED_OUT : 0));
        return;
    }
    case 0x19: {
        std::size_t n = uart_send_while_ready(base, r.es_di, r.es_di ? r.cx : 0);
        r.ax = static_cast<std::uint16_t>(n);
        return;
    }
    default: {  // 03h status (and 00h, whose speed setting the line keeps as the host set it)
        r.ah = port_in(base, 5);
        r.al = port_in(base, 6);
        return;
    }
    }
}

}  // namespace platform
