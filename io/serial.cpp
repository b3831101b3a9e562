// The serial port driver: the caller's modem port, driven either directly
// through the UART with its interrupt, or by polling the BIOS serial service.
//
// Both drivers keep received bytes in the 3000-byte receive ring; the UART
// driver also queues output in the 3000-byte transmit ring, which its
// interrupt routine sends one byte per transmitter-empty interrupt, or a
// FIFO's worth (16 bytes) when the UART's FIFO is on. Ring positions are
// 1-based (1..3000, wrapping from 3000 to 1). The main program changes ring
// positions and counts only with interrupts disabled.
//
// No typed byte is lost to a full receive ring: a driver that finds the ring
// full leaves the next byte where it is (the UART driver masks its receive
// interrupt until the door has taken a byte), so the line and the kernel
// below it hold the rest.
//
// No caller holds the node by not reading: every wait for output to leave
// goes through one watch, which gives the line up (no carrier, as after a
// hang-up) when the caller has taken nothing for the door's patience
// (output_patience_ms). Until then what the caller types is held back like
// any other input; from then on the line reads and drops it.
#include "io/serial.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/input.h"
#include "io/keys.h"
#include "io/output.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/dos/dos.h"
#include "platform/line/int14.h"
#include "platform/line/line.h"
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
constexpr std::uint8_t IER_RECEIVE = 0x01, IER_TRANSMIT = 0x02;
constexpr int fifo_depth = 16;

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

// Inline: the interrupt routine reads three registers per FIFO load.
[[gnu::always_inline]] inline std::uint8_t in(std::uint16_t offset) {
    return platform::port_in(serial.base_address, offset);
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

// n bytes in at the write position, in at most two copies (the ring wraps);
// the caller makes sure they fit.
void ring_put_all(serial_ring& r, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        std::size_t run = std::min(n, static_cast<std::size_t>(ring_size - (r.write_pos - 1)));
        std::memcpy(r.data + (r.write_pos - 1), p, run);
        r.write_pos = static_cast<std::uint16_t>(r.write_pos + run > ring_size ? 1 : r.write_pos + run);
        r.count = static_cast<std::uint16_t>(r.count + run);
        p += run;
        n -= run;
    }
}

// Up to n bytes out from the read position; returns how many.
std::size_t ring_take_some(serial_ring& r, std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n && r.count > 0) {
        std::size_t to_end = static_cast<std::size_t>(ring_size - (r.read_pos - 1));
        std::size_t run = std::min({n - done, static_cast<std::size_t>(r.count), to_end});
        std::memcpy(p + done, r.data + (r.read_pos - 1), run);
        r.read_pos = static_cast<std::uint16_t>(r.read_pos + run > ring_size ? 1 : r.read_pos + run);
        r.count = static_cast<std::uint16_t>(r.count - run);
        done += run;
    }
    return done;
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

// One transmitter-empty interrupt's worth: a byte, or with the FIFO on as
// many as it holds. Pause and CTS are looked at once per step.
// Inline in the service loop, which runs it once per FIFO load.
[[gnu::always_inline]] inline void transmit_step() {
    if (serial.transmit_guard) return;
    serial.transmit_guard = true;
    if (!(in(LSR) & 0x20)) {
        serial.transmit_guard = false;
        return;
    }
    if (serial.transmit.count > 0 && !serial.paused && (serial.ignore_cts || (in(MSR) & 0x10))) {
        serial_ring& r = serial.transmit;
        const std::size_t n = std::min<std::size_t>(serial.fifo_on ? fifo_depth : 1, r.count);
        const std::uint16_t thr = static_cast<std::uint16_t>(serial.base_address + THR);
        if (n <= static_cast<std::size_t>(ring_size - (r.read_pos - 1))) {
            // The FIFO's worth lies in one piece of the ring: it is written
            // from there.
            const std::uint8_t* at = r.data + (r.read_pos - 1);
            r.read_pos = static_cast<std::uint16_t>(r.read_pos + n > ring_size ? 1 : r.read_pos + n);
            r.count = static_cast<std::uint16_t>(r.count - n);
            platform::port_out_string(thr, at, n);
        } else {
            std::uint8_t burst[fifo_depth];
            ring_take_some(r, burst, n);
            platform::port_out_string(thr, burst, n);
        }
    }
    serial.transmit_guard = false;
}

