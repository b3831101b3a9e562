// zandrel-node's choice of a node, through the guide's one-listener recipe
// (socat handing each TCP connection to the wrapper with a range of nodes):
// more callers than nodes at once, a door killed in its call, callers who
// drop the connection at once, and a door that cannot start.
#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "tests/e2e/guide_harness.h"

namespace {

using namespace guide_testing;

// A caller on a plain TCP connection: what the door sends is collected as it
// comes.
struct tcp_caller {
    int fd = -1;
    std::string got;
    bool ended = false;
    explicit tcp_caller(int port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ended = true;
    }
    ~tcp_caller() { hang_up(); }
    void hang_up() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // Reads what has come, waiting at most a little for more; false once the
    // door has closed the line.
    void take() {
        if (fd < 0 || ended) return;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                ended = true;
                return;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    bool wait_for(const std::string& text, double seconds = 20) {
        return wait_until([&] {
            take();
            return got.find(text) != std::string::npos;
        }, seconds);
    }
    bool wait_for_end(double seconds = 20) {
        return wait_until([&] {
            take();
            return ended;
        }, seconds);
    }
};

int listener_port(recipe& r) { return std::stoi(r.port("2323")); }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether a node's lock is free: the test can take it (and gives it back).
bool node_free(const std::string& system, int node) {
    int fd = open((system + "/NODE" + std::to_string(node) + "/zandrel-node.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// The node status file's record for a node: its status code and node field.
std::string node_record(const std::string& system, int node) {
    std::string all = read_file(system + "/USERNET");
    std::size_t at = std::size_t(node - 1) * 53;
    return all.size() >= at + 53 ? all.substr(at, 53) : "";
}

std::string free_record(int node) {
    std::string r(53, ' ');
    r.replace(2, std::to_string(node).size(), std::to_string(node));
    return r;
}

std::string wait_log(const std::string& system, const std::function<bool(const std::string&)>& done) {
    std::string log;
    wait_until([&] { return done(log = read_file(system + "/zandrel-node.log")); });
    return log;
}

TEST(NodeChoice, MoreCallersThanNodesGetDistinctNodesAndTheRestAreToldAllAreBusy) {
    if (!have("socat")) GTEST_SKIP() << "socat missing";
    recipe r("free-node");
    r.set_up();
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    const int port = listener_port(r);
    std::vector<std::unique_ptr<tcp_caller>> callers;
    for (int i = 0; i < 5; ++i) callers.push_back(std::make_unique<tcp_caller>(port));

    int in_door = 0, busy = 0;
    std::set<std::string> nodes;
    for (auto& c : callers) {
        ASSERT_TRUE(wait_until([&] {
            c->take();
            return c->got.find("Subject:") != std::string::npos || c->ended;
        })) << c->got;
        if (c->ended) {
            EXPECT_EQ(c->got, "All nodes are busy, please call again later\r\n");
            ++busy;
        } else {
            ++in_door;
            std::size_t at = c->got.find("Node ");
            ASSERT_NE(at, std::string::npos) << c->got;
            nodes.insert(c->got.substr(at, 7));
        }
    }
    EXPECT_EQ(in_door, 3);
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(nodes, (std::set<std::string>{"Node 1:", "Node 2:", "Node 3:"}));
    std::string log = read_file(system + "/zandrel-node.log");
    EXPECT_EQ(count(log, "every node of 1-3 is busy: the caller is told so"), 2u) << log;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(count(log, "node " + std::to_string(n) + ": door starts"), 1u) << log;
        EXPECT_FALSE(node_free(system, n));
        EXPECT_EQ(node_record(system, n)[0], 'E') << "the door keeps the record during the call";
    }

    // Every caller hangs up: each door logs a lost carrier in its own node's
    // caller log, and the wrapper sets each node free.
    for (auto& c : callers) c->hang_up();
    log = wait_log(system, [](const std::string& l) { return count(l, "door ended: 0") == 3; });
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        std::string caller_log = read_file(system + "/CALLER" + std::to_string(n));
        EXPECT_EQ(count(caller_log, "Carrier Lost"), 1u) << caller_log;
        EXPECT_EQ(node_record(system, n), free_record(n));
        EXPECT_TRUE(node_free(system, n));
    }
    EXPECT_FALSE(testing_support::file_exists(system + "/CALLER")) << "the callers told all nodes are busy left no log";

    // The first free node goes to the next caller.
    tcp_caller next(port);
    ASSERT_TRUE(next.wait_for("Subject:")) << next.got;
    EXPECT_NE(next.got.find("Node 1:"), std::string::npos) << next.got;
}

// The pid of the door running on a node's directory.
pid_t door_on(const std::string& node_dir) {
    DIR* d = opendir("/proc");
    pid_t found = 0;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::string cmd = read_file(std::string("/proc/") + e->d_name + "/cmdline");
        if (cmd.rfind(testing_support::built_program("zandrel") + '\0', 0) == 0 &&
            cmd.find(node_dir + '\0') != std::string::npos)
            found = static_cast<pid_t>(std::stoi(e->d_name));
    }
    if (d) closedir(d);
    return found;
}

TEST(NodeChoice, ADoorKilledInItsCallFreesItsNodeAndItsRecord) {
    if (!have("socat")) GTEST_SKIP() << "socat missing";
    recipe r("free-node");
    r.set_up();
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    tcp_caller first(listener_port(r)), second(listener_port(r));
    ASSERT_TRUE(first.wait_for("Subject:")) << first.got;
    ASSERT_TRUE(second.wait_for("Subject:")) << second.got;
    const bool first_on_one = first.got.find("Node 1:") != std::string::npos;
    pid_t door = 0;
    ASSERT_TRUE(wait_until([&] { return (door = door_on(system + "/NODE1")) > 0; }));
    ASSERT_EQ(node_record(system, 1)[0], 'E');
    kill(door, SIGKILL);
    std::string log = wait_log(system, [](const std::string& l) { return l.find("door ended") != std::string::npos; });
    EXPECT_NE(log.find("node 1: door ended: killed by signal 9"), std::string::npos) << log;
    EXPECT_TRUE((first_on_one ? first : second).wait_for_end());
    EXPECT_TRUE(wait_until([&] { return node_record(system, 1) == free_record(1); }));
    EXPECT_TRUE(node_free(system, 1));
    EXPECT_FALSE(node_free(system, 2)) << "the other call goes on";

    tcp_caller third(listener_port(r));
    ASSERT_TRUE(third.wait_for("Subject:")) << third.got;
    EXPECT_NE(third.got.find("Node 1:"), std::string::npos) << third.got;
}

// The wrapper killed in a call: the door holds the node on (its lock is the
// door's too) until its caller goes; the record the killed wrapper could not
// set free is set free by the next call on the node.
TEST(NodeChoice, AKilledWrapperLeavesTheNodeTakenUntilItsDoorEnds) {
    if (!have("socat")) GTEST_SKIP() << "socat missing";
    recipe r("free-node");
    r.set_up();
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    auto first = std::make_unique<tcp_caller>(listener_port(r));
    ASSERT_TRUE(first->wait_for("Subject:")) << first->got;
    pid_t door = 0;
    ASSERT_TRUE(wait_until([&] { return (door = door_on(system + "/NODE1")) > 0; }));
    std::string stat = read_file("/proc/" + std::to_string(door) + "/stat");
    pid_t wrapper = 0;
    ASSERT_EQ(std::sscanf(stat.c_str() + stat.rfind(')') + 2, "%*c %d", &wrapper), 1);
    ASSERT_NE(read_file("/proc/" + std::to_string(wrapper) + "/cmdline").find("zandrel-node"), std::string::npos);
    kill(wrapper, SIGKILL);
    ends.unlogged = 1;
    EXPECT_TRUE(wait_until([&] { return read_file("/proc/" + std::to_string(wrapper) + "/stat").empty() ||
                                        read_file("/proc/" + std::to_string(wrapper) + "/stat").find(") Z") != std::string::npos; }));
    EXPECT_FALSE(node_free(system, 1)) << "the door holds its node";
    tcp_caller second(listener_port(r));
    ASSERT_TRUE(second.wait_for("Subject:")) << second.got;
    EXPECT_NE(second.got.find("Node 2:"), std::string::npos) << second.got;

    first.reset();  // hangs up
    EXPECT_TRUE(wait_until([&] { return node_free(system, 1); }));
    EXPECT_NE(read_file(system + "/CALLER1").find("Carrier Lost"), std::string::npos);
    EXPECT_EQ(node_record(system, 1)[0], 'E') << "nobody set the record free";
    tcp_caller third(listener_port(r));
    ASSERT_TRUE(third.wait_for("Subject:")) << third.got;
    EXPECT_NE(third.got.find("Node 1:"), std::string::npos) << third.got;
    third.hang_up();
    EXPECT_TRUE(wait_until([&] { return node_record(system, 1) == free_record(1); }));
}

// Callers who are gone before, or while, a node is chosen: each call ends
// cleanly with a line in the wrapper's log, and every node is free after.
TEST(NodeChoice, CallersWhoDropAtOnceLeaveEveryNodeFree) {
    if (!have("socat")) GTEST_SKIP() << "socat missing";
    recipe r("free-node");
    r.set_up();
    calls_end ends(r.srv("bbs/zandrel-node.log"));
    const std::string system = r.srv("bbs");
    const int calls = 12;
    for (int i = 0; i < calls; ++i) {
        tcp_caller c(listener_port(r));
        if (i % 2) {
            // A reset rather than an orderly close.
            linger l{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
    }
    std::string log = wait_log(system, [&](const std::string& l) {
        return count(l, "door ended") + count(l, "is busy: the caller is told so") == calls;
    });
    EXPECT_EQ(count(log, "door ended") + count(log, "is busy: the caller is told so"), std::size_t(calls)) << log;
    EXPECT_EQ(count(log, "door starts"), count(log, "door ended")) << log;
    // The wrapper logs the end before it exits, and its lock goes with it.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(wait_until([&] { return node_free(system, n); })) << n;
        if (!node_record(system, n).empty()) {
            EXPECT_EQ(node_record(system, n), free_record(n)) << n;
        }
    }
    EXPECT_EQ(read_file(system + "/$door.err"), "");
}

// A wrapper that cannot start the door tells the caller so in one line and
// logs why; so does one whose nodes are not there.
TEST(NodeChoice, ADoorThatCannotStartIsOneLineToTheCallerAndOneInTheLog) {
    temp_dir t;
    const std::string system = t.file("bbs");
    ASSERT_EQ(program_testing::run_program({testing_support::built_program("pcbgen"), system, "--nodes", "2"}).status, 0);
    testing_support::write_file(system + "/DOOR.CFG", "HOST\r\nNEWS\r\nMG\r\n");
    std::filesystem::create_directories(t.file("empty"));
    struct {
        std::vector<std::string> args;
        std::string logged;
    } cases[] = {
        {{"-c", "2", "-b", t.file("empty"), system, "1-2"}, "node 1: cannot start " + t.file("empty") + "/pcbgen"},
        {{"-b", t.file("empty"), system, "2"}, "node 2: cannot start " + t.file("empty") + "/zandrel"},
        {{"-c", "2", system, "5-6"}, "node -: cannot take a node of 5-6: " + system + "/NODE5/zandrel-node.lock"},
        {{"-c", "9", system, "1"}, "node 1: no PCBOARD.SYS for caller 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<std::string> argv{testing_support::built_program("zandrel-node")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = program_testing::run_program(argv, t.path, {}, 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "This node is not available now\r\n");
        EXPECT_NE(read_file(system + "/zandrel-node.log").find(c.logged), std::string::npos)
            << read_file(system + "/zandrel-node.log");
        EXPECT_TRUE(node_free(system, 1));
    }
    EXPECT_FALSE(testing_support::file_exists(system + "/CALLER1"));
}

// Installed together (copies in one directory, as make install leaves them),
// the wrapper finds the door and pcbgen beside itself with no PATH to help.
TEST(NodeChoice, TheWrapperFindsItsProgramsBesideItself) {
    temp_dir t;
    const std::string system = t.file("bbs");
    ASSERT_EQ(program_testing::run_program({testing_support::built_program("pcbgen"), system}).status, 0);
    testing_support::write_file(system + "/DOOR.CFG", "HOST\r\nNEWS\r\nMG\r\n");
    std::filesystem::create_directories(t.file("bin"));
    for (const char* p : {"zandrel-node", "zandrel", "pcbgen"})
        std::filesystem::copy_file(testing_support::built_program(p), t.file(std::string("bin/") + p));
    // The caller on /dev/null is gone at once: a whole call, logged off as a
    // lost carrier.
    auto run = program_testing::run_program({t.file("bin/zandrel-node"), "-c", "2", system}, t.path,
                                            {{"PATH", "/nonexistent"}}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string log = read_file(system + "/zandrel-node.log");
    EXPECT_NE(log.find("node 1: door starts: " + t.file("bin/zandrel") + " "), std::string::npos) << log;
    EXPECT_NE(log.find("node 1: door ended: 0"), std::string::npos) << log;
    EXPECT_NE(read_file(system + "/CALLER").find("Carrier Lost"), std::string::npos);
}

}  // namespace
