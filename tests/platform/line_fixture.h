// The caller's line opened on one end of a socketpair, the test on the
// other: for the tests of the line itself and of what it carries.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/line/line.h"
#include "tests/common/testing.h"

namespace line_testing {

using testing_support::read_now;

// Everything the line has taken in so far.
inline std::string take_all() {
    std::string s(platform::line_available(), '\0');
    s.resize(platform::line_take(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
    return s;
}

// Sends s through the line and flushes it.
inline void put_all(const std::string& s) {
    for (char c : s) ASSERT_TRUE(platform::line_put(static_cast<std::uint8_t>(c)));
    platform::line_flush();
}

// sv[0] is the door's end, sv[1] the caller's; a test may close sv[1] and
// set it to -1.
struct line_fixture : ::testing::Test {
    int sv[2] = {-1, -1};
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        platform::use_virtual_clock(testing_support::default_start());
        for (int n = 1; n <= 8; ++n) unsetenv(("DOOR_COM" + std::to_string(n)).c_str());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        platform::line_close();
        unsetenv("DOOR_COM1");
        for (int& fd : sv) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    // COM1 on the door's end, with the line's settings `suffix` (",telnet").
    void open_socket(const std::string& suffix = "") {
        setenv("DOOR_COM1", ("fd:" + std::to_string(sv[0]) + suffix).c_str(), 1);
        std::string error;
        ASSERT_TRUE(platform::line_open(1, error)) << error;
    }
    // The caller sends s.
    void caller_sends(const std::string& s) const {
        ASSERT_EQ(write(sv[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Lets the line see what arrived: a few passes of the door's idle wait.
    static void settle() {
        for (int i = 0; i < 3; ++i) platform::wait_for_ms(10);
    }
};

}  // namespace line_testing
