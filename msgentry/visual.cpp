// The full-screen editor: the message header at the top, a window of text
// lines that scrolls over the message line array, a cursor moved with
// control keys or the cursor keys of the caller's terminal (decoded by the
// key wait into PC extended keys).
//
// What it sends to the caller: ESC [ row ; col f (position), ESC [ 2J (clear
// screen), ESC [ K (clear to end of line), ESC [ D (one column left), the
// default colour sequence, and the expanded colour words of the header,
// box, ruler and time line. Only rows whose text changed are resent.
#include <string>

#include "msgentry/visual.h"

#include "display/display.h"
#include "display/message_display.h"
#include "host/call.h"
#include "io/between_keys.h"
#include "io/caller_terminal.h"
#include "io/console.h"
#include "io/input.h"
#include "io/keys.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "msgentry/visual_text.h"
#include "platform/console/terminal.h"
#include "platform/sstr.h"
#include "supervise/status.h"
#include "supervise/sysop_keys.h"
#include "supervise/timelimits.h"

// Runs the editor's key loop and keeps the caller's screen in step with the message lines.
// visual_edit sets the limits and the cursor, then reads one key at a time and passes it to a
// movement here or a text change in visual_text.cpp; both end by placing the cursor or redrawing.
// Shared state sits in `visual`: the cursor, the top line and, for the window rows, the text last
// drawn there. compute_rows and the limit must be set before anything is drawn, because the window
// arithmetic and visual_line depend on them.
visual_state visual;

namespace {

bool waiting_for_key = false;
void follow_window(std::uint8_t);

}  // namespace

void visual_init() {
    visual = visual_state{};
    waiting_for_key = false;
    add_between_key_check(EACH_TURN, follow_window);
}

namespace {

// '@' is 64, so ctrl('A') is 1 and ctrl('Z') is 26. Being constexpr, the result can serve as a
// case label.
constexpr char ctrl(char c) { return static_cast<char>(c - '@'); }

constexpr std::uint8_t escape_key = 27;

// Bytes above 127 do not count as word characters, so accented letters in a PC character set end a
// word for the cursor movements.
bool is_word_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_';
}

int line_length(int n) { return static_cast<int>(visual_line(n).size()); }

// Past the end of the line this gives a space, so the word movements treat an empty line or a
// line's end as a gap between words.
char char_under() {
    std::string s = visual_line(visual.cursor_line);
    int at = visual.cursor_column - 1;
    return at < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(at)] : ' ';
}

// Columns count from 1, so on a line of 5 characters column 6 is the place just after the text.
// That is the furthest right the cursor may rest.
bool beyond_end() { return visual.cursor_column > line_length(visual.cursor_line); }

int window_row(int n) { return n - visual.top_line + 7; }

void show_mode_box() {
    position_cursor(61, 2);
    show_expanded(visual.insert_mode ? "$GRAY$\xB3  Insert Mode  \xB3" : "$GRAY$\xB3 Overtype Mode \xB3");
}

// Brings the view to the cursor after a move that may have left the window.
void follow_cursor() {
    // One scroll step may not be enough after a long move; visual_scroll then centres the window
    // on the cursor itself.
    if (visual.cursor_line < visual.top_line)
        visual_scroll(-visual.scroll_step);
    else if (visual.cursor_line - visual.top_line >= visual.window_lines)
        visual_scroll(visual.scroll_step);
    else
        visual_position();
}

// Changes the state alone and sends nothing, so a word movement can take many steps and place the
// caller's cursor once at the end. False means the end of the last line was reached and nothing
// moved.
bool step_right() {
    if (beyond_end()) {
        if (visual.cursor_line >= visual.limit) return false;
        ++visual.cursor_line;
        visual.cursor_column = 1;
    } else {
        ++visual.cursor_column;
    }
    return true;
}

