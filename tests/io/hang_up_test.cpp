// The end of the line: the hang-up waits, modem response lines and the
// off-hook command, which only a modem line gets.
#include <gtest/gtest.h>

#include <string>

#include "host/hostcfg.h"
#include "io/input.h"
#include "io/prompts.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;
using call_fixture::during_wait;

TEST(HangUp, WaitsLongerWhenTheConnectionIsSlowerThanThePort) {
    struct row {
        const char* connect;
        bool local_flag;
        std::uint64_t waited_ms;
    };
    for (const row& r : {row{"2400 ", false, 5500}, row{"19200", false, 1000}, row{"2400 ", true, 1000}}) {
        SCOPED_TRACE(std::string(r.connect) + (r.local_flag ? " local" : ""));
        door_call door(caller::remote);
        exchange.rec.port_speed.set("19200");
        exchange.rec.connect_speed.set(r.connect);
        call.local_flag = r.local_flag;
        const auto before = platform::virtual_elapsed_ms();
        hang_up();
        EXPECT_NEAR(static_cast<double>(platform::virtual_elapsed_ms() - before), static_cast<double>(r.waited_ms), 20.0);
        // Dropping DTR on a socket line ends the connection.
        char c;
        EXPECT_EQ(::read(door.peer, &c, 1), 0);
    }
}

TEST(ModemLines, ResponseLinesAndTheSilenceThatEndsThem) {
    door_call door(caller::remote);
    door.caller_sends("\r\nOK\r\nA\r\nCONNECT 2400\r\n");
    read_modem_line();
    EXPECT_EQ(prompts.pending_command.str(), "OK");
    // A one-character line is no response; the next full one is.
    read_modem_line();
    EXPECT_EQ(prompts.pending_command.str(), "ACONNECT 2400");

    const auto before = platform::virtual_elapsed_ms();
    read_modem_line();
    EXPECT_EQ(prompts.pending_command.str(), "?");
    const auto waited = platform::virtual_elapsed_ms() - before;
    EXPECT_GT(waited, 5000u);
    EXPECT_LE(waited, 7000u);
}

TEST(ModemLines, OnlyAModemLineIsTakenOffHook) {
    door_call door(caller::remote);
    savestr(hostcfg.off_hook_command, "ATH1M0");
    go_off_hook();
    EXPECT_EQ(door.caller_receives(), "");
    EXPECT_EQ(platform::virtual_elapsed_ms(), 0u);
}
