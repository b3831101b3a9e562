// Bytes to and from the caller through both drivers: what arrives, what the
// UART driver keeps for itself (pause, Ctrl-K, E3h), carrier loss and bursts.
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/hostcfg.h"
#include "platform/line/line.h"
#include "platform/sstr.h"
#include "tests/io/serial_fixture.h"

using namespace serial_testing;

namespace {

struct flow_test : serial_fixture {};

const char* driver_name(bool uart) { return uart ? "UART driver" : "BIOS driver"; }

std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// Makes the socket hold little, so that output backs up into the ring.
void shrink_buffers(int door_fd, int peer) {
    int small = 4096;
    setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

}  // namespace

TEST_F(flow_test, both_drivers_carry_bytes_each_way) {
    struct row {
        bool uart;
        bool seven_bit;
        std::string in;
        std::string out;
    };
    const row rows[] = {
        {false, false, "hello\r", "hello\r"},
        {true, false, "hello\r", "hello\r"},
        {false, false, "a\xE3z", "a\xE3z"},        // the BIOS driver passes everything
        {true, false, "a\xE3z", "az"},             // E3h means "carrier lost" to the door
        {true, false, "\x80\xC1\xFF", "\x80\xC1\xFF"},
        {true, true, "\xC1\xE1\x7F", "Aa\x7F"},    // seven-bit callers: the top bit is cut
        {false, true, "\xC1", "\xC1"},             // ... by the UART driver only
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << driver_name(r.uart) << " seven_bit=" << r.seven_bit << " "
                                          << ::testing::PrintToString(r.in));
        serial_init();
        output_init();
        open_port(r.uart);
        serial.seven_bit = r.seven_bit;
        com_send("to the caller \xFF\r\n");
        com_drain();
        EXPECT_EQ(peer_receives(), "to the caller \xFF\r\n");
        peer_sends(r.in);
        EXPECT_EQ(door_reads(r.out.size()), r.out);
        settle();
        EXPECT_FALSE(com_char_ready()) << "nothing more arrived";
        com_close();
    }
}

TEST_F(flow_test, carrier_loss_while_waiting_gives_e3h) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(driver_name(uart));
        TearDown();
        SetUp();
        open_port(uart);
        EXPECT_TRUE(com_carrier());
        peer_hangs_up();
        settle();
        EXPECT_FALSE(com_carrier());
        EXPECT_EQ(com_get_char(), 0xE3);
        com_send("into the void");
        com_drain();
        com_close();
    }
}

TEST_F(flow_test, ctrl_s_pauses_output_and_the_next_byte_resumes_it_unseen) {
    open_port(true);
    peer_sends("\x13");
    settle();
    EXPECT_TRUE(serial.paused);
    com_send("held back");
    settle();
    EXPECT_EQ(peer_receives(), "");
    EXPECT_EQ(serial.transmit.count, 9);
    peer_sends("q");
    settle();
    EXPECT_FALSE(serial.paused);
    EXPECT_EQ(peer_receives(), "held back");
    EXPECT_FALSE(com_char_ready()) << "the resuming byte is dropped";
    EXPECT_EQ(serial.receive.count, 0);
}

TEST_F(flow_test, ctrl_s_is_a_key_while_the_door_waits_for_one) {
    open_port(true);
    com_send("prompt: ");
    com_drain();
    serial.pause_char = 0xFF;  // as the key wait sets it
    peer_sends("\x13y");
    EXPECT_EQ(door_reads(2), "\x13y");
    EXPECT_FALSE(serial.paused);
    com_send("more");
    EXPECT_EQ(serial.pause_char, 0x13) << "sending makes Ctrl-S the pause again";
    com_drain();
    EXPECT_EQ(peer_receives(), "prompt: more");
}

