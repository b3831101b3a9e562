// Record locks on open files: fcntl's process-wide advisory locks.
#include "platform/dos_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {

bool file_lock_region(int handle, std::uint32_t offset, std::uint32_t len, bool lock) {
    struct flock region = {};
    region.l_type = lock ? F_WRLCK : F_UNLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(len);
    for (;;) {
        if (fcntl(handle, lock ? F_SETLKW : F_SETLK, &region) == 0) return true;
        // A signal (the caller hanging up) only interrupts the wait; the
        // holder keeps the region for the few writes of one message.
        if (errno != EINTR) return false;
    }
}

}  // namespace platform
