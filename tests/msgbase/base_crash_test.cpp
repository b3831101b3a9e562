// A save killed, or failing, at every one of its calls in turn: the base
// reads consistent after each (to an independent reader of the byte layout,
// to the door and to pcbdump), holds either its old messages or those and
// the new one, and the next writer stores its message at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "msgbase/store.h"
#include "platform/dos/dos_fault.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

struct base_kind {
    const char* what;
    std::function<void(const std::string& base)> make;
};

void three_messages(const std::string& base) {
    std::vector<layout::message> m(3);
    for (int i = 0; i < 3; ++i) {
        m[i].number = 5 + i;
        m[i].lines = {"message " + std::to_string(5 + i), std::string(100 + 60 * i, 'a' + char(i))};
    }
    layout::write_base(base, m);
}

void real_base(const std::string& base) {
    std::string source = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/real-msgbase/";
    write_file(base, read_file(source + "test"));
    write_file(base + ".NDX", read_file(source + "test.ndx"));
}

const base_kind kinds[] = {
    {"three messages", three_messages},
    {"the real base of other software", real_base},
    {"an empty base", [](const std::string& base) { layout::write_base(base, {}); }},
    {"a message file of no bytes",
     [](const std::string& base) {
         write_file(base, "");
         write_file(base + ".NDX", "");
     }},
};

const std::vector<std::string> victim = {"the message", "of the fault"};
const std::vector<std::string> next_one = {"the next message"};

// The next writer after a fault: stores at once under the next number, and
// the base holds what it held and the new message.
void next_writer_stores(const temp_dir& dir, const std::string& base, const std::vector<base_check::indexed>& held) {
    std::int64_t expected = held.empty() ? 1 : held.back().number + 1;
    layout::base b = layout::read_base(base, base + ".NDX");
    if (b.high >= expected) expected = b.high + 1;
    door_base::open_base(base);
    platform::screen_clear_window();
    std::uint64_t start = platform::virtual_elapsed_ms();
    EXPECT_EQ(door_base::store(next_one), expected);
    EXPECT_EQ(base_save.result, BASE_OK);
    EXPECT_EQ(platform::virtual_elapsed_ms() - start, 0u) << "the next writer waited";
    EXPECT_EQ(door_base::screen_text().find("Network Delay"), std::string::npos);
    door_base::close_base();
    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> now = base_check::messages(base);
    std::vector<base_check::indexed> want = held;
    want.push_back({expected, next_one});
    EXPECT_EQ(base_check::numbers_of(now), base_check::numbers_of(want));
    EXPECT_TRUE(now == want);
    layout::base after = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(after.lock, "      ");
    EXPECT_FALSE(testing_support::file_exists(base + ".JNL"));
    (void)dir;
}

// The base after a fault: consistent to every reader, holding its old
// messages and perhaps the new one; returns what it holds.
std::vector<base_check::indexed> judge(const std::string& base, const std::vector<base_check::indexed>& before,
                                       bool& victim_stored) {
    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> now = base_check::messages(base);
    std::vector<base_check::indexed> with = before;
    std::int64_t number = before.empty() ? 1 : before.back().number + 1;
    with.push_back({number, victim});
    victim_stored = now == with;
    EXPECT_TRUE(now == before || victim_stored) << "messages " << now.size();
    EXPECT_EQ(base_check::door_numbers(base), base_check::numbers_of(now));
    std::string dump;
    EXPECT_EQ(base_check::pcbdump(base, dump), 0) << dump;
    // pcbdump walks the file header by header: whatever a stopped save left
    // past the high number shows as such, never as a message of the base.
    EXPECT_EQ(dump.find("message " + std::to_string(number) + " (") != std::string::npos &&
                  dump.find("past the high number") == std::string::npos,
              victim_stored)
        << dump;
    return now;
}

}  // namespace

