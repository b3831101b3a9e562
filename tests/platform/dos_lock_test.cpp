// Record locks on real files, between handles of one process and between
// processes, one of them killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_lock.h"
#include "tests/common/testing.h"

using namespace platform;
using testing_support::temp_dir;
using testing_support::wait_status;
using testing_support::write_file;

namespace {

int open_rw(const std::string& path) {
    std::uint16_t err = 0;
    return file_open(path, 2, err);
}

}  // namespace

// The record locks belong to the open file: two opens in one process
// exclude each other, closing a third handle keeps the lock, and a holder
// that is killed lets it go at once.
TEST(record_lock, LocksKnowALiveHolderFromADeadOne) {
    temp_dir t;
    write_file(t.file("MSGS"), std::string(256, ' '));
    int a = open_rw(t.file("MSGS")), b = open_rw(t.file("MSGS")), c = open_rw(t.file("MSGS"));
    ASSERT_EQ(file_try_lock_region(a, 0, 128), LOCK_TAKEN);
    EXPECT_EQ(file_try_lock_region(b, 0, 128), LOCK_HELD_ELSEWHERE);
    EXPECT_EQ(file_try_lock_region(b, 128, 128), LOCK_TAKEN);
    file_close(c);
    EXPECT_EQ(file_try_lock_region(b, 0, 128), LOCK_HELD_ELSEWHERE);
    file_unlock_region(a, 0, 128);
    EXPECT_EQ(file_try_lock_region(b, 0, 128), LOCK_TAKEN);
    file_close(b);
    file_close(a);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int h = open_rw(t.file("MSGS"));
        if (file_try_lock_region(h, 0, 128) != LOCK_TAKEN) _exit(1);
        char x = 'L';
        (void)!write(ready[1], &x, 1);
        for (;;) pause();
    }
    char x = 0;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    a = open_rw(t.file("MSGS"));
    EXPECT_EQ(file_try_lock_region(a, 0, 128), LOCK_HELD_ELSEWHERE);
    kill(holder, SIGKILL);
    EXPECT_EQ(wait_status(holder), 128 + SIGKILL);
    EXPECT_EQ(file_try_lock_region(a, 0, 128), LOCK_TAKEN);
    file_close(a);
    close(ready[0]);
    close(ready[1]);
}
