// Five nodes of one system leaving comments at once as whole door binaries:
// one is stopped in the middle of its save (DOOR_FAULT ... stop: it holds
// the base, "LOCKED" and its record lock) for 30 seconds of the others'
// clocks while the four others try to save. Every message is stored once,
// none is overwritten, and nobody is told the base is busy.
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using call_testing::comment_caller;
using call_testing::count_of;
using call_testing::remote_call;
using call_testing::remote_system;

namespace {

const std::string busy_notice = "Network Delay - Message File Busy";

}  // namespace

TEST(stalled_node_call, a_node_stopped_in_its_save_for_thirty_seconds_while_four_others_save) {
    constexpr int others = 4;
    // The caller logged on now: the holder runs on the real clock, the
    // others on one that starts now.
    remote_system sys("--messages 41");
    sys.door_config("BIOS", "NEWS", "M");
    layout::base before = layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX"));

    // The holder stops at its fourth write to the base: its journal and
    // "LOCKED" are written, its message not yet. (Its own clock is the real
    // one: stopped, it does not run.)
    remote_call holder(sys, "", {{"DOOR_FAULT", "write:4:stop:/MSG0"}, {"DOOR_FAULT_REPORT", sys.file("fault.txt")}});
    comment_caller holding(holder, "The stalled node");
    for (double until = call_testing::wall_seconds() + 20;;) {
        ASSERT_LT(call_testing::wall_seconds(), until) << holder.received;
        ASSERT_TRUE(holding.step(20)) << holder.received;
        int status = 0;
        if (waitpid(holder.pid, &status, WNOHANG | WUNTRACED) == holder.pid && WIFSTOPPED(status)) break;
    }
    ASSERT_EQ(layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX")).lock, "LOCKED");
    EXPECT_EQ(layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX")).high, before.high);

    // The waiting nodes' clock: from now (when the caller logged on), twenty
    // times as fast, so that 30 seconds of it pass in one and a half, and
    // the 60-second bound stays far off.
    const std::string steady = call_testing::faked_from_now(20);
    std::vector<std::unique_ptr<remote_call>> calls;
    std::vector<std::unique_ptr<comment_caller>> callers;
    for (int i = 0; i < others; ++i) {
        calls.push_back(std::make_unique<remote_call>(sys, steady));
        callers.push_back(std::make_unique<comment_caller>(*calls.back(), "Node " + std::to_string(i)));
    }
    std::vector<bool> open(others, true);
    bool holder_open = true, continued = false;
    for (double until = call_testing::wall_seconds() + 60; holder_open || open != std::vector<bool>(others, false);) {
        ASSERT_LT(call_testing::wall_seconds(), until);
        for (int i = 0; i < others; ++i)
            if (open[i]) open[i] = callers[i]->step(5);
        if (continued && holder_open) holder_open = holding.step(5);
        // Thirty seconds on every waiting node's clock, a notice every two:
        // the holder goes on.
        if (!continued) {
            bool all_waited = true;
            for (int i = 0; i < others; ++i) all_waited = all_waited && count_of(calls[i]->received, busy_notice) >= 16;
            if (all_waited) {
                kill(holder.pid, SIGCONT);
                continued = true;
            }
        }
    }
    EXPECT_EQ(holder.exit_code(), 0);
    for (int i = 0; i < others; ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        EXPECT_EQ(calls[i]->exit_code(), 0);
        EXPECT_EQ(calls[i]->received.find("busy on another node"), std::string::npos);
        EXPECT_EQ(count_of(calls[i]->received, "Comment Left: Main Board # "), 1);
    }

    door_base::reset_caller(sys.dir);
    EXPECT_EQ(base_check::problems(sys.file("MSG0")), "");
    std::vector<base_check::indexed> held = base_check::messages(sys.file("MSG0"));
    ASSERT_EQ(held.size(), std::size_t(before.high) + 1 + others);
    // The holder's message is the next number; the others follow, each once.
    std::set<std::string> subjects;
    layout::base after = layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX"));
    EXPECT_EQ(after.high, before.high + 1 + others);
    EXPECT_EQ(after.lock, "      ");
    for (std::int64_t n = before.high + 1; n <= after.high; ++n) {
        layout::message m = layout::read_message(sys.file("MSG0"), after.index[std::size_t(n - after.low)] - 1);
        EXPECT_EQ(m.number, n);
        subjects.insert(m.subject);
        if (n == before.high + 1) {
            EXPECT_EQ(m.subject, "The stalled node");
        }
    }
    EXPECT_EQ(subjects.size(), std::size_t(1 + others));
    std::string log = testing_support::read_file(sys.file("CALLER"));
    EXPECT_EQ(count_of(log, "Comment Left: Main Board # "), 1 + others);
}
