// The sysop terminal: the real terminal that shows the local screen and
// delivers the local keys.
//
// The sysop terminal is standard input/output when it is a tty and the caller
// is not on stdio; DOOR_CONSOLE=<tty path> names another; DOOR_CONSOLE=none,
// or a caller on stdio without DOOR_CONSOLE, runs headless. While attached,
// the terminal is in raw mode and its settings are restored on every way out.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Attaches the terminal as the settings say; caller_on_stdio tells whether
// the caller's line uses descriptors 0 and 1.
void terminal_attach(bool caller_on_stdio);
void terminal_detach();    // restores the terminal's own settings
bool terminal_attached();
int terminal_input_fd();   // -1 when headless
int terminal_rows();       // height of the terminal, 0 when unknown

// Mirrors the screen buffer to the terminal: only cells that changed since
// the last flush, ANSI sequences, CP437 translated to UTF-8, one write.
void terminal_flush();

// Gives the terminal back to a program (the DOS shell) and takes it again.
void terminal_suspend();
void terminal_resume();

// CP437 to UTF-8 for one byte.
std::string_view cp437_to_utf8(unsigned char c);

}  // namespace platform
