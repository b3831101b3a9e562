// A caller who stops taking output cannot hold the node: whatever the door
// is waiting in (room in the ring, a drain, the BIOS's send), the line is
// given up after the door's patience; until then nothing the caller typed
// is lost, from then on what it leaves behind is dropped instead of piling
// up. On the virtual clock.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/call.h"
#include "host/hostcfg.h"
#include "io/input.h"
#include "platform/line/line.h"
#include "tests/io/call_fixture.h"
#include "tests/io/serial_fixture.h"

using namespace serial_testing;

namespace {

struct stalled_test : serial_fixture {
    std::int16_t saved_timeout = 0;
    void SetUp() override {
        serial_fixture::SetUp();
        saved_timeout = hostcfg.keyboard_timeout;
    }
    void TearDown() override {
        hostcfg.keyboard_timeout = saved_timeout;
        call.chat_active = false;
        serial_fixture::TearDown();
    }
    // The socket holds little, so that a caller who does not read stops
    // the door's output soon.
    void shrink_buffers() {
        int small = 4096;
        setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // A fresh fixture for one case: the door's patience from the keyboard
    // time-out `timeout`, the small buffers, the port open on the driver.
    void start_over(bool uart, std::int16_t timeout) {
        TearDown();
        SetUp();
        hostcfg.keyboard_timeout = timeout;
        shrink_buffers();
        open_port(uart);
    }
    static double seconds() { return static_cast<double>(platform::virtual_elapsed_ms()) / 1000.0; }
};

const char* driver_name(bool uart) { return uart ? "UART driver" : "BIOS driver"; }

// A display's worth of output: far more than the line and the socket hold.
void display_lines(int n) {
    const std::string line(78, '=');
    for (int i = 0; i < n && com_carrier(); ++i) {
        com_send(line);
        com_send("\r\n");
        wait_for_room();
    }
}

}  // namespace

TEST_F(stalled_test, the_patience_is_the_keyboard_time_out_or_five_minutes) {
    struct row {
        std::int16_t timeout;
        bool chat;
        std::uint32_t ms;
    };
    const row rows[] = {
        {1, false, 60000}, {3, false, 180000}, {30, false, 1800000},
        {0, false, 300000},  // no keyboard time-out: five minutes
        {3, true, 300000},   // a chat stops the keyboard time-out: five minutes
        {-2, false, 300000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.timeout << " chat=" << r.chat);
        hostcfg.keyboard_timeout = r.timeout;
        call.chat_active = r.chat;
        EXPECT_EQ(output_patience_ms(), r.ms);
    }
}

TEST_F(stalled_test, a_caller_who_stops_reading_is_given_up_after_the_patience) {
    struct row {
        bool uart;
        std::int16_t timeout;
        double patience;
    };
    const row rows[] = {{true, 1, 60}, {false, 1, 60}, {true, 0, 300}, {false, 0, 300}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << driver_name(r.uart) << " time-out " << r.timeout);
        start_over(r.uart, r.timeout);
        display_lines(5000);
        com_drain();
        EXPECT_FALSE(com_carrier());
        EXPECT_TRUE(com_caller_stopped_reading());
        EXPECT_TRUE(platform::line_abandoned());
        // Output moved while the buffers filled, then stopped for the
        // patience; the BIOS gives up on one byte every two seconds.
        EXPECT_GE(seconds(), r.patience);
        EXPECT_LE(seconds(), r.patience + 3);
        EXPECT_EQ(serial.transmit.count, 0) << "what was queued for nobody is gone";
        com_close();
    }
}

