// The end of the line: the hang-up waits, modem response lines and the
// off-hook command, which only a modem line gets.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/hostcfg.h"
#include "io/input.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;
using call_fixture::during_wait;

// The long wait is for a modem that connected slower than its port and
// still holds output: only a serial tty has one. A socket or a pty has
// nothing to drain, whatever speeds PCBOARD.SYS names.
TEST(HangUp, WaitsLongerOnlyForAModemSlowerThanItsPort) {
    struct row {
        const char* connect;
        bool local_flag;
        bool pty;
        std::uint64_t waited_ms;
    };
    for (const row& r : {row{"2400 ", false, false, 1000}, row{"19200", false, false, 1000},
                         row{"2400 ", true, false, 1000}, row{"2400 ", false, true, 1000}}) {
        SCOPED_TRACE(std::string(r.connect) + (r.local_flag ? " local" : "") + (r.pty ? " pty" : " socket"));
        door_call door(caller::remote);
        int master = -1, slave = -1;
        if (r.pty) {
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            com_close();
            setenv("DOOR_COM1", ("fd:" + std::to_string(slave)).c_str(), 1);
            com_open();
            ASSERT_FALSE(com_is_tty());
        }
        exchange.rec.port_speed.set("19200");
        exchange.rec.connect_speed.set(r.connect);
        call.local_flag = r.local_flag;
        const auto before = platform::virtual_elapsed_ms();
        hang_up();
        EXPECT_NEAR(static_cast<double>(platform::virtual_elapsed_ms() - before), static_cast<double>(r.waited_ms), 20.0);
        if (r.pty) {
            com_close();
            ::close(slave);
            ::close(master);
        } else {
            // Dropping DTR on a socket line ends the connection.
            char c;
            EXPECT_EQ(::read(door.peer, &c, 1), 0);
        }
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
