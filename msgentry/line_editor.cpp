// The line editor: numbered lines with word wrap, and its command menu.
#include "msgentry/line_editor.h"

#include <cstring>

#include "display/display.h"
#include "display/message_display.h"
#include "host/call.h"
#include "host/hostcfg.h"
#include "io/caller_log.h"
#include "io/command_errors.h"
#include "io/input.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/header.h"
#include "msgentry/save.h"
#include "msgentry/visual.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/readbas.h"

namespace {

constexpr int line_width = 72;

sstr slot(int n) { return sstr(message_line_text(n)); }
// Text beyond message_line_width is cut off without notice, so callers that build longer lines
// lose the tail.
void set_slot(int n, std::string_view text) { set_message_line(n, text.substr(0, message_line_width)); }

// Also true once the call is ending, so a command that asked for a number at that moment changes
// nothing.
bool bad_line_number(int n) { return n == 0 || n > msgbase.line_total || call.logoff_pending; }

// The quote source: the message the cursor stands on, captured into the
// quote file as it would be shown.
void prepare_quote_source() {
    assign_text_file(output.capture_file, call.message_text_file.c_str());
    if (text_rewrite(output.capture_file) != 0) open_failure(301);
    find_message(false);
    if (msgbase.header_record_number != -1) {
        // Capture is switched on only around show_message, so prompts and other screen output stay
        // out of the quote file.
        output.capture_active = true;
        show_message();
        output.capture_active = false;
        ++entry.captured_count;
    } else if (msgbase.last_read) {
        // Only the last-read pointer follows the cursor.
        if (msgbase.message_cursor > msgbase.high_message_number) msgbase.message_cursor = msgbase.high_message_number;
        if (msgbase.last_read_switch && mbf_single_to_long(msgbase.last_read) < msgbase.message_cursor)
            long_to_mbf_single(msgbase.message_cursor, msgbase.last_read);
    }
    // The last bytes of the quote file meet a full disk as the others do.
    try {
        text_close(output.capture_file);
    } catch (const platform::runtime_fault&) {
        fatal_error("Disk Full! Writing DUZO capture...");
    }
    if (entry.captured_count == 0) dos_unlink(call.message_text_file.c_str());
}

// Leaves on a confirmed abort, a save that reports success, or the end of the call. Every other
// command comes back to the menu with the lines still in their slots.
void command_loop() {
    for (;;) {
        new_line();
        show_expanded_line("$YELLOW$A)bort, C)ont, D)el, E)dit, I)ns, L)ist, O)rig, P)rot, Q)uote, S)ave, V)isual");
        count_input_error(0);
        prompts.command_word.clear();
        while (prompts.command_word.empty() && !call.logoff_pending) {
            count_input_error(10);
            show_expanded("$YELLOW$Message Entry Command? ");
            read_answer(0);
            xlat("QNLXENTR");
            next_command_word();
        }
        new_line();
        // Editing commands can leave line_total out of step with the slots, so it is recounted
        // before each command. The insert position then defaults to the last used line, which is
        // where Q)uote starts.
        recount_lines();
        entry.insert_position = msgbase.line_total;
        if (call.logoff_pending) {
            // When the call drops, a text of five or more lines is still saved; four or fewer are
            // given up. There is nobody left to retry, so the result is not looked at.
            if (msgbase.line_total > 4) save_message(entry.kind);
            return;
        }
        switch (prompts.command_word.front()) {
            case 'A':
                ask_yes_no("Abort message entry:", false);
                if (prompts.command_word.front() == 'Y') {
                    log_note("Text entry aborted ...", true);
                    return;
                }
                break;
            case 'C': enter_lines(); break;
            case 'D': delete_line(); break;
            case 'E': edit_line(); break;
            case 'I': insert_line(); break;
            case 'L': list_lines(); break;
            case 'Q': quote_lines(); break;
            case 'O': show_quote_source(); break;
            case 'P':
                // Switches between open and receiver only, but only if the header questions left
                // that choice to the caller. A status forced by the conference stays as it is.
                if (entry.protect_allowed) msgbase.header.status = msgbase.header.status == '*' ? ' ' : '*';
                break;
            case 'S':
                // A message that could not be stored stays here with its lines.
                if (save_message(entry.kind)) return;
                break;
            case 'V': visual_edit(); break;
            case '?': show_help_file("QNLENTR"); break;
            default: command_not_understood(); break;
        }
    }
}

}  // namespace

void line_label(int n) {
    if (n < 10) show_space();
    sstr label = "$CYAN$";
    label += int_text(static_cast<std::int16_t>(n));
    label += ": $DEFAULT$";
    show_expanded(label.view());
}

void ruler() { show_ruler(3, line_width); }

void recount_lines() {
    int total = 1;
    for (int n = entry.max_lines; n >= 2; --n) {
        if (!message_line_text(n).empty()) {
            total = n;
            break;
        }
    }
    msgbase.line_total = static_cast<std::int16_t>(total);
}

