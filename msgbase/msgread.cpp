// Reading the message base: the index, message headers and texts, what the
// caller may see, and showing and marking a message.
#include <cstring>
#include <limits>

#include "display/macros.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "lifecycle/exchange.h"
#include "lifecycle/logging.h"
#include "lifecycle/users.h"
#include "msgbase/conference.h"
#include "msgbase/msgbase.h"
#include "supervise/status.h"
#include "support/utilities.h"

// Finds the next message the caller may see, shows it and records that it was read. find_message
// repeats read_message_header, which resolves the index entry and classifies the header, until
// message_visible accepts one; that test also loads the text. show_message then works on the
// header and lines left in the shared msgbase state, so it needs a successful find_message first.
// A header_record_number of -1 is the common sign that a run has ended or the index did not match.
constexpr std::int64_t last_reachable_record = std::numeric_limits<decltype(bfile::first_record)>::max();

template <std::size_t N>
static sstr field_text(const field<N>& f) {
    return trimmed_right(f.view());
}

static sstr caller_name() { return field_text(users.rec.name); }

// Moves back for '-' and forward for any other direction; the limits are applied by
// read_index_entry.
static void step_cursor() { msgbase.message_cursor += msgbase.direction == '-' ? -1 : 1; }

// Index entry k as an integer; false when the entry lies past the end of
// the index file.
static bool read_index_value(std::int64_t k, std::int32_t& value) {
    value = 0;
    // Without this test an entry number above 16 bits would wrap in the seek and return some other
    // message's entry.
    if (k < 0 || k > last_reachable_record) return false;
    std::uint8_t record[4];
    bfile_seek(msgbase.index_file, static_cast<std::uint16_t>(k));
    bfile_read(msgbase.index_file, record);
    if (bfile_status) return false;
    value = mbf_single_to_long(record);
    return true;
}

static std::int64_t index_entries() {
    // The position at the end, counted in 4-byte records, is the number of entries.
    bfile_seek_end(msgbase.index_file);
    return bfile_position(msgbase.index_file);
}

// Skips numbers without a usable entry in the cursor's direction. A forward run that passes the
// high number rereads the base header once more before giving up, so messages added meanwhile are
// still reached. A cursor below the low number ends the run in either direction, which is why
// find_message raises it first.
void read_index_entry(bool include_killed) {
    for (;;) {
        if (msgbase.message_cursor < msgbase.low_message_number) {
            msgbase.message_cursor = msgbase.low_message_number;
            msgbase.header_record_number = -1;
            return;
        }
        if (msgbase.message_cursor > msgbase.high_message_number) {
            // Another node may have added messages since the base was opened.
            bfile_flush(msgbase.message_file);
            bfile_seek(msgbase.message_file, 0);
            bfile_read(msgbase.message_file, msgbase.base_header);
            if (!bfile_status)
                msgbase.high_message_number = mbf_single_to_long(msgbase.base.high_message_number);
            bfile_flush(msgbase.index_file);
            if (msgbase.message_cursor > msgbase.high_message_number) {
                msgbase.message_cursor = msgbase.high_message_number;
                msgbase.header_record_number = -1;
                return;
            }
            new_line();
            show_expanded_line("New messages left by alternate node.");
        }
        // Widened to 64 bits first, since damaged header numbers could overflow a 32-bit
        // difference.
        std::int64_t k = std::int64_t(msgbase.message_cursor) - msgbase.low_message_number;
        std::int32_t v;
        if (!read_index_value(k, v)) {
            // No entries exist past the end of the index: stepping through
            // them one number at a time could take hours on a damaged base
            // header, so go straight to the last entry the index holds.
            if (msgbase.direction == '-') {
                // For low number 1 and 300 entries this is message 300. Going backward from 9000
                // then costs one jump instead of 8700 failed reads.
                std::int64_t last = std::int64_t(msgbase.low_message_number) + index_entries() - 1;
                if (last < msgbase.message_cursor) {
                    msgbase.message_cursor = static_cast<std::int32_t>(last);
                    continue;
                }
            } else {
                // Going forward, the numbers that follow lie past the end of the index too, so the
                // run is over.
                msgbase.message_cursor = msgbase.high_message_number;
                msgbase.header_record_number = -1;
                return;
            }
        }
        if (include_killed && v < 0) v = -v;
        // Covers an empty entry and, unless killed messages are wanted, a negative one. A value of
        // 1 gives record 0 and is let through here; the number check in read_message_header judges
        // it.
        if (v - 1 < 0) {
            msgbase.header_record_number = -1;
            step_cursor();
            continue;
        }
        msgbase.header_record_number = v - 1;
        return;
    }
}

