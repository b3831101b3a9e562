// The serial port driver: the caller's modem port, driven either directly
// through the UART with its interrupt, or by polling the BIOS serial service.
//
// Both drivers keep received bytes in the 3000-byte receive ring; the UART
// driver also queues output in the 3000-byte transmit ring, which its
// interrupt routine sends one byte per transmitter-empty interrupt. Ring
// positions are 1-based (1..3000, wrapping from 3000 to 1). The main program
// changes ring positions and counts only with interrupts disabled.
#include "io/serial.h"

#include <string>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/keys.h"
#include "io/output.h"
#include "platform/dos.h"
#include "platform/int14.h"
#include "platform/line.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/numbers.h"

serial_state serial;

namespace {

constexpr std::uint16_t ring_size = 3000;
constexpr std::uint16_t ring_high_water = 2700;  // queue waits for room above this
constexpr std::uint16_t ring_low_water = 2400;   // ... down to this

// Register offsets from the port base.
constexpr std::uint16_t THR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6;
constexpr std::uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;
constexpr std::uint8_t FIFO_ON_TRIGGER_14 = 0xC1;

constexpr std::uint8_t CTRL_S = 0x13;

struct port_default {
    std::uint16_t base;
    std::uint16_t irq;
};
// COM1 to COM8 as PC hardware usually places them; 5 and 6 have no usual
// place and need COMBASE and COMIRQ.
constexpr port_default default_ports[8] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0, 0}, {0, 0}, {0x2E8, 5}, {0x3E8, 5},
};

std::uint8_t in(std::uint16_t offset) {
    return platform::port_in(static_cast<std::uint16_t>(serial.base_address + offset));
}
void out(std::uint16_t offset, std::uint8_t v) {
    platform::port_out(static_cast<std::uint16_t>(serial.base_address + offset), v);
}

std::uint16_t advance(std::uint16_t pos) { return pos == ring_size ? 1 : pos + 1; }

void empty_ring(serial_ring& r) {
    r.write_pos = 1;
    r.read_pos = 1;
    r.count = 0;
}

void ring_put(serial_ring& r, std::uint8_t b) {
    r.data[r.write_pos - 1] = b;
    r.write_pos = advance(r.write_pos);
    ++r.count;
}

std::uint8_t ring_take(serial_ring& r) {
    std::uint8_t b = r.data[r.read_pos - 1];
    r.read_pos = advance(r.read_pos);
    --r.count;
    return b;
}

// NO16550=ON (any letter case) leaves the FIFO alone.
bool fifo_disabled() {
    std::string raw = platform::env("NO16550");
    bstr<20> v{std::string_view(raw)};
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v.buf[i] >= 'a' && v.buf[i] <= 'z') v.buf[i] = static_cast<char>(v.buf[i] - 32);
    return v == "ON";
}

void kick();

void transmit_step() {
    if (serial.transmit_guard) return;
    serial.transmit_guard = true;
    if (!(in(LSR) & 0x20)) {
        serial.transmit_guard = false;
        return;
    }
    if (serial.transmit.count > 0 && !serial.paused && (serial.ignore_cts || (in(MSR) & 0x10)))
        out(THR, ring_take(serial.transmit));
    serial.transmit_guard = false;
}

void receive_step() {
    std::uint8_t lsr = in(LSR);
    if (lsr & 0x02) ++serial.overrun_errors;
    if (lsr & 0x04) ++serial.parity_errors;
    if (lsr & 0x08) ++serial.framing_errors;
    if (lsr & 0x10) ++serial.break_errors;
    if (lsr & 0x1E) {
        in(THR);
        return;
    }
    if (!(lsr & 0x01)) return;
    std::uint8_t b = in(THR);
    if (serial.paused) {
        serial.paused = false;  // any byte resumes output, and is itself dropped
        kick();
    } else if (b == serial.pause_char) {
        serial.paused = true;
    } else if (b == key_ctrl_k) {
        cancel_output();
    } else if (b == key_carrier_lost) {
        // reserved: the input layer reads E3h as "carrier lost"
    } else if (serial.receive.count < ring_size) {
        ring_put(serial.receive, b);
    }
}

