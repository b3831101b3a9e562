// Callers on three machines pressing S together into one message base on a
// GlusterFS volume: with the volume's default caching and with the options
// of the sysop's guide. Whatever the volume, no message told stored is lost,
// overwritten or put under another number; on the guide's volume every one
// is stored.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cluster/cluster_harness.h"
#include "tests/cluster/cluster_judge.h"

using namespace cluster_testing;
using call_testing::comment_caller;
using call_testing::remote_call;

namespace {

constexpr int machines = 3;
constexpr int callers = 33;

struct saves_case {
    const char* name;
    std::vector<std::string> options;
    bool all_stored;  // every caller is told its comment is stored
};

// Runs `callers` comment calls, node k on machine k % 3 + 1, all held at
// the entry prompt until every one is there, then all saving at once.
std::vector<told> callers_press_s_together(shared_system& sys, const std::string& faketime) {
    std::vector<std::unique_ptr<remote_call>> calls;
    std::vector<std::unique_ptr<comment_caller>> drivers;
    for (int k = 0; k < callers; ++k) {
        calls.push_back(sys.call(k % machines + 1, k + 1, faketime));
        drivers.push_back(std::make_unique<comment_caller>(*calls.back(), "Caller " + std::to_string(k + 1)));
        drivers.back()->held = true;
    }
    std::vector<bool> open(callers, true);
    bool released = false;
    for (double until = call_testing::wall_seconds() + 120; open != std::vector<bool>(callers, false);) {
        if (call_testing::wall_seconds() > until) {
            ADD_FAILURE() << "the calls did not end within 120 s";
            break;
        }
        bool all_waiting = true;
        for (int k = 0; k < callers; ++k) {
            if (open[k]) open[k] = drivers[k]->step(2);
            all_waiting = all_waiting && drivers[k]->waiting;
        }
        if (!released && all_waiting) {
            for (auto& d : drivers) d->held = false;
            released = true;
        }
    }
    EXPECT_TRUE(released) << "not every caller reached the entry prompt";
    std::vector<told> out;
    for (int k = 0; k < callers; ++k) {
        EXPECT_EQ(calls[k]->exit_code(), 0) << drivers[k]->subject;
        out.push_back({drivers[k]->subject, calls[k]->received});
    }
    return out;
}

}  // namespace

class cluster_saves : public testing::TestWithParam<saves_case> {};

TEST_P(cluster_saves, thirty_three_callers_on_three_machines_press_s_together) {
    std::string missing = missing_for_cluster();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    cluster c;
    ASSERT_TRUE(c.up(machines, GetParam().options));
    shared_system sys(c, callers, "--messages 5");
    std::int64_t before = 5;
    sys.first_call();
    std::vector<told> result = callers_press_s_together(sys, call_testing::faked_from_now(2));
    int stored = judge_base(sys.file("MSG0"), before, result);
    if (GetParam().all_stored) {
        EXPECT_EQ(stored, callers);
    } else {
        // Refused, the sysop is told which mount and what to set.
        std::string errors = testing_support::read_file(sys.file("$door.err"));
        EXPECT_NE(errors.find("not shared on " + c.mount(1)), std::string::npos) << errors;
        EXPECT_NE(errors.find("performance.quick-read off"), std::string::npos) << errors;
    }
    std::printf("%s: %d of %d told stored\n", GetParam().name, stored, callers);
}

// Straight after a save on one machine, a save on another gets the next
// number: what the door reads under the lock is what the other just wrote.
TEST(cluster_visibility, saves_alternating_between_two_machines_take_the_next_number_each) {
    std::string missing = missing_for_cluster();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    cluster c;
    ASSERT_TRUE(c.up(2, guide_options()));
    shared_system sys(c, 2, "--messages 5");
    sys.first_call();
    std::vector<told> result;
    for (int k = 0; k < 8; ++k) {
        auto call = sys.call(k % 2 + 1, k % 2 + 1, call_testing::faked_from_now(2));
        comment_caller driver(*call, "Turn " + std::to_string(k + 1));
        for (double until = call_testing::wall_seconds() + 60; driver.step(5) && call_testing::wall_seconds() < until;) {
        }
        EXPECT_EQ(call->exit_code(), 0);
        EXPECT_EQ(told_number(call->received), 6 + k) << driver.subject;
        result.push_back({driver.subject, call->received});
    }
    EXPECT_EQ(judge_base(sys.file("MSG0"), 5, result), 8);
}

INSTANTIATE_TEST_SUITE_P(volumes, cluster_saves,
                         testing::Values(saves_case{"default_caching", {}, false},
                                         saves_case{"guide_options", guide_options(), true}),
                         [](const testing::TestParamInfo<saves_case>& i) { return std::string(i.param.name); });