// The @-address of a "to" field: "@lo-hi" or "@n" sends the message to every
// caller whose security lies in the range, so each sees it as to himself.
static void resolve_group_address(const field<25>& to) {
    if (to.b[0] != '@') return;
    std::int32_t number = 0, lower = -1;
    for (int i = 1; i < 24; ++i) {
        char c = to.b[i];
        if (c >= '0' && c <= '9') {
            if (number < 100000) number = number * 10 + (c - '0');
        } else if (c == '-') {
            lower = number;
            number = 0;
        }
    }
    // Without a dash the single number is both ends of the range. "@-50" does have one, with lower
    // 0, and so covers 0 to 50.
    if (lower < 0) lower = number;
    // Replaces the displayed name only. The header keeps its "@", which classify_message looks at
    // when it decides may_edit.
    if (users.current_security >= lower && users.current_security <= number)
        msgbase.to_display = caller_name();
}

void read_message_header(bool include_killed) {
    read_index_entry(include_killed);
    if (msgbase.header_record_number == -1) return;
    bool readable = msgbase.header_record_number <= last_reachable_record;
    if (readable) {
        bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(msgbase.header_record_number));
        bfile_read(msgbase.message_file, msgbase.message_header);
        readable = !bfile_status;
    }
    // A header past the end of a truncated file counts as one with number 0.
    if (!readable) std::memset(msgbase.message_header, 0, sizeof msgbase.message_header);
    // Catches an index that no longer fits the message file. A zeroed header has number 0 and
    // fails here for any cursor but 0, so a truncated file ends up in the log as well.
    if (mbf_single_to_long(msgbase.header.number) != msgbase.message_cursor) {
        sstr note = "Repack needed - Invalid Index: expected=";
        note += long_text(msgbase.message_cursor);
        note += " found=";
        note += bstr<10>(mbf_single_text(msgbase.header.number));
        log_note(note, true);
        msgbase.header_record_number = -1;
        return;
    }
    msgbase.to_display = field_text(msgbase.header.to);
    resolve_group_address(msgbase.header.to);
    msgbase.subject_display = field_text(msgbase.header.subject);
    classify_message();
    // A scan prints one dot for every ten headers that passed the number check.
    if (msgbase.scan_counting) {
        ++msgbase.scan_counter;
        if (msgbase.scan_counter % 10 == 0) show_text(".");
    }
}

// Leaves the cursor on the first acceptable message, or header_record_number at -1. Because an
// index mismatch also yields -1, the search stops there and does not step over the damaged entry.
void find_message(bool include_killed) {
    // Going forward, a cursor above the high number is left alone so that read_index_entry can
    // look for messages added by another node. Going backward it is lowered, as the search starts
    // from the known last message.
    if (msgbase.direction == '+') {
        if (msgbase.message_cursor < msgbase.low_message_number) msgbase.message_cursor = msgbase.low_message_number;
    } else if (msgbase.message_cursor > msgbase.high_message_number) {
        msgbase.message_cursor = msgbase.high_message_number;
    }
    for (;;) {
        read_message_header(include_killed);
        if (msgbase.header_record_number == -1) return;
        // The header's own flag is tested as well, since a killed message may still have a
        // positive index entry. It comes before message_visible, which reads the text from disk.
        if ((msgbase.header.active_flag != message_killed || include_killed) && message_visible()) return;
        step_cursor();
    }
}

// The needle must already be in upper case; only the first 128 characters of the text are looked
// at.
static bool contains_upper(std::string_view text, std::string_view upper_needle) {
    return upper_cased(text.substr(0, 128)).contains(upper_needle);
}

bool message_visible() {
    // Decided before the text is read, so a private message of others is passed over whatever the
    // search text is.
    if (msgbase.receiver_only && !msgbase.to_caller && !msgbase.from_caller && !caller_is_sysop()) return false;
    // Needed even without a search, because show_message_text prints the lines loaded here.
    read_message_text();
    // A true page_check during a search accepts the current message, which ends the loop in
    // find_message without a match.
    if (msgbase.search_text.empty() || page_check()) return true;
    sstr needle = upper_cased(msgbase.search_text.view());
    if (contains_upper(msgbase.subject_display.view(), needle.view())) return true;
    if (contains_upper(msgbase.to_display.view(), needle.view())) return true;
    if (contains_upper(msgbase.header.from.view(), needle.view())) return true;
    for (int n = 1; n <= msgbase.line_total; ++n)
        if (contains_upper(message_line_text(n), needle.view())) return true;
    return false;
}

std::string_view message_line_text(int n) {
    // The lines exist only while the buffers are allocated; without them, or for a number outside
    // 1 to 257, the result is empty.
    if (!msgbase.lines || n < 1 || n > message_line_slots) return std::string_view("", 0);
    const message_line& slot = msgbase.lines[n - 1];
    return std::string_view(slot.text, slot.len > message_line_width ? message_line_width : slot.len);
}

