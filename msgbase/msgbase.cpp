// The message base files: opening a conference's base and the buffers of a
// mail run.
#include "msgbase/msgbase.h"

#include <cstring>

#include "host/call.h"
#include "host/commands.h"
#include "host/hostcfg.h"
#include "platform/dos/dos.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/numbers.h"

// Holds the one shared state of the message base and manages its files and buffers.
// read_base_header names the base and loads its header, position_at_last_read derives the message
// cursor from that header, and open_message_files opens the index and message files around that
// cursor. A mail run allocates the buffers before it opens the files, and closes the files before
// it releases the buffers.
msgbase_state msgbase;

void msgbase_init() {
    msgbase = msgbase_state{};
    std::memset(msgbase.base_header, 0, sizeof msgbase.base_header);
    std::memset(msgbase.message_header, 0, sizeof msgbase.message_header);
}

static path_text index_file_name() {
    path_text name = msgbase.message_file_name.view();
    name += ".NDX";
    return name;
}

bool read_base_header(std::string_view message_file) {
    // Kept even when the open fails, since run_mail_commands shows this name when the conference
    // cannot be selected.
    msgbase.message_file_name = message_file;
    bfile f;
    bfile_open(f, msgbase.message_file_name.c_str(), 1, message_record_size);
    if (bfile_status) {
        bfile_close(f);
        return false;
    }
    bfile_seek(f, 0);
    bfile_read(f, msgbase.base_header);
    // An empty message file is a base that has no messages yet.
    if (bfile_status) std::memset(msgbase.base_header, 0, sizeof msgbase.base_header);
    bfile_close(f);
    return true;
}

// Needs the header loaded by read_base_header. With a highest message of 200 and a last-read of
// 150 it counts 50 new messages and leaves the cursor at 149; a last-read of 250 is capped to 200,
// which gives no new messages and a cursor of 199.
void position_at_last_read() {
    msgbase.low_message_number = mbf_single_to_long(msgbase.base.low_message_number);
    msgbase.high_message_number = mbf_single_to_long(msgbase.base.high_message_number);
    std::int32_t cursor = msgbase.last_read ? mbf_single_to_long(msgbase.last_read) : 0;
    if (cursor > msgbase.high_message_number) cursor = msgbase.high_message_number;
    msgbase.message_cursor = cursor;
    msgbase.new_message_count = msgbase.high_message_number - cursor;
    // Steps back one message after the new ones are counted, so the count is not affected. A
    // cursor of 0 or 1 stays as it is.
    if (msgbase.message_cursor > 1) msgbase.message_cursor -= 1;
}

void allocate_message_buffers() {
    void* block = nullptr;
    dos_getmem(block, text_buffer_size);
    msgbase.text_buffer = static_cast<std::uint8_t*>(block);
    block = nullptr;
    dos_getmem(block, sizeof(message_line) * message_line_slots);
    msgbase.lines = static_cast<message_line*>(block);
    block = nullptr;
    dos_getmem(block, seen_map_size);
    msgbase.seen_map = static_cast<std::uint8_t*>(block);
    msgbase.seen_base = 0;
    msgbase.tagline = platform::env("TAGLINE");
}

void release_message_buffers() {
    void* block = msgbase.seen_map;
    dos_freemem(block);
    // Cleared so that open_message_files can tell from the pointer whether there is a map to wipe.
    msgbase.seen_map = nullptr;
    block = msgbase.lines;
    dos_freemem(block);
    msgbase.lines = nullptr;
    block = msgbase.text_buffer;
    dos_freemem(block);
    msgbase.text_buffer = nullptr;
}

void open_message_files() {
    // Off only when the host switches contain /NOSUBS and the caller is not the sysop.
    msgbase.substitutions = !(call.host_switches.contains("/NOSUBS") && !caller_is_sysop());
    // A cursor below the base is put just before its first message: with a lowest number of 101, a
    // cursor of 50 becomes 100.
    if (msgbase.message_cursor < msgbase.low_message_number)
        msgbase.message_cursor = msgbase.low_message_number - 1;
    msgbase.saved_position[0] = msgbase.saved_position[1] = msgbase.message_cursor;
    if (msgbase.seen_map) std::memset(msgbase.seen_map, 0, seen_map_size);
    // The seen map starts 500 messages before the cursor, but not below 0: a cursor of 1200 gives
    // 700, one of 300 gives 0.
    msgbase.seen_base = msgbase.message_cursor > 500 ? msgbase.message_cursor - 500 : 0;

    path_text index_name = index_file_name();
    bfile_open(msgbase.index_file, index_name.c_str(), 128, 4);
    // The numbers 201 and 202 tell a failed index file from a failed message file.
    if (bfile_status) open_failure(201);
    bfile_open(msgbase.message_file, msgbase.message_file_name.c_str(), 128, message_record_size);
    if (bfile_status) open_failure(202);
}

void close_message_files() {
    bfile_close(msgbase.index_file);
    bfile_close(msgbase.message_file);
}