// The counterpart of step_right: from column 1 it goes to just after the text of the line above,
// and it fails at the very start of the message.
bool step_left() {
    if (visual.cursor_column == 1) {
        if (visual.cursor_line <= 1) return false;
        --visual.cursor_line;
        visual.cursor_column = line_length(visual.cursor_line) + 1;
    } else {
        --visual.cursor_column;
    }
    return true;
}

bool at_boundary() { return visual.cursor_column == 1 || beyond_end(); }

void page_down() {
    if (visual.top_line + visual.window_lines >= visual.limit) return;
    visual.cursor_line += visual.scroll_step;
    if (visual.cursor_line > visual.limit) visual.cursor_line = visual.limit;
    visual_scroll(visual.scroll_step);
}

void page_up() {
    if (visual.top_line < 2) return;
    visual.cursor_line -= visual.scroll_step;
    if (visual.cursor_line < 1) visual.cursor_line = 1;
    visual_scroll(-visual.scroll_step);
}

void compute_rows();
int window_rows();
void centre_and_redraw();

// While the editor waits for a key, a window resized (the pty's SIGWINCH
// ends the wait) is drawn anew at once at its size.
void follow_window(std::uint8_t) {
    if (!waiting_for_key || window_rows() == visual.rows) return;
    waiting_for_key = false;
    centre_and_redraw();
    waiting_for_key = true;
}

// Ctrl-L: the window is drawn anew, at the caller's window size as it is now.
void centre_and_redraw() {
    compute_rows();
    visual.top_line = visual.cursor_line - visual.window_lines / 2;
    if (visual.top_line < 1) visual.top_line = 1;
    visual_full_redraw();
}

void reformat_paragraph() {
    int after = visual_reformat(visual.cursor_line);
    recount_lines();
    // visual_reformat returns the line after the paragraph, which is limit + 1 when the paragraph
    // runs to the last line.
    visual.cursor_line = after > visual.limit ? visual.limit : after;
    visual.cursor_column = 1;
    while (visual.cursor_line < msgbase.line_total && visual_line(visual.cursor_line).empty()) ++visual.cursor_line;
    while (visual.cursor_line - visual.top_line >= visual.window_lines - 2) visual.top_line += visual.scroll_step;
    visual_redraw_window();
}

// Spaces go through visual_type, so wrapping and insert mode apply to them: from column 3, five
// spaces lead to column 8. The guard is needed because visual_type can leave the cursor where it
// is, for instance past column 72 on the last line, where spaces are dropped.
void tab() {
    for (int guard = 0; guard < 16 && visual.cursor_column % 8 != 0; ++guard) visual_type(' ');
}

// A screen of text in place of the editor, then the editor again.
void aside(void (*show)()) {
    show();
    visual_full_redraw();
}

// The control code an extended key stands for; 0 for keys the editor has no use for.
char extended_key(std::uint8_t scan) {
    // The numbers are PC scan codes: 71 to 73 are Home, Up and Page Up, 75 Left, 77 Right, 79 to
    // 83 End, Down, Page Down, Insert and Delete, and 115 and 116 Ctrl-Left and Ctrl-Right.
    // Turning them into control codes lets the key loop serve both kinds of key with one case.
    switch (scan) {
        case 71: return ctrl('W');
        case 72: return ctrl('E');
        case 73: return ctrl('R');
        case 75: return ctrl('S');
        case 77: return ctrl('D');
        case 79: return ctrl('P');
        case 80: return ctrl('X');
        case 81: return ctrl('C');
        case 82: return ctrl('V');
        case 83: return ctrl('G');
        case 115: return ctrl('A');
        case 116: return ctrl('F');
        default: return 0;
    }
}

std::uint8_t read_extended_key() {
    // Taken before the second get_key, so that it belongs to the leading 0 and not to a later
    // state of the input.
    bool from_caller = input.waiting_for_caller;
    std::uint8_t scan = get_key();
    if (scan == key_carrier_lost || scan == key_none) return key_none;
    bool local_keyboard = !from_caller;
    char code = extended_key(scan);
    // On a remote call the extended keys of the local keyboard belong to the sysop and must not
    // move the caller's cursor. On a local call the editor gets those it has a use for, and the
    // rest still go to the sysop's handler.
    if (local_keyboard && (!call.local_flag || code == 0)) {
        handle_sysop_key(scan);
        return key_none;
    }
    return code ? static_cast<std::uint8_t>(code) : key_none;
}

