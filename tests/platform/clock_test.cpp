// The clock and the wait: the virtual clock moves only when the door waits,
// and the watches of a wait run when their descriptors become ready.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/wait.h"

using namespace platform;

namespace {

// Every test starts 500 ms before midnight on New Year's Eve, so a short wait crosses day, month
// and year. TearDown leaves a virtual clock set, not the real one.
struct virtual_clock_test : ::testing::Test {
    void SetUp() override { use_virtual_clock({2026, 12, 31, 23, 59, 59, 50}); }
    void TearDown() override { use_virtual_clock({2026, 1, 1, 0, 0, 0, 0}); }
};

struct socket_pair {
    int fd[2];
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~socket_pair() { close(fd[0]); close(fd[1]); }
};

// The context of one watch: events_of() reads want from it, and on_ready() records the call. A
// negative removes_slot means the callback removes nothing.
struct seen_events {
    int calls = 0;
    short revents = 0;
    short want = POLLIN;
    int removes_slot = -1;
};

short events_of(void* ctx) { return static_cast<seen_events*>(ctx)->want; }
void on_ready(void* ctx, short revents) {
    auto* s = static_cast<seen_events*>(ctx);
    ++s->calls;
    s->revents = revents;
    if (s->removes_slot >= 0) remove_watch(s->removes_slot);
}

}  // namespace

TEST_F(virtual_clock_test, StandsStillUntilTheDoorWaitsAndCrossesMidnight) {
    date_time d = now();
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.second, 59);
    EXPECT_EQ(d.hundredths, 50);
    EXPECT_EQ(ms_since_midnight(), 86399500u);
    EXPECT_EQ(now().hundredths, 50);  // reading the clock does not move it

    std::uint64_t m = monotonic_ms();
    wait_for_ms(10);
    EXPECT_EQ(virtual_elapsed_ms(), 10u);
    EXPECT_EQ(monotonic_ms() - m, 10u);

    sleep_ms(495);
    EXPECT_EQ(virtual_elapsed_ms(), 505u);
    d = now();
    EXPECT_EQ(d.year, 2027);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.second, 0);
    EXPECT_EQ(d.hundredths, 0);
    EXPECT_EQ(ms_since_midnight(), 5u);

    advance_ms(3600000);
    EXPECT_EQ(now().hour, 1);
    sleep_ms(0);
    EXPECT_EQ(virtual_elapsed_ms(), 3600505u);
}

TEST_F(virtual_clock_test, IdleRunsTheWatchesOfReadyDescriptors) {
    socket_pair sp;
    seen_events line, quiet, off;
    off.want = 0;
    int a = add_watch({sp.fd[0], events_of, on_ready, &line});
    int b = add_watch({sp.fd[1], events_of, on_ready, &quiet});
    int c = add_watch({sp.fd[0], events_of, on_ready, &off});
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);

    wait_for_ms(10);
    EXPECT_EQ(line.calls, 0);
    ASSERT_EQ(write(sp.fd[1], "x", 1), 1);
    wait_for_ms(10);
    EXPECT_EQ(line.calls, 1);
    EXPECT_TRUE(line.revents & POLLIN);
    EXPECT_EQ(quiet.calls, 0);
    EXPECT_EQ(off.calls, 0);  // asked for nothing, so not polled

    // A callback that removes a watch it did not run for keeps that watch quiet.
    line.removes_slot = b;
    ASSERT_EQ(write(sp.fd[0], "y", 1), 1);
    wait_for_ms(10);
    EXPECT_EQ(line.calls, 2);
    EXPECT_EQ(quiet.calls, 0);

    remove_watch(a);
    remove_watch(c);
    wait_for_ms(10);
    EXPECT_EQ(line.calls, 2);
}

TEST(real_clock, ReadsTheSystemClock) {
    use_real_clock();
    EXPECT_FALSE(virtual_clock());
    date_time d = now();
    EXPECT_GE(d.year, 2024);
    EXPECT_LT(ms_since_midnight(), 86400000u);
    std::uint64_t before = monotonic_ms();
    EXPECT_GE(monotonic_ms(), before);
    // Without the fixture, the test itself must put the virtual clock back.
    use_virtual_clock({2026, 1, 1, 0, 0, 0, 0});
    EXPECT_TRUE(virtual_clock());
}

// A wait ends at the earliest deadline, its own or a source's; a source is
// told the time and may name no deadline at all.
TEST_F(virtual_clock_test, AWaitEndsAtTheEarliestDeadline) {
    set_virtual_wait_step(no_deadline);
    struct source_state {
        std::uint64_t due;
        std::uint64_t told = 0;
    } soon{monotonic_ms() + 250}, never{no_deadline};
    auto next = [](void* ctx, std::uint64_t now) {
        auto* s = static_cast<source_state*>(ctx);
        s->told = now;
        return s->due;
    };
    int a = add_deadline_source({next, &soon});
    int b = add_deadline_source({next, &never});
    const std::uint64_t start = monotonic_ms();
    wait_until(start + 1000);
    EXPECT_EQ(monotonic_ms() - start, 250u);
    EXPECT_EQ(soon.told, start);
    EXPECT_EQ(never.told, start);
    remove_deadline_source(a);
    wait_until(start + 1000);
    EXPECT_EQ(monotonic_ms() - start, 1000u);
    EXPECT_EQ(last_wait_deadline(), start + 1000);
    remove_deadline_source(b);
    // A deadline that has passed still lets time move on.
    wait_until(start);
    EXPECT_EQ(monotonic_ms() - start, 1001u);
    set_virtual_wait_step(default_virtual_wait_step_ms);
}

// A hang-up signal ends a wait without a deadline, whether it came just
// before the wait or while it blocks (the real clock; a child that stays
// blocked is ended by its alarm and fails).
TEST(real_wait, AHangUpSignalEndsAWaitWithoutADeadline) {
    use_real_clock();
    for (bool from_outside : {false, true}) {
        SCOPED_TRACE(from_outside ? "sent while it waits" : "raised before the wait");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            alarm(20);
            install_signal_handlers(nullptr);
            if (!from_outside) raise(SIGTERM);
            if (write(ready[1], "r", 1) != 1) _exit(2);
            wait_until(no_deadline);
            _exit(hangup_signalled() ? 0 : 1);
        }
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        if (from_outside) kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        close(ready[0]);
        close(ready[1]);
    }
}
