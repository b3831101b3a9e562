// Record locks on open files: fcntl's open-file-description locks, or the
// classic process locks where the system has no others.
#include "platform/dos/dos_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {

namespace {

struct flock region_of(short type, std::uint32_t offset, std::uint32_t len) {
    struct flock region = {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(len);
    region.l_pid = 0;
    return region;
}

// F_OFD_SETLK(W), falling back to F_SETLK(W) on a kernel without them.
int set_lock(int handle, bool wait, struct flock& region) {
#ifdef F_OFD_SETLK
    int r = fcntl(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region);
    if (r == 0 || errno != EINVAL) return r;
    region.l_pid = 0;
#endif
    return fcntl(handle, wait ? F_SETLKW : F_SETLK, &region);
}

}  // namespace

lock_result file_try_lock_region(int handle, std::uint32_t offset, std::uint32_t len) {
    for (;;) {
        struct flock region = region_of(F_WRLCK, offset, len);
        if (set_lock(handle, false, region) == 0) return LOCK_TAKEN;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return LOCK_HELD_ELSEWHERE;
        return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS ? LOCK_UNSUPPORTED
                                                                                         : LOCK_FAILED;
    }
}

bool file_lock_region(int handle, std::uint32_t offset, std::uint32_t len) {
    for (;;) {
        struct flock region = region_of(F_WRLCK, offset, len);
        if (set_lock(handle, true, region) == 0) return true;
        // A signal (the caller hanging up) only interrupts the wait.
        if (errno != EINTR) return false;
    }
}

void file_unlock_region(int handle, std::uint32_t offset, std::uint32_t len) {
    struct flock region = region_of(F_UNLCK, offset, len);
    set_lock(handle, false, region);
}

}  // namespace platform
