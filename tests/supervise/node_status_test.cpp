// The node status file shared with the other nodes, and the chat requests
// found in it.
#include <gtest/gtest.h>

#include <string>

#include "host/hostcfg.h"
#include "io/output.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

// Records have a fixed length and no separators, so node n starts at byte (n - 1) * 53.
constexpr std::size_t record_size = 53;

// The node has room for 2 characters, the name for 25 and the city for 24. A longer text would run
// over the next field, or lengthen the record and shift the ones after it.
std::string record(char status, const std::string& node, const std::string& name, const std::string& city) {
    std::string r(record_size, ' ');
    r[0] = status;
    r.replace(2, node.size(), node);
    r.replace(4, name.size(), name);
    r.replace(29, city.size(), city);
    return r;
}

// What the place of a node without a status looks like, including the padding in front of a node
// whose number lies beyond the end of the file.
const std::string blank(record_size, ' ');

struct node_door : door_call {
    // Names the file without creating it; a test that wants one writes it first. The base class is
    // built earlier, so dir is ready here.
    std::string file = dir.file("NODES");
    explicit node_door(const char* node = "5", caller who = caller::local) : door_call(who) {
        hostcfg.networked = true;
        savestr(hostcfg.node_number, node);
        savestr(hostcfg.node_status_file, file);
        exchange.rec.full_name.set("JANE CALLER");
        users.rec.city.set("SPRINGFIELD");
        // In seconds; the interval test below passes it in two halves of 30000 ms.
        hostcfg.chat_request_interval = 60;
    }
    std::string contents() const { return testing_support::read_file(file); }
};

}  // namespace

TEST(NodeStatus, AShortFileIsPaddedAndTheRecordWrittenAtItsPlace) {
    node_door door("5");
    const std::string others = record('A', "1", "ONE", "") + record('U', "2", "TWO", "");
    testing_support::write_file(door.file, others);

    set_node_status('A');

    const std::string now = door.contents();
    // Two records are there and node 5 writes the fifth, so places 3 and 4 are filled with blanks.
    // The new record starts at 4 * 53 = 212 and the file ends at 265.
    ASSERT_EQ(now.size(), 5 * record_size);
    EXPECT_EQ(now.substr(0, 2 * record_size), others);
    EXPECT_EQ(now.substr(2 * record_size, 2 * record_size), blank + blank);
    EXPECT_EQ(now.substr(212), record('A', "5", "JANE CALLER", "SPRINGFIELD"));
}

TEST(NodeStatus, AMissingFileIsCreatedAndATornRecordIsOverwritten) {
    {
        node_door door("2");
        set_node_status('E');
        EXPECT_EQ(door.contents(), blank + record('E', "2", "JANE CALLER", "SPRINGFIELD"));
    }
    {
        node_door door("2");
        // The file is 56 bytes long, one record and 3 bytes of the next. The write has to start at
        // 53, over the torn piece, and not at the end of the file.
        testing_support::write_file(door.file, record('A', "1", "ONE", "") + "A 2");
        set_node_status('U');
        EXPECT_EQ(door.contents(), record('A', "1", "ONE", "") + record('U', "2", "JANE CALLER", "SPRINGFIELD"));
    }
}

TEST(NodeStatus, TheSameCodeIsWrittenOnceUntilAChatRequestCheck) {
    node_door door("1");
    set_node_status('A');
    // Another program changes the record meanwhile.
    testing_support::write_file(door.file, record('G', "1", "SOMEONE", ""));
    set_node_status('A');
    // The G survives because the second call has the same code as the last one written and does
    // not touch the file.
    EXPECT_EQ(door.contents()[0], 'G');

    // The check makes the door forget the last code, so the same A is written again and repairs
    // the changed record.
    check_chat_requests();
    set_node_status('A');
    EXPECT_EQ(door.contents()[0], 'A');
}

TEST(NodeStatus, ADropToDosRecordIsKeptExceptByASpaceOrTheAtSign) {
    const std::string pending = record('X', "3", "OLD NAME", "OLD CITY");
    struct row {
        char code;
        std::string expected;
    };
    // A and E leave the pending X record as it is. A space clears status, name and city but keeps
    // the node number, while the at sign blanks the whole record, number included.
    for (const row& r : {row{'A', pending}, row{'E', pending}, row{' ', record(' ', "3", "", "")}, row{'@', blank}}) {
        SCOPED_TRACE(r.code);
        // A new door for each row, so that a code remembered from the previous row cannot suppress
        // the write.
        node_door door("3");
        testing_support::write_file(door.file, blank + blank + pending);
        set_node_status(r.code);
        EXPECT_EQ(door.contents().substr(2 * record_size), r.expected);
    }
}

TEST(NodeStatus, ANodeThatIsNotNetworkedWritesNothing) {
    node_door door("4");
    hostcfg.networked = false;
    set_node_status('A');
    EXPECT_FALSE(testing_support::file_exists(door.file));
}

// In a request the node field holds the number of the node being asked for. The asking node's
// number comes from the place of its record, which is why Bob is announced as node 2 though his
// record says 1.
TEST(ChatRequests, AnotherNodesRequestIsAnnouncedOncePerRun) {
    node_door door("1", caller::remote);
    // Record 1 is this node's own; record 2 is node 2 asking for node 1.
    testing_support::write_file(door.file,
                                record('A', "1", "JANE CALLER", "") + record('R', "1", "BOB SYSOP", "") + blank);

    check_chat_requests();
    std::string got = door.caller_receives();
    EXPECT_EQ(got.find("(JANE CALLER) on node"), std::string::npos);
    EXPECT_NE(got.find("(BOB SYSOP) on node (2) wants to CHAT with you!\a\r\n"), std::string::npos) << got;
    EXPECT_FALSE(chat.chat_requests_enabled);
    EXPECT_EQ(output.line_count, 2000);

    // Two whole intervals pass, so the silence afterwards comes from the cleared enable flag and
    // not from a check that was not yet due.
    platform::advance_ms(120 * 1000);
    check_chat_requests();
    EXPECT_EQ(door.caller_receives(), "");
}

TEST(ChatRequests, TheFileIsLookedAtOncePerInterval) {
    node_door door("1", caller::remote);
    testing_support::write_file(door.file, record('A', "1", "JANE CALLER", ""));
    check_chat_requests();  // looks, finds nothing

    testing_support::write_file(door.file, record('A', "1", "JANE CALLER", "") + record('R', "1", "BOB", ""));
    // Half the interval: the request is already in the file, but the file is not read again yet.
    // The next 30 seconds complete the 60 since the first look.
    platform::advance_ms(30 * 1000);
    check_chat_requests();
    EXPECT_EQ(door.caller_receives().find("wants to CHAT"), std::string::npos);

    platform::advance_ms(30 * 1000);
    check_chat_requests();
    EXPECT_NE(door.caller_receives().find("(BOB) on node (2) wants to CHAT"), std::string::npos);
}

TEST(ChatRequests, AMissingFileIsSilent) {
    node_door door("1", caller::remote);
    check_chat_requests();
    EXPECT_EQ(door.caller_receives(), "");
    // The virtual clock has not moved, so a missing file is not waited for or tried again after a
    // delay.
    EXPECT_EQ(platform::virtual_elapsed_ms(), 0u);
}
