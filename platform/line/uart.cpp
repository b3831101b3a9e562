#include "platform/line/uart.h"

#include <bit>

#include "platform/line/line.h"

namespace platform {

namespace uart_detail {
machine_state machine;
}

namespace {

using namespace uart_detail;

constexpr uart_state& uart = machine.uart;
constexpr pic_state& pic = machine.pic;
constexpr bool& cpu_if = machine.cpu_if;
constexpr bool& delivering = machine.delivering;

void bios_irq_handler() { port_out(PIC_COMMAND, 0x20); }

// Power-on vectors: the BIOS's handler for the eight hardware interrupts.
struct vector_table {
    interrupt_routine v[256];
};
constexpr vector_table power_on_vectors() {
    vector_table t{};
    for (int n = 8; n < 16; ++n) t.v[n] = bios_irq_handler;
    return t;
}
vector_table vectors = power_on_vectors();

// Moves received bytes from the line into RBR or the FIFO while there is room.
void take_from_line() {
    bool any = false;
    while (uart.line_input && uart.rx_count < fifo_capacity()) {
        std::uint8_t b;
        if (line_take(&b, 1) != 1) {
            uart.line_input = false;
            break;
        }
        uart.rx[(uart.rx_head + uart.rx_count) % fifo_size] = b;
        ++uart.rx_count;
        any = true;
        if (uart.error_on_next) {
            uart.lsr_errors |= uart.error_on_next;
            uart.error_on_next = 0;
        }
    }
    if (any) interrupt_line_changed();
}

// Bytes the line read between two bursts of output come in at the next
// look at the UART as well, not only after the line's event.
inline void fill_rx() {
    if (uart.rx_count >= fifo_capacity()) return;
    if (!uart.line_input && line_available() > 0) uart.line_input = true;
    if (uart.line_input) take_from_line();
}

// DCD, DSR and CTS as the line shows them now; a change sets the delta bits
// (read and cleared with MSR) and may raise the modem status interrupt.
void modem_lines_changed(std::uint8_t now) {
    std::uint8_t changed = now ^ uart.msr_now;
    if (!changed) return;
    if (changed & MSR_CTS) uart.msr_delta |= 0x01;
    if (changed & MSR_DSR) uart.msr_delta |= 0x02;
    if (changed & MSR_DCD) uart.msr_delta |= 0x08;
    uart.msr_now = now;
    interrupt_line_changed();
}

// The transmitter hands what THR or the FIFO holds to the line as far as the
// line takes it; THRE rises when the last byte is gone.
void hand_to_line() {
    while (uart.tx_count > 0 && line_put(uart.tx[uart.tx_head])) {
        uart.tx_head = (uart.tx_head + 1) % fifo_size;
        --uart.tx_count;
    }
    if (uart.tx_count == 0) {
        uart.thre_int = true;
        interrupt_line_changed();
    } else {
        modem_lines_changed(line_modem_bits());  // the line is full: CTS follows its room
    }
}

inline void move_tx() {
    if (uart.tx_count > 0) hand_to_line();
}

// Interrupts enabled again on every way out of an interrupt routine, as the
// return from interrupt restores the flags.
struct interrupt_frame {
    interrupt_frame() { cpu_if = false; }
    ~interrupt_frame() { cpu_if = true; }
};

}  // namespace

// What the routines send stays in the line's buffer: it leaves in bursts at
// the door's flush points, not once per interrupt.
void uart_detail::deliver() {
    if (!cpu_if || delivering) return;
    delivering = true;
    for (;;) {
        // The highest-priority request that is not masked, if no interrupt
        // of its priority or higher is in service (it and everything below
        // wait for that one).
        const unsigned requested = pic.irr & static_cast<std::uint8_t>(~pic.mask);
        if (requested == 0) break;
        const int chosen = std::countr_zero(requested);
        if (pic.isr != 0 && std::countr_zero(static_cast<unsigned>(pic.isr)) <= chosen) break;
        std::uint8_t bit = static_cast<std::uint8_t>(1u << chosen);
        pic.irr &= static_cast<std::uint8_t>(~bit);
        pic.isr |= bit;
        interrupt_routine routine = vectors.v[8 + chosen];
        try {
            interrupt_frame frame;
            if (routine) routine();
            else bios_irq_handler();
        } catch (...) {
            delivering = false;
            throw;
        }
    }
    delivering = false;
}

namespace {

bool is_uart_port(std::uint16_t port) {
    return uart.attached && port >= uart.base && port <= uart.base + 7;
}

}  // namespace

std::uint8_t uart_detail::read_msr_fully(std::uint8_t now) {
    modem_lines_changed(now);
    std::uint8_t v = static_cast<std::uint8_t>(uart.msr_now | uart.msr_delta);
    if (uart.msr_delta) {
        uart.msr_delta = 0;
        interrupt_line_changed();
    }
    return v;
}

std::uint8_t uart_detail::read_register_fully(unsigned reg) {
    bool dlab = uart.lcr & 0x80;
    switch (reg) {
    case RBR_THR: {
        if (dlab) return uart.dll;
        if (uart.rx_count > 0) {
            uart.last_rbr = uart.rx[uart.rx_head];
            uart.rx_head = (uart.rx_head + 1) % fifo_size;
            --uart.rx_count;
            interrupt_line_changed();
        }
        fill_rx();
        return uart.last_rbr;
    }
    case IER:
        return dlab ? uart.dlm : uart.ier;
    case IIR_FCR:
        return read_iir();
    case LCR:
        return uart.lcr;
    case MCR:
        return uart.mcr;
    case LSR: {
        fill_rx();
        move_tx();
        std::uint8_t v = uart.lsr_errors;
        if (uart.rx_count > 0) v |= LSR_DR;
        if (uart.tx_count == 0) v |= LSR_THRE | LSR_TEMT;
        if (uart.lsr_errors) {
            uart.lsr_errors = 0;
            interrupt_line_changed();
        }
        return v;
    }
    case MSR:
        return read_msr_fully(line_modem_bits());
    default:
        return uart.scr;
    }
}

namespace {

void uart_write(std::uint16_t reg, std::uint8_t v) {
    bool dlab = uart.lcr & 0x80;
    switch (reg) {
    case RBR_THR:
        if (dlab) {
            uart.dll = v;
            return;
        }
        // Most bytes go straight on: THR empties again at once, and its
        // interrupt, just cleared by the write, is due again.
        if (uart.tx_count == 0 && line_put(v)) {
            transmitter_emptied();
            return;
        }
        // A byte written to a full THR or FIFO replaces the last one, as an
        // overrun does on the chip; the drivers only write after seeing THRE
        // and then no more than the FIFO holds.
        if (uart.tx_count == fifo_capacity()) --uart.tx_count;
        uart.tx[(uart.tx_head + uart.tx_count) % fifo_size] = v;
        ++uart.tx_count;
        if (uart.thre_int) {
            uart.thre_int = false;
            interrupt_line_changed();
        }
        move_tx();
        return;
    case IER:
        if (dlab) {
            uart.dlm = v;
            return;
        }
        uart.ier = v & 0x0F;
        if ((uart.ier & IER_THRE) && uart.tx_count == 0) uart.thre_int = true;
        interrupt_line_changed();
        return;
    case IIR_FCR: {
        uart.fcr = v;
        bool was_on = uart.fifo_on;
        uart.fifo_on = v & 0x01;
        // Bit 1 resets the receive FIFO, bit 2 the transmit FIFO. Switching
        // the FIFO on or off keeps what was received: the bytes came off the
        // line and are not lost.
        if (v & 0x02) uart.rx_count = 0;
        if (v & 0x04 || (was_on && !uart.fifo_on)) {
            uart.tx_count = 0;
            uart.thre_int = true;
        }
        fill_rx();
        interrupt_line_changed();
        return;
    }
    case LCR:
        uart.lcr = v;
        return;
    case MCR: {
        std::uint8_t old = uart.mcr;
        uart.mcr = v & 0x1F;
        if ((old ^ uart.mcr) & MCR_DTR) line_set_dtr(uart.mcr & MCR_DTR);
        if ((old ^ uart.mcr) & MCR_RTS) line_set_rts(uart.mcr & MCR_RTS);
        modem_lines_changed(line_modem_bits());
        interrupt_line_changed();
        return;
    }
    case SCR:
        uart.scr = v;
        return;
    default:
        return;  // LSR and MSR are read-only
    }
}

}  // namespace

void machine_reset() {
    vectors = power_on_vectors();
    pic = {};
    cpu_if = true;
    delivering = false;
    uart_detach();
}

void uart_attach(std::uint16_t base, int irq) {
    uart = {};
    uart.attached = true;
    uart.base = base;
    uart.irq = irq & 7;
    uart.msr_now = line_modem_bits();
    line_set_event_hook(uart_service_line);
}

void uart_detach() {
    uart = {};
    line_set_event_hook(nullptr);
}


std::uint8_t uart_detail::read_other_port(std::uint16_t port) {
    if (port == PIC_COMMAND) return pic.irr;
    if (port == PIC_MASK) return pic.mask;
    return 0xFF;
}

void uart_detail::write_port(std::uint16_t port, std::uint8_t value) {
    if (is_uart_port(port)) {
        uart_write(static_cast<std::uint16_t>(port - uart.base), value);
    } else if (port == PIC_COMMAND) {
        end_of_interrupt(value);
    } else if (port == PIC_MASK) {
        pic.mask = value;
    } else {
        return;
    }
    deliver_if_due();
}

void uart_detail::write_string_bytewise(std::uint16_t port, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) port_out(port, data[i]);
}

std::size_t uart_send_while_ready(std::uint16_t base, const std::uint8_t* data, std::size_t n) {
    if (!uart.attached || base != uart.base || n == 0) return 0;
    std::size_t done = 0;
    if (!(uart.lcr & 0x80) && !uart.lsr_errors) {
        // THR empty: what the line takes at once goes in one copy, and
        // THRE shows again after each of those bytes.
        fill_rx();
        move_tx();
        if (uart.tx_count == 0) {
            done = line_write(data, n);
            if (done > 0) transmitter_emptied();
        }
    }
    while (done < n && (port_in(static_cast<std::uint16_t>(base + LSR)) & LSR_THRE))
        port_out(base, data[done++]);
    deliver_if_due();
    return done;
}


interrupt_routine get_vector(int number) { return vectors.v[number & 0xFF]; }
void set_vector(int number, interrupt_routine routine) { vectors.v[number & 0xFF] = routine; }

void uart_service_line() {
    if (!uart.attached) return;
    uart.line_input = true;
    fill_rx();
    move_tx();
    modem_lines_changed(line_modem_bits());
    deliver_if_due();
}

void uart_inject_line_status(std::uint8_t bits) { uart.error_on_next |= bits & LSR_ERRORS; }

}  // namespace platform
