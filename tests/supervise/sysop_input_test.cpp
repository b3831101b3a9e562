// What the sysop's side hands the door that is not as it should be: node
// status files of odd sizes and contents, an input file with binary bytes,
// keys typed in bursts while the door is busy.
#include <gtest/gtest.h>

#include <string>

#include "host/hostcfg.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "supervise/sysop_keys.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

constexpr std::size_t record_size = 53;

std::string record(char status, const std::string& node, const std::string& name) {
    std::string r(record_size, ' ');
    r[0] = status;
    r.replace(2, node.size(), node);
    r.replace(4, name.size(), name);
    return r;
}

struct node_door : door_call {
    std::string file = dir.file("NODES");
    node_door() : door_call(caller::local) {
        hostcfg.networked = true;
        savestr(hostcfg.node_number, "3");
        savestr(hostcfg.node_status_file, file);
        exchange.rec.full_name.set("JANE CALLER");
        hostcfg.chat_request_interval = 60;
        output.line_count = -30000;  // the table does not stop at "More:"
    }
};

// The node table reads whole records only: a torn record at the end of the
// file shows as nothing, a file of many records is read to its end.
TEST(OddNodeFiles, TheNodeTableShowsWholeRecordsOnly) {
    struct {
        const char* what;
        std::string contents;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    } cases[] = {
        {"empty", "", {}, {"ALICE"}},
        {"shorter than a record", std::string("A 1 ALI"), {}, {"ALI"}},
        {"a torn record at the end", record('A', "1", "ALICE") + record('U', "2", "BOB").substr(0, 30),
         {"ALICE"}, {"BOB"}},
        {"binary bytes", record('A', "1", "ALICE") + std::string("\0\xFF\x1B[2J\x07\0\0", 9) +
                             std::string(record_size - 9, '\0'),
         {"ALICE"}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        node_door door;
        testing_support::write_file(door.file, c.contents);
        show_node_status();
        EXPECT_TRUE(testing_support::screen_contains("Node          Status"));
        for (const auto& s : c.shown) EXPECT_TRUE(testing_support::screen_contains(s)) << s;
        for (const auto& s : c.not_shown) EXPECT_FALSE(testing_support::screen_contains(s)) << s;
        EXPECT_FALSE(call.logoff_pending);
    }
}

TEST(OddNodeFiles, ALongFileIsReadToItsEnd) {
    node_door door;
    std::string contents;
    for (int n = 1; n <= 250; ++n) contents += record('A', std::to_string(n % 100), "CALLER " + std::to_string(n));
    testing_support::write_file(door.file, contents);
    show_node_status();
    EXPECT_TRUE(testing_support::screen_contains("CALLER 250"));
    EXPECT_FALSE(call.logoff_pending);
}

// A chat request check over a torn or binary file finds the whole records
// and leaves the rest alone.
TEST(OddNodeFiles, ChatRequestChecksSurviveTornAndBinaryRecords) {
    node_door door;
    std::string contents = std::string(record_size, '\xFF') + record('A', "3", "ALICE") + std::string(20, '\0');
    testing_support::write_file(door.file, contents);
    check_chat_requests();
    EXPECT_TRUE(testing_support::screen_contains("(ALICE) on node (2) wants to CHAT with you!"));
    EXPECT_EQ(testing_support::read_file(door.file), contents);
}

// Node 3 writing into a file of two records and a torn third: its own
// record lands at its place and the others are kept.
TEST(OddNodeFiles, WritingIntoATornFileKeepsTheOtherRecords) {
    node_door door;
    const std::string two = record('A', "1", "ALICE") + record('U', "2", "BOB");
    testing_support::write_file(door.file, two + "A 3 TORN");
    set_node_status('A');
    std::string now = testing_support::read_file(door.file);
    ASSERT_EQ(now.size(), 3 * record_size);
    EXPECT_EQ(now.substr(0, 2 * record_size), two);
    EXPECT_EQ(now.substr(2 * record_size, 15), "A 3 JANE CALLER");
}

// An input file of binary bytes: control bytes are dropped, the other
// characters reach the answer in their order, and nothing ends the call.
TEST(SysopInputFile, BinaryBytesNeitherEndTheCallNorHangTheDoor) {
    struct {
        std::string contents;
        std::string answer;
    } cases[] = {
        {std::string("AB\0\x01\x02" "CD\x07" "EF\r", 11), "ABCDEF"},
        {"AB\x7F" "C\r", "AC"},              // DEL takes back a character
        {"AB\x80\xE0\xFE" "C\r", "ABC"},     // the line editor takes no high bytes
        {"AB\xFF" "CD\r", "ABCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.contents));
        door_call door(caller::local);
        std::string name = door.dir.file("INPUT.BIN");
        testing_support::write_file(name, c.contents);
        door.sysop_types(std::string("\0\x17", 2));  // Alt-I
        door.sysop_types(name + "\r");
        sstr answer;
        input_line(answer, 40, true, false);
        EXPECT_EQ(testing::PrintToString(std::string(answer.view())), testing::PrintToString(c.answer));
        EXPECT_FALSE(call.logoff_pending);
    }
}

// Byte E3h in an input file is no key: it is the key code for "carrier
// lost", which keys from the caller and the sysop never carry, and the input
// path drops it from files as it does from the other sources, so the line
// being typed is not abandoned.
TEST(SysopInputFile, ByteE3InAFileIsNoLostCarrier) {
    door_call door(caller::local);
    std::string name = door.dir.file("INPUT.BIN");
    testing_support::write_file(name, "AB\xE3" "CD\r");
    door.sysop_types(std::string("\0\x17", 2));
    door.sysop_types(name + "\r");
    sstr answer;
    input_line(answer, 40, true, false);
    EXPECT_EQ(answer.view(), "ABCD");
}

// Pressing Alt-I while a file is being read stops it: the rest of the file
// is never read, and no question is asked.
TEST(SysopInputFile, AltIAgainStopsTheFile) {
    door_call door(caller::local);
    std::string name = door.dir.file("INPUT.TXT");
    testing_support::write_file(name, "first\rsecond\r");
    door.sysop_types(std::string("\0\x17", 2));
    door.sysop_types(name + "\r");
    sstr answer;
    input_line(answer, 40, true, false);
    EXPECT_EQ(answer.view(), "first");
    ASSERT_TRUE(input.input_file_active);
    handle_sysop_key(0x17);
    EXPECT_FALSE(input.input_file_active);
    EXPECT_EQ(prompts.pending_command.view(), "");
    door.sysop_types("typed\r");
    answer.clear();
    input_line(answer, 40, true, false);
    EXPECT_EQ(answer.view(), "typed");
}

// A burst of keys typed while the door is still writing a long text: every
// key is read once, in order.
TEST(SysopKeys, ABurstTypedDuringOutputLosesAndDoublesNothing) {
    door_call door(caller::local);
    const std::string burst = "the quick brown fox";
    door.sysop_types(burst + "\r");
    for (int i = 0; i < 30; ++i) show_line("a line of output while the sysop types ahead");
    sstr answer;
    input_line(answer, 60, true, false);
    EXPECT_EQ(answer.view(), burst);
}

// The sysop presses ESC again after 30 seconds of waiting, so that a chat
// that missed the first one still ends.
struct second_escape {
    door_call* door;
    bool done = false;
    static void step(void* self) {
        auto* s = static_cast<second_escape*>(self);
        if (!s->done && door_call::seconds() >= 30) {
            s->door->sysop_types("\x1b");
            s->done = true;
        }
    }
};

// The sysop's ESC ends a chat also when it was typed while the door was
// still writing (the chat's opening lines) after it had last waited for the
// caller. Keys typed during output are kept as local type-ahead; the key
// wait clears the "came from the caller" mark of its last wait for them as
// it does for the keyboard, so the chat takes this ESC for the sysop's.
TEST(SysopKeys, TheSysopsEscTypedDuringOutputEndsTheChat) {
    door_call door(caller::remote);
    input.waiting_for_caller = true;
    door.sysop_types("\x1b");
    second_escape again{&door};
    call_fixture::during_wait watch(&second_escape::step, &again);
    sysop_chat();
    EXPECT_FALSE(call.chat_active);
    EXPECT_LT(door_call::seconds(), 30);
}

}  // namespace
