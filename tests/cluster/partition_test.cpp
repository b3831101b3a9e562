// A machine cut off from the brick by nftables while its door is in the
// middle of a save (stopped at each write of it in turn, holding the record
// lock), then healed, on the guide's volume: the other machine's caller is
// told its comment is stored within 10 s, the cut-off caller is told its
// comment was not saved and keeps the text (its S after the heal stores
// it), and nothing either side wrote is overwritten or torn.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cluster/cluster_harness.h"
#include "tests/cluster/cluster_judge.h"
#include "tests/msgbase/base_layout.h"

using namespace cluster_testing;
using call_testing::comment_caller;
using call_testing::remote_call;
using call_testing::wall_seconds;

namespace {

bool mount_answers(const std::string& path, double seconds) {
    for (double until = wall_seconds() + seconds; wall_seconds() < until;) {
        struct stat st;
        if (::stat((path + "/PCB/MSG0").c_str(), &st) == 0) return true;
        poll(nullptr, 0, 200);
    }
    return false;
}

}  // namespace

TEST(cluster_partition, a_machine_cut_off_at_each_write_of_its_save_then_healed) {
    std::string missing = missing_for_cluster();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    cluster c;
    ASSERT_TRUE(c.up(2, guide_options()));
    shared_system sys(c, 2, "--messages 5");
    sys.first_call();
    testing_support::temp_dir reports;
    const std::string fault = reports.file("fault.txt");
    std::vector<told> everyone;
    std::int64_t first_high = 5;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("cut off at write " + std::to_string(n));
        std::remove(fault.c_str());
        // Machine 1's caller: its door stops at the nth write of the save.
        auto cut_call = sys.call(1, 1, "", {{"DOOR_FAULT", "write:" + std::to_string(n) + ":stop:/MSG0"},
                                             {"DOOR_FAULT_REPORT", fault}});
        comment_caller cut(*cut_call, "Cut off at " + std::to_string(n));
        int status = 0;
        bool stopped = step_until(cut, 30, [&] {
            return !cut_call->line_closed && waitpid(cut_call->pid, &status, WNOHANG | WUNTRACED) == cut_call->pid &&
                   WIFSTOPPED(status);
        });
        if (!stopped) {
            // No nth write: every write of the save has had its turn.
            ASSERT_GT(n, 3) << cut_call->received;
            EXPECT_EQ(cut_call->exit_code(), 0);
            everyone.push_back({cut.subject, cut_call->received});
            break;
        }
        if (cut.entries == 0) {
            // A write of the call before the caller pressed S: no point of
            // the save.
            kill(cut_call->pid, SIGCONT);
            for (double until = wall_seconds() + 60; cut.step(20) && wall_seconds() < until;) {
            }
            EXPECT_EQ(cut_call->exit_code(), 0);
            everyone.push_back({cut.subject, cut_call->received});
            continue;
        }
        ASSERT_TRUE(c.run("cut", 1));
        cut.held = true;  // after its save, the caller waits at the prompt
        kill(cut_call->pid, SIGCONT);

        // Machine 2's caller saves meanwhile and goes on within 10 s.
        auto other_call = sys.call(2, 2, call_testing::faked_from_now(2));
        comment_caller other(*other_call, "Machine 2 at " + std::to_string(n));
        other.held = true;
        ASSERT_TRUE(step_until(other, 30, [&] { return other.waiting; })) << other_call->received;
        other.held = false;
        double pressed = wall_seconds();
        bool told = step_until(other, 60, [&] {
            cut.step(5);
            return told_number(other_call->received) > 0 || other_call->line_closed;
        });
        double waited = wall_seconds() - pressed;
        EXPECT_TRUE(told) << other_call->received;
        EXPECT_GT(told_number(other_call->received), 0) << other_call->received;
        EXPECT_LT(waited, 10.0);
        std::printf("write %d: machine 2 told stored after %.1f s\n", n, waited);

        // The cut-off caller is told its comment was not saved, or, when the
        // save had put the message in place before the cut, that it is
        // stored: at odd points while it is still cut off, at even ones
        // after the heal (its connection the brick has dropped by then).
        bool healed_early = n % 2 == 0;
        if (healed_early) {
            ASSERT_TRUE(c.run("heal", 1));
        }
        ASSERT_TRUE(step_until(cut, 90, [&] {
            other.step(5);
            return cut.waiting || told_number(cut_call->received) > 0 || cut_call->line_closed;
        })) << cut_call->received;
        bool stored_before_cut = told_number(cut_call->received) > 0;
        if (!stored_before_cut) {
            EXPECT_NE(cut_call->received.find(told_not_saved), std::string::npos) << cut_call->received;
        }
        std::printf("write %d: the cut-off caller told %s after %.1f s (%s)\n", n,
                    stored_before_cut ? "stored" : "not saved", wall_seconds() - pressed,
                    healed_early ? "healed meanwhile" : "still cut off");

        // Healed, its caller presses S again: stored now.
        if (!healed_early) {
            ASSERT_TRUE(c.run("heal", 1));
        }
        ASSERT_TRUE(mount_answers(c.mount(1), 30));
        cut.held = false;
        EXPECT_EQ(other_call->exit_code(), 0);
        for (double until = wall_seconds() + 60; cut.step(20) && wall_seconds() < until;) {
        }
        EXPECT_EQ(cut_call->exit_code(), 0);
        EXPECT_GT(told_number(cut_call->received), 0) << cut_call->received;
        everyone.push_back({other.subject, other_call->received});
        everyone.push_back({cut.subject, cut_call->received});
        judge_base(sys.file("MSG0"), first_high, everyone);
        if (HasFailure()) break;
    }
    EXPECT_EQ(base_check::problems(sys.file("MSG0")), "");
}