// Keys come decoded: the cursor keys of the caller's terminal arrive as PC
// extended keys, and an ESC only once the half second after it passed with
// no sequence following it.
std::uint8_t read_editor_key() {
    std::uint8_t k = get_key();
    // A 0 announces an extended key, whose scan code is the next key read.
    if (k == 0) return read_extended_key();
    if (k == key_carrier_lost) return key_none;
    return k;
}

// The rows of the editor's screen: the caller's window where the terminal
// told it, else the USERS record's page length, within the sysop's screen.
int window_rows() {
    int caller_rows = console.caller_rows;
    int rows = call.local_flag ? caller_rows : users.rec.page_length;
    if (caller_rows < rows || rows < 10) rows = caller_rows;
    // A terminal that told its height (telnet's window size, a pty's) is
    // taken at its word where the sysop's screen can show as much; with no
    // sysop terminal there is nobody whose screen could be too small.
    const int reported = caller_terminal_rows();
    if (reported > 0) rows = reported < caller_rows || !platform::terminal_attached() ? reported : caller_rows;
    // A window needs a few rows to scroll by at least one line.
    if (rows < 12) rows = 12;
    if (rows > visual_max_window + 8) rows = visual_max_window + 8;
    return rows;
}

void compute_rows() {
    const int rows = window_rows();
    visual.rows = rows;
    visual.window_lines = rows - 8;
    visual.scroll_step = rows - 11;
}

}  // namespace

// For changes that have already drawn the cursor's line themselves: noting its text as shown keeps
// the next window redraw from sending the row again.
void visual_record_row() {
    int r = window_row(visual.cursor_line) - 7;
    if (r < 0 || r >= visual.window_lines) return;
    visual.image[r] = visual_line(visual.cursor_line);
    visual.dashes[r] = false;
}

void visual_position() {
    int len = line_length(visual.cursor_line);
    // Several callers rely on this clamp: they set the column to message_line_width, meaning the
    // end of the line, and let it be pulled back to just after the text.
    if (visual.cursor_column > len + 1) visual.cursor_column = len + 1;
    recount_lines();
    position_cursor(visual.cursor_column, window_row(visual.cursor_line));
}

void visual_scroll(int d) {
    visual.top_line += d;
    if (visual.cursor_line < visual.top_line || visual.cursor_line - visual.top_line >= visual.window_lines)
        visual.top_line = visual.cursor_line - visual.window_lines / 2;
    if (visual.top_line <= 0)
        visual.top_line = 1;
    else if (visual.top_line >= visual.limit)
        visual.top_line -= visual.scroll_step / 2;
    if (visual.top_line <= 0) visual.top_line = 1;
    visual_redraw_window();
}

void visual_redraw_window() {
    if (visual.cursor_line > visual.limit) visual.cursor_line = visual.limit;
    for (int r = 0; r < visual.window_lines; ++r) {
        int n = visual.top_line + r;
        if (n > visual.limit) {
            if (!visual.dashes[r]) {
                position_cursor(1, r + 7);
                show_expanded("$GREEN$--$CLREOL$");
                visual.dashes[r] = true;
                // The image takes the dashes too, so a later text shorter than two characters
                // makes the rest of the row be cleared.
                visual.image[r] = "--";
            }
            continue;
        }
        std::string line = visual_line(n);
        // A row of dashes is redrawn even if the new text is "--", since the dashes were sent in
        // another colour.
        if (!visual.dashes[r] && line == visual.image[r]) continue;
        position_cursor(1, r + 7);
        emit_default_colour();
        if (!msgbase.substitutions) {
            sstr work = line;
            neutralise_macros(work);
            line = std::string(work.view().substr(0, message_line_width));
            // The changed text is stored back, so that the line and the image agree and the next
            // redraw can skip the row.
            visual_set_line(n, line);
        }
        if (!line.empty()) show_text(line);
        // The new text covers the start of the old one, so clearing is needed just when it is
        // shorter: 25 characters over 40 leave 15 to remove.
        if (line.size() < visual.image[r].size()) clear_to_end_of_line();
        visual.image[r] = line;
        visual.dashes[r] = false;
    }
    int left = time_left();
    if (left != visual.last_minutes) {
        visual.last_minutes = left;
        position_cursor(1, visual.rows);
        show_time_status(true);
        show_space();
    }
    visual_position();
}

