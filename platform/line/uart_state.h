// The emulated machine's state (platform/line/uart.h) and the register reads
// a driver makes most, inline. A driver's interrupt routine reads IIR, LSR
// and MSR for every FIFO load it sends: about 75 000 times each for a 1 MiB
// display. Where such a read only shows the register, with no byte to move
// and no modem line changed, it is answered here in a few instructions;
// everything else goes to uart.cpp's general read, which has the same
// effects. Code outside platform/line reaches this through uart.h; tests
// compare the two reads (read_register, read_register_fully).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line/line.h"

namespace platform::uart_detail {

// Register offsets from the UART base.
constexpr unsigned RBR_THR = 0, IER = 1, IIR_FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
constexpr std::uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;

constexpr std::uint8_t LSR_DR = 0x01, LSR_ERRORS = 0x1E, LSR_THRE = 0x20, LSR_TEMT = 0x40;
constexpr std::uint8_t MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_DCD = 0x80;
constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
constexpr std::uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;

constexpr int fifo_size = 16;

struct uart_state {
    bool attached = false;
    std::uint16_t base = 0;
    int irq = 0;

    std::uint8_t ier = 0, lcr = 0x03, mcr = MCR_DTR | MCR_RTS, scr = 0;
    std::uint8_t dll = 0x01, dlm = 0x00;
    bool fifo_on = false;
    std::uint8_t fcr = 0;

    std::uint8_t rx[fifo_size] = {};
    int rx_head = 0, rx_count = 0;
    std::uint8_t last_rbr = 0;

    // THR, or the transmit FIFO when it is on: what the line has not taken.
    std::uint8_t tx[fifo_size] = {};
    int tx_head = 0, tx_count = 0;
    bool thre_int = false;

    std::uint8_t lsr_errors = 0;    // shown in LSR until it is read
    std::uint8_t error_on_next = 0; // injected for the next received byte
    std::uint8_t msr_now = 0, msr_delta = 0;

