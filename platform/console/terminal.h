// The sysop terminal: the real terminal that shows the local screen and
// delivers the local keys.
//
// The sysop terminal is standard input/output when it is a tty and the caller
// is not on stdio; DOOR_CONSOLE=<tty path> names another; DOOR_CONSOLE=none,
// or a caller on stdio without DOOR_CONSOLE, runs headless. While attached,
// the terminal is in raw mode and its settings are restored on every way out.
// With DOOR_CONSOLE=attach the door starts headless and a sysop's client
// (platform/console/attach.h) becomes the terminal while it is attached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Attaches the terminal as the settings say; caller_on_stdio tells whether
// the caller's line uses descriptors 0 and 1. A DOOR_CONSOLE that cannot be
// opened, or is not a terminal, is reported on standard error and the door
// runs headless. Attaching again first detaches.
void terminal_attach(bool caller_on_stdio);
void terminal_detach();    // restores the terminal's own settings
bool terminal_attached();
int terminal_input_fd();   // -1 when headless
int terminal_output_fd();  // -1 when headless
int terminal_rows();       // height of the terminal, 0 when unknown

// Mirrors the screen buffer to the terminal: only cells that changed since
// the last flush, ANSI sequences, CP437 translated to UTF-8, one write.
// It runs before every wait of the door (the clock asks the terminal's watch
// for its events) and while output flows without waits, at most every
// terminal_flush_interval_ms.
void terminal_flush();
constexpr std::uint64_t terminal_flush_interval_ms = 40;

// Reads what the terminal has sent, without blocking, into the key decoder;
// the keyboard calls it when asked whether a key is waiting. A terminal that
// hung up is let go: the door goes on headless.
void terminal_read_input();

// Gives the terminal back to a program (the DOS shell) and takes it again.
void terminal_suspend();
void terminal_resume();

// An attached sysop's client (platform/console/attach.h) becomes the terminal, with
// the size it gave: it is told 'A' and gets the whole screen. False when a
// terminal is attached already, unless take_over lets that one go.
bool terminal_take_client(int fd, int rows, int columns, bool take_over);
bool terminal_is_client();
// A program the door runs (the DOS shell) while a client is attached gets a
// pseudo-terminal of the client's size; the door relays between the two until
// the program's side of it closes (the program has ended), or the sysop
// detaches, which hangs the program's terminal up.
bool terminal_open_program_pty(int& master, int& slave);
void terminal_relay_program_pty(int master);

}  // namespace platform
