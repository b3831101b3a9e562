// Host files written from several machines at once: six callers on six
// nodes, two on each of three machines, each a caller of its own, all
// pressing S together and logging off. Their USERS records, the node status
// file and every node's PCBOARD.SYS come out byte for byte as the same calls
// made one after another on one local disk leave them: no machine's write
// clobbered another node's record.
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

constexpr int nodes = 6;
// One fixed moment for every call (the real clock's pace from there): the
// dates and times the calls write are the same however they interleave.
const std::string moment = "@2026-12-22 12:05:00";
const std::string system_args = "--messages 5 --users 8 --logon 12:00";

// Node k's caller is USERS record k + 1 (the sysop is record 1).
void give_callers(const std::string& dir) {
    for (int k = 1; k <= nodes; ++k) {
        std::string cmd = testing_support::built_program("pcbgen") + " " + dir + " --dos-drive C --exchange --node " +
                          std::to_string(k) + " --caller " + std::to_string(k + 1) + " --logon 12:00 >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
}

void run_together(std::vector<std::unique_ptr<remote_call>>& calls, std::vector<std::unique_ptr<comment_caller>>& drivers) {
    std::vector<bool> open(calls.size(), true);
    bool released = false;
    for (double until = call_testing::wall_seconds() + 120; open != std::vector<bool>(calls.size(), false);) {
        ASSERT_LT(call_testing::wall_seconds(), until);
        bool all_waiting = true;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (open[k]) open[k] = drivers[k]->step(2);
            all_waiting = all_waiting && drivers[k]->waiting;
        }
        if (!released && all_waiting) {
            for (auto& d : drivers) d->held = false;
            released = true;
        }
    }
    for (auto& c : calls) EXPECT_EQ(c->exit_code(), 0);
}

}  // namespace

TEST(cluster_host_files, six_nodes_on_three_machines_log_off_together) {
    std::string missing = missing_for_cluster();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // The same calls one after another on one local disk.
    testing_support::temp_dir local_dos;
    std::string cmd = testing_support::built_program("pcbgen") + " " + local_dos.path + " --dos-drive C --nodes " +
                      std::to_string(nodes) + " " + system_args + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string users_before = testing_support::read_file(local_dos.path + "/PCB/USERS");
    const std::string status_before = testing_support::read_file(local_dos.path + "/PCB/USERNET");
    call_testing::remote_system local_start("");
    local_start.door_config("BIOS", "NEWS", "M");
    // The system's first call, as the cluster's (shared_system::first_call).
    {
        remote_call call(local_start, moment, {{"DOOR_DRIVE_C", local_dos.path}}, "C:\\PCB\\NODE1");
        comment_caller driver(call, "First call", {"A\r"});
        for (double until = call_testing::wall_seconds() + 60; driver.step(5) && call_testing::wall_seconds() < until;) {
        }
        EXPECT_EQ(call.exit_code(), 0);
    }
    give_callers(local_dos.path);
    for (int k = 1; k <= nodes; ++k) {
        remote_call call(local_start, moment, {{"DOOR_DRIVE_C", local_dos.path}}, "C:\\PCB\\NODE" + std::to_string(k));
        comment_caller driver(call, "Node " + std::to_string(k));
        for (double until = call_testing::wall_seconds() + 60; driver.step(5) && call_testing::wall_seconds() < until;) {
        }
        EXPECT_EQ(call.exit_code(), 0);
    }

    cluster c;
    ASSERT_TRUE(c.up(3, guide_options()));
    shared_system sys(c, nodes, system_args);
    sys.first_call(moment);
    give_callers(c.mount(1));
    std::vector<std::unique_ptr<remote_call>> calls;
    std::vector<std::unique_ptr<comment_caller>> drivers;
    for (int k = 1; k <= nodes; ++k) {
        calls.push_back(sys.call(k % 3 + 1, k, moment));
        drivers.push_back(std::make_unique<comment_caller>(*calls.back(), "Node " + std::to_string(k)));
        drivers.back()->held = true;
    }
    run_together(calls, drivers);
    for (const auto& d : drivers)
        EXPECT_GT(told_number(d->call.received), 0)
            << d->subject << ": " << d->call.received.substr(d->call.received.size() > 600 ? d->call.received.size() - 600 : 0);

    const std::string here = local_dos.path + "/PCB/";
    // Every call rewrote its caller's record and its node's status record.
    std::string users_after = testing_support::read_file(here + "USERS");
    for (int k = 1; k <= nodes; ++k)
        EXPECT_NE(users_after.substr(std::size_t(k) * 400, 400), users_before.substr(std::size_t(k) * 400, 400)) << k;
    EXPECT_NE(testing_support::read_file(here + "USERNET"), status_before);
    for (const char* file : {"USERS", "USERNET"}) {
        SCOPED_TRACE(file);
        std::string alone = testing_support::read_file(here + file), together = testing_support::read_file(sys.file(file));
        ASSERT_EQ(alone.size(), together.size());
        // Record by record, so that a failure names the one clobbered.
        const std::size_t record = std::string(file) == "USERS" ? 400 : 128;
        for (std::size_t at = 0; at < alone.size(); at += record)
            EXPECT_EQ(alone.substr(at, record), together.substr(at, record)) << "record " << at / record + 1;
    }
    for (int k = 1; k <= nodes; ++k) {
        std::string name = "NODE" + std::to_string(k) + "/PCBOARD.SYS";
        EXPECT_EQ(testing_support::read_file(here + name), testing_support::read_file(sys.file(name))) << name;
    }
}