// A caller who reads slowly, with pauses far longer than the BIOS's send
// time-out but shorter than the patience, gets every byte, in order, from
// either driver.
TEST_F(stalled_test, a_reader_who_is_slow_but_moving_loses_nothing) {
    for (bool uart : {true, false}) {
        SCOPED_TRACE(driver_name(uart));
        start_over(uart, 1);
        // While the door waits, the caller takes a little output every 50
        // seconds of the door's clock: slow, but never still for a minute.
        struct slow_reader {
            int fd;
            std::uint64_t next = 50000;
            std::string got;
        } reader{peer, 50000, {}};
        call_fixture::during_wait watch(
            [](void* ctx) {
                auto* r = static_cast<slow_reader*>(ctx);
                if (platform::virtual_elapsed_ms() < r->next) return;
                r->next += 50000;
                char buf[4096];
                ssize_t n = recv(r->fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) r->got.append(buf, static_cast<std::size_t>(n));
            },
            &reader);
        display_lines(600);
        com_drain();
        EXPECT_TRUE(com_carrier());
        EXPECT_FALSE(com_caller_stopped_reading());
        EXPECT_GT(seconds(), 120.0) << "the door waited longer than the patience in all";
        reader.got += peer_receives();
        std::string expected;
        for (int i = 0; i < 600; ++i) expected += std::string(78, '=') + "\r\n";
        EXPECT_EQ(reader.got.size(), expected.size());
        EXPECT_TRUE(reader.got == expected) << "every byte, in order";
        com_close();
    }
}

TEST_F(stalled_test, a_caller_who_paused_output_and_left_it_paused_is_given_up) {
    hostcfg.keyboard_timeout = 2;
    open_port(true);
    peer_sends("\x13");
    settle();
    ASSERT_TRUE(serial.paused);
    com_send("held back for ever");
    com_drain();
    EXPECT_TRUE(com_caller_stopped_reading());
    EXPECT_FALSE(com_carrier());
    EXPECT_FALSE(serial.paused);
    EXPECT_GE(seconds(), 120.0);
    EXPECT_LE(seconds(), 121.0);
    EXPECT_EQ(peer_receives(), "") << "the held output never reaches the caller";
}

// A caller who types without reading: while output waits, what it types is
// held back (the rings never grow beyond their size); the call ends after
// the patience all the same, and from then on the line reads and drops.
// While the caller takes nothing the door wakes to try the line again, at
// first soon, then once a second, and at the end of its patience: a clock
// that jumps to each deadline gives the same end after a few waits a second.
TEST_F(stalled_test, a_stalled_or_paused_line_is_waited_for_without_ticks) {
    struct row {
        const char* name;
        bool uart;
        bool pause;
        double patience;
        std::uint64_t most_waits;
    };
    const row rows[] = {
        {"stalled, UART driver", true, false, 60, 2 * 60 + 40},
        {"stalled, BIOS driver", false, false, 60, 2 * 60 + 40},
        {"paused with Ctrl-S", true, true, 60, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start_over(r.uart, 1);
        if (r.pause) {
            peer_sends("\x13");
            settle();
            ASSERT_TRUE(serial.paused);
        }
        call_fixture::jumping_clock clock;
        display_lines(r.pause ? 1 : 5000);
        com_drain();
        EXPECT_TRUE(com_caller_stopped_reading());
        EXPECT_GE(seconds(), r.patience);
        EXPECT_LE(seconds(), r.patience + 3);
        EXPECT_LE(clock.waits(), r.most_waits);
        com_close();
    }
}

TEST_F(stalled_test, a_caller_who_types_without_reading_cannot_hold_the_door) {
    for (bool uart : {true, false}) {
        SCOPED_TRACE(driver_name(uart));
        start_over(uart, 1);
        const std::size_t total = 8u << 20;
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> stop{false};
        std::thread typist([&] {
            const std::string keys(65536, 'k');
            while (sent < total && !stop) {
                pollfd p{peer, POLLOUT, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                ssize_t n = send(peer, keys.data(), std::min(keys.size(), total - sent.load()), MSG_DONTWAIT);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) break;
            }
        });
        display_lines(5000);
        com_drain();
        EXPECT_TRUE(com_caller_stopped_reading());
        EXPECT_LE(seconds(), 63.0);
        EXPECT_LE(serial.receive.count, 3000);
        // The typist goes on until all is sent: the door reads and drops
        // (the bound is real time, for a typist thread the machine is slow
        // to schedule; the door's waits on the virtual clock take none).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sent < total && std::chrono::steady_clock::now() < until) platform::wait_for_ms(10);
        stop = true;
        typist.join();
        EXPECT_EQ(sent.load(), total);
        EXPECT_GT(platform::line_input_dropped(), 0u);
        com_close();
    }
}