TEST(base_crash, KilledAtEveryCallOfASave) {
    const platform::fault_op ops[] = {platform::FAULT_WRITE, platform::FAULT_SYNC, platform::FAULT_OPEN};
    for (const auto& kind : kinds) {
        for (platform::fault_op op : ops) {
            unsigned n = 1;
            for (;; ++n) {
                SCOPED_TRACE(std::string(kind.what) + ", killed at call " + std::to_string(n) + " of kind " +
                             std::to_string(op));
                ASSERT_LT(n, 40u);
                temp_dir dir;
                std::string base = dir.file("MSGS");
                kind.make(base);
                door_base::reset_caller(dir);
                hostcfg.lock_retry_count = 5;
                std::vector<base_check::indexed> before = base_check::messages(base);
                int status = base_check::in_child([&] {
                    door_base::open_base(base);
                    platform::fault_arm(platform::fault_at(op, n, platform::FAULT_KILL));
                    if (door_base::store(victim) == 0) _exit(3);
                });
                if (status == 0) break;  // the save ran past its last call of the kind
                ASSERT_EQ(status, 128 + SIGKILL);
                bool stored = false;
                std::vector<base_check::indexed> now = judge(base, before, stored);
                next_writer_stores(dir, base, now);
            }
            // The journal, the working header, the records, the index entry,
            // the new header and the journal's removal; three syncs; the
            // journal looked for and written.
            EXPECT_EQ(n - 1, op == platform::FAULT_WRITE ? 6u : op == platform::FAULT_SYNC ? 3u : 2u) << kind.what;
        }
    }
}

// A write that fails, comes up short or finds the disk full, a failing sync
// or open, at every point of a save: the save is undone (both files byte for
// byte as they were), the base is not left "LOCKED", and the next save
// stores the message.
TEST(base_crash, FailingAtEveryCallOfASaveUndoesIt) {
    struct {
        const char* what;
        platform::fault_op op;
        platform::fault_action action;
        int error;
        base_result expected;
    } faults[] = {
        {"no space", platform::FAULT_WRITE, platform::FAULT_ERROR, ENOSPC, BASE_DISK_FULL},
        {"short write", platform::FAULT_WRITE, platform::FAULT_SHORT, 0, BASE_DISK_FULL},
        {"disk full from here on", platform::FAULT_WRITE, platform::FAULT_DISK_FULL, 0, BASE_DISK_FULL},
        {"I/O error", platform::FAULT_WRITE, platform::FAULT_ERROR, EIO, BASE_WRITE_FAILED},
        {"file at its size limit", platform::FAULT_WRITE, platform::FAULT_ERROR, EFBIG, BASE_DISK_FULL},
        {"sync fails", platform::FAULT_SYNC, platform::FAULT_ERROR, EIO, BASE_WRITE_FAILED},
        {"no space at the sync", platform::FAULT_SYNC, platform::FAULT_ERROR, ENOSPC, BASE_DISK_FULL},
        {"open refused", platform::FAULT_OPEN, platform::FAULT_ERROR, EMFILE, BASE_WRITE_FAILED},
    };
    for (const auto& kind : kinds) {
        for (const auto& f : faults) {
            for (unsigned n = 1;; ++n) {
                SCOPED_TRACE(std::string(kind.what) + ", " + f.what + " at call " + std::to_string(n));
                ASSERT_LT(n, 40u);
                temp_dir dir;
                std::string base = dir.file("MSGS");
                kind.make(base);
                door_base::reset_caller(dir);
                std::string bytes = read_file(base), index = read_file(base + ".NDX");
                std::vector<base_check::indexed> before = base_check::messages(base);
                door_base::open_base(base);
                platform::fault_arm(platform::fault_at(f.op, n, f.action, f.error));
                std::int32_t number = door_base::store(victim);
                bool fired = platform::fault_fired();
                platform::fault_disarm();
                door_base::close_base();
                if (!fired) {
                    EXPECT_NE(number, 0);
                    break;
                }
                std::vector<base_check::indexed> now = base_check::messages(base);
                if (number != 0) {
                    // Only the journal's removal came after the new header:
                    // the message is in, and the stale journal is dropped by
                    // the next writer.
                    EXPECT_EQ(now.size(), before.size() + 1);
                } else {
                    EXPECT_EQ(base_save.result, f.expected);
                    EXPECT_FALSE(base_save.repair_left);
                    // A file of no bytes may come back as an empty base header.
                    if (!bytes.empty()) {
                        EXPECT_EQ(read_file(base), bytes);
                    }
                    EXPECT_EQ(read_file(base + ".NDX"), index);
                    EXPECT_TRUE(now == before);
                    EXPECT_FALSE(testing_support::file_exists(base + ".JNL"));
                }
                EXPECT_EQ(base_check::problems(base), "");
                EXPECT_NE(layout::read_base(base, base + ".NDX").lock, "LOCKED");
                next_writer_stores(dir, base, now);
            }
        }
    }
}

