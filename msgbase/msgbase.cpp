// The message base files: opening a conference's base, the buffers of a mail
// run, and adding a message under the base lock.
#include "msgbase/msgbase.h"

#include <cstring>
#include <limits>

#include "host/call.h"
#include "host/commands.h"
#include "host/hostcfg.h"
#include "platform/dos.h"
#include "platform/dos_lock.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/report.h"

msgbase_state msgbase;

void msgbase_init() {
    msgbase = msgbase_state{};
    std::memset(msgbase.base_header, 0, sizeof msgbase.base_header);
    std::memset(msgbase.message_header, 0, sizeof msgbase.message_header);
}

// The highest record number the buffered record files can reach. A message
// or index entry beyond it cannot be stored without wrapping onto record 0.
constexpr std::int64_t last_reachable_record = std::numeric_limits<decltype(bfile::first_record)>::max();

static sstr index_file_name() {
    sstr name = msgbase.message_file_name.view();
    name += ".NDX";
    return name;
}

bool read_base_header(std::string_view message_file) {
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

void position_at_last_read() {
    msgbase.low_message_number = mbf_single_to_long(msgbase.base.low_message_number);
    msgbase.high_message_number = mbf_single_to_long(msgbase.base.high_message_number);
    std::int32_t cursor = msgbase.last_read ? mbf_single_to_long(msgbase.last_read) : 0;
    if (cursor > msgbase.high_message_number) cursor = msgbase.high_message_number;
    msgbase.message_cursor = cursor;
    msgbase.new_message_count = msgbase.high_message_number - cursor;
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
    msgbase.seen_map = nullptr;
    block = msgbase.lines;
    dos_freemem(block);
    msgbase.lines = nullptr;
    block = msgbase.text_buffer;
    dos_freemem(block);
    msgbase.text_buffer = nullptr;
}

void open_message_files() {
    msgbase.substitutions = !(call.host_switches.contains("/NOSUBS") && !caller_is_sysop());
    if (msgbase.message_cursor < msgbase.low_message_number)
        msgbase.message_cursor = msgbase.low_message_number - 1;
    msgbase.saved_position[0] = msgbase.saved_position[1] = msgbase.message_cursor;
    if (msgbase.seen_map) std::memset(msgbase.seen_map, 0, seen_map_size);
    msgbase.seen_base = msgbase.message_cursor > 500 ? msgbase.message_cursor - 500 : 0;

    sstr index_name = index_file_name();
    bfile_open(msgbase.index_file, index_name.c_str(), 128, 4);
    if (bfile_status) open_failure(201);
    bfile_open(msgbase.message_file, msgbase.message_file_name.c_str(), 128, message_record_size);
    if (bfile_status) open_failure(202);
}

void close_message_files() {
    bfile_close(msgbase.index_file);
    bfile_close(msgbase.message_file);
}

void reopen_message_file() {
    bfile_close(msgbase.message_file);
    bfile_open(msgbase.message_file, msgbase.message_file_name.c_str(), 128, message_record_size);
    if (bfile_status) open_failure(203);
    bfile_flush(msgbase.index_file);
}

// The base header as it stands on disk now, into the image. An empty file
// reads as the header of an empty base.
static void read_base_header_record() {
    bfile_flush(msgbase.message_file);
    bfile_seek(msgbase.message_file, 0);
    bfile_read(msgbase.message_file, msgbase.base_header);
    if (bfile_status) std::memset(msgbase.base_header, 0, sizeof msgbase.base_header);
}

static void write_base_header_record() {
    bfile_flush(msgbase.message_file);
    bfile_seek(msgbase.message_file, 0);
    bfile_write(msgbase.message_file, msgbase.base_header);
}

// The record lock on the base header: between the read that finds the lock
// field free and the write that sets it no other process of this machine
// can read the header, so two nodes never take the same message number.
// Where the file system has no record locks the field alone protects the
// base, as it always has between PCBoard nodes.
static void hold_base_header(bool hold) {
    platform::file_lock_region(msgbase.message_file.handle, 0, message_record_size, hold);
}

static bool base_is_locked() { return static_cast<std::uint8_t>(msgbase.base.lock.b[0]) > 0x20; }

void lock_message_base() {
    int attempts = 0;
    for (;;) {
        reopen_message_file();
        hold_base_header(true);
        read_base_header_record();
        msgbase.high_message_number = mbf_single_to_long(msgbase.base.high_message_number);
        msgbase.low_message_number = mbf_single_to_long(msgbase.base.low_message_number);
        if (!base_is_locked() || attempts == hostcfg.lock_retry_count) break;
        hold_base_header(false);
        report_show_line("Network Delay - Message File Busy");
        delay_ms(2000);
        ++attempts;
    }
    msgbase.base.lock.set("LOCKED");
    msgbase.high_message_number += 1;
    long_to_mbf_single(msgbase.high_message_number, msgbase.base.high_message_number);
    long_to_mbf_single(msgbase.high_message_number, msgbase.header.number);
    mbf_single_add(msgbase.base.active_messages, 1);
    if (msgbase.low_message_number == 0) msgbase.low_message_number = msgbase.high_message_number;
    long_to_mbf_single(msgbase.low_message_number, msgbase.base.low_message_number);
    write_base_header_record();
    // The set must be on disk before other processes may test again.
    bfile_flush(msgbase.message_file);
    hold_base_header(false);
}

void store_message() {
    msgbase.text_block_count = static_cast<std::uint16_t>(msgbase.text_length / message_record_size);
    if (msgbase.text_block_count > max_text_blocks) msgbase.text_block_count = max_text_blocks;
    msgbase.header.block_count = static_cast<std::uint8_t>(msgbase.text_block_count + 1);

    bfile_seek_end(msgbase.message_file);
    // The end as the file layer sees it, in full: bfile_position would wrap
    // on a base past the records the buffered file can address.
    std::int64_t first = bfile_position(msgbase.message_file);
    if (dos_lseek(msgbase.message_file.handle, 0, 2)) first = dos_seek_result() / message_record_size;
    std::int64_t entry = std::int64_t(mbf_single_to_long(msgbase.header.number)) - msgbase.low_message_number;

    msgbase.header_record_number = -1;
    if (first + msgbase.text_block_count > last_reachable_record) {
        report_note("Message base full - message not saved", true);
        return;
    }
    if (entry < 0 || entry > last_reachable_record) {
        report_note("Message base index damaged - message not saved", true);
        return;
    }
    msgbase.header_record_number = static_cast<std::int32_t>(first);
    bfile_write(msgbase.message_file, msgbase.message_header);
    for (int b = 0; b < msgbase.text_block_count; ++b)
        bfile_write(msgbase.message_file, msgbase.text_buffer + b * message_record_size);

    std::uint8_t record[4];
    long_to_mbf_single(msgbase.header_record_number + 1, record);
    bfile_seek(msgbase.index_file, static_cast<std::uint16_t>(entry));
    bfile_write(msgbase.index_file, record);
}

void unlock_message_base() {
    bfile_flush(msgbase.message_file);
    hold_base_header(true);
    // Clear the field only while the header is still the one this node set:
    // when another node took the lock over meanwhile (a stale "LOCKED" waited
    // out), its numbers are newer than ours and the lock field is its own.
    std::uint8_t ours[128];
    std::memcpy(ours, msgbase.base_header, sizeof ours);
    read_base_header_record();
    bool still_ours = std::memcmp(msgbase.base.high_message_number, ours, 4) == 0;
    std::memcpy(msgbase.base_header, ours, sizeof ours);
    if (still_ours) {
        msgbase.base.lock.fill(' ');
        write_base_header_record();
        bfile_flush(msgbase.message_file);
    }
    hold_base_header(false);
    reopen_message_file();
}
