#include "platform/uart.h"

#include "platform/line.h"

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

    bool thr_full = false;
    std::uint8_t thr = 0;
    bool thre_int = false;

    std::uint8_t lsr_errors = 0;    // shown in LSR until it is read
    std::uint8_t error_on_next = 0; // injected for the next received byte
    std::uint8_t msr_last = 0, msr_delta = 0;

    bool irq_out = false;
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

int rx_capacity() { return uart.fifo_on ? fifo_size : 1; }

int rx_trigger() {
    static constexpr int levels[4] = {1, 4, 8, 14};
    return levels[(uart.fcr >> 6) & 3];
}

// Moves received bytes from the line into RBR or the FIFO while there is room.
void fill_rx() {
    while (uart.rx_count < rx_capacity()) {
        std::uint8_t b;
        if (line_take(&b, 1) != 1) break;
        uart.rx[(uart.rx_head + uart.rx_count) % fifo_size] = b;
        ++uart.rx_count;
        if (uart.error_on_next) {
            uart.lsr_errors |= uart.error_on_next;
            uart.error_on_next = 0;
        }
    }
}

// The transmitter hands the byte in THR to the line when the line takes it.
void move_tx() {
    if (uart.thr_full && line_put(uart.thr)) {
        uart.thr_full = false;
        uart.thre_int = true;
    }
}

std::uint8_t modem_status_now() { return line_modem_bits(); }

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

// Recomputes the UART's interrupt output; a rising edge latches its IRQ in
// the 8259, which delivers it when it can.
bool interrupt_pending() {
    return ((uart.ier & IER_RLS) && uart.lsr_errors) || ((uart.ier & IER_RDA) && uart.rx_count > 0) ||
           ((uart.ier & IER_THRE) && uart.thre_int) || ((uart.ier & IER_MS) && uart.msr_delta);
}

inline void update_irq() {
    if (uart.attached) {
        bool out = (uart.mcr & MCR_OUT2) && interrupt_pending();
        if (out && !uart.irq_out) pic.irr |= static_cast<std::uint8_t>(1u << uart.irq);
        uart.irq_out = out;
    }
    if (cpu_if && (pic.irr & ~pic.mask)) deliver();
}

// Interrupts enabled again on every way out of an interrupt routine, as the
// return from interrupt restores the flags.
struct interrupt_frame {
    interrupt_frame() { cpu_if = false; }
    ~interrupt_frame() { cpu_if = true; }
};

void deliver() {
    if (!cpu_if || delivering) return;
    delivering = true;
    for (;;) {
        int chosen = -1;
        for (int n = 0; n < 8; ++n) {
            std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
            if (pic.isr & bit) break;  // in service: it and everything below wait
            if ((pic.irr & bit) && !(pic.mask & bit)) {
                chosen = n;
                break;
            }
        }
        if (chosen < 0) break;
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
    line_flush();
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
        }
        fill_rx();
        return uart.last_rbr;
    }
    case IER:
        return dlab ? uart.dlm : uart.ier;
    case IIR_FCR: {
        std::uint8_t id = pending_id();
        if (id == 0x02) uart.thre_int = false;  // reading it acknowledges THRE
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
        if (!uart.thr_full) v |= LSR_THRE | LSR_TEMT;
        uart.lsr_errors = 0;
        return v;
    }
    case MSR: {
        std::uint8_t now = modem_status_now();
        std::uint8_t changed = now ^ uart.msr_last;
        if (changed & MSR_CTS) uart.msr_delta |= 0x01;
        if (changed & MSR_DSR) uart.msr_delta |= 0x02;
        if ((changed & MSR_DCD)) uart.msr_delta |= 0x08;
        std::uint8_t v = static_cast<std::uint8_t>(now | uart.msr_delta);
        uart.msr_delta = 0;
        uart.msr_last = now;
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
        // A byte written while THR is still full replaces it, as on the chip;
        // the drivers only write after seeing THR empty.
        uart.thr = v;
        uart.thr_full = true;
        uart.thre_int = false;
        move_tx();
        return;
    case IER:
        if (dlab) {
            uart.dlm = v;
            return;
        }
        uart.ier = v & 0x0F;
        if ((uart.ier & IER_THRE) && !uart.thr_full) uart.thre_int = true;
        return;
    case IIR_FCR:
        uart.fcr = v;
        uart.fifo_on = v & 0x01;
        // Bit 1 resets the receive FIFO. Switching the FIFO on or off keeps
        // what was received: the bytes came off the line and are not lost.
        if (v & 0x02) uart.rx_count = 0;
        fill_rx();
        return;
    case LCR:
        uart.lcr = v;
        return;
    case MCR: {
        std::uint8_t old = uart.mcr;
        uart.mcr = v & 0x1F;
        if ((old ^ uart.mcr) & MCR_DTR) line_set_dtr(uart.mcr & MCR_DTR);
        if ((old ^ uart.mcr) & MCR_RTS) line_set_rts(uart.mcr & MCR_RTS);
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
    uart.msr_last = modem_status_now();
    line_set_event_hook(uart_service_line);
}

void uart_detach() {
    uart = {};
    line_set_event_hook(nullptr);
}

bool uart_attached() { return uart.attached; }
std::uint16_t uart_base() { return uart.attached ? uart.base : 0; }

std::uint8_t port_in(std::uint16_t port) {
    std::uint8_t v;
    if (is_uart_port(port)) v = uart_read(static_cast<std::uint16_t>(port - uart.base));
    else if (port == PIC_COMMAND) return pic.irr;
    else if (port == PIC_MASK) return pic.mask;
    else return 0xFF;
    update_irq();
    return v;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    if (is_uart_port(port)) {
        uart_write(static_cast<std::uint16_t>(port - uart.base), value);
    } else if (port == PIC_COMMAND) {
        // OCW2 with EOI and no specific level: end the highest-priority
        // interrupt in service. Initialisation words are not needed here.
        if ((value & 0x18) == 0 && (value & 0xE0) == 0x20) {
            for (int n = 0; n < 8; ++n) {
                std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
                if (pic.isr & bit) {
                    pic.isr &= static_cast<std::uint8_t>(~bit);
                    break;
                }
            }
        }
    } else if (port == PIC_MASK) {
        pic.mask = value;
    } else {
        return;
    }
    update_irq();
}

void cli() { cpu_if = false; }

void sti() {
    cpu_if = true;
    update_irq();
}

bool interrupts_enabled() { return cpu_if; }

interrupt_routine get_vector(int number) { return vectors.v[number & 0xFF]; }
void set_vector(int number, interrupt_routine routine) { vectors.v[number & 0xFF] = routine; }

void uart_service_line() {
    if (!uart.attached) return;
    fill_rx();
    move_tx();
    update_irq();
}

void uart_inject_line_status(std::uint8_t bits) { uart.error_on_next |= bits & LSR_ERRORS; }

}  // namespace platform
