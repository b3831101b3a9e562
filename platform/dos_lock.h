// Record locks on open files.
#pragma once

#include <cstdint>

namespace platform {

// A record lock among the processes of this machine on len bytes at offset
// of an open read/write handle: lock waits until the region is free, unlock
// releases it. Advisory only (other programs' reads and writes are not
// stopped); the lock goes when the process ends or closes any handle of the
// file. False when the file system refuses locks.
bool file_lock_region(int handle, std::uint32_t offset, std::uint32_t len, bool lock);

}  // namespace platform
