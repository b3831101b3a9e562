// Reading the message base: the index, message headers and texts, and
// marking a message read.
#include "msgbase/message.h"

#include <cstring>
#include <limits>

#include "host/commands.h"
#include "host/exchange.h"
#include "host/users.h"
#include "msgbase/msgbase.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/report.h"
#include "support/text.h"

// Turns the message cursor into a loaded message in stages and writes read marks back, with the
// global msgbase state carrying the result from one stage to the next. read_message_header calls
// read_index_entry to find header_record_number, where -1 means there is no current message.
// read_message_text uses that number and the block count of the loaded header, so it has to follow
// a successful header read. classify_message needs the display name settled first, and
// mark_message_read acts on the flags it leaves. Record numbers are held against
// last_reachable_record before they are narrowed for a seek.
constexpr std::int64_t last_reachable_record = std::numeric_limits<decltype(bfile::first_record)>::max();

template <std::size_t N>
static sstr field_text(const field<N>& f) {
    return trimmed_right(f.view());
}

static sstr caller_name() { return field_text(users.rec.name); }

// A direction other than '-' counts as forward. Bounds are not checked here; read_index_entry
// tests the new cursor on its next pass.
void step_message_cursor() { msgbase.message_cursor += msgbase.direction == '-' ? -1 : 1; }

// Index entry k as an integer; false when the entry lies past the end of
// the index file.
static bool read_index_value(std::int64_t k, std::int32_t& value) {
    // Stays 0 when the read fails, so a caller that carries on sees the value for "no such
    // message".
    value = 0;
    // Tested before the cast to 16 bits, which would turn entry 65536 into entry 0.
    if (k < 0 || k > last_reachable_record) return false;
    std::uint8_t record[4];
    bfile_seek(msgbase.index_file, static_cast<std::uint16_t>(k));
    bfile_read(msgbase.index_file, record);
    if (bfile_status) return false;
    value = mbf_single_to_long(record);
    return true;
}

// Leaves the index file positioned at its end; read_index_value seeks before it reads and so does
// not depend on the position.
static std::int64_t index_entries() {
    bfile_seek_end(msgbase.index_file);
    return bfile_position(msgbase.index_file);
}

// Moves the cursor in its direction until an entry names a header. With low number 100 and cursor
// 105, entry 5 is read, and a value of 42 gives record 41, since the index counts records from 1.
// When nothing is found, header_record_number is -1 and the cursor rests on the low or the high
// number.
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
            // If the reread failed, the old high number still stands and the run ends here.
            if (msgbase.message_cursor > msgbase.high_message_number) {
                msgbase.message_cursor = msgbase.high_message_number;
                msgbase.header_record_number = -1;
                return;
            }
            report_new_line();
            report_show_line("New messages left by alternate node.");
        }
        std::int64_t k = std::int64_t(msgbase.message_cursor) - msgbase.low_message_number;
        std::int32_t v;
        if (!read_index_value(k, v)) {
            // No entries exist past the end of the index: stepping through
            // them one number at a time could take hours on a damaged base
            // header, so go straight to the last entry the index holds.
            if (msgbase.direction == '-') {
                // With low number 100 and 50 entries the last one is message 149, so a cursor at
                // 5000 jumps there. An empty index gives 99, which the low-number test ends on the
                // next pass.
                std::int64_t last = std::int64_t(msgbase.low_message_number) + index_entries() - 1;
                // The jump must move the cursor down, or the loop would never end. If it would
                // not, v is still 0 and the code below takes a single step instead.
                if (last < msgbase.message_cursor) {
                    msgbase.message_cursor = static_cast<std::int32_t>(last);
                    continue;
                }
            } else {
                msgbase.message_cursor = msgbase.high_message_number;
                msgbase.header_record_number = -1;
                return;
            }
        }
        // A killed entry is the negated record number: -42 becomes 42 when killed messages are
        // wanted, and otherwise is skipped below together with 0.
        if (include_killed && v < 0) v = -v;
        if (v - 1 < 0) {
            msgbase.header_record_number = -1;
            step_message_cursor();
            continue;
        }
        msgbase.header_record_number = v - 1;
        return;
    }
}

// The @-address of a "to" field: "@lo-hi" or "@n" sends the message to every
// caller whose security lies in the range, so each sees it as to himself.
static void resolve_group_address(const field<25>& to) {
    // "@10-50" gives lower 10 and number 50. "@30" has no dash, so lower stays -1 and is then set
    // to 30, which matches security 30 alone. Characters other than digits and dashes are passed
    // over.
    if (to.b[0] != '@') return;
    std::int32_t number = 0, lower = -1;
    for (int i = 1; i < 24; ++i) {
        char c = to.b[i];
        if (c >= '0' && c <= '9') {
            // Digits stop counting once the number has six of them, which keeps it within 32 bits.
            if (number < 100000) number = number * 10 + (c - '0');
        } else if (c == '-') {
            lower = number;
            number = 0;
        }
    }
    if (lower < 0) lower = number;
    if (users.current_security >= lower && users.current_security <= number)
        msgbase.to_display = caller_name();
}