void set_message_line(int n, std::string_view text) {
    if (!msgbase.lines || n < 1 || n > message_line_slots) return;
    message_line& slot = msgbase.lines[n - 1];
    // Longer text is cut to the slot, which also keeps the length within its single byte.
    std::size_t len = text.size() < message_line_width ? text.size() : message_line_width;
    std::memcpy(slot.text, text.data(), len);
    slot.len = static_cast<std::uint8_t>(len);
}

void read_message_text() {
    int blocks = msgbase.header.block_count - 1;
    // block_count comes from disk, so it is limited to what text_buffer holds: 178 blocks of 128
    // bytes, 22784 in all.
    if (blocks < 1 || blocks > max_text_blocks) blocks = 1;
    msgbase.line_total = 0;
    msgbase.text_block_count = 0;
    msgbase.text_length = 0;
    // Leaves after the totals are zeroed, so lines of an earlier message are not counted as
    // belonging to this one.
    if (!msgbase.text_buffer || msgbase.header_record_number < 0) return;
    // A text cut short by the end of the file keeps the blocks that are there.
    int read = 0;
    std::int64_t first = std::int64_t(msgbase.header_record_number) + 1;
    // The last block must be reachable as well as the first, or nothing is read.
    if (first + blocks - 1 <= last_reachable_record) {
        bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(first));
        for (; read < blocks; ++read) {
            bfile_read(msgbase.message_file, msgbase.text_buffer + read * message_record_size);
            if (bfile_status) break;
        }
    }
    msgbase.text_block_count = static_cast<std::uint16_t>(read);
    msgbase.text_length = static_cast<std::uint16_t>(read * message_record_size);

    char line[message_line_width];
    int len = 0;
    for (int i = 0; i < msgbase.text_length; ++i) {
        std::uint8_t c = msgbase.text_buffer[i];
        if (c == line_separator) {
            // At 257 lines the count stands still, and a further line goes into the last slot
            // again.
            if (msgbase.line_total < message_line_slots) ++msgbase.line_total;
            set_message_line(msgbase.line_total, std::string_view(line, len));
            len = 0;
        } else if (len < message_line_width) {
            line[len++] = static_cast<char>(c);
        }
    }
}

void classify_message() {
    char s = msgbase.header.status;
    auto one_of = [s](const char* set) { return s != 0 && std::strchr(set, s) != nullptr; };
    // The three sets overlap: '$' is receiver-only, read and password-protected at once, while '*'
    // is receiver-only and unread.
    msgbase.receiver_only = one_of("#$*+`~");
    msgbase.is_read = one_of("$+-^`");
    msgbase.group_password = one_of("!#$");
    msgbase.to_all = msgbase.to_display == "ALL";
    sstr name = caller_name();
    // "SYSOP" counts as the caller's own name for user record 1. The test for an empty name keeps
    // a blank name from matching a blank field.
    msgbase.to_caller = (msgbase.to_display == "SYSOP" && exchange.rec.user_record_number.get() == 1) ||
                        (!name.empty() && msgbase.to_display == name);
    msgbase.from_caller = !name.empty() && field_text(msgbase.header.from) == name;
    msgbase.may_edit = (msgbase.to_caller && msgbase.header.to.b[0] != '@') || msgbase.from_caller || caller_is_sysop();
}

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
    // The first byte is the name's length, held to 10 before it is used to read the characters
    // after it.
    std::uint8_t name_len = conference.rec.name[0] > 10 ? 10 : conference.rec.name[0];
    text += pad_left(std::string_view(reinterpret_cast<const char*>(conference.rec.name + 1), name_len), 10);
    show_text(text);
    if (mbf_single_to_long(h.number) != 0) {
        // The macro takes the four MBF bytes as they are stored, not a converted number.
        std::memcpy(macros.param_8s, h.number, 4);
        show_expanded(" Number: $8S$ / $LASTMSGNO$");
    }
    if (h.echo_flag == 'E') show_text(" (Echo)");
    new_line();

    show_expanded("$YELLOW$  To: ");
    show_text(pad_right(msgbase.to_display.view(), 25));
    bstr<8> reference = insert_commas(mbf_single_text(h.reference));
    // A message that is no reply has reference 0, whose text begins with '0', so the field is left
    // out.
    if (reference.front() != '0') {
        macros.param_3 = reference;
        show_expanded("     Refer#: $3$");
    }
    new_line();

    show_expanded("$GREEN$From: ");
    text = h.from.view();
    text += "       Read: ";
    show_text(text);
    if (msgbase.is_read) {
        sstr date = mbf_single_text(h.read_date);
        // A text under six digits, such as "0", cannot be split into year, month and day, so a
        // plain yes is shown.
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
    // Tested first, so a message that is both receiver-only and password-protected shows the
    // receiver-only status.
    if (msgbase.receiver_only)
        show_text("     Status: RECEIVER ONLY");
    else if (msgbase.group_password)
        show_text("     Status: GROUP PASSWORD");
    new_line();
}