// Runs a whole entry: security check, quote capture, header, text, then the command menu. The
// capture must come before the header questions, because those overwrite msgbase.header, on which
// the capture relies.
void message_entry(int kind) {
    set_node_status('E');
    // The security check works on command letters, so the kind is turned into one: 4 for replies,
    // C for comments, E for everything else.
    prompts.command_word = kind == ENTRY_REPLY || kind == ENTRY_REPLY_KEEP ? "4" : kind == ENTRY_COMMENT ? "C" : "E";
    if (!check_security(prompts.command_word.front())) return;
    prepare_quote_source();

    enter_message_header(kind);
    if (msgbase.header.subject.b[0] != ' ') {
        // Line numbers are asked for as single bytes, so a higher limit would create lines that
        // E)dit and D)el could not reach.
        entry.max_lines = hostcfg.max_message_lines > 255 ? 255 : hostcfg.max_message_lines;
        msgbase.line_total = 1;
        // recount_lines searches up to max_lines, so text left in a slot by an earlier message
        // would be counted into this one.
        std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);

        std::uint8_t flags = users.rec.option_flags;
        char answer;
        // With bit 0x08 set the caller is not asked and bit 0x10 decides: set means visual, clear
        // means line editor. Without 0x08, bit 0x10 is only the default answer.
        if (flags & 0x08) {
            answer = (flags & 0x10) ? 'Y' : 'N';
        } else {
            ask_yes_no("    Use Visual Editor:?", (flags & 0x10) != 0);
            answer = prompts.command_word.front();
        }
        if (answer != 'N') {
            visual_edit();
        } else {
            new_line();
            // These slots supply $5W$ and $6W$ in the instruction line below, so they must be set
            // before it is shown.
            slots.param_5w = static_cast<std::uint16_t>(entry.max_lines);
            slots.param_6w = line_width;
            show_expanded_line(
                "$GREEN$    Enter your text. (Enter) alone to end. ($6W$ chars/line, $5W$ lines maximum)");
            enter_lines();
        }
        command_loop();
    }
    dos_unlink(call.message_text_file.c_str());
    // Looks the message up again, since the header questions put the new message's data into the
    // shared header record.
    find_message(false);
}

// Starts with the text of the last line, so C)ont goes on typing where that line stopped. Entry
// ends on an empty line, at the end of the call, or once max_lines is filled. In that last case
// line_total ends one above the limit, until the menu recounts it.
void enter_lines() {
    ruler();
    sstr work = slot(msgbase.line_total);
    while (msgbase.line_total <= entry.max_lines) {
        int n = msgbase.line_total;
        line_label(n);
        // A line reopened with C)ont is already part of the message: when
        // the call ends while it is being continued, it keeps what it held.
        sstr before = slot(n);
        // One character more than the line width is accepted: the 73rd is what tells the code
        // below that the line must wrap.
        input_line(work, line_width + 1, true, true);
        if (call.logoff_pending) {
            set_slot(n, before.view());
            new_line();
            return;
        }
        // At the keyboard an empty line ends entry, but in text read from an input file it is an
        // ordinary blank line.
        if (work.empty() && !input.input_file_active) {
            set_slot(n, "");
            new_line();
            return;
        }
        // Wrap: a line that runs past column 72 gives its last word to the
        // next line. Without a space to break at, it breaks at column 72 so
        // that nothing typed is lost.
        std::size_t length = work.size();
        // keep is how many characters stay on this line and resume is where the next line's text
        // begins. Left at the full length, the whole line is stored and the next one starts empty.
        std::size_t keep = length, resume = length;
        // A space typed as the 73rd character ends the line: it is not
        // stored, so no line passes 72 characters.
        if (length > line_width && work.back() == ' ') keep = line_width;
        if (length > line_width && work.back() != ' ') {
            std::size_t space = std::string_view::npos;
            // Searches back from column 72 for a space. With 73 characters and a space in column
            // 70, keep becomes 69 and resume 70: the space is dropped and three characters move
            // down. Column 1 is not tried, since breaking there would leave an empty line.
            for (std::size_t p = std::min<std::size_t>(line_width, length) ; p >= 2; --p) {
                if (work[p - 1] == ' ') {
                    space = p;
                    break;
                }
            }
            if (space == std::string_view::npos) {
                keep = line_width;
                resume = line_width;
            } else {
                keep = space - 1;
                resume = space;
            }
            // Wipes the moved characters from the screen, one backspace sequence each, before the
            // cursor leaves the line.
            for (std::size_t i = resume; i < length; ++i) show_text("\b \b");
        }
        new_line();
        set_slot(n, work.view().substr(0, keep));
        // The remainder goes back into input_line on the next pass, so the caller can carry on
        // with the word that was moved.
        work = work.view().substr(resume);
        msgbase.line_total = static_cast<std::int16_t>(n + 1);
        // After the last allowed line n + 1 may lie beyond the slots, hence the bound.
        if (n + 1 <= message_line_slots) set_slot(n + 1, "");
    }
}