void read_message_header(bool include_killed) {
    read_index_entry(include_killed);
    if (msgbase.header_record_number == -1) return;
    // A record number beyond the limit is treated like a failed read, because the narrowed seek
    // could land on another message's header.
    bool readable = msgbase.header_record_number <= last_reachable_record;
    if (readable) {
        bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(msgbase.header_record_number));
        bfile_read(msgbase.message_file, msgbase.message_header);
        readable = !bfile_status;
    }
    // A header past the end of a truncated file counts as one with number 0.
    if (!readable) std::memset(msgbase.message_header, 0, sizeof msgbase.message_header);
    // The header must carry the number the index was asked for. On a mismatch the buffer keeps the
    // wrong header, but the record number of -1 tells callers not to use it.
    if (mbf_single_to_long(msgbase.header.number) != msgbase.message_cursor) {
        sstr note = "Repack needed - Invalid Index: expected=";
        note += long_text(msgbase.message_cursor);
        note += " found=";
        note += bstr<10>(mbf_single_text(msgbase.header.number));
        report_note(note.view(), true);
        msgbase.header_record_number = -1;
        return;
    }
    msgbase.to_display = field_text(msgbase.header.to);
    resolve_group_address(msgbase.header.to);
    msgbase.subject_display = field_text(msgbase.header.subject);
    // Comes after the group address is resolved, because to_caller and to_all are decided from
    // to_display.
    classify_message();
    if (msgbase.scan_counting) {
        ++msgbase.scan_counter;
        if (msgbase.scan_counter % 10 == 0) report_show_text(".");
    }
}

// The view points into the slot itself, so it shows new text once the slot is rewritten and must
// not outlive the buffers. A length byte above 80 is cut to the slot's width.
std::string_view message_line_text(int n) {
    if (!msgbase.lines || n < 1 || n > message_line_slots) return std::string_view("", 0);
    const message_line& slot = msgbase.lines[n - 1];
    return std::string_view(slot.text, slot.len > message_line_width ? message_line_width : slot.len);
}

void set_message_line(int n, std::string_view text) {
    if (!msgbase.lines || n < 1 || n > message_line_slots) return;
    message_line& slot = msgbase.lines[n - 1];
    std::size_t len = text.size() < message_line_width ? text.size() : message_line_width;
    std::memcpy(slot.text, text.data(), len);
    slot.len = static_cast<std::uint8_t>(len);
}

void read_message_text() {
    // The count includes the header: 4 means 3 text blocks, or 384 bytes. A count outside the
    // range, such as 0 or 200, falls back to one block.
    int blocks = msgbase.header.block_count - 1;
    if (blocks < 1 || blocks > max_text_blocks) blocks = 1;
    msgbase.line_total = 0;
    msgbase.text_block_count = 0;
    msgbase.text_length = 0;
    if (!msgbase.text_buffer || msgbase.header_record_number < 0) return;
    // A text cut short by the end of the file keeps the blocks that are there.
    int read = 0;
    std::int64_t first = std::int64_t(msgbase.header_record_number) + 1;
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
        // A line exists once its separator is met, so bytes after the last separator are not
        // stored as a line. Characters past the 80th are dropped.
        if (c == line_separator) {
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
    // strchr also finds the terminating zero of a set, so a zero status has to be excluded or it
    // would match all three.
    auto one_of = [s](const char* set) { return s != 0 && std::strchr(set, s) != nullptr; };
    msgbase.receiver_only = one_of("#$*+`~");
    msgbase.is_read = one_of("$+-^`");
    msgbase.group_password = one_of("!#$");
    msgbase.to_all = msgbase.to_display == "ALL";
    sstr name = caller_name();
    msgbase.to_caller = (msgbase.to_display == "SYSOP" && exchange.rec.user_record_number.get() == 1) ||
                        (!name.empty() && msgbase.to_display == name);
    msgbase.from_caller = !name.empty() && field_text(msgbase.header.from) == name;
    // A message that reached the caller through an @-address does not give the right to edit by
    // itself.
    msgbase.may_edit = (msgbase.to_caller && msgbase.header.to.b[0] != '@') || msgbase.from_caller || caller_is_sysop();
}

void mark_message_read() {
    if (msgbase.message_cursor > msgbase.high_message_number) msgbase.message_cursor = msgbase.high_message_number;
    // The pointer is only ever raised, so rereading an old message does not bring later ones back
    // as new.
    if (msgbase.last_read_switch && msgbase.last_read &&
        mbf_single_to_long(msgbase.last_read) < msgbase.message_cursor)
        long_to_mbf_single(msgbase.message_cursor, msgbase.last_read);
    std::int64_t seen = std::int64_t(msgbase.message_cursor) - msgbase.seen_base;
    if (msgbase.seen_map && seen >= 1 && seen <= seen_map_size) msgbase.seen_map[seen - 1] = 1;
    if (msgbase.to_caller) users.rec.option_flags2 &= static_cast<std::uint8_t>(~0x01);
    if (!msgbase.to_caller && !msgbase.to_all) return;

    char& status = msgbase.header.status;
    // Turns an unread status into its read counterpart, keeping the receiver-only and password
    // meaning. A status already read returns, so the first reading's date and time survive.
    switch (status) {
        case ' ': status = '-'; break;
        case '#': status = '$'; break;
        case '%': status = '^'; break;
        case '*': status = '+'; break;
        case '~': status = '`'; break;
        default: return;
    }
    msgbase.header.read_time.set(time_hhmm().view());
    long_to_mbf_single(value_of_digits(date_yymmdd().view()), msgbase.header.read_date);
    if (msgbase.read_status_switch) rewrite_message_header();
}

// Writes back the whole 128-byte image, so message_header must still hold the record that
// header_record_number names.
void rewrite_message_header() {
    if (msgbase.header_record_number < 0 || msgbase.header_record_number > last_reachable_record) return;
    bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(msgbase.header_record_number));
    bfile_write(msgbase.message_file, msgbase.message_header);
    bfile_flush(msgbase.message_file);
}
