// A machine lost in the middle of a save, on the guide's volume: its door
// stopped at each write of the save in turn, then the machine cut off (as a
// machine that loses its power says nothing more) and its door and FUSE
// client killed. The base stays consistent, and the other machine's next
// save goes through within 10 s, repairing what the lost one left.
//
// And a machine whose mount freezes (its FUSE client stopped) while its door
// holds the base: the other machine's caller waits no longer than the door's
// lock patience, is told the base is busy and keeps the text; once the mount
// thaws, both messages are stored.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cluster/cluster_harness.h"
#include "tests/cluster/cluster_judge.h"

using namespace cluster_testing;
using call_testing::comment_caller;
using call_testing::remote_call;
using call_testing::wall_seconds;

namespace {

void to_the_end(comment_caller& driver) {
    for (double until = wall_seconds() + 60; driver.step(20) && wall_seconds() < until;) {
    }
}

// Drives `driver` until its door stops itself at the fault; false when the
// call ended without stopping.
bool stopped_in_save(remote_call& call, comment_caller& driver) {
    int status = 0;
    return step_until(driver, 30, [&] {
        return call.line_closed ||
               (waitpid(call.pid, &status, WNOHANG | WUNTRACED) == call.pid && WIFSTOPPED(status));
    }) && !call.line_closed;
}

std::string skip_reason() { return missing_for_cluster(); }

}  // namespace

TEST(cluster_machine_loss, a_machine_lost_at_each_write_of_its_save) {
    if (!skip_reason().empty()) {
        GTEST_SKIP() << skip_reason();
    }
    cluster c;
    ASSERT_TRUE(c.up(2, guide_options()));
    shared_system sys(c, 2, "--messages 5");
    sys.first_call();
    std::vector<told> everyone;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("lost at write " + std::to_string(n));
        auto lost_call = sys.call(1, 1, "", {{"DOOR_FAULT", "write:" + std::to_string(n) + ":stop:/MSG0"}});
        comment_caller lost(*lost_call, "Lost at " + std::to_string(n));
        if (!stopped_in_save(*lost_call, lost)) {
            ASSERT_GT(n, 3) << lost_call->received;
            EXPECT_EQ(lost_call->exit_code(), 0);
            everyone.push_back({lost.subject, lost_call->received});
            break;
        }
        bool in_save = lost.entries > 0;
        if (in_save) {
            // The machine goes: silent first, then its door and its client die.
            ASSERT_TRUE(c.run("cut", 1));
            kill(lost_call->pid, SIGKILL);
            ASSERT_TRUE(c.run("kill", 1));
        } else {
            // A write of the call before the caller pressed S: no point of
            // the save.
            kill(lost_call->pid, SIGCONT);
            to_the_end(lost);
            everyone.push_back({lost.subject, lost_call->received});
            continue;
        }
        EXPECT_NE(lost_call->exit_code(), 0);
        EXPECT_EQ(told_number(lost_call->received), -1);

        auto other_call = sys.call(2, 2, call_testing::faked_from_now(2));
        comment_caller other(*other_call, "After loss at " + std::to_string(n));
        other.held = true;
        ASSERT_TRUE(step_until(other, 30, [&] { return other.waiting; })) << other_call->received;
        other.held = false;
        double pressed = wall_seconds();
        EXPECT_TRUE(step_until(other, 60, [&] { return told_number(other_call->received) > 0 || other_call->line_closed; }));
        double waited = wall_seconds() - pressed;
        EXPECT_GT(told_number(other_call->received), 0) << other_call->received;
        EXPECT_LT(waited, 10.0);
        std::printf("write %d: the other machine told stored after %.1f s\n", n, waited);
        to_the_end(other);
        EXPECT_EQ(other_call->exit_code(), 0);
        everyone.push_back({other.subject, other_call->received});
        judge_base(sys.file("MSG0"), 5, everyone);
        // The lost caller was never told its comment is stored: it is in the
        // base at most once, as judged; the machine comes back for the next.
        ASSERT_TRUE(c.run("heal", 1));
        ASSERT_TRUE(c.run("remount", 1));
        if (HasFailure()) break;
    }
}

TEST(cluster_stalled_machine, the_others_wait_the_lock_patience_and_say_so) {
    if (!skip_reason().empty()) {
        GTEST_SKIP() << skip_reason();
    }
    cluster c;
    ASSERT_TRUE(c.up(2, guide_options()));
    shared_system sys(c, 2, "--messages 5");
    sys.first_call();
    // Machine 1's door holds the base in its save ("LOCKED" out, the
    // message not yet), and then its mount freezes.
    auto stalled_call = sys.call(1, 1, "", {{"DOOR_FAULT", "write:4:stop:/MSG0"}});
    comment_caller stalled(*stalled_call, "Stalled machine");
    ASSERT_TRUE(stopped_in_save(*stalled_call, stalled)) << stalled_call->received;
    ASSERT_GT(stalled.entries, 0u);
    ASSERT_TRUE(c.run("stop", 1));
    kill(stalled_call->pid, SIGCONT);

    // Machine 2's caller on a clock twenty times as fast: the minute of
    // patience passes in three seconds.
    auto other_call = sys.call(2, 2, call_testing::faked_from_now(20));
    comment_caller other(*other_call, "Waits for a frozen one", {"S\r", "S\r", "A\r"});
    other.held = true;
    ASSERT_TRUE(step_until(other, 30, [&] { return other.waiting; })) << other_call->received;
    other.held = false;
    double pressed = wall_seconds();
    ASSERT_TRUE(step_until(other, 5, [&] { return other.entries == 1; }));
    other.held = true;  // after the S, the text stays at the prompt until the mount thaws
    const std::string busy = "busy on another node";
    ASSERT_TRUE(step_until(other, 30, [&] { return other_call->received.find(busy) != std::string::npos; }))
        << other_call->received;
    double waited = wall_seconds() - pressed;
    EXPECT_NE(other_call->received.find(told_not_saved), std::string::npos);
    int notices = call_testing::count_of(other_call->received, "Network Delay - Message File Busy");
    EXPECT_GE(notices, 25);
    EXPECT_LE(notices, 32);
    // 60 s of the door's clock at twenty times: about 3 s, and never the
    // lock's own minutes.
    EXPECT_LT(waited, 10.0);
    std::printf("told busy after %.1f s of real time, %d notices\n", waited, notices);

    ASSERT_TRUE(c.run("cont", 1));
    to_the_end(stalled);
    EXPECT_EQ(stalled_call->exit_code(), 0);
    EXPECT_GT(told_number(stalled_call->received), 0) << stalled_call->received;
    step_until(other, 10, [&] { return other.waiting; });
    other.held = false;
    to_the_end(other);
    EXPECT_EQ(other_call->exit_code(), 0);
    EXPECT_GT(told_number(other_call->received), 0) << other_call->received;
    judge_base(sys.file("MSG0"), 5, {{stalled.subject, stalled_call->received}, {other.subject, other_call->received}});
}
