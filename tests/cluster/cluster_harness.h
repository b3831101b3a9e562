// Several machines sharing one PCBoard system over GlusterFS: the cluster
// that tests/cluster/cluster makes (glusterd, a volume on a brick in a
// temporary directory, each machine a network namespace with its own FUSE
// mount), a system made by pcbgen on the volume with DOS paths, and door
// calls started inside a machine's namespace, reaching every host file
// through that machine's mount (DOOR_DRIVE_C).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/e2e/program_run.h"

namespace cluster_testing {

// Steps `driver` until `done` holds or `seconds` of real time pass; false on
// the time.
template <class Done>
bool step_until(call_testing::comment_caller& driver, double seconds, Done done) {
    for (double until = call_testing::wall_seconds() + seconds; !done();) {
        if (call_testing::wall_seconds() > until) return false;
        driver.step(20);
    }
    return true;
}

// Why the cluster cannot run here; "" when it can.
inline std::string missing_for_cluster() {
    if (geteuid() != 0) return "the cluster tests need root (network namespaces, FUSE mounts): skipped";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "the cluster tests need /dev/fuse: skipped";
    for (const char* p : {"/usr/sbin/glusterd", "/usr/sbin/glusterfs", "/usr/sbin/nft", "/usr/bin/nsenter"})
        if (access(p, X_OK) != 0) return std::string("the cluster tests need ") + p + " (scripts/need-packages cluster): skipped";
    return "";
}

inline std::string script() { return std::string(ZANDREL_SOURCE_DIR) + "/tests/cluster/cluster"; }

// The volume's options as the sysop's guide gives them (its chapter "Nodes
// on several machines" says why each).
inline std::vector<std::string> guide_options() {
    return {"performance.quick-read=off",  "performance.write-behind=off", "client.strict-locks=on",
            "server.tcp-user-timeout=5",   "server.keepalive-time=2",      "server.keepalive-interval=1",
            "server.keepalive-count=3",    "network.ping-timeout=10"};
}

// The cluster that is up, for a test run ended by a signal (a time-out's
// SIGTERM, Ctrl-C): its handler takes the cluster down before the run ends.
inline char running_dir[4096];
inline void down_on_signal(int sig) {
    if (running_dir[0]) {
        static char script_path[4096];
        std::snprintf(script_path, sizeof script_path, "%s/tests/cluster/cluster", ZANDREL_SOURCE_DIR);
        pid_t pid = fork();
        if (pid == 0) {
            char down[] = "down";
            char* argv[] = {script_path, down, running_dir, nullptr};
            execv(script_path, argv);
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// A running cluster of `machines` machines; down again when it goes, even
// after a failed assertion or when the run is ended by a signal.
struct cluster {
    testing_support::temp_dir dir;
    int machines = 0;
    bool running = false;

    bool up(int n, const std::vector<std::string>& options) {
        machines = n;
        std::string cmd = script() + " up " + dir.path + " " + std::to_string(n);
        for (const auto& o : options) cmd += " " + program_testing::shell_quote(o);
        std::snprintf(running_dir, sizeof running_dir, "%s", dir.path.c_str());
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, down_on_signal);
        running = std::system(cmd.c_str()) == 0;
        return running;
    }
    ~cluster() {
        if (!dir.path.empty()) std::system((script() + " down " + dir.path).c_str());
        running_dir[0] = 0;
    }
    cluster() = default;
    cluster(const cluster&) = delete;
    cluster& operator=(const cluster&) = delete;

    bool run(const std::string& what, int machine) const {
        return std::system((script() + " " + what + " " + dir.path + " " + std::to_string(machine)).c_str()) == 0;
    }
    bool set(const std::string& option, const std::string& value) const {
        return std::system((script() + " set " + dir.path + " " + option + " " + value).c_str()) == 0;
    }
    std::string mount(int machine) const { return dir.path + "/m" + std::to_string(machine); }
    // The files as the brick holds them: what every machine reads in the end.
    std::string brick() const { return dir.path + "/brick"; }
    std::string netns(int machine) const {
        std::string name = program_testing::command_output(script() + " netns " + dir.path + " " + std::to_string(machine));
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        return "/run/netns/" + name;
    }
};

// While it lives, processes this thread starts are in a machine's network
// namespace (a forked child takes the namespace of the thread that forks).
struct in_machine {
    int home = -1;
    explicit in_machine(const std::string& netns_path) {
        home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int there = open(netns_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (there < 0 || setns(there, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot enter " << netns_path;
        if (there >= 0) close(there);
    }
    ~in_machine() {
        if (home >= 0 && setns(home, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot leave the machine's namespace";
        if (home >= 0) close(home);
    }
    in_machine(const in_machine&) = delete;
    in_machine& operator=(const in_machine&) = delete;
};

// A PCBoard system for `nodes` nodes on the volume, with DOS paths
// (C:\PCB\...), written through machine 1's mount; each door reaches it as
// C: through its own machine's mount and starts in the shared directory
// there (DOOR.CFG, the display files, EXTUSER, $door.err), as the sysop's
// guide has it.
struct shared_system {
    const cluster& c;
    // What a call starts from: its root is set to the calling machine's
    // view of the shared directory before each call.
    call_testing::remote_system start;
    int nodes;

    shared_system(const cluster& cl, int n, const std::string& pcbgen_args = "")
        : c(cl), start(""), nodes(n) {
        std::string cmd = testing_support::built_program("pcbgen") + " " + c.mount(1) + " --dos-drive C --nodes " +
                          std::to_string(n) + " " + pcbgen_args + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "pcbgen failed: " << cmd;
        start.root = c.mount(1) + "/PCB";
        start.door_config("BIOS", "NEWS", "M");
    }
    // The system's first call, on node 1 from machine 1, its caller leaving
    // without a message: the door builds the conference cache (CONFINFO)
    // beside the shared files, as the first call of a new system does.
    // (Doors starting at once on a system without one race to put it in
    // place, and on a GlusterFS mount one may read the file another has just
    // replaced: see the closing note of the several-machines work.)
    void first_call(const std::string& faketime = call_testing::faked_from_now(2)) {
        auto first = call(1, 1, faketime);
        call_testing::comment_caller driver(*first, "First call", {"A\r"});
        for (double until = call_testing::wall_seconds() + 60; driver.step(5) && call_testing::wall_seconds() < until;) {
        }
        EXPECT_EQ(first->exit_code(), 0) << first->received;
    }
    // A file of the system as the brick holds it.
    std::string file(const std::string& name) const { return c.brick() + "/PCB/" + name; }
    std::string node_dir(int node) const { return "C:\\PCB\\NODE" + std::to_string(node); }

    // A call on `node`, run on `machine`, with more environment in `env`.
    std::unique_ptr<call_testing::remote_call> call(int machine, int node, const std::string& faketime,
                                                    std::vector<std::pair<std::string, std::string>> env = {}) {
        env.push_back({"DOOR_DRIVE_C", c.mount(machine)});
        start.root = c.mount(machine) + "/PCB";
        in_machine there(c.netns(machine));
        return std::make_unique<call_testing::remote_call>(start, faketime, env, node_dir(node));
    }
};

}  // namespace cluster_testing