// A larger run for the record, not part of the suite (run it with
// --gtest_also_run_disabled_tests --gtest_filter='*KillStorm*'): eight nodes
// store messages as fast as they can while one of them, chosen in turn, is
// killed at an arbitrary moment after every seventh stored message and
// started again, until 2000 messages (or ZANDREL_STORM_MESSAGES) are told
// stored. Every message told
// stored is there once under its own number, the base reads consistent, and
// no more messages are there than were told stored and killed.
TEST(base_crash, DISABLED_KillStormOverEightNodes) {
    constexpr int nodes = 8, kill_every = 7;
    const char* asked = std::getenv("ZANDREL_STORM_MESSAGES");
    const int target = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 2000;
    temp_dir dir;
    std::string base = dir.file("MSGS");
    layout::write_base(base, {});
    door_base::reset_caller(dir);
    hostcfg.lock_retry_count = -1;
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    auto start_node = [&](int node, int round) {
        pid_t pid = fork();
        if (pid == 0) {
            door_base::open_base(base);
            for (int i = 0;; ++i) {
                std::string tag = std::to_string(node) + "." + std::to_string(round) + "." + std::to_string(i);
                std::int32_t number = door_base::store({tag});
                if (number == 0) _exit(2);
                std::string line = tag + " " + std::to_string(number) + "\n";
                (void)!write(told[1], line.data(), line.size());
            }
        }
        return pid;
    };
    std::vector<pid_t> pids(nodes);
    std::vector<int> rounds(nodes, 0);
    for (int i = 0; i < nodes; ++i) pids[i] = start_node(i, 0);
    std::map<std::string, std::int64_t> stored;
    std::string pending;
    int kills = 0, victim = 0;
    char buf[4096];
    while (int(stored.size()) < target) {
        ssize_t n = read(told[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        pending.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::string line = pending.substr(0, nl);
            std::size_t sp = line.find(' ');
            stored[line.substr(0, sp)] = std::stoll(line.substr(sp + 1));
            if (stored.size() % kill_every == 0) {
                kill(pids[victim], SIGKILL);
                waitpid(pids[victim], nullptr, 0);
                ++kills;
                pids[victim] = start_node(victim, ++rounds[victim]);
                victim = (victim + 1) % nodes;
            }
        }
    }
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(told[0]);
    close(told[1]);

    // The last kills may have left a save in the middle: one more writer
    // takes it over and stores.
    door_base::open_base(base);
    EXPECT_GT(door_base::store({"after the storm"}), 0);
    door_base::close_base();
    EXPECT_EQ(base_check::problems(base), "");
    std::vector<base_check::indexed> held = base_check::messages(base);
    std::map<std::string, std::int64_t> found;
    std::set<std::int64_t> numbers;
    for (const auto& m : held) {
        ASSERT_EQ(m.lines.size(), 1u);
        EXPECT_TRUE(found.emplace(m.lines[0], m.number).second) << m.lines[0] << " twice";
        numbers.insert(m.number);
    }
    for (const auto& [tag, number] : stored) {
        auto it = found.find(tag);
        ASSERT_NE(it, found.end()) << tag << " told stored, not there";
        EXPECT_EQ(it->second, number) << tag;
    }
    EXPECT_EQ(numbers.size(), held.size());
    EXPECT_LE(held.size(), stored.size() + std::size_t(kills) + 8 + 1);
    std::printf("%zu messages told stored, %d nodes killed, %zu in the base\n", stored.size(), kills, held.size());
}
