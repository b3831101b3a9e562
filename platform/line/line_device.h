// The caller's line on the system's side: the descriptor or device that
// DOOR_COMn names (platform/line/line.h), opened and put into the state the line
// needs, what the line changed on it put back, and the modem lines and the
// hang-up of each kind of line. The buffered input and output of the line
// are platform/line/line.cpp's; only the line uses this.
#pragma once

#include <cstdint>
#include <string>

#include <termios.h>

#include "platform/line/line_codec.h"

namespace platform {

enum class line_kind : std::uint8_t {
    modem_tty,  // a tty whose modem lines answer TIOCMGET (a serial port)
    plain_tty,  // a tty without modem lines (a pty)
    socket,
    other,      // a pipe, a FIFO, a file
};

// What the line changed on one descriptor, to put back when it goes.
struct descriptor_state {
    int fd = -1;
    line_kind kind = line_kind::other;
    bool termios_saved = false;
    termios saved_termios{};
    int saved_status_flags = -1;
    // A socket's bound on what it holds in flight, as it was (-1: not changed).
    int saved_send_buffer = -1;
    int saved_unsent_mark = -1;
    // A Unix stream socket: what it holds in flight is what its reader has
    // not read yet (SIOCOUTQ), which the line looks at to lengthen its
    // bursts (a packet socket refuses a write longer than its buffer).
    bool unix_stream = false;
};

// The descriptors of an open line.
struct line_device {
    bool owned = false;   // the line opened the descriptor itself (a device path)
    descriptor_state in, out;
    // The modem lines as last read; the line resets modem_read_at after its
    // events, so that the next look reads them again.
    int modem_bits = 0;
    std::uint64_t modem_read_at = ~std::uint64_t{0};
};

// Opens the place DOOR_COM<port> names into d and takes its suffixes into
// options. On failure returns false and sets `error` to a report that names
// the setting and the system's reason; d and options are left as they were
// and nothing stays open.
bool open_line_device(int port, line_device& d, line_options& options, std::string& error);
// Closes a descriptor the line opened itself (inherited descriptors stay
// open) and forgets its descriptors.
void close_line_device(line_device& d);
bool same_descriptor(const line_device& d);
// Puts back what the line changed on its descriptors. Runs on every way out,
// also from a signal handler: only tcsetattr and fcntl.
void restore_descriptors(line_device& d);

// The modem lines of a serial tty, in the bit positions of the UART's modem
// status register; read from the device at most once a millisecond.
constexpr std::uint8_t modem_dcd = 0x80, modem_dsr = 0x20, modem_cts = 0x10;
std::uint8_t modem_status(line_device& d);
void device_set_dtr(line_device& d, bool on);
void device_set_rts(line_device& d, bool on);
// Dropping DTR on a line without modem lines: hangs the connection up.
// `restore_modes` runs first where the descriptors stay (all but a socket),
// while they are still the caller's.
void hang_up_device(line_device& d, void (*restore_modes)());

}  // namespace platform
