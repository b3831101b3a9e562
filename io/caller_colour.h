// The colours in force on the caller's terminal, as far as the door has sent
// them, so that the line never carries a colour sequence that changes
// nothing there (the editors and the prompts set the default colour before
// every key; a caller at 2400 bit/s waits for every byte of it).
//
// The door's text is watched on its way to the line: every SGR sequence
// (ESC [ ... m) of the attributes the door uses (0 reset, 1 bold, 5 blink,
// 30-37, 40-47) is applied to what the terminal shows, and one that leaves it
// as it was is left out. What the door cannot be sure of makes the colours
// unknown, and the next sequence goes out whatever it says: the start of a
// call, cancelled output (what the transmit ring held never arrived), any
// other SGR attribute, a sequence that restores a saved state or is split
// between two texts. Cursor moves and erasing keep the colours.
#pragma once

#include <string_view>

// The bytes of `text` for the caller's line: the text itself, or a copy in
// `work` (room for as many bytes as the text has) without the sequences that
// change nothing.
std::string_view lean_caller_text(std::string_view text, char* work);
// The caller's colours are unknown from now on.
void caller_colour_forget();
