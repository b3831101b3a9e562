// The caller's line: what COM n is on this machine.
//
// DOOR_COMn says where the caller of COM n is:
//   unset      the device /dev/ttyS<n-1>
//   a path     that tty device, opened without becoming our controlling
//              terminal, in raw mode, speed and format as the host set them
//   stdio      descriptor 0 in, descriptor 1 out
//   fd:N       inherited descriptor N both ways (a socket or a tty)
//   ,telnet    (suffix) the line speaks telnet: the door offers the options
//              of a character-at-a-time door when the line opens and answers
//              the client (platform/line/telnet.h), IAC IAC is the byte FFh, CR NUL
//              and CR LF arrive as one CR, outgoing FFh is doubled
//   ,cp437 ,utf8 ,auto
//              (suffixes) the caller's character set: CP437 (the default),
//              UTF-8, or asked of the terminal at the start of the call
//              (platform/line/line_codec.h)
//
// Every descriptor of the line is close-on-exec and non-blocking while the
// door holds it; a tty is in raw mode. The original settings come back on
// every way out (line_close and the process restore actions).
//
// The line buffers in both directions so that the emulated UART can move one
// byte at a time without a system call per byte. Received bytes are read in
// blocks when the door's wait (platform/wait.h) finds them ready, and only
// while the line's buffer has room: what the door has not taken yet stays with the kernel and the
// transport's flow control. Sent bytes leave in bursts: the output buffer is
// written out when it is full, before every wait of the door, at
// line_flush() and on the way out; never per byte. A line that refuses
// output is written to again when poll finds it writable and on a schedule
// (10 ms after the refusal, the gap doubling up to a second while nothing
// moves), never on every wait.
//
// Carrier: a tty with modem lines reports DCD; any other line (pty, socket,
// pipe, stdio) holds carrier until end of file, hang-up, an I/O error or a
// hang-up signal. A line without carrier takes and discards output, so that
// nothing waits for a caller who is gone. A line given up with line_abandon()
// counts as one without carrier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/line/telnet.h"
#include "platform/process.h"

