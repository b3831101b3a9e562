// Sysop chat, the node table and the caller's mode commands.
#include <gtest/gtest.h>

#include <string>

#include "host/commands.h"
#include "host/hostcfg.h"
#include "io/prompts.h"
#include "mail/mode_commands.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;
using call_fixture::during_wait;

namespace {

// The sysop presses ESC once the wait has lasted a second, after the
// caller's keys have been shown.
struct sysop_escape_later {
    // Not owned; the door_call has to outlive the watch that uses it.
    door_call* door;
    bool done = false;
    // Static with an untyped pointer so that it can be handed over as a plain function with its
    // state. The done flag keeps it to one ESC however often the wait calls it.
    static void step(void* self) {
        auto* s = static_cast<sysop_escape_later*>(self);
        if (!s->done && door_call::seconds() >= 1) {
            s->door->sysop_types("\x1b");
            s->done = true;
        }
    }
};

}  // namespace

// The caller's ESC comes first in the burst: if it ended the chat, none of the letters after it
// would be echoed.
TEST(SysopChat, TheCallersEscapeIsIgnoredAndLongBurstsWrap) {
    door_call door(caller::remote);
    // Starts with the sysop's display off, so that the -1 found afterwards must have been set by
    // the chat.
    exchange.rec.display_on.set(" 0");
    const std::string burst(100, 'w');
    door.caller_sends("\x1b" + burst);
    sysop_escape_later escape{&door};
    // Declared after escape and therefore destroyed first, so the watch does not outlast the state
    // it points to.
    during_wait watch(&sysop_escape_later::step, &escape);

    sysop_chat();

    EXPECT_FALSE(call.chat_active);
    EXPECT_EQ(exchange.rec.display_on.view(), "-1");  // the sysop sees the chat
    const std::string got = door.caller_receives();
    // Without a space to break at, the line is cut after 78 letters and the other 22 of the 100
    // follow on the next.
    EXPECT_NE(got.find(std::string(78, 'w') + "\r\n" + std::string(22, 'w')), std::string::npos) << got;
    EXPECT_NE(door.caller_log().find("Sysop CHAT active at"), std::string::npos);
    EXPECT_NE(door.caller_log().find("Sysop CHAT ended at"), std::string::npos);
}

TEST(SysopChat, BackspaceAndWordWrapAtASpace) {
    door_call door(caller::remote);
    // 70 letters, a space, then a word: the word moves to the next line.
    door.caller_sends(std::string(70, 'a') + " bc\bd");
    sysop_escape_later escape{&door};
    during_wait watch(&sysop_escape_later::step, &escape);

    sysop_chat();

    const std::string got = door.caller_receives();
    // The line breaks straight after the space in column 71, ahead of the word, although an
    // unbroken run may go on to 78. The backspace is echoed as back, space, back, which wipes the
    // c before the d is shown.
    EXPECT_NE(got.find(std::string(70, 'a') + " \r\nb" + "c\b \bd"), std::string::npos) << got;
}

TEST(SysopChat, ALostCarrierEndsTheChat) {
    door_call door(caller::remote);
    // No sysop key is prepared here, so the chat has to end because of the lost carrier, and it
    // must also leave the logoff pending.
    door.caller_hangs_up();
    sysop_chat();
    EXPECT_FALSE(call.chat_active);
    EXPECT_TRUE(call.logoff_pending);
}

TEST(NodeTable, ShowsEveryUsedRecordWithItsStatusText) {
    door_call door(caller::remote);
    hostcfg.networked = true;
    savestr(hostcfg.node_number, "1");
    savestr(hostcfg.node_status_file, door.dir.file("NODES"));
    std::string file;
    // Builds one 53-byte record: status at 0, node at 2, name at 4, city at 29. Each replace puts
    // in as many characters as it takes out, so the length stays the same and the next record
    // starts where it should.
    auto add = [&](char status, const char* node, const char* name, const char* city) {
        std::string r(53, ' ');
        r[0] = status;
        r.replace(2, std::string(node).size(), node);
        r.replace(4, std::string(name).size(), name);
        r.replace(29, std::string(city).size(), city);
        file += r;
    };
    add('A', "1", "ANN", "ROME");
    // An unused record between two used ones: it must be skipped without ending the table, so node
    // 3 still appears.
    add(' ', "", "", "");
    add('7', "3", "CAL", "");
    testing_support::write_file(door.dir.file("NODES"), file);

    show_node_status();

    const std::string got = door.caller_receives();
    EXPECT_NE(got.find(" 1     Available for Chat      ANN - ROME"), std::string::npos) << got;
    EXPECT_NE(got.find(" 3     Chatting with Node      CAL"), std::string::npos) << got;
    EXPECT_EQ(got.find("No Caller"), std::string::npos);
}

TEST(CallerModes, TogglesAnnounceTheNewMode) {
    door_call door(caller::remote);
    users.rec.expert_mode = 'N';
    expert_toggle();
    EXPECT_EQ(users.rec.expert_mode, 'Y');
    EXPECT_NE(door.caller_log().find("      Expert Mode ON"), std::string::npos);

    exchange.rec.graphics_mode = 'Y';
    call.graphics_on = true;
    // Empties what the caller has received so far, so that the colour reset is the first thing the
    // graphics toggle sends.
    door.caller_receives();
    graphics_toggle();
    EXPECT_FALSE(call.graphics_on);
    EXPECT_EQ(door.caller_receives().substr(0, 4), "\x1b[0m");
    EXPECT_NE(door.caller_log().find("      Graphics Mode OFF"), std::string::npos);

    users.rec.option_flags2 = 0;
    // Starting from zero, the exact value 04h shows that the toggle sets its own bit and no other.
    hotkey_toggle();
    EXPECT_EQ(users.rec.option_flags2, 0x04);
    EXPECT_NE(door.caller_log().find("      Hotkey Mode ON"), std::string::npos);

    // The pending command stands in for the caller's answer, and U turns the status from A to U.
    prompts.pending_command = "U";
    exchange.rec.node_chat_status = 'A';
    chat_availability();
    EXPECT_EQ(exchange.rec.node_chat_status, 'U');
    EXPECT_NE(door.caller_log().find("      Available for Chat OFF"), std::string::npos);
}

TEST(CallerModes, ARefusedToggleChangesNothing) {
    door_call door;
    users.current_security = 0;
    // The entries are indexed from the character 0, so X is entry 88 - 48 = 40. Level 0 against
    // the required 50 makes the command refuse.
    commands.entry['X' - '0'].min_security = 50;
    users.rec.expert_mode = 'N';
    expert_toggle();
    EXPECT_EQ(users.rec.expert_mode, 'N');
    EXPECT_NE(door.caller_log().find("is not available at your security level."), std::string::npos);
}