void list_lines() {
    new_line();
    classify_message();
    show_message_header();
    new_line();
    ruler();
    for (int n = 1; n <= msgbase.line_total; ++n) {
        if (page_check()) break;
        line_label(n);
        // The neutralised text is written back to the slot, so listing changes the message itself
        // and not just what is displayed.
        if (!msgbase.substitutions) {
            sstr text = slot(n);
            neutralise_macros(text);
            set_slot(n, text.view());
        }
        show_line(slot(n).view());
    }
}

void edit_line() {
    std::uint8_t n = static_cast<std::uint8_t>(msgbase.line_total);
    ask_number_byte("Edit Line number:", n);
    if (bad_line_number(n)) return;
    // Repeats so that several replacements can be made in one line; an empty answer or the end of
    // the call finishes it.
    for (;;) {
        new_line();
        ruler();
        line_label(n);
        show_line(slot(n).view());
        new_line();
        show_prompt("Enter: ", "(Old;New), (Enter)='No change'");
        new_line();
        show_text("? ");
        sstr answer;
        read_line(answer, line_width);
        new_line();
        if (answer.empty() || call.logoff_pending) return;
        // The first semicolon separates old from new, so the new text may contain semicolons but
        // the old text cannot. An answer without one is asked again.
        std::size_t semi = answer.find(';');
        if (semi == std::string_view::npos) continue;
        std::string_view old_text = answer.view().substr(0, semi);
        std::string_view new_text = answer.view().substr(semi + 1);
        sstr line = slot(n);
        // Only the first match is replaced: "teh;the" changes one "teh" per answer. Without a
        // match the line stays as it was and is shown again.
        std::size_t at = line.find(old_text);
        if (at != std::string_view::npos) {
            sstr changed(line.view().substr(0, at));
            changed += new_text;
            changed += line.view().substr(at + old_text.size());
            set_slot(n, changed.view());
        }
    }
}

void delete_line() {
    std::uint8_t n = 0;
    ask_number_byte("Delete Line number:", n);
    if (bad_line_number(n)) return;
    line_label(n);
    show_line(slot(n).view());
    new_line();
    ask_yes_no("Delete this line:", false);
    if (prompts.command_word.front() != 'Y') return;
    show_expanded_line("Deleted.");
    for (int i = n; i < entry.max_lines; ++i) set_slot(i, slot(i + 1).view());
    set_slot(entry.max_lines, "");
    if (msgbase.line_total >= n && msgbase.line_total > 1) --msgbase.line_total;
}

// Opens a gap at entry.insert_position and puts the text there; the caller moves the position on.
// Lines are shifted from the bottom up so that none is overwritten before it is copied. With all
// lines in use, the last one drops out.
void insert_text(std::string_view text) {
    int at = entry.insert_position;
    for (int i = entry.max_lines; i > at; --i) set_slot(i, slot(i - 1).view());
    set_slot(at, text);
    if (at < msgbase.line_total)
        ++msgbase.line_total;
    else if (at > msgbase.line_total)
        msgbase.line_total = static_cast<std::int16_t>(at);
}

void insert_line() {
    std::uint8_t n = 0;
    ask_number_byte("Insert before Line number:", n);
    if (bad_line_number(n)) return;
    new_line();
    ruler();
    line_label(n);
    sstr text;
    read_line(text, line_width);
    new_line();
    // A call that ended at this prompt inserts no line nobody typed.
    if (call.logoff_pending) return;
    ++msgbase.line_total;
    entry.insert_position = n;
    insert_text(text.view());
}

void quote_lines() {
    std::uint8_t start = 7;
    ask_number_byte("Starting line number for quote:", start);
    if (start == 0 || call.logoff_pending) return;
    std::uint8_t end = static_cast<std::uint8_t>(start + 1);
    ask_number_byte("Ending line number:", end);
    // A call that ended at this prompt quotes nothing it did not confirm.
    if (end < start || call.logoff_pending) return;
    int count = end - start + 1;
    openfile(call.message_text_file.c_str());
    if (!readbas.opened) return;
    for (int i = 1; i < start && !readbas_eof(); ++i) skip_line();
    // If the current line holds text, quoting begins on the line below it. The blank line put in
    // there is pushed down by each quoted line and ends up beneath the quote.
    if (!slot(entry.insert_position).empty()) {
        ++entry.insert_position;
        insert_text("");
    }
    // Stops short of max_lines, so the last allowed line is never filled by a quote.
    while (!readbas_eof() && count > 0 && entry.insert_position < entry.max_lines) {
        sstr line = get_text(80);
        // A line holding only Ctrl-Z is the DOS end-of-file mark, not text.
        if (line == "\x1A") break;
        --count;
        std::size_t quote = line.find('>');
        if (quote == std::string_view::npos || quote < 3) line.insert(0, ">");
        insert_text(line.view());
        ++entry.insert_position;
    }
    readbas_close();
}

void show_quote_source() {
    prompts.pending_command.clear();
    DISPLAY_FILE(call.message_text_file.view(), MODE_NUMBERED);
    new_line();
    // Goes straight on to the quote questions, while the line numbers just displayed are still in
    // view.
    quote_lines();
}
