// The caller's line: what COM n is on this machine.
//
// DOOR_COMn says where the caller of COM n is:
//   unset      the device /dev/ttyS<n-1>
//   a path     that tty device, opened without becoming our controlling
//              terminal, in raw mode, speed and format as the host set them
//   stdio      descriptor 0 in, descriptor 1 out
//   fd:N       inherited descriptor N both ways (a socket or a tty)
//   ,telnet    (suffix) the line speaks telnet: incoming IAC commands are
//              consumed (IAC IAC is the byte FFh), CR NUL and CR LF arrive as
//              one CR, outgoing FFh is doubled
//
// Every descriptor of the line is close-on-exec and non-blocking while the
// door holds it; a tty is in raw mode. The original settings come back on
// every way out (line_close and the process restore actions).
//
// The line buffers in both directions so that the emulated UART can move one
// byte at a time without a system call per byte: received bytes are read in
// blocks when idle() finds them ready, and sent bytes are written out when the
// output buffer fills, when an interrupt routine returns and when idle() runs.
//
// Carrier: a tty with modem lines reports DCD; any other line (pty, socket,
// pipe, stdio) holds carrier until end of file, hang-up, an I/O error or a
// hang-up signal. A line without carrier takes and discards output, so that
// nothing waits for a caller who is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/telnet.h"


namespace platform {

// Opens the line of COM `port` (1..8) as DOOR_COM<port> says, closing any
// line opened before. On failure returns false and sets `error` to a report
// that names the setting and the reason; nothing stays open then.
bool line_open(int port, std::string& error);
// Gives the line back: modes restored, descriptors the line opened itself
// closed (inherited descriptors stay open), the clock watch removed.
void line_close();
bool line_is_open();
int line_port();      // the COM number of the open line, 0 when none

// Received bytes (after telnet decoding). line_available() counts what is
// buffered now; line_take() removes up to n of them and returns how many.
std::size_t line_available();
std::size_t line_take(std::uint8_t* out, std::size_t n);
// Reads from the descriptor now, without waiting, if there is room.
void line_pump();

// Sent bytes. line_put() takes one byte when the line has room (always, once
// carrier is gone); false means "not now", try again after idle().
bool line_put(std::uint8_t byte);
bool line_has_room();
// Writes buffered output to the descriptor as far as it takes it now.
void line_flush();
std::size_t line_pending_output();

// Modem lines.
bool line_carrier();
bool line_cts();          // tty: real CTS; otherwise room to send
bool line_dsr();
// DCD, DSR and CTS at once, in the bit positions of the UART's modem status
// register (80h, 20h, 10h).
std::uint8_t line_modem_bits();
void line_set_dtr(bool on);
void line_set_rts(bool on);
bool line_is_tty();       // a serial tty with modem lines (a modem may be there)
bool line_is_telnet();

// Called after the line read bytes or made room to send (from idle()); the
// emulated UART hangs itself here.
void line_set_event_hook(void (*hook)());

// The descriptors in use (-1 when closed).
int line_input_fd();
int line_output_fd();

}  // namespace platform
