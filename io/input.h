// Keyboard and line input.
#pragma once

#include <cstdint>

#include "platform/console/key_decoder.h"
#include "platform/sstr.h"
#include "support/text_files.h"

struct input_state {
    text_stream input_file;
    bool input_file_active = false;
    bool waiting_for_caller = false;
    bool carrier_guard = false;
    // The caller's bytes become keys through the key decoder (the caller's
    // table); decoded keys wait here until get_key takes them, byte by byte
    // (an extended key is 0 and its scan code).
    platform::key_decoder caller_keys{&platform::caller_key_table, {}, 0, 0, false};
    std::uint8_t caller_queue[8] = {};
    std::size_t caller_queued = 0;
};
extern input_state input;

void input_init();
bool key_ready();
std::uint8_t get_key();
std::uint8_t get_key_timed(std::uint32_t ms);
void keyboard_timeout();
// How long the door waits for a caller who takes no output before it treats
// the line as lost: the keyboard time-out, or five minutes where there is
// none or it does not run (a sysop chat).
std::uint32_t output_patience_ms();
// The carrier check: a caller gone is logged ("Carrier Lost ...") and the
// call ends. The line is looked at first (pending output written, a hang-up
// or end of file seen on any kind of line).
void check_carrier();
// The same with what the line already knows (a failed write, an end of file
// read): for the end of each line of output, where a look at the line per
// line would cost a write per line; the output's bursts look at it.
void check_known_carrier();
void input_line(sstr& buffer, int max, bool echo, bool auto_enter);
void read_line(sstr& buffer, int max);
void request_redisplay();
void hang_up();
void read_modem_line();
void go_off_hook();
// The typed-character filter: 0 for a character the caller may not type
// (unless PCBOARD.DAT turns the filter off).
std::uint8_t filter_input_char(std::uint8_t c);
