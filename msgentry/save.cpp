// Saving a message into the base, and the in-place edits of stored messages.
#include "msgentry/save.h"

#include <cstring>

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
#include "msgbase/store.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "msgentry/visual.h"
#include "platform/sstr.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/slots.h"

namespace {

// Appends one piece of text, cut to 80, to the text buffer.
void append_piece(std::string_view piece) {
    piece = piece.substr(0, 80);
    // Whatever does not fit in the room left is dropped without an error, so the copy stays inside
    // text_buffer and text_length never passes text_buffer_size.
    std::size_t room = text_buffer_size - msgbase.text_length;
    if (piece.size() > room) piece = piece.substr(0, room);
    std::memcpy(msgbase.text_buffer + msgbase.text_length, piece.data(), piece.size());
    msgbase.text_length = static_cast<std::uint16_t>(msgbase.text_length + piece.size());
}

// In a full buffer the separator is dropped too; the last line then ends at the end of the buffer.
void append_separator() {
    if (msgbase.text_length < text_buffer_size) msgbase.text_buffer[msgbase.text_length++] = line_separator;
}

}  // namespace

// Rebuilds the text buffer from the line array: each line and a separator, then the origin lines,
// then blanks up to a whole number of message records, because the text is stored in whole blocks.
// It starts from length 0, so it can be run again for a second try at saving.
void build_message_text(int kind) {
    msgbase.text_length = 0;
    for (int n = 1; n <= msgbase.line_total; ++n) {
        // The neutralised line goes back into the line array, cut to message_line_width, so after
        // a failed save the kept text already has this change. A copied message is left as it
        // stands.
        if (!msgbase.substitutions && kind != ENTRY_COPY) {
            sstr line = message_line_text(n);
            neutralise_macros(line);
            set_message_line(n, line.view().substr(0, message_line_width));
        }
        append_piece(message_line_text(n));
        append_separator();
    }
    // append_piece cuts the origin line to 80 characters, and the tagline at its end is what gets
    // lost. With a program name of 10 characters, 7 + 10 + 5 are used before the tagline, which
    // leaves room for 58.
    if (!env_is_on("NOVIA") && kind != ENTRY_COPY) {
        append_piece("---");
        append_separator();
        sstr origin = " \xFE Via ";
        origin += call.program_name;
        origin += " 3.4 ";
        origin += msgbase.tagline;
        append_piece(origin.view());
        append_separator();
    }
    while (msgbase.text_length % message_record_size != 0) msgbase.text_buffer[msgbase.text_length++] = ' ';
}

namespace {

// The caller's words for a save that did not happen; the message is kept.
std::string_view caller_words(base_result r) {
    // BASE_STALE_MOUNT has no words of its own here and falls to the default: the caller learns
    // that the base cannot be written, while the mount is named in the logs for the sysop.
    switch (r) {
        case BASE_BUSY: return "The message base is busy on another node: your message is not saved yet.";
        case BASE_FULL: return "Message base full - message not saved";
        case BASE_DAMAGED: return "Message base header damaged - message not saved";
        case BASE_DISK_FULL: return "The disk is full: your message could not be saved.";
        default: return "The message base cannot be written: your message could not be saved.";
    }
}

// The fault as the caller log keeps it (at most 56 characters after the
// indent) and, with the file and the DOS error, as $door.err keeps it.
std::string_view log_words(base_result r) {
    switch (r) {
        case BASE_BUSY: return "Message not saved: message base busy";
        case BASE_FULL: return "Message base full - message not saved";
        case BASE_DAMAGED: return "Message base header damaged - message not saved";
        case BASE_DISK_FULL: return "Message not saved: disk full";
        case BASE_STALE_MOUNT: return "Message not saved: base on a caching mount";
        default: return "Message not saved: message base cannot be written";
    }
}

void report_not_saved() {
    // The reason is read from base_save, not passed in, so this must run before another save fills
    // that record anew.
    const base_save_report& why = base_save;
    new_line();
    sstr shown = "$RED$";
    shown += caller_words(why.result);
    show_expanded_line(shown.view());
    show_expanded_line("$YELLOW$Your text is kept: S)ave to try again, or A)bort.");
    log_note(log_words(why.result), false);
    if (why.result == BASE_STALE_MOUNT) {
        // The door cannot read the base past the mount's cache, so it does
        // not share it there: the sysop is told which mount and what to set.
        slots.param_4 = why.mount;
        sstr detail = "Message base not shared on $4$: ";
        detail += why.cache;
        detail += " serves old reads there; set the volume's performance.quick-read off";
        detail += " (sysop's guide: Nodes on several machines)";
        log_door_error(detail.view());
        return;
    }
    // The file's name goes in through a slot: a name is never read as macros.
    slots.param_4 = why.file;
    // For a full disk with DOS error 39 and an unfinished undo this builds "Message not saved:
    // disk full ($4$, DOS error 39, left for the next save to repair)". An error of 0, a short
    // write or a refusal, adds no number.
    sstr detail = log_words(why.result);
    detail += " ($4$";
    if (why.dos_error) {
        detail += ", DOS error ";
        detail += long_text(why.dos_error);
    }
    if (why.repair_left) detail += ", left for the next save to repair";
    detail += ")";
    log_door_error(detail.view());
}

}  // namespace

