// The caller's terminal at the start of a call: a ,auto line asks a caller
// with ANSI graphics, and nobody else; an answer that comes too late is no
// key; a telnet client's window size is the caller's rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/call.h"
#include "io/caller_terminal.h"
#include "io/input.h"
#include "io/serial.h"
#include "platform/line/line.h"
#include "platform/line/line_codec.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

// The line of a remote door_call opened again with the suffix.
void reopen(door_call& door, const std::string& suffix) {
    com_close();
    setenv("DOOR_COM1", ("fd:" + std::to_string(door.door_fd) + suffix).c_str(), 1);
    com_open();
    input_init();
}

const std::string question = std::string(platform::charset_probe) + std::string(platform::charset_probe_erase);

}  // namespace

TEST(CallerTerminal, OnlyAnAutoLineWithAGraphicsCallerIsAsked) {
    const struct {
        const char* suffix;
        bool graphics;
        bool asked;
    } rows[] = {
        {",auto", true, true}, {",auto", false, false}, {"", true, false}, {",cp437", true, false},
        {",utf8", true, false}, {",telnet,auto", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.suffix) + (r.graphics ? " graphics" : " plain"));
        door_call door(caller::remote);
        reopen(door, r.suffix);
        std::string offers = door.caller_receives();  // a telnet line's offers
        call.graphics_on = r.graphics;
        door.caller_sends("\x1b[3;2R");  // what a UTF-8 terminal answers
        caller_terminal_start();
        std::string sent = door.caller_receives();
        EXPECT_EQ(sent, r.asked ? question : "");
        EXPECT_EQ(platform::line_is_utf8(), r.asked || std::string(r.suffix) == ",utf8");
        // Where nobody asked, the answer is no key either: the key decoder
        // has no use for it.
        door.caller_sends("k");
        EXPECT_EQ(get_key(), 'k');
    }
}

TEST(CallerTerminal, AnAnswerAfterTheWaitIsNoKeyAndTheLineStaysCp437) {
    door_call door(caller::remote);
    reopen(door, ",auto");
    call.graphics_on = true;
    const double start = door_call::seconds();
    caller_terminal_start();
    EXPECT_NEAR(door_call::seconds() - start, charset_answer_wait_ms / 1000.0, 0.05);
    EXPECT_FALSE(platform::line_is_utf8());
    door.caller_sends("\x1b[24;2Rx");
    EXPECT_EQ(get_key(), 'x');
}

TEST(CallerTerminal, ATelnetClientsWindowSizeIsTheCallersRows) {
    door_call door(caller::remote);
    EXPECT_EQ(caller_terminal_rows(), 0);
    reopen(door, ",telnet");
    door.caller_receives();
    door.caller_sends(std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x14\xFF\xF0k", 13));
    EXPECT_EQ(get_key(), 'k');
    EXPECT_EQ(caller_terminal_rows(), 20);
}