void service_loop() {
    std::uint8_t iir = in(IIR);
    while (!(iir & 0x01)) {
        switch (iir & 0x06) {
        case 0x02: transmit_step(); break;
        case 0x04: receive_step(); break;
        default: in(MSR); break;
        }
        iir = in(IIR);
    }
}

void serial_interrupt() {
    service_loop();
    platform::port_out(PIC_COMMAND, END_OF_INTERRUPT);
}

// Starts transmission after bytes were queued (the UART raises no
// transmitter-empty interrupt until a first byte is written) and keeps
// output moving if an interrupt was missed.
void kick() {
    if (serial.transmit.count > 0 && serial.port_number != 0) {
        platform::cli();
        receive_step();
        transmit_step();
        platform::sti();
    }
}

// A caller who paused output with Ctrl-S and then hung up would hold the
// transmit ring forever; with the carrier gone nobody can resume it.
void release_pause_without_carrier() {
    if (serial.paused && !(in(MSR) & 0x80)) serial.paused = false;
}

void resolve_port() {
    serial.paused = false;
    std::uint16_t n = serial.port_number;
    if (n >= 1 && n <= 8) {
        std::uint16_t base = value_of_digits_u16(platform::env("COMBASE"));
        if (base == 0) base = default_ports[n - 1].base;
        std::uint16_t irq = value_of_digits_u16(platform::env("COMIRQ"));
        if (irq == 0) irq = default_ports[n - 1].irq;
        // The vector and mask tables cover the first 8259 only.
        if (irq > 7) irq = 0;
        serial.base_address = base;
        serial.irq = irq;
        if (base == 0 || irq == 0) {
            serial.port_number = 0;
        } else {
            serial.vector = static_cast<std::uint8_t>(8 + irq);
            serial.irq_mask_bit = static_cast<std::uint8_t>(1u << irq);
        }
    } else {
        serial.port_number = 0;
    }
    if (serial.port_number != 0) {
        std::string error;
        if (!platform::line_open(serial.port_number, error)) {
            serial.port_number = 0;
            fatal_error(error);
        }
        platform::uart_attach(serial.base_address, serial.irq);
    }
    empty_serial_rings();
    com_raise_dtr();
}

void install_uart_driver() {
    resolve_port();
    if (serial.port_number == 0) return;
    serial.saved_vector = platform::get_vector(serial.vector);
    serial.vector_saved = true;
    platform::set_vector(serial.vector, serial_interrupt);
    platform::cli();
    serial.saved_lcr = in(LCR);
    serial.saved_mcr = in(MCR);
    serial.saved_ier = in(IER);
    serial.saved_mask = platform::port_in(PIC_MASK);
    if (!fifo_disabled()) out(FCR, FIFO_ON_TRIGGER_14);
    out(LCR, serial.saved_lcr & 0x7F);  // divisor latch off; speed and format stay
    out(MCR, serial.saved_mcr | 0x08);  // OUT2 gates the interrupt line
    out(IER, 0x03);                     // received data, transmitter empty
    platform::port_out(PIC_MASK, serial.saved_mask & static_cast<std::uint8_t>(~serial.irq_mask_bit));
    platform::sti();
    platform::cli();
    empty_ring(serial.receive);
    platform::sti();
}

void remove_uart_driver() {
    if (serial.base_address == 0xFFFF || !serial.vector_saved) return;
    com_drain();
    platform::cli();
    platform::set_vector(serial.vector, serial.saved_vector);
    out(LCR, serial.saved_lcr);
    out(MCR, serial.saved_mcr);
    out(IER, serial.saved_ier);
    std::uint8_t bit = serial.irq_mask_bit;
    std::uint8_t mask = platform::port_in(PIC_MASK);
    platform::port_out(PIC_MASK, static_cast<std::uint8_t>((mask & ~bit) | (serial.saved_mask & bit)));
    if (!fifo_disabled()) out(FCR, 0x00);
    platform::sti();
    serial.vector_saved = false;
    serial.saved_vector = nullptr;
}

