// Several nodes adding messages to one base at once, as real processes: the
// base lock gives every message its own number, a node that dies while
// holding the lock is taken over at once, and a node stalled while it holds
// the lock is waited for.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "msgbase/store.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "support/report.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using base_check::spawn;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::wait_status;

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
    for (pid_t pid : children) EXPECT_EQ(wait_status(pid), 0);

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

// A door killed while it holds the base leaves "LOCKED" behind, but no
// record lock: the journal beside the base shows it was a door in the middle
// of a save, so the next writer takes the base over at once, without the
// retry count's waits, and stores its message under the next number.
TEST(base_lock, NodeKilledWhileHoldingTheLockIsTakenOverAtOnce) {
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
        std::memset(msgbase.text_buffer, ' ', 128);
        msgbase.text_length = 128;
        if (lock_message_base() != BASE_OK) _exit(1);
        char c = 'L';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(holder, SIGKILL);
    EXPECT_EQ(wait_status(holder), 128 + SIGKILL);
    close(ready[0]);
    close(ready[1]);

    // Left "LOCKED" with the old numbers: the base reads as it was.
    layout::base locked = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(locked.lock, "LOCKED");
    EXPECT_EQ(locked.high, 2);
    EXPECT_EQ(read_file(base).substr(128), before.substr(128));

    hostcfg.lock_retry_count = 3;
    door_base::open_base(base);
    platform::screen_clear_window();
    std::uint64_t start = platform::virtual_elapsed_ms();
    std::int32_t number = door_base::store({"after the crash"});
    std::uint64_t waited = platform::virtual_elapsed_ms() - start;
    door_base::close_base();

    EXPECT_EQ(number, 3);
    EXPECT_TRUE(base_save.took_over);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(door_base::screen_text().find("Network Delay"), std::string::npos);
    std::string after = read_file(base);
    EXPECT_EQ(after.substr(128, before.size() - 128), before.substr(128));
    layout::base b = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(b.lock, "      ");
    EXPECT_EQ(b.high, 3);
    EXPECT_EQ(b.active, 3);
    EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4, 6}));
    EXPECT_EQ(layout::read_message(base, 5).lines, std::vector<std::string>{"after the crash"});
    EXPECT_FALSE(testing_support::file_exists(base + ".JNL"));
    EXPECT_NE(read_file(dir.file("CALLER.LOG")).find("Unfinished save of a stopped node undone"), std::string::npos);
}

namespace {

// A node that holds the base in the middle of its save (its record lock,
// its journal and "LOCKED" field written) and stalls there until told to go
// on; it then stores its message.
struct stalled_holder {
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
    stalled_holder(const std::string& base) {
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid = spawn([&] {
            door_base::open_base(base);
            std::memset(msgbase.message_header, ' ', 128);
            msgbase.header.active_flag = message_active;
            std::string text = "the stalled one\xE3";
            std::memset(msgbase.text_buffer, ' ', 128);
            std::memcpy(msgbase.text_buffer, text.data(), text.size());
            msgbase.text_length = 128;
            if (lock_message_base() != BASE_OK) _exit(1);
            char c = 'L';
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1);
            if (store_message() != BASE_OK) _exit(2);
            unlock_message_base();
            _exit(0);
        });
        char c = 0;
        if (read(ready[0], &c, 1) != 1) pid = -1;
    }
    int goes_on() {
        char c = 'G';
        (void)!write(go[1], &c, 1);
        return wait_status(pid);
    }
    ~stalled_holder() {
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    }
};

int notices_on_screen() {
    std::string screen = door_base::screen_text();
    int n = 0;
    for (std::size_t at = 0; (at = screen.find("Network Delay - Message File Busy", at)) != std::string::npos; ++at) ++n;
    return n;
}

// Counts the busy notices the message base sends (the screen keeps only its
// last rows), passing every text on as before.
struct notice_counter {
    static inline int count = 0;
    static inline void (*passed_on)(std::string_view) = nullptr;
    static void text(std::string_view t) {
        if (t.find("Network Delay - Message File Busy") != std::string_view::npos) ++count;
        if (passed_on) passed_on(t);
    }
    notice_counter() {
        count = 0;
        passed_on = report.caller_text;
        report.caller_text = text;
    }
    ~notice_counter() { report.caller_text = passed_on; }
};

layout::message numbered(int n, const std::string& line) {
    layout::message m;
    m.number = n;
    m.lines = {line};
    return m;
}

}  // namespace