bool save_message(int kind) {
    // A single empty line is nothing to store and counts as success, so the caller of this
    // function does not offer another try.
    if (msgbase.line_total == 1 && message_line_text(1).empty()) return true;
    // The text must be complete before the lock is asked for, since its length decides whether the
    // message fits; it also keeps the base from being held while the text is built.
    build_message_text(kind);
    base_result r = lock_message_base();
    // The base is let go after store_message whether that worked or not. When lock_message_base
    // fails, the base is not held and must not be unlocked.
    if (r == BASE_OK) {
        r = store_message();
        unlock_message_base();
    }
    if (r != BASE_OK) {
        report_not_saved();
        return false;
    }
    // The message, its index entry and the base header are on the disk:
    // only now is it told and logged as left.
    sstr note = kind == ENTRY_COMMENT ? "Comment Left: " : kind == ENTRY_COPY ? "Message Copy: " : "Message Left: ";
    // The number goes into the line as digits: the word parameter "$5W$"
    // holds 16 bits, and a base may number its messages beyond 65535.
    note += "@INCONF@ # ";
    note += long_text(mbf_single_to_long(msgbase.header.number));
    log_note(note.view(), true);
    if (env_is_on("ECHOFLAG") && msgbase.header.echo_flag == 'E') dos_create_empty("ECHOFLAG");
    // A reply also marks the message it finds as answered. When find_message leaves -1 there is no
    // record to mark; the new message is stored by then, so the result is still true.
    if (kind == ENTRY_REPLY || kind == ENTRY_REPLY_KEEP) {
        find_message(false);
        if (msgbase.header_record_number != -1) {
            msgbase.header.reply_flag = 'R';
            rewrite_message_header();
        }
    }
    return true;
}

// Writes the edited lines over the stored text in place. On entry text_length must still be the
// stored length, since it is the limit for the new text and the length it is padded to.
void rewrite_message_text() {
    std::uint16_t stored_length = msgbase.text_length;
    std::uint16_t length = 0;
    bool block_has_separator = false;
    auto put = [&](std::uint8_t b) {
        // The flag starts afresh with each record, so after the last byte it speaks for the last
        // block alone.
        if (length % message_record_size == 0) block_has_separator = false;
        if (length < text_buffer_size) msgbase.text_buffer[length++] = b;
        if (b == line_separator) block_has_separator = true;
    };
    for (int n = 1; n <= msgbase.line_total; ++n) {
        for (char c : message_line_text(n).substr(0, 80)) put(static_cast<std::uint8_t>(c));
        put(line_separator);
    }
    // New messages are added at the end of the file, so the records after this text may belong to
    // another message and it cannot grow. With 256 bytes stored, 256 still fit and 257 are
    // refused, before anything is written to the file.
    if (length > stored_length) {
        show_expanded_line("Changes NOT saved (I can't expand an existing message!)");
        return;
    }
    while (length + 1 < stored_length) put(' ');
    // The last block must not end up without a separator. With 128-byte records, 256 bytes stored
    // and a new text of 100, the second block is all blanks, so byte 255 becomes a separator; if
    // that block already had one, it would be a blank.
    if (stored_length > 0) put(block_has_separator ? ' ' : line_separator);
    // The text begins in the record right after the message's header. The block count stays as it
    // was, so the header needs no change.
    bfile_seek(msgbase.message_file, static_cast<std::uint16_t>(msgbase.header_record_number + 1));
    for (int b = 0; b < msgbase.text_block_count; ++b)
        bfile_write(msgbase.message_file, msgbase.text_buffer + b * message_record_size);
    bfile_flush(msgbase.message_file);
    show_expanded_line("Changes saved ...");
}