TEST_F(flow_test, ctrl_k_discards_queued_output_and_unread_input) {
    shrink_buffers(door_fd, peer);
    open_port(true);
    std::string chunk = letters(200);
    for (int i = 0; i < 2000 && serial.transmit.count < 1000; ++i) com_send(chunk);
    ASSERT_GE(serial.transmit.count, 1000) << "the caller is not reading, so output waits in the ring";
    peer_sends("ab\x0B");
    settle();
    EXPECT_EQ(serial.transmit.count, 0);
    EXPECT_EQ(serial.receive.count, 0);
    EXPECT_EQ(output.line_count, 9000);
    peer_sends("c");
    EXPECT_EQ(door_reads(1), "c");
}

// A line's text held for its line end: nothing of it leaves before the line
// end does, then both in order; a drain sends it; a Ctrl-K drops it with the
// rest of the queued output.
TEST_F(flow_test, a_line_held_for_its_line_end_leaves_with_it_or_goes_with_the_rings) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(driver_name(uart));
        TearDown();
        SetUp();
        output_init();
        open_port(uart);
        com_send("before ");
        com_send_before_line_end("a line");
        settle();
        EXPECT_EQ(peer_receives(), "before ");
        com_send("\r\n");
        com_drain();
        EXPECT_EQ(peer_receives(), "a line\r\n");

        com_send_before_line_end("drained");
        com_drain();
        EXPECT_EQ(peer_receives(), "drained");

        com_send_before_line_end(letters(300));
        com_send_before_line_end(letters(300));  // more than is held at once: the first leaves
        com_send("\r\n");
        com_drain();
        EXPECT_EQ(peer_receives(), letters(300) + letters(300) + "\r\n");

        com_send_before_line_end("cancelled");
        cancel_output();
        com_send("after");
        com_drain();
        EXPECT_EQ(peer_receives(), "after");
        com_close();
    }
}

// A burst bigger than the receive ring: the ring fills, the rest stays with
// the line and the kernel, and every byte arrives in order once the door
// reads. No typed byte is lost on a socket line.
TEST_F(flow_test, a_full_receive_ring_holds_back_what_comes_after) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(driver_name(uart));
        TearDown();
        SetUp();
        open_port(uart);
        std::string burst = letters(9000);
        peer_sends(burst);
        settle();
        // The BIOS driver takes one byte per poll.
        for (int i = 0; i < 4000; ++i) com_char_ready();
        EXPECT_EQ(serial.receive.count, 3000);
        EXPECT_EQ(door_reads(9000), burst);
        settle();
        EXPECT_FALSE(com_char_ready());
        // The ring wraps: positions start over from 1.
        peer_sends("after");
        EXPECT_EQ(door_reads(5), "after");
        EXPECT_EQ(serial.receive.read_pos, 9005 % 3000 + 1);
        EXPECT_EQ(platform::line_input_dropped(), 0u);
        com_close();
    }
}

// Ctrl-K from the sysop empties a full ring: the bytes held back behind it
// come in again.
TEST_F(flow_test, emptying_a_full_ring_lets_the_held_bytes_in) {
    open_port(true);
    std::string burst = letters(3500);
    peer_sends(burst);
    settle();
    com_char_ready();
    ASSERT_EQ(serial.receive.count, 3000);
    cancel_output();
    EXPECT_LE(serial.receive.count, 500);
    std::string rest = door_reads(500);
    EXPECT_EQ(rest.size(), 500u);
    EXPECT_EQ(rest, burst.substr(burst.size() - rest.size()));
}

TEST_F(flow_test, receive_errors_are_counted_and_the_byte_dropped) {
    struct row {
        std::uint8_t bits;
        std::uint16_t serial_state::*counter;
    };
    const row rows[] = {
        {0x02, &serial_state::overrun_errors},
        {0x04, &serial_state::parity_errors},
        {0x08, &serial_state::framing_errors},
        {0x10, &serial_state::break_errors},
    };
    open_port(true);
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.bits));
        std::uint16_t before = serial.*r.counter;
        platform::uart_inject_line_status(r.bits);
        peer_sends("xy");
        settle();
        EXPECT_EQ(serial.*r.counter, before + 1);
        EXPECT_EQ(door_reads(1), "y");
    }
    EXPECT_EQ(serial.overrun_errors + serial.parity_errors + serial.framing_errors + serial.break_errors, 4);
}