std::uint16_t bios_port() { return static_cast<std::uint16_t>(serial.port_number - 1); }

void bios_poll() {
    if (serial.port_number == 0) return;
    platform::int14_regs r;
    r.ah = 0x03;
    r.dx = bios_port();
    platform::int14(r);
    if (r.ah & 0x01) {
        platform::int14_regs rx;
        rx.ah = 0x02;
        rx.dx = bios_port();
        platform::int14(rx);
        if (serial.receive.count < ring_size) ring_put(serial.receive, rx.al);
    }
}

}  // namespace

void serial_init() {
    platform::line_close();
    platform::machine_reset();
    serial = serial_state{};
    empty_serial_rings();
}

void empty_serial_rings() {
    empty_ring(serial.receive);
    empty_ring(serial.transmit);
}

void serial_take_host_settings() {
    serial.ignore_cts = hostcfg.ignore_cts;
    serial.seven_bit = exchange.rec.graphics_mode == '7';
}

void com_open() {
    if (call.local_flag) serial.port_number = 0;
    if (serial.bios_driver) resolve_port();
    else install_uart_driver();
}

void com_send(std::string_view s) {
    serial.pause_char = CTRL_S;
    if (serial.port_number == 0) return;
    if (serial.bios_driver) {
        for (char c : s) {
            platform::int14_regs r;
            r.ah = 0x01;
            r.al = static_cast<std::uint8_t>(c);
            r.dx = bios_port();
            platform::int14(r);
        }
        return;
    }
    if (serial.transmit.count > ring_high_water) wait_for_room();
    for (char c : s) {
        platform::cli();
        ring_put(serial.transmit, static_cast<std::uint8_t>(c));
        platform::sti();
    }
    kick();
}

bool com_char_ready() {
    if (serial.port_number == 0) return false;
    if (serial.bios_driver) {
        bios_poll();
        return serial.receive.count != 0;
    }
    kick();
    return serial.receive.count > 0;
}

std::uint8_t com_get_char() {
    if (serial.bios_driver) {
        for (;;) {
            bios_poll();
            if (serial.receive.count > 0) break;
            if (!com_carrier()) break;
            // The BIOS cycle would spin here; give the time to the system.
            give_up_time_slice();
        }
        if (serial.receive.count == 0) return key_carrier_lost;
        return ring_take(serial.receive);
    }
    if (serial.port_number == 0) return 0;
    kick();
    while (serial.receive.count == 0) {
        give_up_time_slice();
        if (!(in(MSR) & 0x80)) {
            serial.paused = false;
            kick();
            return key_carrier_lost;
        }
        kick();
    }
    platform::cli();
    std::uint8_t b = ring_take(serial.receive);
    platform::sti();
    return serial.seven_bit ? static_cast<std::uint8_t>(b & 0x7F) : b;
}

bool com_carrier() {
    if (serial.port_number == 0) return false;
    if (serial.bios_driver) {
        bios_poll();
        platform::int14_regs r;
        r.ah = 0x03;
        r.dx = bios_port();
        platform::int14(r);
        return (r.al & 0x80) != 0;
    }
    return (in(MSR) & 0x80) != 0;
}

void com_drain() {
    if (serial.bios_driver) return;
    platform::sti();
    while (serial.transmit.count > 0) {
        release_pause_without_carrier();
        kick();
        give_up_time_slice();
    }
}

void wait_for_room() {
    while (serial.transmit.count > ring_low_water) {
        release_pause_without_carrier();
        kick();
        give_up_time_slice();
    }
}

void com_drop_dtr() {
    if (serial.port_number == 0) return;
    out(MCR, in(MCR) & static_cast<std::uint8_t>(~0x01));
}

void com_raise_dtr() {
    if (serial.port_number == 0) return;
    out(MCR, in(MCR) | 0x03);
}

void com_close() {
    if (!serial.bios_driver) remove_uart_driver();
    serial.bios_driver = true;
}

bool com_is_tty() { return serial.port_number != 0 && platform::line_is_tty(); }