namespace platform {

namespace line_detail {

// The part of the line's state that the emulated UART looks at on nearly
// every register read (its modem status, whether input waits): kept here so
// that those looks are inline. Only line.cpp changes it.
struct hot_state {
    bool open = false;
    int port = 0;
    bool modem_lines = false;  // a serial tty with modem lines
    bool hung_up = false;      // end of file, hang-up, I/O error or DTR dropped
    bool abandoned = false;    // given up: the caller took no output
    // The descriptor refused part of the buffered output. No more is taken
    // until a wait finds it writable and the rest is out, so the line never
    // hides more than one burst of output from the driver's view of CTS.
    bool blocked = false;
    bool probing = false;      // received bytes are held back while the terminal answers
    std::size_t in_start = 0, in_end = 0;  // the received bytes in the line's buffer
    // The output buffer: where its bytes end, how far it may fill.
    std::uint8_t* outbuf = nullptr;
    std::size_t out_end = 0, out_limit = 0;
    bool plain_codec = true;   // the caller's character set passes every byte as it is
};
extern hot_state hot;

// line_write for everything but a run that fits and needs no coding.
std::size_t write_slowly(const std::uint8_t* data, std::size_t n);

// line_modem_bits() of an open serial tty: its carrier and modem lines.
std::uint8_t modem_tty_bits();

}  // namespace line_detail

// Opens the line of COM `port` (1..8) as DOOR_COM<port> says, closing any
// line opened before. A device is opened without waiting for carrier. On
// failure (no such device, a device or descriptor that does not answer, a
// descriptor that is not open) returns false and sets `error` to a report
// that names the setting and the system's reason; nothing stays open then.
bool line_open(int port, std::string& error);
// Gives the line back: modes restored, descriptors the line opened itself
// closed (inherited descriptors stay open), the clock watch removed.
void line_close();
bool line_is_open();
// The COM number of the open line, 0 when none.
inline int line_port() { return line_detail::hot.open ? line_detail::hot.port : 0; }

// Received bytes (after telnet decoding). line_available() counts what is
// buffered now; line_take() removes up to n of them and returns how many.
inline std::size_t line_available() {
    const line_detail::hot_state& h = line_detail::hot;
    return h.open && !h.probing ? h.in_end - h.in_start : 0;
}
std::size_t line_take(std::uint8_t* out, std::size_t n);

// Sent bytes. line_put() takes one byte into the output buffer when the line
// has room (always, once carrier is gone); false means "not now", try again
// after a wait. line_flush() writes the buffer to the descriptor as far as
// it takes it now: the door's flush points (its waits, a drain) call it.
bool line_put(std::uint8_t byte);
// As line_put for n bytes in a row; returns how many the line took (all of
// them once carrier is gone). Most calls, a run that fits the buffer of a
// line that takes output and needs no coding, are one copy here.
[[gnu::always_inline]] inline std::size_t line_write(const std::uint8_t* data, std::size_t n) {
    line_detail::hot_state& h = line_detail::hot;
    if (h.open && n <= h.out_limit - h.out_end && !h.blocked && !h.hung_up && !h.abandoned && !h.modem_lines &&
        h.plain_codec) {
        // A FIFO load, the size the UART hands on most, is copied in place.
        if (n == 16) std::memcpy(h.outbuf + h.out_end, data, 16);
        else std::memcpy(h.outbuf + h.out_end, data, n);
        h.out_end += n;
        return n;
    }
    return line_detail::write_slowly(data, n);
}
void line_flush();
std::size_t line_pending_output();
// How many writes to the descriptor the line has made since it opened.
std::uint64_t line_write_count();

// A caller who takes no output: the door gives the line up. From then on the
// line reports no carrier and drops whatever is written to it; input that
// finds its buffer full is read and dropped before the waits, a bounded
// amount per pass, so a caller who types without reading cannot hold the
// door. Dropping DTR still ends the connection.
void line_abandon();
bool line_abandoned();
std::uint64_t line_input_dropped();  // bytes dropped so, since the line opened

// Looks at the line now, without waiting: pending output is written as far
// as the line takes it, and a hang-up, end of file or error on either
// descriptor is seen, on every kind of line (nothing is read). A line
// without modem lines learns of a caller gone only so (or from a failed
// write), so the door's carrier check asks for it.
void line_probe();

// Modem lines.
bool line_carrier();
bool line_cts();          // tty: real CTS; otherwise room to send
bool line_dsr();
// DCD, DSR and CTS at once, in the bit positions of the UART's modem status
// register (80h, 20h, 10h): nothing on a closed line; without carrier only
// CTS (see line_cts); a line without modem lines has DCD and DSR, and CTS
// while it takes output.
inline std::uint8_t line_modem_bits() {
    const line_detail::hot_state& h = line_detail::hot;
    if (!h.open) return 0x00;
    if (h.modem_lines) return line_detail::modem_tty_bits();
    if (h.hung_up || h.abandoned || hangup_signalled()) return 0x10;
    return h.blocked ? 0xA0 : 0xB0;
}
void line_set_dtr(bool on);
void line_set_rts(bool on);
bool line_is_tty();       // a serial tty with modem lines (a modem may be there)
bool line_is_telnet();

// The caller's terminal. A UTF-8 line sends each byte from 80h up as its
// UTF-8 character and hands on what the caller types as CP437.
bool line_is_utf8();
// A ,auto line whose terminal has not been asked yet.
bool line_detects_charset();
// Asks the terminal (a UTF-8 character, then where is the cursor) and waits
// up to wait_ms for the answer, which is taken out of what the caller sent;
// the line is UTF-8 when the cursor moved one column, CP437 otherwise. Bytes
// that came before or after the answer are the caller's and are kept. Once
// per call; nothing on other lines.
void line_detect_charset(std::uint32_t wait_ms);
// The caller's screen rows: as the telnet client reported them (window
// size), or the window size of a terminal line (a pty); 0 when unknown.
int line_caller_rows();

// Called after the line read bytes or made room to send (from a wait); the
// emulated UART hangs itself here.
void line_set_event_hook(void (*hook)());

// The descriptors in use (-1 when closed).
int line_input_fd();
int line_output_fd();

}  // namespace platform
