// A caller on the other end of a socketpair, for the serial driver tests.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "host/call.h"
#include "io/output.h"
#include "io/serial.h"
#include "tests/common/testing.h"

namespace serial_testing {

inline const char* const serial_variables[] = {
    "COMBASE", "COMIRQ", "NO16550", "DOOR_COM1", "DOOR_COM2", "DOOR_COM3", "DOOR_COM4",
    "DOOR_COM5", "DOOR_COM6", "DOOR_COM7", "DOOR_COM8",
};

struct serial_fixture : ::testing::Test {
    int door_fd = -1;
    int peer = -1;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        for (const char* v : serial_variables) unsetenv(v);
        platform::use_virtual_clock(testing_support::default_start());
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_fd = sv[0];
        peer = sv[1];
        serial_init();
        output_init();
        call.local_flag = false;
    }
    void TearDown() override {
        serial_init();
        if (door_fd >= 0) close(door_fd);
        if (peer >= 0) close(peer);
    }

    // Opens COM `port` on the socketpair with the chosen driver.
    void open_port(bool uart, int port = 1, const std::string& suffix = "") {
        setenv(("DOOR_COM" + std::to_string(port)).c_str(),
               ("fd:" + std::to_string(door_fd) + suffix).c_str(), 1);
        serial.port_number = static_cast<std::uint16_t>(port);
        serial.bios_driver = !uart;
        com_open();
    }

    void peer_sends(const std::string& s) {
        ASSERT_EQ(write(peer, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void peer_hangs_up() {
        close(peer);
        peer = -1;
    }
    // Lets the door see what arrived: a few passes of its idle wait.
    static void settle() {
        for (int i = 0; i < 3; ++i) platform::wait_for_ms(10);
    }
    std::string peer_receives() { return testing_support::read_now(peer); }

    // The next n bytes through com_get_char, each only once it is ready.
    std::string door_reads(std::size_t n) {
        std::string got;
        for (std::size_t i = 0; i < n; ++i) {
            for (int tries = 0; !com_char_ready() && tries < 100; ++tries) platform::wait_for_ms(10);
            if (!com_char_ready()) break;
            got += static_cast<char>(com_get_char());
        }
        return got;
    }
};

}  // namespace serial_testing
