// Display files, help topics and command translation.
#pragma once

#include <cstdint>
#include <string_view>

// How DISPLAY_FILE shows a file.
enum display_mode {
    MODE_DISPLAY = 1,   // a display file, paged at the caller's page length
    MODE_LOGOFF = 2,    // the logoff screen: stops only at a listing stopped at "More:" or a Ctrl-K
    MODE_NUMBERED = 3,  // a message being entered, its lines numbered
    MODE_HELP = 4,      // a help file, its topics browsed
};

// Gives the prompts their help files and command translation.
// The display engine reads its file in blocks of at most this many bytes
// (and at most a quarter of the free DOS memory): 32 KiB, so that a long
// display costs a few reads rather than one per 4 KiB.
constexpr std::uint32_t display_buffer_most = 32768;

void display_init();
// Whether runs of ordinary bytes are taken in one go (the tests turn it off
// to compare with taking every byte on its own).
extern bool display_bulk_runs;
void DISPLAY_FILE(std::string_view base_name, display_mode mode);
void show_display_file(std::string_view name);
void show_help_file(std::string_view name);
void xlat(std::string_view file_name);
void read_and_xlat(std::string_view file_name);
void disp_request(std::string_view name);
