// The serial port interface used by output, input and start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/line/uart.h"

struct serial_ring {
    std::uint8_t data[3000];
    std::uint16_t write_pos = 1;  // 1..3000
    std::uint16_t read_pos = 1;
    std::uint16_t count = 0;
};

struct serial_state {
    std::uint16_t port_number = 0;   // 0 none, 1..8 COM1..COM8
    bool bios_driver = true;
    std::uint16_t base_address = 0xFFFF;
    std::uint16_t irq = 0xFFFF;
    serial_ring receive;
    serial_ring transmit;
    std::uint8_t pause_char = 0x13;
    bool paused = false;
    bool ignore_cts = false;
    bool seven_bit = false;
    std::uint16_t overrun_errors = 0, parity_errors = 0, framing_errors = 0, break_errors = 0;
    bool transmit_guard = false;
    // The UART's FIFO is on (the driver turned it on and the chip has one):
    // the transmit step then fills it, up to 16 bytes per interrupt.
    bool fifo_on = false;
    // The receive ring was full: the UART driver stopped reading the UART
    // (its receive interrupt masked), so that further bytes stay with the
    // line until the door takes some from the ring.
    bool receive_held = false;
    // The watch over a caller who takes no output: when output last moved
    // while the door waited for it (0: not waiting), what was left then, and
    // whether the line was given up for it.
    std::uint64_t output_waiting_since = 0;
    std::size_t output_left = 0;
    bool caller_stopped_reading = false;
    // The port's interrupt: vector 8 + IRQ and its bit in the 8259 mask.
    std::uint8_t vector = 0;
    std::uint8_t irq_mask_bit = 0;
    // What the UART driver found and puts back at removal.
    bool vector_saved = false;
    platform::interrupt_routine saved_vector = nullptr;
    std::uint8_t saved_lcr = 0, saved_mcr = 0, saved_ier = 0, saved_mask = 0;
    // A line's text held back by com_send_before_line_end until its line
    // end is sent.
    std::uint8_t held[512];
    std::uint16_t held_count = 0;
};
extern serial_state serial;

void serial_init();  // the core module's part: rings emptied
// The line's settings from the host's files: CTS ignored (PCBOARD.DAT), the
// seven-bit cut (a caller on 7-bit graphics in PCBOARD.SYS).
void serial_take_host_settings();
void com_open();
void com_send(std::string_view s);
// A line's text whose line end is sent next: it is held back and leaves with
// the next com_send (or com_drain) as one piece, so that the driver takes a
// line and its line end in one go. Emptying the rings drops it with them.
void com_send_before_line_end(std::string_view s);
bool com_char_ready();
std::uint8_t com_get_char();
bool com_carrier();
// Has the line looked at for a caller gone (platform::line_probe), so that
// com_carrier tells of a hang-up on a line without modem lines too.
void com_probe();
// Waits until every queued byte has left for the caller: the transmit ring
// and the line's own buffer are empty (or the caller is gone).
void com_drain();
void com_drop_dtr();
void com_raise_dtr();
void com_close();
void wait_for_room();
// The caller took no output for as long as the door waits for it, and the
// line was given up (it now shows no carrier).
bool com_caller_stopped_reading();
void empty_serial_rings();
// The caller's line is a serial tty with modem lines: modem commands go only there.
bool com_is_tty();