    bool irq_out = false;
    // The line may hold received bytes: set when it reports new input,
    // cleared when it has given all it had. Saves asking it at every
    // register read.
    bool line_input = true;
};

struct pic_state {
    std::uint8_t mask = 0xB8;
    std::uint8_t irr = 0;
    std::uint8_t isr = 0;
};

struct machine_state {
    uart_state uart;
    pic_state pic;
    bool cpu_if = true;
    bool delivering = false;
};
extern machine_state machine;

// Runs the interrupt routines of the requests now due (uart.cpp).
void deliver();
// A UART register read with all its effects (uart.cpp).
std::uint8_t read_register_fully(unsigned reg);
// An MSR read that finds the line's modem lines at `now` (uart.cpp).
std::uint8_t read_msr_fully(std::uint8_t now);
// A read of a port that is not the UART's: the 8259, or the empty bus.
std::uint8_t read_other_port(std::uint16_t port);
// A port write with all its effects (uart.cpp).
void write_port(std::uint16_t port, std::uint8_t value);
// A string output one port write apiece (uart.cpp).
void write_string_bytewise(std::uint16_t port, const std::uint8_t* data, std::size_t n);

inline int fifo_capacity() { return machine.uart.fifo_on ? fifo_size : 1; }

inline void deliver_if_due() {
    if (machine.cpu_if && (machine.pic.irr & ~machine.pic.mask)) deliver();
}

// An OCW2 with EOI and no specific level ends the highest-priority interrupt
// in service (its lowest set bit). Initialisation words are not needed here.
inline void end_of_interrupt(std::uint8_t command) {
    pic_state& p = machine.pic;
    if ((command & 0x18) == 0 && (command & 0xE0) == 0x20) p.isr = static_cast<std::uint8_t>(p.isr & (p.isr - 1));
}

// The interrupt sources pending and enabled, as their IER bits.
inline unsigned pending_sources() {
    const uart_state& u = machine.uart;
    return u.ier & ((u.rx_count > 0 ? IER_RDA : 0u) | (u.thre_int ? IER_THRE : 0u) | (u.lsr_errors ? IER_RLS : 0u) |
                    (u.msr_delta ? IER_MS : 0u));
}

// A rising edge of the UART's interrupt output latches the IRQ in the 8259.
[[gnu::always_inline]] inline void set_interrupt_output(bool out) {
    uart_state& u = machine.uart;
    if (out && !u.irq_out) machine.pic.irr |= static_cast<std::uint8_t>(1u << u.irq);
    u.irq_out = out;
}

// The UART's interrupt output, worked out again after every change of the
// state it depends on. OUT2 gates it onto the IRQ.
inline void interrupt_line_changed() {
    const uart_state& u = machine.uart;
    if (!u.attached) return;
    set_interrupt_output((u.mcr & MCR_OUT2) && pending_sources() != 0);
}

// THR, or the whole FIFO, became empty: the transmitter-empty interrupt is
// due. With that interrupt enabled the output is up whatever else is
// pending, so only the edge needs working out.
[[gnu::always_inline]] inline void transmitter_emptied() {
    uart_state& u = machine.uart;
    if (u.thre_int) return;
    u.thre_int = true;
    if (!u.attached || !(u.ier & IER_THRE)) {
        interrupt_line_changed();
        return;
    }
    set_interrupt_output(u.mcr & MCR_OUT2);
}

// IIR: the interrupt the UART reports, by priority: line status (06h),
// received data (04h, or 0Ch for the character time-out below the FIFO's
// trigger level), transmitter empty (02h, acknowledged by this read), modem
// status (00h); 01h when none is pending. Bits 6 and 7 show the FIFO.
[[gnu::always_inline]] inline std::uint8_t read_iir() {
    uart_state& u = machine.uart;
    const std::uint8_t fifo_bits = u.fifo_on ? 0xC0 : 0x00;
    if (!u.lsr_errors && u.rx_count == 0 && !u.msr_delta) {
        // Only the transmitter can be asking: the read of a driver that
        // sends, once per FIFO load.
        if (!u.thre_int || !(u.ier & IER_THRE)) return static_cast<std::uint8_t>(0x01 | fifo_bits);
        u.thre_int = false;
        if (u.attached) u.irq_out = false;
        return static_cast<std::uint8_t>(0x02 | fifo_bits);
    }
    unsigned sources = pending_sources();
    if (sources & IER_RLS) return static_cast<std::uint8_t>(0x06 | fifo_bits);
    if (sources & IER_RDA) {
        static constexpr int trigger_levels[4] = {1, 4, 8, 14};
        const bool below = u.fifo_on && u.rx_count < trigger_levels[(u.fcr >> 6) & 3];
        return static_cast<std::uint8_t>((below ? 0x0C : 0x04) | fifo_bits);
    }
    if (sources & IER_THRE) {
        u.thre_int = false;
        sources &= ~static_cast<unsigned>(IER_THRE);
        if (u.attached) set_interrupt_output((u.mcr & MCR_OUT2) && sources != 0);
        return static_cast<std::uint8_t>(0x02 | fifo_bits);
    }
    return static_cast<std::uint8_t>((sources ? 0x00 : 0x01) | fifo_bits);
}

// A register read; LSR and MSR are answered here when the read changes
// nothing: no error bits to clear, no byte for the transmitter to hand on or
// for the receiver to take from the line, no modem line changed and no
// change left to report.
[[gnu::always_inline]] inline std::uint8_t read_register(unsigned reg) {
    const uart_state& u = machine.uart;
    switch (reg) {
    case IIR_FCR:
        return read_iir();
    case LSR:
        if (u.tx_count == 0 && !u.lsr_errors &&
            ((!u.line_input && line_detail::hot.in_start == line_detail::hot.in_end) ||
             u.rx_count >= fifo_capacity() || (!u.line_input && line_available() == 0)))
            return static_cast<std::uint8_t>((u.rx_count > 0 ? LSR_DR : 0) | LSR_THRE | LSR_TEMT);
        break;
    case MSR: {
        std::uint8_t now = line_modem_bits();
        if (now == u.msr_now && u.msr_delta == 0) return now;
        return read_msr_fully(now);
    }
    default:
        break;
    }
    return read_register_fully(reg);
}

}  // namespace platform::uart_detail