void edit_header_field(std::string_view label, char* field_bytes, int width, bool upper) {
    // A word typed ahead is taken as the answer without asking. Otherwise the present value,
    // without its trailing blanks, is put in the answer line to start from.
    if (prompts.pending_command.empty()) {
        sstr ruler_line = "$WHITE$";
        // For "Date" this gives 5 blanks, so the bracket stands over the blank after the colon and
        // the dashes over the 8 places of the field.
        for (std::size_t i = 0; i < label.size() + 1; ++i) ruler_line += ' ';
        ruler_line += "(";
        for (int i = 0; i < width; ++i) ruler_line += '-';
        ruler_line += ")$YELLOW$";
        show_expanded_line(ruler_line.view());
        sstr shown = label;
        shown += ": ";
        show_text(shown.view());
        prompts.pending_command = trimmed_right(std::string_view(field_bytes, static_cast<std::size_t>(width)));
        input_line(prompts.pending_command, width, true, true);
        new_line();
    }
    sstr answer = prompts.pending_command;
    if (upper) upper_case(answer);
    // The fields have a fixed width and no terminator: the answer is filled with blanks, and
    // exactly width bytes are copied. An empty answer blanks the field.
    sstr padded = pad_right(answer.view(), width);
    std::memcpy(field_bytes, padded.data(), static_cast<std::size_t>(width));
    // Left in place, the answer would be taken as the next header command.
    prompts.pending_command.clear();
}

void edit_stored_header() {
    message_header_record& h = msgbase.header;
    for (;;) {
        classify_message();
        if (prompts.pending_command.empty()) {
            new_line();
            show_message_header();
            new_line();
            show_expanded_line("$YELLOW$(D)ate, T(i)me, (E)cho, (T)o, (F)rom, (S)ubject, (P)assword");
            ask_none("Header Edit Command:");
        }
        // A lost call leaves before the rewrite, so changes made so far stay in memory and do not
        // reach the base. An empty command is what writes them.
        if (call.logoff_pending) return;
        next_command_word();
        new_line();
        if (prompts.command_word.empty()) {
            rewrite_message_header();
            return;
        }
        switch (prompts.command_word.front()) {
            case 'D': edit_header_field("Date", h.date.b, 8, true); break;
            case 'I': edit_header_field("Time", h.time.b, 5, true); break;
            case 'T': edit_header_field("Who To", h.to.b, 25, true); break;
            case 'F': edit_header_field("Who From", h.from.b, 25, true); break;
            case 'S': edit_header_field("Subject", h.subject.b, 25, false); break;
            case 'P': edit_header_field("Password", h.password.b, 12, true); break;
            case 'E': h.echo_flag = h.echo_flag == 'E' ? ' ' : 'E'; break;
            default: break;
        }
        // These display copies are kept apart from the header record and have to follow each
        // change to it.
        msgbase.to_display = h.to.view();
        msgbase.subject_display = h.subject.view();
    }
}

void edit_stored_message() {
    classify_message();
    // With edit_any_level 100 and edit_own_level 10, a caller at 50 gets in only where may_edit is
    // set, one at 100 for any message.
    bool allowed = users.current_security >= hostcfg.edit_any_level ||
                   (users.current_security >= hostcfg.edit_own_level && msgbase.may_edit);
    if (!allowed) return;
    entry.max_lines = hostcfg.max_message_lines > 255 ? 255 : hostcfg.max_message_lines;
    // Blanks the lines past the end of this message, so text left there by an earlier one cannot
    // turn up in the edit.
    for (int n = msgbase.line_total + 1; n <= entry.max_lines; ++n) set_message_line(n, "");
    if (users.rec.option_flags & 0x10) {
        visual_edit();
    } else {
        new_line();
        show_message_header();
        new_line();
        ruler();
        for (int n = 1; n <= msgbase.line_total && !page_check(); ++n) {
            line_label(n);
            show_line(message_line_text(n));
        }
    }
    while (msgbase.header_record_number >= 1) {
        recount_lines();
        new_line();
        show_expanded("$YELLOW$(D)el, (E)dit, (H)eader, (I)ns, (L)ist, (Q)uit, (S)ave, (V)isual? ");
        read_answer(0);
        next_command_word();
        if (call.logoff_pending) return;
        if (prompts.command_word.empty()) continue;
        new_line();
        // The lines are counted again because the commands below work up to line_total.
        recount_lines();
        switch (prompts.command_word.front()) {
            case 'E': edit_line(); break;
            case 'L':
                for (int n = 1; n <= msgbase.line_total && !page_check(); ++n) {
                    line_label(n);
                    show_line(message_line_text(n));
                }
                break;
            case 'I': insert_line(); break;
            case 'D': delete_line(); break;
            case 'H': edit_stored_header(); break;
            case 'V': visual_edit(); break;
            // Line changes are dropped here, but a header changed under H has already been written
            // by edit_stored_header.
            case 'Q': return;
            case 'S':
                rewrite_message_text();
                return;
            default: command_not_understood(); break;
        }
    }
}
