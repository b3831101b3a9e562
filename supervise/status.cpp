// The sysop's status bar on the two bottom rows of the local screen and its
// pages.
#include "supervise/status.h"

#include <string>

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/between_keys.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/le.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/trace.h"

// Paints a two-row bar below the caller's window and keeps track of the page it shows.
// draw_status_line opens the full screen, lets one of four page painters fill the rows, then puts
// back the caller's window, cursor and colour. The painters rely on it for a cleared bar, the
// cursor at its first column and the black-on-white attribute. A check run between keys redraws
// page 0, so another page gives way to the call page when that check comes due.
status_state status;

namespace {

// Screen attributes hold the text colour in the low four bits and the background above them; the
// top bit of 0xF0 adds the blinking to 0x70.
constexpr std::uint8_t black_on_white = 0x70;
constexpr std::uint8_t white_on_black = 0x0F;
constexpr std::uint8_t blink_black_on_white = 0xF0;

// The status bar is written straight to the screen: whatever escape
// sequence the caller's output left unfinished must not swallow it.
void put(std::string_view s) { platform::screen_write(s); }

// Moves to a column: back when it lies left of the cursor, else by spaces.
void move_to_column(int column) {
    // Going back only places the cursor, so the next text overwrites what stands there; going
    // forward writes spaces in the current attribute.
    int x = console_where_x();
    if (column < x) {
        console_goto(column, console_where_y());
        return;
    }
    if (column > x) put(std::string(static_cast<std::size_t>(column - x), ' '));
}

// The spaces end at column 79 and leave the cursor in column 80: from column 60, 20 spaces are
// written.
void pad() { move_to_column(80); }

// True is stored as "-1" in these fields, so the minus sign is enough to tell.
bool flag_on(const field<2>& f) { return f.b[0] == '-'; }


sstr k_text(const std::uint8_t* mbf8) { return kbytes_text(mbf8); }

// The node text and a space in white on black, when this node has a number.
void node_prefix() {
    // Either way the attribute is black on white afterwards, so the painters can go on writing
    // without setting it.
    if (hostcfg.node_number.present() && !hostcfg.node_number.view().empty()) {
        console_set_attr(white_on_black);
        put(trimmed_right(hostcfg.node_number.view()).view());
        put(" ");
        console_set_attr(black_on_white);
    } else {
        put(" ");
    }
}

void draw_page_help() {
    put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4");
    pad();
    put("\r\n");
    put("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
}

void draw_page_caller() {
    const user_record& u = users.rec;
    node_prefix();
    put(" ");
    put(u.data_phone.view());
    put(" /  ");
    put(u.home_phone.view());
    put("  E/D: ");
    put(u.expiry_date.view());
    // The password is never shown; a fixed mask stands for it.
    put("  P/W: ************");
    pad();
    put("\r\n");
    put("  C1: ");
    put(u.user_comment.view());
    put("   C2: ");
    put(u.sysop_comment.view());
    pad();
}

void draw_page_conferences(int previous_page) {
    int highest = conference.highest_conference;
    // Asking for this page while it is shown moves on by 70 conferences; coming from another page
    // starts at 0. With 150 as the highest, repeated calls give offsets 0, 70, 140 and then 0
    // again.
    if (previous_page == 2 && status.conference_map_offset + 70 < highest)
        status.conference_map_offset += 70;
    else
        status.conference_map_offset = 0;
    int offset = status.conference_map_offset;
    // Six blank columns come before the 70 marks. With a node prefix of two columns they make
    // eight, the width of " Areas: " in the row below.
    std::string ruler(76, ' ');
    for (int i = 0; i < 70; ++i) {
        int n = offset + i;
        char c;
        if (n == 0)
            c = 'M';
        else if (n > highest)
            c = ' ';
        else if (n % 10 == 0) {
            // Each tenth conference shows its tens digit, with the hundreds digit one column to
            // the left, over the dot of the conference before it: 120 appears as "12", the 2
            // standing in the column of 120.
            c = static_cast<char>('0' + (n / 10) % 10);
            if (n / 100 != 0) ruler[i + 5] = static_cast<char>('0' + (n / 100) % 10);
        } else
            c = '.';
        ruler[i + 6] = c;
    }
    node_prefix();
    put(ruler);
    pad();
    put("\r\n");
    put(" Areas: ");
    for (int i = 0; i < 70; ++i) {
        int n = offset + i;
        // Both limits are tested before the table is read, since it has entries for conferences 0
        // to 129 only. Bit 0x80 is the one edit_user_record flips.
        bool registered = n <= highest && n < 130 &&
                          (conference_entry_flags(registration.table, n) & 0x80) != 0;
        char c = registered ? static_cast<char>('0' + n % 10) : ' ';
        put(std::string_view(&c, 1));
    }
    pad();
}

void draw_page_call() {
    const user_record& u = users.rec;
    const exchange_record& x = exchange.rec;
    node_prefix();
    sstr row = "(";
    row += call.connect_speed_text;
    if (x.error_corrected.view() == "-1") row += "E";
    row += ") ";
    row += users.full_name;
    row += " - ";
    row += u.city.view();
    put(row.view());
    // Sets the program name flush right, ending in column 66: a name of 12 characters starts at
    // column 55. A long caller name or city is overwritten from there on.
    move_to_column(67 - static_cast<int>(call.program_name.size()));
    put(call.program_name.view());
    put(" ");
    put(x.logon_time_text.view());
    console_set_attr(blink_black_on_white);
    put(std::string_view(&x.sysop_next, 1));
    console_set_attr(black_on_white);
    put(time_hhmm().view());
    put(" ");
    put("\r\n");

    sstr second;
    if (users.current_security > 0) {
        second = " (";
        second += yymmdd_to_mmddyy(u.last_date_on.view());
        second += ")  #On=";
        second += word_text(u.times_on.get());
        second += "  Sec";
        second += int_text(users.current_conference);
        second += "=";
        second += int_text(users.current_security);
        second += "  Up=";
        second += word_text(u.uploads.get());
        second += "/";
        second += k_text(u.total_upload_bytes);
        second += "  Dn=";
        second += word_text(u.downloads.get());
        second += "/";
        second += k_text(u.total_download_bytes);
    }
    // Letters in the brackets come from the exchange record, those after them from the door's own
    // state: "(PB)F" means printer and page bell on, and a trace file open.
    second += "  (";
    if (flag_on(x.printer_on)) second += "P";
    if (flag_on(x.page_bell_on)) second += "B";
    if (flag_on(x.caller_alarm_on)) second += "A";
    second += ")";
    if (output.printer_echo) second += "P";
    if (trace.trace_file_open) second += "F";
    put(second.view());
    move_to_column(66);
    put(std::string_view(&prompts.current_command, 1));
    put(" (Home)=Help ");
}

}  // namespace

void status_init() {
    status = status_state{};
    add_between_key_check(STATUS_DUE, [](std::uint8_t) { draw_status_line(0); });
}



void draw_status_line(int page) {
    // Taken before page_shown is replaced at the end, because the conference page needs to know
    // whether it was already on the screen.
    int previous_page = status.page_shown;
    status.status_bar_shown = true;
    std::uint8_t saved_attr = console_attr();
    check_carrier();
    int column = console_where_x();
    int row = console_where_y();
    // A cursor below the caller's rows is brought up to the last of them, so that it returns
    // inside the window.
    if (row > console.caller_rows) row = console.caller_rows;

    // The bar lies outside the caller's window, so the full screen must be open before the cursor
    // can go there.
    console_full_window();
    console_goto(1, console.caller_rows + 1);
    console_set_attr(black_on_white);
    if (exchange.rec.display_on.view() != "-1") {
        // With the display off, the whole screen is blanked instead of the bar being drawn, and
        // the saved position becomes the top left corner.
        console_set_attr(0x07);
        console_clear_window();
        console_hide_cursor();
        column = 1;
        row = 1;
    } else {
        // Both rows are repainted whole, so nothing of a previous page stays.
        console_clear_eol();
        console_goto(1, console.caller_rows + 2);
        console_clear_eol();
        console_goto(1, console.caller_rows + 1);
        switch (page) {
            case 1: draw_page_help(); break;
            case 2: draw_page_conferences(previous_page); break;
            case 3: draw_page_caller(); break;
            default: draw_page_call(); break;
        }
    }
    console_window_height(console.caller_rows);
    console_goto(column, row);
    status.page_shown = page;
    console_set_attr(saved_attr);
}

void status_line_init() {
    // A cursor in the bar's rows means text may stand there; two line feeds move it up before the
    // window shrinks.
    if (console_where_y() > console.caller_rows) console_local_text("\r\n\r\n");
    console_window_height(console.caller_rows);
    console_goto(1, console.caller_rows);
    draw_status_line(0);
}

void status_line_remove() {
    // The window stays at full height afterwards, with the cursor on the last of the caller's
    // rows.
    console_full_window();
    console_goto(1, console.caller_rows + 2);
    console_clear_eol();
    console_goto(1, console.caller_rows + 1);
    console_clear_eol();
    console_goto(1, console.caller_rows);
    status.status_bar_shown = false;
}