// A live node stalled inside its save keeps its record lock: the next
// writer waits for it ("Network Delay" every 2 seconds), and after the
// bound is told the base is busy, with nothing written. Its message is kept
// for another try, and the stalled node's message is not overwritten.
TEST(base_lock, AStalledLiveHolderIsWaitedForThenTheBaseIsBusy) {
    temp_dir dir;
    std::string base = dir.file("MSGS");
    layout::write_base(base, {numbered(1, "one"), numbered(2, "two")});
    door_base::reset_caller(dir);
    hostcfg.lock_retry_count = 5;
    stalled_holder holder(base);
    ASSERT_GT(holder.pid, 0);
    std::string during = read_file(base), index_during = read_file(base + ".NDX");

    door_base::open_base(base);
    notice_counter notices;
    std::uint64_t start = platform::virtual_elapsed_ms();
    EXPECT_EQ(door_base::store({"waiting node"}), 0);
    std::uint64_t waited = platform::virtual_elapsed_ms() - start;
    EXPECT_EQ(base_save.result, BASE_BUSY);
    EXPECT_GE(waited, live_holder_wait_ms);
    EXPECT_LT(waited, live_holder_wait_ms + 1000);
    EXPECT_EQ(notice_counter::count, int(live_holder_wait_ms / 2000) + 1);
    EXPECT_EQ(read_file(base), during);
    EXPECT_EQ(read_file(base + ".NDX"), index_during);

    EXPECT_EQ(holder.goes_on(), 0);
    EXPECT_EQ(door_base::store({"waiting node"}), 4);
    door_base::close_base();
    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> held = base_check::messages(base);
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held[2].lines, std::vector<std::string>{"the stalled one"});
    EXPECT_EQ(held[3].lines, std::vector<std::string>{"waiting node"});
}

namespace {

// Runs in a waiting node: when its clock has waited 30 seconds, it says so
// and waits, for real, until it is told to go on. The clock stands still
// meanwhile, so from the node's side the holder held the base 30 seconds.
struct thirty_seconds {
    std::uint64_t start;
    int reached_fd;
    int go_fd;
    bool done = false;
};

short at_thirty_seconds(void* ctx) {
    auto* t = static_cast<thirty_seconds*>(ctx);
    if (!t->done && platform::virtual_elapsed_ms() - t->start >= 30000) {
        t->done = true;
        char c = 'R';
        (void)!write(t->reached_fd, &c, 1);
        (void)!read(t->go_fd, &c, 1);
    }
    return 0;
}

}  // namespace

// A holder stalled for 30 seconds while four other nodes save: each of the
// four waits, none takes the base over, and when the holder goes on every
// message is stored once under its own number.
TEST(base_lock, AHolderStalledThirtySecondsWhileFourNodesSave) {
    constexpr int nodes = 4;
    temp_dir dir;
    std::string base = dir.file("MSGS");
    layout::write_base(base, {numbered(1, "one"), numbered(2, "two")});
    door_base::reset_caller(dir);
    hostcfg.lock_retry_count = 5;
    stalled_holder holder(base);
    ASSERT_GT(holder.pid, 0);

    int reached[2];
    ASSERT_EQ(pipe(reached), 0);
    std::vector<std::array<int, 2>> go(nodes);
    std::vector<pid_t> waiting;
    for (int i = 0; i < nodes; ++i) {
        ASSERT_EQ(pipe(go[i].data()), 0);
        waiting.push_back(spawn([&, i] {
            door_base::open_base(base);
            platform::screen_clear_window();
            thirty_seconds hook{platform::virtual_elapsed_ms(), reached[1], go[i][0], false};
            platform::add_watch({-1, at_thirty_seconds, nullptr, &hook});
            std::int32_t number = door_base::store({"node " + std::to_string(i)});
            // Waited the 30 seconds, with a notice every 2 of them.
            if (platform::virtual_elapsed_ms() - hook.start < 30000 || notices_on_screen() < 15) _exit(200);
            _exit(number);
        }));
    }
    for (int i = 0; i < nodes; ++i) {
        char c = 0;
        ASSERT_EQ(read(reached[0], &c, 1), 1);
    }
    // Thirty seconds on every waiting node's clock: the holder goes on.
    EXPECT_EQ(holder.goes_on(), 0);
    std::vector<int> numbers;
    for (int i = 0; i < nodes; ++i) {
        char c = 'G';
        ASSERT_EQ(write(go[i][1], &c, 1), 1);
        numbers.push_back(wait_status(waiting[i]));
    }
    EXPECT_EQ(numbers, (std::vector<int>{4, 5, 6, 7}));

    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> held = base_check::messages(base);
    ASSERT_EQ(held.size(), 7u);
    EXPECT_EQ(held[2].lines, std::vector<std::string>{"the stalled one"});
    for (int i = 0; i < nodes; ++i) EXPECT_EQ(held[3 + i].lines, std::vector<std::string>{"node " + std::to_string(i)});
    layout::base b = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(b.high, 7);
    EXPECT_EQ(b.active, 7);
    EXPECT_EQ(b.lock, "      ");
    close(reached[0]);
    close(reached[1]);
    for (auto& p : go) close(p[0]), close(p[1]);
}