void show_message_text() {
    if (msgbase.group_password && !caller_is_sysop()) {
        // No password can be asked for while output is being captured, so the text is left out.
        if (output.capture_active) return;
        show_expanded("$YELLOW$Enter group password: ");
        sstr answer;
        input_line(answer, 12, false, false);
        if (answer.empty()) return;
        upper_case(answer);
        // The answer is upper-cased and padded with blanks to 12 because the stored field is
        // compared over its full width.
        if (pad_right(answer.view(), 12).view() != msgbase.header.password.view()) return;
    }
    new_line();
    sstr needle = upper_cased(msgbase.search_text.view());
    for (int n = 1; n <= msgbase.line_total; ++n) {
        if (!output.capture_active && page_check()) break;
        std::string_view line = message_line_text(n);
        // The position is found in an upper-cased copy and used on the original line. With "cat"
        // sought in "a cat sat" it is 2, which leaves "a " before the match and " sat" after it.
        // Only the first match in a line is marked.
        std::size_t at = needle.empty() ? std::string_view::npos : upper_cased(line).find(needle.view());
        if (at != std::string_view::npos) {
            // The pieces are handed over as parameters so that the colour codes in the template
            // can be expanded around them.
            macros.param_2 = line.substr(0, at);
            macros.param_3 = msgbase.search_text;
            macros.param_4 = bstr<80>(line.substr(at + needle.size()));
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
        // Either flag asks for a fresh screen, and it is skipped when nothing has been printed.
        // The count is then set to 1, so the next message still passes this test.
        if (((users.rec.option_flags2 & 0x04) || (users.rec.option_flags & 0x02)) && output.line_count > 0) {
            clear_screen();
            draw_status_line(0);
            output.line_count = 1;
        }
        if (msgbase.to_caller) beep();
    }
    show_message_header();
    show_message_text();
    mark_message_read();
}

void mark_message_read() {
    if (msgbase.message_cursor > msgbase.high_message_number) msgbase.message_cursor = msgbase.high_message_number;
    if (msgbase.last_read_switch && msgbase.last_read &&
        mbf_single_to_long(msgbase.last_read) < msgbase.message_cursor)
        long_to_mbf_single(msgbase.message_cursor, msgbase.last_read);
    // With seen_base 700, message 1200 gives 500 and sets byte 499. Numbers outside the
    // 1000-message window are not recorded.
    std::int64_t seen = std::int64_t(msgbase.message_cursor) - msgbase.seen_base;
    if (msgbase.seen_map && seen >= 1 && seen <= seen_map_size) msgbase.seen_map[seen - 1] = 1;
    if (msgbase.to_caller) users.rec.option_flags2 &= static_cast<std::uint8_t>(~0x01);
    // A third party, including a sysop looking in, leaves the read mark untouched.
    if (!msgbase.to_caller && !msgbase.to_all) return;

    char& status = msgbase.header.status;
    switch (status) {
        case ' ': status = '-'; break;
        case '#': status = '$'; break;
        case '%': status = '^'; break;
        case '*': status = '+'; break;
        case '~': status = '`'; break;
        default: return;
    }
    msgbase.header.read_time.set(time_hhmm().view());
    // The date is stored as one number of six digits, which an MBF single's 24-bit mantissa holds
    // exactly.
    long_to_mbf_single(value_of_digits(date_yymmdd().view()), msgbase.header.read_date);
    // With the switch off, the new status and date stay in the header image in memory.
    if (msgbase.read_status_switch) rewrite_message_header();
}

void rewrite_message_header() {
    // Covers both "no current header" and a number the 16-bit seek could wrap, where the write
    // would overwrite another record.
    if (msgbase.header_record_number < 0 || msgbase.header_record_number > last_reachable_record) return;
    bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(msgbase.header_record_number));
    bfile_write(msgbase.message_file, msgbase.message_header);
    // Flushed at once instead of waiting for the file to be closed, as other nodes share the base.
    bfile_flush(msgbase.message_file);
}

bool caller_is_sysop() {
    // The '=' command's entry is number 13 in a table that starts at '0'. Both limits must be met:
    // if the command asks for 150, a security of 120 is not enough, and if it asks for 50, at
    // least 100 is still needed.
    return users.current_security > 99 && users.current_security >= prompts.commands['=' - '0'].min_security;
}