void visual_full_redraw() {
    output.line_count = 1;
    clear_screen();
    draw_status_line(0);
    position_cursor(61, 1);
    show_expanded("$GRAY$\xDA\xC4Visual Editor\xC4\xBF");
    show_mode_box();
    position_cursor(61, 3);
    show_expanded("\xB3 (Ctrl-Z)=Help \xB3");
    position_cursor(61, 4);
    show_expanded("\xC0\xC4(Escape)=Exit\xC4\xD9");
    position_cursor(1, 6);
    show_expanded("$WHITE$" + std::string(72, '-') + "$YELLOW$");
    new_line();
    // The screen is blank now, so the image must be blank as well; otherwise rows whose text had
    // not changed would be skipped and stay empty.
    for (int r = 0; r < visual_max_window; ++r) {
        visual.image[r].clear();
        visual.dashes[r] = false;
    }
    visual.last_minutes = -1;
    // A scroll by 0 keeps the top line where it is valid, corrects it where it is not, and draws
    // the window. The -1 above makes the time line count as changed.
    visual_scroll(0);
    position_cursor(1, 1);
    classify_message();
    show_message_header();
    visual_position();
}

void visual_up() {
    if (visual.cursor_line <= 1) return;
    --visual.cursor_line;
    if (visual.cursor_line < visual.top_line)
        visual_scroll(-visual.scroll_step);
    else
        visual_position();
}

void visual_down() {
    if (visual.cursor_line < visual.limit) ++visual.cursor_line;
    if (visual.cursor_line - visual.top_line >= visual.window_lines)
        visual_scroll(visual.scroll_step);
    else
        visual_position();
}

void visual_left() {
    if (visual.cursor_column == 1) {
        if (visual.cursor_line <= 1) return;
        // The full width stands for the end of the line above; visual_position cuts it down to
        // that line's length.
        visual.cursor_column = message_line_width;
        visual_up();
        visual_position();
        return;
    }
    --visual.cursor_column;
    show_text("\x1b[D");
}

void visual_right() {
    if (beyond_end()) {
        if (visual.cursor_line >= visual.limit) return;
        visual.cursor_column = 1;
        visual_down();
        return;
    }
    // The cursor moves by sending the character it stands on, which the terminal answers by
    // advancing a column. visual_type uses this to show an overtyped character: it stores the
    // character, then calls here.
    emit_default_colour();
    emit_char(char_under());
    ++visual.cursor_column;
}

// Leaves the current word, then the gap after it: in "one two", column 1 leads to column 5. A step
// that lands on column 1 or past a line's end stops there, so a move does not run over an edge of
// a line.
void visual_word_right() {
    if (is_word_char(char_under())) {
        while (is_word_char(char_under()))
            if (!step_right() || at_boundary()) return follow_cursor();
        while (!is_word_char(char_under()))
            if (!step_right() || at_boundary()) return follow_cursor();
    } else {
        // Steps at least once before testing, so that a cursor already at a line's edge can leave
        // it.
        do
            if (!step_right()) break;
        while (!is_word_char(char_under()) && !at_boundary());
    }
    follow_cursor();
}

void visual_word_left() {
    if (is_word_char(char_under())) {
        while (is_word_char(char_under()))
            if (!step_left() || at_boundary()) return follow_cursor();
    }
    while (!is_word_char(char_under()))
        if (!step_left() || at_boundary()) return follow_cursor();
    while (is_word_char(char_under()))
        if (!step_left() || at_boundary()) return follow_cursor();
    // The last loop ends on the character before the word, so one column right is the word's first
    // letter.
    ++visual.cursor_column;
    follow_cursor();
}

