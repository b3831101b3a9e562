// Several nodes adding messages to one base at once, as real processes: the
// base lock gives every message its own number, and a node that dies while
// holding the lock only delays the others.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::read_file;
using testing_support::temp_dir;

namespace {

// Runs body in a child process; the child's exit status tells how it went.
pid_t spawn(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (const platform::process_exit& e) {
            code = 100 + e.code;
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(base_lock, SixteenNodesStoringFiftyMessagesEachNumberEveryMessageOnce) {
    constexpr int nodes = 16, per_node = 50, total = nodes * per_node;
    temp_dir dir;
    std::string base = dir.file("MSGS");
    layout::write_base(base, {});
    door_base::reset_caller(dir);
    hostcfg.lock_retry_count = -1;  // wait as long as another node holds the base

    std::vector<pid_t> children;
    for (int node = 0; node < nodes; ++node) {
        children.push_back(spawn([&, node] {
            door_base::open_base(base);
            for (int i = 0; i < per_node; ++i) {
                std::string tag = "NODE " + std::to_string(node) + " MSG " + std::to_string(i);
                door_base::store({tag, std::string(60 + i, 'x')}, tag);
            }
            door_base::close_base();
        }));
    }
    for (pid_t pid : children) EXPECT_EQ(wait_for(pid), 0);

    layout::base b = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(b.high, total);
    EXPECT_EQ(b.low, 1);
    EXPECT_EQ(b.active, total);
    EXPECT_EQ(b.lock, "      ");
    EXPECT_EQ(b.records, 1u + 2u * total);
    ASSERT_EQ(b.index.size(), std::size_t(total));

    // Every index entry points at the header of its own number, and every
    // message stored by every node is there exactly once.
    std::set<std::string> subjects;
    std::set<std::int64_t> records;
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        ASSERT_GE(b.index[k], 2);
        layout::message m = layout::read_message(base, b.index[k] - 1);
        EXPECT_EQ(m.number, k + 1);
        ASSERT_EQ(m.lines.size(), 2u);
        EXPECT_EQ(m.lines[0], m.subject.substr(0, 25));
        subjects.insert(m.lines[0]);
        records.insert(b.index[k]);
    }
    EXPECT_EQ(subjects.size(), std::size_t(total));
    EXPECT_EQ(records.size(), std::size_t(total));

    // Walking the file header by header meets the same 800 numbers.
    std::vector<std::int64_t> numbers;
    for (std::int64_t r = 1; r < std::int64_t(b.records);) {
        layout::message m = layout::read_message(base, r);
        numbers.push_back(m.number);
        ASSERT_EQ(m.block_count, 2);
        r += m.block_count;
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::int64_t> expected(total);
    for (int k = 0; k < total; ++k) expected[k] = k + 1;
    EXPECT_EQ(numbers, expected);
}

TEST(base_lock, NodeKilledWhileHoldingTheLockDelaysTheNextWriterByTheRetryWaits) {
    temp_dir dir;
    std::string base = dir.file("MSGS");
    layout::message one, two;
    one.number = 1;
    one.lines = {"one"};
    two.number = 2;
    two.lines = {"two"};
    layout::write_base(base, {one, two});
    std::string before = read_file(base);
    door_base::reset_caller(dir);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = spawn([&] {
        door_base::open_base(base);
        lock_message_base();
        char c = 'L';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(holder, SIGKILL);
    EXPECT_EQ(wait_for(holder), 128 + SIGKILL);
    close(ready[0]);
    close(ready[1]);

    layout::base locked = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(locked.lock, "LOCKED");
    EXPECT_EQ(locked.high, 3);

    hostcfg.lock_retry_count = 3;
    door_base::open_base(base);
    std::uint64_t start = platform::virtual_elapsed_ms();
    std::int32_t number = door_base::store({"after the crash"});
    std::uint64_t waited = platform::virtual_elapsed_ms() - start;
    door_base::close_base();

    EXPECT_EQ(number, 4);
    EXPECT_GE(waited, 3 * 2000u);
    EXPECT_LT(waited, 4 * 2000u);
    std::string after = read_file(base);
    EXPECT_EQ(after.substr(128, before.size() - 128), before.substr(128));
    layout::base b = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(b.lock, "      ");
    EXPECT_EQ(b.high, 4);
    EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4, 0, 6}));
    EXPECT_EQ(layout::read_message(base, 5).lines, std::vector<std::string>{"after the crash"});
}