// The UART's receive interrupt goes off while the ring is full and on again
// once there is room.
void hold_receive() {
    serial.receive_held = true;
    out(IER, IER_TRANSMIT);
}

void resume_receive() {
    if (!serial.receive_held || serial.receive.count >= ring_size || serial.bios_driver) return;
    serial.receive_held = false;
    out(IER, IER_RECEIVE | IER_TRANSMIT);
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
    if (serial.receive.count >= ring_size) {
        hold_receive();
        return;
    }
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
    } else if (serial.seven_bit && b == 0x80) {
        // The seven-bit cut would make it a NUL, which the key decoder takes
        // for the start of a doorway pair: a NUL the caller never sent.
    } else {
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

// A wait for output is over: the output moved.
void output_moved() { serial.output_waiting_since = 0; }

std::size_t output_left() { return serial.transmit.count + platform::line_pending_output(); }

// One pass of a wait for the caller to take output. Once the caller has
// taken nothing for the door's patience the line is given up: it shows no
// carrier from then on and takes (and drops) the rest, so the wait ends.
void caller_takes_output() {
    const std::size_t left = output_left();
    if (left == 0 || !platform::line_is_open()) {
        output_moved();
        return;
    }
    const std::uint64_t now = platform::monotonic_ms();
    if (serial.output_waiting_since == 0 || left < serial.output_left) {
        serial.output_waiting_since = now;
        serial.output_left = left;
        return;
    }
    if (now - serial.output_waiting_since < output_patience_ms()) return;
    serial.caller_stopped_reading = true;
    platform::line_abandon();
}

// One wait while output waits for the caller: until the line moves (it takes
// output, the caller sends a byte that ends a pause, the line hangs up), or
// until the door's patience with a caller who takes nothing runs out.
void wait_for_caller() {
    std::uint64_t deadline = platform::no_deadline;
    if (serial.output_waiting_since != 0) deadline = serial.output_waiting_since + output_patience_ms();
    platform::wait_until(deadline);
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
            // The line never had a caller on it: the fatal report names the
            // setting at once, without a carrier wait and a "Carrier Lost".
            call.logoff_pending = true;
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
    serial.fifo_on = (in(IIR) & 0xC0) == 0xC0;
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

// Takes a byte from the BIOS when one is there and the ring has room for it;
// with the ring full the byte stays where it is. Returns true when the
// poll's status call was made and no byte followed it, with that call's
// modem status in `modem`: nothing in the machine has moved since, so a
// carrier check right after the poll need not ask again.
bool bios_poll(std::uint8_t& modem) {
    if (serial.port_number == 0 || serial.receive.count >= ring_size) return false;
    platform::int14_regs r;
    r.ah = 0x03;
    r.dx = bios_port();
    platform::int14(r);
    if (r.ah & 0x01) {
        platform::int14_regs rx;
        rx.ah = 0x02;
        rx.dx = bios_port();
        platform::int14(rx);
        ring_put(serial.receive, rx.al);
        return false;
    }
    modem = r.al;
    return true;
}

void bios_poll() {
    std::uint8_t modem;
    bios_poll(modem);
}

}  // namespace

void serial_init() {
    platform::line_close();
    platform::machine_reset();
    serial = serial_state{};
    empty_serial_rings();
}

void empty_serial_rings() {
    serial.held_count = 0;
    empty_ring(serial.receive);
    empty_ring(serial.transmit);
    if (serial.port_number != 0) resume_receive();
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

namespace {

void send_now(std::string_view s);

// What com_send_before_line_end held back goes first, as one piece with s
// where both fit the holding buffer.
void send_with_held(std::string_view s) {
    if (serial.held_count == 0) {
        send_now(s);
        return;
    }
    std::size_t n = serial.held_count;
    serial.held_count = 0;
    if (n + s.size() <= sizeof serial.held) {
        if (!s.empty()) std::memcpy(serial.held + n, s.data(), s.size());
        send_now(std::string_view(reinterpret_cast<const char*>(serial.held), n + s.size()));
        return;
    }
    send_now(std::string_view(reinterpret_cast<const char*>(serial.held), n));
    send_now(s);
}

}  // namespace

void com_send(std::string_view s) { send_with_held(s); }

void com_send_before_line_end(std::string_view s) {
    if (serial.held_count + s.size() > sizeof serial.held) send_with_held({});
    if (s.size() > sizeof serial.held) {
        send_now(s);
        return;
    }
    std::memcpy(serial.held + serial.held_count, s.data(), s.size());
    serial.held_count = static_cast<std::uint16_t>(serial.held_count + s.size());
}

namespace {

void send_now(std::string_view s) {
    serial.pause_char = CTRL_S;
    if (serial.port_number == 0) return;
    if (serial.bios_driver) {
        // As many bytes at once as the BIOS takes without waiting (its block
        // write); the next one waits as a single send does. The BIOS gives
        // up on a byte after its time-out; the byte is sent again, so that a
        // caller who is slow to read loses nothing, until the watch gives up
        // on the caller (the line then takes everything).
        while (!s.empty()) {
            platform::int14_regs block;
            block.ah = 0x19;
            block.dx = bios_port();
            block.es_di = reinterpret_cast<const std::uint8_t*>(s.data());
            block.cx = static_cast<std::uint16_t>(s.size());
            platform::int14(block);
            if (block.ax > 0) output_moved();
            s.remove_prefix(std::min<std::size_t>(block.ax, s.size()));
            if (s.empty()) break;
            const char c = s.front();
            s.remove_prefix(1);
            for (;;) {
                platform::int14_regs r;
                r.ah = 0x01;
                r.al = static_cast<std::uint8_t>(c);
                r.dx = bios_port();
                platform::int14(r);
                if (!(r.ah & 0x80)) break;
                // A time-out with nothing held in the line: no line behind.
                if (platform::line_pending_output() == 0) return;
                caller_takes_output();
            }
            output_moved();
        }
        return;
    }
    if (serial.transmit.count > ring_high_water) wait_for_room();
    // Nothing in the machine moves between the bytes of one string, so the
    // whole string goes into the ring under one disabling of interrupts.
    platform::cli();
    ring_put_all(serial.transmit, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    platform::sti();
    kick();
}

}  // namespace

bool com_char_ready() {
    if (serial.port_number == 0) return false;
    if (serial.bios_driver) {
        bios_poll();
        return serial.receive.count != 0;
    }
    resume_receive();
    kick();
    return serial.receive.count > 0;
}

std::uint8_t com_get_char() {
    if (serial.bios_driver) {
        for (;;) {
            bios_poll();
            if (serial.receive.count > 0) break;
            if (!com_carrier()) break;
            // The BIOS cycle would spin here: the door waits for the line.
            platform::wait_until(platform::no_deadline);
        }
        if (serial.receive.count == 0) return key_carrier_lost;
        return ring_take(serial.receive);
    }
    if (serial.port_number == 0) return 0;
    kick();
    while (serial.receive.count == 0) {
        platform::wait_until(platform::no_deadline);
        if (!(in(MSR) & 0x80)) {
            serial.paused = false;
            kick();
            return key_carrier_lost;
        }
        kick();
    }
    platform::cli();
    std::uint8_t b = ring_take(serial.receive);
    resume_receive();
    platform::sti();
    return serial.seven_bit ? static_cast<std::uint8_t>(b & 0x7F) : b;
}

void com_probe() {
    if (serial.port_number != 0 && platform::line_is_open()) platform::line_probe();
}

bool com_carrier() {
    if (serial.port_number == 0) return false;
    if (serial.bios_driver) {
        std::uint8_t modem = 0;
        if (!bios_poll(modem)) {
            platform::int14_regs r;
            r.ah = 0x03;
            r.dx = bios_port();
            platform::int14(r);
            modem = r.al;
        }
        return (modem & 0x80) != 0;
    }
    return (in(MSR) & 0x80) != 0;
}

void com_drain() {
    if (serial.held_count > 0) send_with_held({});
    if (serial.port_number == 0) return;
    if (!serial.bios_driver) platform::sti();
    // Once the watch gives the line up, the line takes and drops the rest.
    for (;;) {
        if (!serial.bios_driver) {
            release_pause_without_carrier();
            kick();
        }
        platform::line_flush();
        if (output_left() == 0) break;
        caller_takes_output();
        wait_for_caller();
    }
    output_moved();  // all of it has gone
}

void wait_for_room() {
    bool waited = false;
    for (;;) {
        release_pause_without_carrier();
        kick();
        if (serial.transmit.count <= ring_low_water) break;
        caller_takes_output();
        wait_for_caller();
        waited = true;
    }
    if (waited) output_moved();
}

bool com_caller_stopped_reading() { return serial.caller_stopped_reading; }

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
