// Record locks on open files.
//
// The locks belong to the open file (the handle and its duplicates), not to
// the process: closing another handle of the same file keeps them, and two
// handles opened separately, even in one process, exclude each other. They
// go when the handle is closed or its process ends, however it ends, which
// is what lets a waiting node tell a live holder from a dead one. They are
// advisory (other programs' reads and writes are not stopped) and exclude
// the classic record locks of other programs on the same region.
#pragma once

#include <cstdint>

namespace platform {

// LOCK_UNSUPPORTED: the file system keeps no record locks. LOCK_FAILED: it
// does, and this call failed (a network file system that lost its server,
// a handle whose locks its server dropped): nothing may be written on the
// strength of a lock then.
enum lock_result { LOCK_TAKEN, LOCK_HELD_ELSEWHERE, LOCK_UNSUPPORTED, LOCK_FAILED };

// One attempt at len bytes at offset of an open read/write handle.
lock_result file_try_lock_region(int handle, std::uint32_t offset, std::uint32_t len);
// Waits until the region is free and takes it; false when the file system
// refuses locks.
bool file_lock_region(int handle, std::uint32_t offset, std::uint32_t len);
void file_unlock_region(int handle, std::uint32_t offset, std::uint32_t len);

}  // namespace platform