void visual_edit() {
    compute_rows();
    visual.limit = entry.max_lines < 1 ? 1 : entry.max_lines > 255 ? 255 : entry.max_lines;
    output.sysop_keys_enabled = false;
    recount_lines();
    visual.cursor_line = msgbase.line_total < 1 ? 1 : msgbase.line_total > visual.limit ? visual.limit : msgbase.line_total;
    visual.cursor_column = line_length(visual.cursor_line) + 1;
    visual.top_line = 1;
    while (visual.cursor_line - visual.top_line >= visual.window_lines) visual.top_line += visual.scroll_step;
    visual_full_redraw();

    bool leave = false;
    while (!leave && !call.logoff_pending) {
        waiting_for_key = true;
        std::uint8_t k = read_editor_key();
        waiting_for_key = false;
        // A window resized since the last key (the pty's size, a telnet
        // client's new report) is drawn anew at its size before the key counts.
        if (k != ctrl('L') && window_rows() != visual.rows) centre_and_redraw();
        // The cursor never stands past the end of its line between keys.
        int len = line_length(visual.cursor_line);
        if (visual.cursor_column > len + 1) visual.cursor_column = len + 1;
        switch (k) {
            case key_none: break;
            case ctrl('A'): visual_word_left(); break;
            case ctrl('B'): reformat_paragraph(); break;
            case ctrl('C'): page_down(); break;
            case ctrl('D'): visual_right(); break;
            case ctrl('E'): visual_up(); break;
            case ctrl('F'): visual_word_right(); break;
            case ctrl('G'): case 127: visual_delete_char(); break;
            case ctrl('H'):
                if (visual.cursor_column == 1 && visual.cursor_line == 1) break;
                visual_left();
                if (visual.insert_mode) visual_delete_char();
                break;
            case ctrl('I'): tab(); break;
            case ctrl('J'): visual_join(); break;
            case ctrl('L'): centre_and_redraw(); break;
            case ctrl('M'): visual_enter(); break;
            case ctrl('N'): visual_split(); break;
            case ctrl('O'):
                entry.insert_position = visual.cursor_line;
                aside([] {
                    clear_screen();
                    output.line_count = 2;
                    show_quote_source();
                });
                break;
            case ctrl('P'):
                visual.cursor_column = message_line_width;
                visual_position();
                break;
            case ctrl('Q'):
                entry.insert_position = visual.cursor_line;
                // The range is asked for: what the header left in the answer
                // line (the subject) is no answer to it.
                prompts.pending_command.clear();
                aside([] {
                    output.line_count = 2;
                    position_cursor(1, visual.rows - 1);
                    quote_lines();
                });
                break;
            case ctrl('R'): page_up(); break;
            case ctrl('S'): visual_left(); break;
            case ctrl('T'): visual_delete_word(); break;
            case ctrl('V'):
                visual.insert_mode = !visual.insert_mode;
                show_mode_box();
                visual_position();
                break;
            case ctrl('W'):
                visual.cursor_column = 1;
                visual_position();
                break;
            case ctrl('X'): visual_down(); break;
            case ctrl('Y'): visual_delete_line(); break;
            case ctrl('Z'):
                aside([] {
                    clear_screen();
                    output.line_count = 2;
                    show_help_file("QNLVIS");
                    press_enter();
                });
                break;
            case escape_key: case ctrl('U'): leave = true; break;
            default:
                if ((k >= 32 && k <= 126) || (k >= 128 && k <= 254)) visual_type(k);
                break;
        }
        if (output.line_count >= 2000) {
            press_enter();
            visual_full_redraw();
        } else if (k == key_none) {
            visual_position();
        }
    }
    position_cursor(1, visual.rows);
    output.sysop_keys_enabled = true;
    recount_lines();
}