TEST_F(flow_test, draining_ends_when_a_paused_caller_hangs_up) {
    open_port(true);
    peer_sends("\x13");
    settle();
    com_send("never read");
    EXPECT_TRUE(serial.paused);
    peer_hangs_up();
    com_drain();
    EXPECT_EQ(serial.transmit.count, 0);
    EXPECT_FALSE(serial.paused);
    com_close();
}

TEST_F(flow_test, a_telnet_line_through_the_driver) {
    open_port(true, 1, ",telnet");
    com_send("\xFF" "x");
    com_drain();
    // After the door's telnet offers (WILL ECHO ... DO NAWS).
    const std::string offers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F", 18);
    EXPECT_EQ(peer_receives(), offers + "\xFF\xFF" "x");
    peer_sends("\xFF\xFD\x01" "ok\r\n");
    EXPECT_EQ(door_reads(3), "ok\r");
    settle();
    EXPECT_FALSE(com_char_ready());
}

// A megabyte each way at once: the caller sends without pause while the
// door writes and reads. Both streams arrive whole and in order, whichever
// side is ahead.
TEST_F(flow_test, a_megabyte_each_way_at_once) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(driver_name(uart));
        TearDown();
        SetUp();
        const std::size_t incoming = 1 << 20;
        const std::string chunk = letters(250);
        const int chunks = 4000;
        open_port(uart);
        // The caller is a real thread while the door runs on the virtual
        // clock, whose waits take no real time: a patience of hours keeps a
        // caller thread the machine is slow to schedule from being given up.
        hostcfg.keyboard_timeout = 600;

        std::string received;
        std::thread caller([&] {
            std::string noise = letters(65536 + 26 * 7);
            std::size_t sent = 0;
            const std::size_t expected = chunk.size() * chunks;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while ((sent < incoming || received.size() < expected) && std::chrono::steady_clock::now() < deadline) {
                pollfd p{peer, static_cast<short>(POLLIN | (sent < incoming ? POLLOUT : 0)), 0};
                if (poll(&p, 1, 100) <= 0) continue;
                if (p.revents & POLLIN) {
                    char buf[65536];
                    ssize_t n = read(peer, buf, sizeof buf);
                    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
                }
                if ((p.revents & POLLOUT) && sent < incoming) {
                    std::size_t at = sent % 26;
                    std::size_t n = std::min<std::size_t>(65536, incoming - sent);
                    ssize_t w = send(peer, noise.data() + at, n, MSG_DONTWAIT);
                    if (w > 0) sent += static_cast<std::size_t>(w);
                }
            }
        });
        std::string got;
        auto take_what_came = [&] {
            while (com_char_ready() && got.size() < incoming) got += static_cast<char>(com_get_char());
        };
        for (int i = 0; i < chunks; ++i) {
            com_send(chunk);
            take_what_came();
        }
        com_drain();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (got.size() < incoming && std::chrono::steady_clock::now() < deadline) {
            take_what_came();
            platform::wait_for_ms(10);
        }
        caller.join();
        EXPECT_EQ(received.size(), chunk.size() * chunks);
        bool intact = true;
        for (std::size_t i = 0; i < received.size() && intact; ++i) intact = received[i] == chunk[i % chunk.size()];
        EXPECT_TRUE(intact) << "the door's output arrives whole and in order";
        ASSERT_EQ(got.size(), incoming);
        EXPECT_EQ(got, letters(incoming)) << "every byte the caller sent reached the door, in order";
        EXPECT_TRUE(com_carrier());
        com_close();
    }
}

TEST_F(flow_test, a_caller_on_standard_input_and_output) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(door_fd, 0);
        dup2(door_fd, 1);
        setenv("DOOR_COM2", "stdio", 1);
        serial.port_number = 2;
        serial.bios_driver = false;
        com_open();
        std::uint8_t b = com_get_char();
        char reply[] = {static_cast<char>(b + 1), '\0'};
        com_send(reply);
        com_drain();
        com_close();
        _exit(platform::line_input_fd() == 0 && platform::line_output_fd() == 1 ? 0 : 1);
    }
    peer_sends("a");
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(peer_receives(), "b");
}
