// Showing a message to the caller: its header lines and its text, with the
// search text marked; and finding the next message the caller may see.
#include "display/message_display.h"

#include <cstring>

#include "host/commands.h"
#include "host/conference.h"
#include "host/users.h"
#include "io/between_keys.h"
#include "io/console.h"
#include "io/input.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/text.h"

// Header lines: the colours and macros of the door are expanded, the texts
// of the message itself are sent as they are stored.
void show_message_header() {
    if (output.line_count >= 2000) return;
    const message_header_record& h = msgbase.header;

    show_expanded("$MAGENTA$Date: ");
    sstr text = h.date.view();
    text += " (";
    text += h.time.view();
    text += ")   ";
    // The name has its length in byte 0 and its characters from byte 1. The length is capped at
    // 10, so a length byte of 25 still reads ten characters.
    std::uint8_t name_len = conference.rec.name[0] > 10 ? 10 : conference.rec.name[0];
    text += pad_left(std::string_view(reinterpret_cast<const char*>(conference.rec.name + 1), name_len), 10);
    show_text(text);
    if (mbf_single_to_long(h.number) != 0) {
        // The four raw bytes must be in the slot before the next line expands $8S$.
        std::memcpy(slots.param_8s, h.number, 4);
        show_expanded(" Number: $8S$ / $LASTMSGNO$");
    }
    if (h.echo_flag == 'E') show_text(" (Echo)");
    new_line();

    show_expanded("$YELLOW$  To: ");
    show_text(pad_right(msgbase.to_display.view(), 25));
    bstr<8> reference = insert_commas(mbf_single_text(h.reference));
    if (reference.front() != '0') {
        slots.param_3 = reference;
        show_expanded("     Refer#: $3$");
    }
    new_line();

    show_expanded("$GREEN$From: ");
    text = h.from.view();
    text += "       Read: ";
    show_text(text);
    if (msgbase.is_read) {
        sstr date = mbf_single_text(h.read_date);
        // Fewer than six digits cannot be split as yymmdd, so such a date shows a plain YES.
        if (date.size() >= 6) {
            text = yymmdd_to_mmddyy(date.view());
            text += " (";
            text += h.read_time.view();
            text += ")";
            show_text(text);
        } else {
            show_expanded("$YES$");
        }
    } else {
        show_expanded("$NO$");
    }
    if (h.reply_flag == 'R') show_text(" (Has Replies)");
    new_line();

    show_expanded("$CYAN$Subj: ");
    show_text(pad_right(msgbase.subject_display.view(), 25));
    if (msgbase.receiver_only)
        show_text("     Status: RECEIVER ONLY");
    else if (msgbase.group_password)
        show_text("     Status: GROUP PASSWORD");
    new_line();
}

void show_message_text() {
    if (msgbase.group_password && !caller_is_sysop()) {
        // With a capture active no password is asked and the text is left out.
        if (output.capture_active) return;
        show_expanded("$YELLOW$Enter group password: ");
        sstr answer;
        input_line(answer, 12, false, false);
        if (answer.empty()) return;
        upper_case(answer);
        // The stored password is compared at a width of 12: "abc" has become "ABC" and gets nine
        // blanks.
        if (pad_right(answer.view(), 12).view() != msgbase.header.password.view()) return;
    }
    new_line();
    sstr needle = upper_cased(msgbase.search_text.view());
    for (int n = 1; n <= msgbase.line_total; ++n) {
        if (!output.capture_active && page_check()) break;
        std::string_view line = message_line_text(n);
        // The empty test comes first because find returns 0 for an empty needle, which would mark
        // every line. The offset comes from the upper-cased copy but cuts the original, so both
        // must have the same length.
        std::size_t at = needle.empty() ? std::string_view::npos : upper_cased(line).find(needle.view());
        if (at != std::string_view::npos) {
            // For the line "See Door notes" and the search text "door", at is 4 and the slots get
            // "See ", "door" and " notes". The marked word appears as it stands in search_text,
            // and only the first hit in a line is marked.
            slots.param_2 = line.substr(0, at);
            slots.param_3 = msgbase.search_text;
            slots.param_4 = bstr<80>(line.substr(at + needle.size()));
            sstr shown = "$GRAY$$2$$RED$[$3$]$GRAY$$4$";
            expand_macros(shown);
            emit_text(shown);
        } else {
            emit_default_colour();
            emit_text(line);
        }
        new_line();
    }
}

void show_message() {
    new_line();
    if (!output.capture_active) {
        if (((users.rec.option_flags2 & 0x04) || (users.rec.option_flags & 0x02)) && output.line_count > 0) {
            clear_screen();
            run_between_key_checks(STATUS_DUE);
            output.line_count = 1;
        }
        if (msgbase.to_caller) beep();
    }
    show_message_header();
    show_message_text();
    // Marking must come last, because the header shows is_read as it was before this showing.
    mark_message_read();
}

void find_message(bool include_killed) {
    // Only the end where the walk starts is clamped: with '+', cursor 5 and lowest number 100, it
    // starts at 100.
    if (msgbase.direction == '+') {
        if (msgbase.message_cursor < msgbase.low_message_number) msgbase.message_cursor = msgbase.low_message_number;
    } else if (msgbase.message_cursor > msgbase.high_message_number) {
        msgbase.message_cursor = msgbase.high_message_number;
    }
    for (;;) {
        read_message_header(include_killed);
        // Tested before the header is used; this is also how the loop ends when no message
        // qualifies.
        if (msgbase.header_record_number == -1) return;
        // A killed message is turned down here before message_visible reads its text.
        if ((msgbase.header.active_flag != message_killed || include_killed) && message_visible()) return;
        step_message_cursor();
    }
}

namespace {

bool contains_upper(std::string_view text, std::string_view upper_needle) {
    // Only the first 128 characters are searched, and the needle must already be in upper case.
    return upper_cased(text.substr(0, 128)).contains(upper_needle);
}

}  // namespace

bool message_visible() {
    if (msgbase.receiver_only && !msgbase.to_caller && !msgbase.from_caller && !caller_is_sysop()) return false;
    // Read even without a search, since show_message_text later uses line_total and the lines.
    read_message_text();
    // page_check runs only when there is search text, once per message examined.
    if (msgbase.search_text.empty() || page_check()) return true;
    sstr needle = upper_cased(msgbase.search_text.view());
    if (contains_upper(msgbase.subject_display.view(), needle.view())) return true;
    if (contains_upper(msgbase.to_display.view(), needle.view())) return true;
    if (contains_upper(msgbase.header.from.view(), needle.view())) return true;
    for (int n = 1; n <= msgbase.line_total; ++n)
        if (contains_upper(message_line_text(n), needle.view())) return true;
    return false;
}
