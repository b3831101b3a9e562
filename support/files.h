// File access layer: every file the door touches goes through here.
//
// Names are cleaned (trailing codes 0..32 removed; a host path is kept whole
// up to the system's limit, a longer one is refused naming it) and become
// the current file name; an empty name is never handed to DOS. Opens and
// reads retry RETRY_COUNT times (unset, empty, not a number, 0 or negative:
// 5); every other DOS failure is reported on the trace output as
//   " DOS error [text] on file [name] during [operation]"
// followed by a 3-second pause. A name that is there but is no regular file
// (a directory, FIFO, device or socket) is refused at once: one report
// naming what it is, no pause, no retry.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sstr.h"

enum dos_operation { OP_OPEN, OP_CREAT, OP_CLOSE, OP_TIMES, OP_READ, OP_WRITE, OP_RSEEK, OP_LSEEK, OP_LOCK, OP_UNLCK, OP_SYNC };

struct file_layer_state {
    std::int16_t retry_count = 5;
    path_text current_file_name;
    std::uint16_t last_dos_error = 0;
    bool write_short = false;
    path_text handle_names[11];
    std::uint32_t seek_result = 0;
    // What the last failed open left for a text stream's open result:
    // 2 when the file was not there, 65535 after a reported failure.
    std::uint16_t open_result = 0;
    // Why the last failed open or create refused its name when the name is
    // there but is no regular file ("a directory, not a file"); null otherwise.
    const char* not_a_file = nullptr;
};
extern file_layer_state files;

void files_init();  // module initialisation: RETRY_COUNT
// The name as the layer uses it: trailing codes 0..32 removed.
path_text clean_file_name(std::string_view name);
// The name most recently handed to the layer becomes the one that failure
// reports and open failures name; what was said of an earlier name goes.
void make_current(const path_text& name);
// The file name of a handle for failure reports: the handle name table for
// handles 2..10, else the current file name.
path_text handle_file_name(int handle);

int dos_open(const char* name, int access);  // 0 read, 2 read/write; -1 on failure
int dos_create(const char* name);
std::int32_t dos_read(int handle, void* buffer, std::uint16_t count);
void dos_write(int handle, const void* buffer, std::uint16_t count);  // sets files.write_short
std::int32_t dos_write_count(int handle, const void* buffer, std::uint16_t count);  // as dos_write, returns bytes written or -1
bool dos_lseek(int handle, std::int32_t offset, int method);
bool dos_rseek(int handle, std::uint16_t record, std::uint16_t record_size, int method);
std::uint32_t dos_seek_result();
void dos_close(int handle);
// Closes every handle the door still has open (a replacement being filled
// is abandoned, its old file kept), as the end of a DOS process does: the
// fatal path's last step before the door ends.
void dos_close_all();
void dos_unlink(const char* name);
bool dos_exists(const char* name);
void dos_create_empty(const char* name);
bool dos_rename(const char* from, const char* to);  // used by the event batch move; silent, false on failure
void report_dos_error(dos_operation op, std::uint16_t code);
// What a code of a name that is no regular file says ("a directory, not a
// file"); null for any other code.
const char* not_a_file_text(std::uint16_t code);

// Positioned transfers, for records rewritten in place and for the message
// base's save: one DOS call at an explicit offset each, reported under
// WRITE or READ on a DOS error. dos_write_at sets files.write_short like
// dos_write; a count of -1 is a failed call.
std::int32_t dos_write_at(int handle, std::uint64_t offset, const void* buffer, std::uint32_t count);
std::int32_t dos_read_at(int handle, std::uint64_t offset, void* buffer, std::uint32_t count);
bool dos_sync(int handle);                              // the data on the disk; reported under SYNC
bool dos_set_size(int handle, std::uint64_t size);      // reported under WRITE
bool dos_file_size(int handle, std::uint64_t& size);    // reported under LSEEK

// Files written whole: the handle of a replacement takes writes like any
// other; committing it puts the new file in the place of the old one at
// once (platform::file_commit_replacement). A failing write of
// dos_write_exact to a replacement abandons it, so the old file stays.
int dos_create_replacement(const char* name);  // -1 on failure, reported under CREAT
bool dos_commit_replacement(int handle);       // closes it; false (reported under WRITE) leaves the old file
void dos_abandon_replacement(int handle);

// Failing forms: end the door on failure.
int dos_open_or_fail(const char* name, int access, int code);
void dos_read_exact(int handle, void* buffer, std::uint16_t count);
void dos_write_exact(int handle, const void* buffer, std::uint16_t count);
void read_file_record(const char* name, std::uint16_t record, void* buffer, std::uint16_t record_size);
// One positioned write of the whole record; WRITE FAILURE when it is short.
void write_handle_record(int handle, std::uint16_t record, const void* buffer, std::uint16_t record_size);
// As dos_write_exact, at an explicit offset.
void dos_write_at_exact(int handle, std::uint64_t offset, const void* buffer, std::uint16_t count);
void write_file_record(const char* name, std::uint16_t record, const void* buffer, std::uint16_t record_size);

// Conventional memory.
void dos_getmem(void*& block, std::uint32_t size);  // halts the door with exit code 99 when refused
void dos_freemem(void*& block);
std::uint32_t dos_maxavail();
// A DOS memory block that one function holds: given back however the
// function is left, the unwinding of the fatal path included.
struct scoped_dos_block {
    void* block = nullptr;
    explicit scoped_dos_block(std::uint32_t size) { dos_getmem(block, size); }
    ~scoped_dos_block() { dos_freemem(block); }
    scoped_dos_block(const scoped_dos_block&) = delete;
    scoped_dos_block& operator=(const scoped_dos_block&) = delete;
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(block); }
    void release() { dos_freemem(block); }
};

// Timing.
std::uint32_t bios_milliseconds();
void wait_milliseconds(std::uint32_t n);
