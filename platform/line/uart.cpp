#include "platform/line/uart.h"

#include <bit>

#include "platform/line/line.h"

namespace platform {

namespace {

// Register offsets from the UART base.
constexpr std::uint16_t RBR_THR = 0, IER = 1, IIR_FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6,
                        SCR = 7;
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

uart_state uart;
pic_state pic;
bool cpu_if = true;
bool delivering = false;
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

int fifo_capacity() { return uart.fifo_on ? fifo_size : 1; }

int rx_trigger() {
    static constexpr int levels[4] = {1, 4, 8, 14};
    return levels[(uart.fcr >> 6) & 3];
}

// The UART's interrupt output, worked out again after every change of the
// state it depends on; a rising edge latches the IRQ in the 8259.
void interrupt_line_changed() {
    if (!uart.attached) return;
    bool pending = ((uart.ier & IER_RLS) && uart.lsr_errors) || ((uart.ier & IER_RDA) && uart.rx_count > 0) ||
                   ((uart.ier & IER_THRE) && uart.thre_int) || ((uart.ier & IER_MS) && uart.msr_delta);
    bool out = (uart.mcr & MCR_OUT2) && pending;
    if (out && !uart.irq_out) pic.irr |= static_cast<std::uint8_t>(1u << uart.irq);
    uart.irq_out = out;
}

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
void modem_lines_changed() {
    std::uint8_t now = line_modem_bits();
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
        modem_lines_changed();  // the line is full: CTS follows its room
    }
}

inline void move_tx() {
    if (uart.tx_count > 0) hand_to_line();
}

// The interrupt the UART reports, by priority: line status, received data
// (0Ch: character time-out below the FIFO trigger level), transmitter empty,
// modem status; 01h when none is pending.
std::uint8_t pending_id() {
    if ((uart.ier & IER_RLS) && uart.lsr_errors) return 0x06;
    if ((uart.ier & IER_RDA) && uart.rx_count > 0)
        return uart.fifo_on && uart.rx_count < rx_trigger() ? 0x0C : 0x04;
    if ((uart.ier & IER_THRE) && uart.thre_int) return 0x02;
    if ((uart.ier & IER_MS) && uart.msr_delta) return 0x00;
    return 0x01;
}

void deliver();

inline void deliver_if_due() {
    if (cpu_if && (pic.irr & ~pic.mask)) deliver();
}

// Interrupts enabled again on every way out of an interrupt routine, as the
// return from interrupt restores the flags.
struct interrupt_frame {
    interrupt_frame() { cpu_if = false; }
    ~interrupt_frame() { cpu_if = true; }
};

// What the routines send stays in the line's buffer: it leaves in bursts at
// the door's flush points, not once per interrupt.
void deliver() {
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

bool is_uart_port(std::uint16_t port) {
    return uart.attached && port >= uart.base && port <= uart.base + 7;
}

std::uint8_t uart_read(std::uint16_t reg) {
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
    case IIR_FCR: {
        std::uint8_t id = pending_id();
        if (id == 0x02) {
            uart.thre_int = false;  // reading it acknowledges THRE
            interrupt_line_changed();
        }
        return static_cast<std::uint8_t>(id | (uart.fifo_on ? 0xC0 : 0x00));
    }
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
    case MSR: {
        modem_lines_changed();
        std::uint8_t v = static_cast<std::uint8_t>(uart.msr_now | uart.msr_delta);
        if (uart.msr_delta) {
            uart.msr_delta = 0;
            interrupt_line_changed();
        }
        return v;
    }
    default:
        return uart.scr;
    }
}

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
            if (!uart.thre_int) {
                uart.thre_int = true;
                interrupt_line_changed();
            }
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
        modem_lines_changed();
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

bool uart_attached() { return uart.attached; }
std::uint16_t uart_base() { return uart.attached ? uart.base : 0; }

std::uint8_t port_in(std::uint16_t port) {
    const unsigned reg = static_cast<std::uint16_t>(port - uart.base);
    if (uart.attached && reg <= 7) {
        std::uint8_t v = uart_read(static_cast<std::uint16_t>(reg));
        deliver_if_due();
        return v;
    }
    if (!is_uart_port(port)) {
        if (port == PIC_COMMAND) return pic.irr;
        if (port == PIC_MASK) return pic.mask;
        return 0xFF;
    }
    std::uint8_t v = uart_read(static_cast<std::uint16_t>(port - uart.base));
    deliver_if_due();
    return v;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    if (is_uart_port(port)) {
        uart_write(static_cast<std::uint16_t>(port - uart.base), value);
    } else if (port == PIC_COMMAND) {
        // OCW2 with EOI and no specific level: end the highest-priority
        // interrupt in service. Initialisation words are not needed here.
        if ((value & 0x18) == 0 && (value & 0xE0) == 0x20)
            pic.isr = static_cast<std::uint8_t>(pic.isr & (pic.isr - 1));  // its lowest set bit
    } else if (port == PIC_MASK) {
        pic.mask = value;
    } else {
        return;
    }
    deliver_if_due();
}

void port_out_string(std::uint16_t port, const std::uint8_t* data, std::size_t n) {
    // With interrupts off nothing can come between the bytes: those that the
    // line takes at once go in one copy. Otherwise, one port write apiece.
    if (!cpu_if && is_uart_port(port) && port == uart.base + RBR_THR && !(uart.lcr & 0x80) &&
        uart.tx_count == 0 && n > 0) {
        std::size_t taken = line_write(data, n);
        data += taken;
        n -= taken;
        if (taken > 0 && !uart.thre_int) {
            uart.thre_int = true;
            interrupt_line_changed();
        }
    }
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
            if (done > 0 && !uart.thre_int) {
                uart.thre_int = true;
                interrupt_line_changed();
            }
        }
    }
    while (done < n && (port_in(static_cast<std::uint16_t>(base + LSR)) & LSR_THRE))
        port_out(base, data[done++]);
    deliver_if_due();
    return done;
}

void cli() { cpu_if = false; }

void sti() {
    cpu_if = true;
    deliver_if_due();
}

bool interrupts_enabled() { return cpu_if; }

interrupt_routine get_vector(int number) { return vectors.v[number & 0xFF]; }
void set_vector(int number, interrupt_routine routine) { vectors.v[number & 0xFF] = routine; }

void uart_service_line() {
    if (!uart.attached) return;
    uart.line_input = true;
    fill_rx();
    move_tx();
    modem_lines_changed();
    deliver_if_due();
}

void uart_inject_line_status(std::uint8_t bits) { uart.error_on_next |= bits & LSR_ERRORS; }

}  // namespace platform
