// DOS services over POSIX: files by DOS name (see dos_names.h) with DOS
// error codes, conventional memory, the environment and program execution.
//
// Errors: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied (permission, read-only, an existing rename target),
// 6 invalid handle, 29 write fault (no space, or a file at its size limit),
// 31 general failure (anything else, e.g. a seek before the start). The
// door's own codes 256 to 259 say that a name is there but is no regular
// file: file_open and file_create look at what a name is before they open
// it, so a FIFO never blocks the door, a device is never read as a file and
// a directory is refused at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos_names.h"

namespace platform {

// Error codes as DOS reports them.
enum dos_error : std::uint16_t {
    DOS_OK = 0,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_WRITE_FAULT = 29,
    DOS_GENERAL_FAILURE = 31,
    // A file server out of reach (the connection lost or timed out).
    DOS_NETWORK_ERROR = 59,
    // Not DOS's: a name that is no regular file (DOS itself would say 5).
    DOS_IS_DIRECTORY = 256,
    DOS_IS_PIPE = 257,
    DOS_IS_DEVICE = 258,
    DOS_IS_SOCKET = 259,
    // Not DOS's either: a name longer than the system takes (PATH_MAX, or a
    // component past NAME_MAX); DOS itself would say 3.
    DOS_NAME_TOO_LONG = 260,
};

// True for the codes of a name that cannot be a file: one that is there but
// is no regular file, or one too long to name anything. Neither becomes a
// file by waiting.
constexpr bool dos_not_a_file(std::uint16_t err) { return err >= DOS_IS_DIRECTORY && err <= DOS_NAME_TOO_LONG; }

// The DOS error code of a POSIX errno value.
std::uint16_t dos_error_of(int errno_value);

// The raw file-handle services. Each returns -1 (or false) on failure and
// sets err to the DOS error code. Handles are POSIX descriptors, opened
// close-on-exec; every open is deny-none (POSIX's normal sharing). Open and
// create take regular files only: a directory, FIFO, device or socket under
// the name gives 256 to 259 without being opened (and a create leaves it
// as it was).
int file_open(const std::string& name, int access, std::uint16_t& err);  // access 0 read, 2 read/write
int file_create(const std::string& name, std::uint16_t& err);            // create or truncate
std::int32_t file_read(int handle, void* buf, std::uint32_t count, std::uint16_t& err);
// A full disk shows as a short count (no error) once some bytes went out; a
// count of 0 writes nothing.
std::int32_t file_write(int handle, const void* buf, std::uint32_t count, std::uint16_t& err);
// Cuts the file at the handle's current position.
bool file_truncate(int handle, std::uint16_t& err);
// method 0 from start (offset taken as unsigned 32 bits), 1 from current,
// 2 from end; new_pos gets the position.
bool file_seek(int handle, std::int32_t offset, int method, std::uint32_t& new_pos, std::uint16_t& err);
void file_close(int handle);
bool file_delete(const std::string& name, std::uint16_t& err);
// Fails with 5 when the target exists, as DOS does.
bool file_rename(const std::string& from, const std::string& to, std::uint16_t& err);

// Positioned transfers: one call at an explicit offset; the handle's file
// position is left alone. A full disk shows as a short count once some
// bytes went out, as for file_write.
std::int32_t file_write_at(int handle, std::uint64_t offset, const void* buf, std::uint32_t count,
                           std::uint16_t& err);
std::int32_t file_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count, std::uint16_t& err);
bool file_size(int handle, std::uint64_t& size, std::uint16_t& err);
// Cuts the file to size bytes (or makes it that long with zero bytes).
bool file_set_size(int handle, std::uint64_t size, std::uint16_t& err);
// The file's data (and the size it needs to read it back) on the disk.
bool file_sync(int handle, std::uint16_t& err);

// Whether a handle still holds the file that its name holds now: the same
// device, inode and link count, and a file not unlinked. A base packer or a
// restore renames a new file over the old one, or removes it, while the
// door keeps the old one open.
enum file_identity { SAME_FILE, OTHER_FILE, NAME_GONE };
// NAME_GONE (err set) when the name no longer resolves to a regular file.
file_identity file_held_by_name(int handle, const std::string& name, std::uint16_t& err);

// Files written whole. A replacement is a new file in the directory of
// `name`, under a name of its own; committing it syncs it, gives it the
// permissions (and, where allowed, the owner) of the file it replaces and
// renames it over that file, so that a reader or a killed door finds either
// the old file or the new one, never a part. Without an old file the new one
// gets the permissions a created file gets. Abandoning it removes it.
int file_create_replacement(const std::string& name, std::string& temp_path, std::uint16_t& err);
// Closes the handle in every case; false (and the old file untouched) when
// the replacement could not be put in place.
bool file_commit_replacement(int handle, const std::string& temp_path, const std::string& name, std::uint16_t& err);
void file_abandon_replacement(int handle, const std::string& temp_path);

// A directory search for one name (no wildcards needed by the door).
struct find_result {
    std::uint32_t size;
    bool directory;
    // File date and time as the host keeps them, local time.
    int year, month, day, hour, minute;
};
bool find_first(const std::string& name, find_result& out);

// Conventional memory: a budget of DOOR_DOS_MEMORY bytes (default 655360).
// Blocks are whole paragraphs of 16 bytes; allocation fails when the budget
// has no room. Blocks are zero-filled.
void* dos_alloc(std::uint32_t bytes);
void dos_free(void* block);
std::uint32_t dos_largest_free();  // bytes, a multiple of 16
void dos_memory_reset();           // tests: forget all blocks, re-read the budget

// The environment.
std::string env(const char* name);        // empty when unset
bool env_set(const char* name);

// Runs a program with an empty command tail on the sysop terminal and waits
// for it; returns false when it could not be started. A name with "/", "\"
// or a drive is resolved as a DOS name, any other is searched in PATH. The
// program starts with default signal handling; the files the door opens
// here are close-on-exec, so it inherits none of them.
bool run_program(const std::string& program);

}  // namespace platform
