// A comment whose save meets a full disk, a failing write or sync, or a
// base held by a stalled node, at every point of the save in turn: the
// caller is told in plain words, is back at the message entry prompt with
// every line, and the next S)ave stores the message; "Comment Left" is
// logged once, for the message that is there.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "msgbase/store.h"
#include "platform/dos/dos_fault.h"
#include "platform/sstr.h"
#include "support/report.h"
#include "tests/msgentry/comment_fixture.h"

using namespace comment_test;
using lines = std::vector<std::string>;

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string typed = "Subject\rN\rone\rtwo\rthree\r\rS\rS\r";

}  // namespace

TEST(comment_fault, a_save_that_fails_keeps_the_caller_at_the_prompt_with_every_line) {
    struct {
        const char* what;
        platform::fault_op op;
        platform::fault_action action;
        int error;
        const char* told;
        const char* logged;
    } faults[] = {
        {"no space", platform::FAULT_WRITE, platform::FAULT_ERROR, ENOSPC,
         "The disk is full: your message could not be saved.", "Message not saved: disk full"},
        {"short write", platform::FAULT_WRITE, platform::FAULT_SHORT, 0,
         "The disk is full: your message could not be saved.", "Message not saved: disk full"},
        {"I/O error", platform::FAULT_WRITE, platform::FAULT_ERROR, EIO,
         "The message base cannot be written: your message could not be saved.",
         "Message not saved: message base cannot be written"},
        {"sync fails", platform::FAULT_SYNC, platform::FAULT_ERROR, EIO,
         "The message base cannot be written: your message could not be saved.",
         "Message not saved: message base cannot be written"},
    };
    for (const auto& f : faults) {
        unsigned failures = 0;
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(std::string(f.what) + " at call " + std::to_string(n) + " on the base");
            ASSERT_LT(n, 20u);
            comment_call c({}, false);
            std::size_t records = read_stored(c.base).records();
            // Only the base's files count: the journal, the message file and the index.
            platform::fault_arm(platform::fault_at(f.op, n, f.action, f.error, "/MSG0"));
            EXPECT_EQ(c.run(typed), -1) << c.err();
            bool fired = platform::fault_fired();
            platform::fault_disarm();
            if (!fired) break;

            stored_message m = c.comment();
            ASSERT_FALSE(m.header.empty()) << c.seen;
            EXPECT_EQ(typed_lines(m), (lines{"one", "two", "three"}));
            EXPECT_EQ(read_stored(c.base).high(), 42);
            EXPECT_EQ(read_stored(c.base).records(), records + 2);
            EXPECT_EQ(read_stored(c.base).lock(), "      ");
            std::string log = c.caller_log();
            EXPECT_EQ(count_of(log, "Comment Left: Main Board # 42"), 1) << log;
            EXPECT_EQ(c.seen.find("Runtime error"), std::string::npos);
            if (count_of(c.seen, f.told) == 0) {
                // The fault met the journal's removal, after the base header:
                // the first S)ave stored the message.
                EXPECT_EQ(log.find("Message not saved"), std::string::npos) << log;
                continue;
            }
            ++failures;
            EXPECT_EQ(count_of(c.seen, f.told), 1) << c.seen;
            EXPECT_NE(c.seen.find("Your text is kept: S)ave to try again, or A)bort."), std::string::npos);
            // Told, then asked again, then saved.
            std::size_t told = c.seen.find(f.told);
            EXPECT_NE(c.seen.find("Message Entry Command? ", told), std::string::npos);
            EXPECT_LT(told, c.seen.find("Comment Left"));
            EXPECT_LT(log.find(f.logged), log.find("Comment Left")) << log;
            EXPECT_NE(c.err().find(std::string(f.logged) + " ("), std::string::npos) << c.err();
            EXPECT_NE(c.err().find("MSG0"), std::string::npos) << c.err();
        }
        EXPECT_GE(failures, f.op == platform::FAULT_SYNC ? 3u : 5u) << f.what;
    }
}

namespace {

// The node that holds the base: its save stalls after the base is set
// "LOCKED" until the door's clock says the waiting caller has given up.
struct holding_node {
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
};

// When the door showed its first busy notice, on its own clock.
struct first_notice {
    static inline std::uint64_t at = 0;
    static inline void (*passed_on)(std::string_view) = nullptr;
    static void text(std::string_view t) {
        if (at == 0 && t.find("Network Delay - Message File Busy") != std::string_view::npos)
            at = platform::virtual_elapsed_ms();
        if (passed_on) passed_on(t);
    }
};

struct give_up_watch {
    holding_node* node;
    bool released;
};

// Once the door has waited out the bound (and told the caller the base is
// busy), the holder goes on and finishes: the caller's next S)ave, typed
// ahead, finds the base free.
short release_after_busy(void* ctx) {
    auto* w = static_cast<give_up_watch*>(ctx);
    if (!w->released && first_notice::at != 0 &&
        platform::virtual_elapsed_ms() >= first_notice::at + live_holder_wait_ms + 20) {
        w->released = true;
        char c = 'G';
        (void)!write(w->node->go[1], &c, 1);
        int status = 0;
        waitpid(w->node->pid, &status, 0);
    }
    return 0;
}

}  // namespace

TEST(comment_fault, a_base_held_by_a_stalled_node_is_busy_and_the_message_is_kept) {
    comment_call c({}, false);
    holding_node node;
    ASSERT_EQ(pipe(node.ready), 0);
    ASSERT_EQ(pipe(node.go), 0);
    std::string base = c.base;
    node.pid = fork();
    if (node.pid == 0) {
        door_base::open_base(base);
        std::memset(msgbase.text_buffer, ' ', 128);
        std::memcpy(msgbase.text_buffer, "held\xE3", 5);
        msgbase.text_length = 128;
        if (lock_message_base() != BASE_OK) _exit(1);
        char ch = 'L';
        (void)!write(node.ready[1], &ch, 1);
        (void)!read(node.go[0], &ch, 1);
        store_message();
        unlock_message_base();
        _exit(0);
    }
    char ch = 0;
    ASSERT_EQ(read(node.ready[0], &ch, 1), 1);
    give_up_watch w{&node, false};
    int slot = platform::add_watch({-1, release_after_busy, nullptr, &w});
    first_notice::at = 0;
    first_notice::passed_on = report.caller_text;
    report.caller_text = first_notice::text;

    EXPECT_EQ(c.run(typed), -1) << c.err();
    report.caller_text = first_notice::passed_on;
    platform::remove_watch(slot);
    EXPECT_TRUE(w.released);
    EXPECT_EQ(count_of(c.seen, "The message base is busy on another node: your message is not saved yet."), 1)
        << c.seen;
    EXPECT_GE(count_of(c.seen, "Network Delay - Message File Busy"), 30);
    // The holder's message is 42; the caller's, saved on the second try, 43.
    stored_message held = find_stored(c.base, 42), mine = find_stored(c.base, 43);
    ASSERT_FALSE(held.header.empty());
    EXPECT_EQ(held.lines, (lines{"held"}));
    ASSERT_FALSE(mine.header.empty());
    EXPECT_EQ(typed_lines(mine), (lines{"one", "two", "three"}));
    std::string log = c.caller_log();
    EXPECT_NE(log.find("Message not saved: message base busy"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "Comment Left"), 1);
    EXPECT_NE(log.find("Comment Left: Main Board # 43"), std::string::npos) << log;
    for (int fd : {node.ready[0], node.ready[1], node.go[0], node.go[1]}) close(fd);
}
