// Whole comment calls of the door binary during which the message base is
// replaced under its name while the caller types (a base packer or a
// restore renames a new file over it), or removed: the message goes into
// the file the name holds when the save takes the lock, or the save fails
// as a base that cannot be written, and nothing is written into a file
// that the name no longer holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/testing.h"
#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_check.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using call_testing::brisk;
using call_testing::comment_caller;
using call_testing::count_of;
using call_testing::remote_call;
using call_testing::remote_system;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

namespace {

enum class change { renamed_over, renamed_over_by_a_longer_base, removed };

// A file written beside `name` and renamed over it, as a packer does.
void rename_over(const std::string& name, const std::string& bytes) {
    write_file(name + ".new", bytes);
    ASSERT_EQ(std::rename((name + ".new").c_str(), name.c_str()), 0);
}

// Drives a comment call, changing the base once the caller has typed the
// first line of the message.
int comment_call_with_base_changed(remote_call& call, const std::function<void()>& changed) {
    comment_caller caller(call, "Fault walk", {"S\r", "A\r"});
    double until = call_testing::wall_seconds() + 30;
    bool done = false;
    while (call_testing::wall_seconds() < until && caller.step()) {
        if (caller.typed_text && !done) {
            changed();
            done = true;
        }
    }
    EXPECT_TRUE(done);
    return call.exit_code();
}

}  // namespace

TEST(base_replaced_call, the_message_goes_into_the_base_that_the_name_holds_at_the_save) {
    const struct {
        change how;
        const char* what;
        std::int64_t number;  // of the message stored; 0 = none
    } cases[] = {
        {change::renamed_over, "a copy of the base renamed over it", 42},
        {change::renamed_over_by_a_longer_base, "a base with 45 messages renamed over it", 46},
        {change::removed, "the message file removed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remote_system sys("--messages 41 --logon 12:00");
        remote_system longer("--messages 45 --logon 12:00");
        sys.door_config("BIOS", "NEWS", "MG");
        const std::string base = sys.file("MSG0"), index = base + ".NDX";
        std::string index_before = read_file(index);
        std::vector<base_check::indexed> replacement;
        remote_call call(sys, brisk);
        int status = comment_call_with_base_changed(call, [&] {
            switch (c.how) {
                case change::renamed_over:
                    rename_over(base, read_file(base));
                    rename_over(index, read_file(index));
                    break;
                case change::renamed_over_by_a_longer_base:
                    rename_over(base, read_file(longer.file("MSG0")));
                    rename_over(index, read_file(longer.file("MSG0.NDX")));
                    break;
                case change::removed: ASSERT_EQ(unlink(base.c_str()), 0); break;
            }
            if (file_exists(base)) replacement = base_check::messages(base);
        });
        EXPECT_EQ(status, 0) << call.received;
        std::string log = read_file(sys.file("CALLER"));
        if (c.number) {
            door_base::reset_caller(sys.dir);
            EXPECT_EQ(base_check::problems(base), "");
            std::vector<base_check::indexed> now = base_check::messages(base);
            EXPECT_EQ(now.size(), replacement.size() + 1);
            if (now.size() != replacement.size() + 1) continue;
            EXPECT_EQ(now.back().number, c.number);
            EXPECT_EQ(now.back().lines[0], "first line");
            EXPECT_EQ(layout::read_base(base, index).high, c.number);
            const std::string told = "Comment Left: Main Board # " + std::to_string(c.number);
            EXPECT_NE(call.received.find(told), std::string::npos) << call.received;
            EXPECT_EQ(count_of(log, told), 1) << log;
        } else {
            // Told, logged, the text kept; the live index never written.
            EXPECT_NE(call.received.find("The message base cannot be written: your message could not be saved."),
                      std::string::npos)
                << call.received;
            EXPECT_NE(call.received.find("Your text is kept"), std::string::npos);
            EXPECT_EQ(call.received.find("Comment Left"), std::string::npos);
            EXPECT_EQ(count_of(log, "Comment Left"), 0) << log;
            EXPECT_NE(log.find("Message not saved: message base cannot be written"), std::string::npos) << log;
            EXPECT_NE(read_file(sys.file("$door.err")).find("MSG0"), std::string::npos);
            EXPECT_EQ(read_file(index), index_before);
            EXPECT_FALSE(file_exists(base + ".JNL"));
        }
    }
}
