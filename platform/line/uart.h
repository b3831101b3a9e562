// The serial hardware of a PC, emulated over the caller's line: one 16550
// UART, the first 8259 interrupt controller and the interrupt vector table.
//
// Ports: the UART answers at the base it is attached at (base + 0 RBR/THR or
// the divisor latch low byte, + 1 IER or latch high byte, + 2 IIR on reading
// and FCR on writing, + 3 LCR, + 4 MCR, + 5 LSR, + 6 MSR, + 7 scratch); the
// 8259 answers at 20h (command: 20h is a non-specific end of interrupt) and
// 21h (the mask register, bit n masks IRQ n). Other ports read FFh and ignore
// writes, as an empty bus does.
//
// The wire: bytes written to THR go to the line as fast as it takes them;
// with the FIFO on (FCR bit 0), THR is the front of a 16-byte transmit FIFO,
// so a driver may write up to 16 bytes per transmitter-empty interrupt.
// THRE (LSR bit 5) is set while THR, or the whole transmit FIFO, is empty;
// what the line does not take stays there. Received bytes come from the line
// into RBR, or into the 16-byte receive FIFO when the FIFO is on, and only
// while there is room: bytes the driver has not read stay with the line.
// MSR shows the line's DCD, CTS and DSR; MCR bit 0 drives the line's DTR,
// bit 1 its RTS, and bit 3 (OUT2) gates the UART's interrupt onto its IRQ.
//
// Interrupts: the UART raises its IRQ on a rising edge of its interrupt
// output, as the PC's edge-triggered 8259 sees it. The output is worked out
// again whenever the UART's state changes (a register access that changes
// something, bytes arriving or leaving, a modem line changing), not on every
// register read. An interrupt is delivered synchronously, by calling the
// routine in vector 8 + IRQ, whenever the CPU's interrupt flag is set, the
// IRQ is not masked and not already in service: at sti(), after a port
// access with interrupts enabled, and when a wait finds the line ready. The
// routine runs with interrupts disabled and must send the end of interrupt
// to port 20h. No threads are involved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line/uart_state.h"

namespace platform {

using interrupt_routine = void (*)();

// Powers the machine on: vectors 8 to 15 point at the BIOS's own handler
// (which only ends the interrupt), the 8259 mask is B8h (IRQ 3, 4, 5 and 7
// masked), interrupts are enabled, and no UART is attached.
void machine_reset();

// Wires a UART at `base` to the open caller's line, using `irq` (0..7) for
// its interrupt. Its registers start as the host left the port: 8 data bits,
// no parity, one stop bit (LCR 03h), DTR and RTS on (MCR 03h), interrupts off
// (IER 00h), FIFO off.
void uart_attach(std::uint16_t base, int irq);
void uart_detach();
inline bool uart_attached() { return uart_detail::machine.uart.attached; }
// 0 when no UART is attached.
inline std::uint16_t uart_base() { return uart_attached() ? uart_detail::machine.uart.base : 0; }

[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t port) {
    using namespace uart_detail;
    const unsigned reg = static_cast<std::uint16_t>(port - machine.uart.base);
    if (!machine.uart.attached || reg > 7) return read_other_port(port);
    std::uint8_t v = read_register(reg);
    deliver_if_due();
    return v;
}
// port_in(base + reg) for a driver that knows its UART's base: with reg a
// constant only that register's read is compiled in.
[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t base, unsigned reg) {
    using namespace uart_detail;
    if (!machine.uart.attached || base != machine.uart.base || reg > 7)
        return port_in(static_cast<std::uint16_t>(base + reg));
    std::uint8_t v = read_register(reg);
    deliver_if_due();
    return v;
}
// The end of interrupt that every interrupt routine writes to the 8259 is
// taken here; other writes go to uart.cpp.
[[gnu::always_inline]] inline void port_out(std::uint16_t port, std::uint8_t value) {
    using namespace uart_detail;
    const unsigned reg = static_cast<std::uint16_t>(port - machine.uart.base);
    if (port == PIC_COMMAND && !(machine.uart.attached && reg <= 7)) {
        end_of_interrupt(value);
        deliver_if_due();
        return;
    }
    write_port(port, value);
}
// The CPU's string output (REP OUTSB): n bytes, one after another, to the
// same port, as a driver fills a transmit FIFO.
// With interrupts off nothing can come between the bytes: those that the
// line takes at once go to it in one copy, the rest one port write apiece.
[[gnu::always_inline]] inline void port_out_string(std::uint16_t port, const std::uint8_t* data, std::size_t n) {
    using namespace uart_detail;
    const uart_state& u = machine.uart;
    if (!machine.cpu_if && u.attached && port == u.base + RBR_THR && !(u.lcr & 0x80) && u.tx_count == 0 && n > 0) {
        const std::size_t taken = line_write(data, n);
        if (taken > 0) transmitter_emptied();
        if (taken == n) return;
        data += taken;
        n -= taken;
    }
    write_string_bytewise(port, data, n);
}
// A polled sender's loop in one call: read LSR and, while it shows THRE,
// write the next byte to THR of the UART at `base`. Returns how many bytes
// were written; the effects are those of the loop.
std::size_t uart_send_while_ready(std::uint16_t base, const std::uint8_t* data, std::size_t n);

// The CPU's interrupt flag. Setting it delivers what is due.
inline void cli() { uart_detail::machine.cpu_if = false; }
inline void sti() {
    uart_detail::machine.cpu_if = true;
    uart_detail::deliver_if_due();
}
inline bool interrupts_enabled() { return uart_detail::machine.cpu_if; }

interrupt_routine get_vector(int number);
void set_vector(int number, interrupt_routine routine);

// Moves bytes between the UART and the line and delivers what became due;
// the line calls it after a wait found it ready.
void uart_service_line();

// Test support: marks the next received byte with line status error bits
// (LSR bits 1 to 4: overrun, parity, framing, break); they clear on reading
// LSR, as on the real chip.
void uart_inject_line_status(std::uint8_t bits);

}  // namespace platform
