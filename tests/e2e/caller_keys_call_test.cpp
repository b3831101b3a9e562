// Whole calls of the door binary and what becomes of the caller's keys on
// the way in: a byte that the line's own rule turns into a NUL (the
// seven-bit cut) never starts a doorway key pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/call_harness.h"
#include "tests/e2e/comment_caller.h"
#include "tests/msgbase/base_layout.h"

namespace {

using namespace call_testing;
using testing_support::read_file;

TEST(caller_keys_call, a_byte_the_seven_bit_cut_makes_a_nul_is_no_doorway_pair) {
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        remote_system sys("--messages 41 --logon 12:00");
        sys.door_config(driver, "NEWS", "M");
        sys.exchange_bytes(11, "7");  // graphics: seven-bit
        remote_call call(sys, brisk);
        comment_caller caller(call, "X\x80" "CD", {"S\r", "A\r"});
        double until = wall_seconds() + 30;
        while (wall_seconds() < until && caller.step()) {
        }
        EXPECT_EQ(call.exit_code(), 0) << call.received;
        EXPECT_NE(call.received.find("Comment Left: Main Board # 42"), std::string::npos) << call.received;
        layout::base b = layout::read_base(sys.file("MSG0"), sys.file("MSG0.NDX"));
        ASSERT_EQ(b.high, 42);
        layout::message m = layout::read_message(sys.file("MSG0"), b.index.back() - 1);
        EXPECT_EQ(m.subject.substr(0, m.subject.find_last_not_of(' ') + 1), "XCD");
    }
}

}  // namespace
