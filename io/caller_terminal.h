// The caller's terminal as far as the door knows it: its character set,
// asked of the terminal at the start of a call on a ,auto line, and its
// screen rows, from the window size a telnet client reports or a pty has.
#pragma once

#include <cstdint>

// How long the start of a call waits for the terminal to say where its
// cursor is.
constexpr std::uint32_t charset_answer_wait_ms = 1000;

// At the start of a call: on a ,auto line a caller with ANSI graphics has
// the terminal asked for its character set (a plain-text caller's terminal
// may not understand the question, and stays CP437).
void caller_terminal_start();

// The caller's screen rows as the terminal reported them; 0 when unknown.
int caller_terminal_rows();

// The lines of a page before "More:": the USERS record's page length, or,
// where the terminal reported its rows and the record pages at all, the
// terminal's.
int caller_page_length();
