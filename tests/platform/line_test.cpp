// The caller's line over real descriptors: socketpairs, pipes and ptys.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/line.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/platform/line_fixture.h"

using namespace platform;
using namespace line_testing;

namespace {

// Taking ints lets a braced list mix character literals with values above 7Fh without a narrowing
// error. Zero bytes are kept, since they are appended to a string that carries its length.
std::string bytes(const std::vector<int>& v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// Adds nothing to line_fixture; it gives these tests their own suite name.
struct line_test : line_fixture {};

}  // namespace

TEST_F(line_test, bytes_pass_unchanged_both_ways) {
    open_socket();
    // All 256 values in order, so a byte translated, swallowed or taken for flow control shows up
    // as a difference.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    put_all(all);
    EXPECT_EQ(read_now(sv[1]), all);
    ASSERT_EQ(write(sv[1], all.data(), all.size()), 256);
    // take_all returns what the line has already taken in, so the idle passes have to come first.
    settle();
    EXPECT_EQ(take_all(), all);
    EXPECT_TRUE(line_carrier());
    EXPECT_FALSE(line_is_tty());
}

TEST_F(line_test, telnet_line_decodes_split_commands_and_doubles_ffh) {
    open_socket(",telnet");
    EXPECT_TRUE(line_is_telnet());
    // The door's offers come first: WILL ECHO, WILL SGA, DO SGA, WILL
    // BINARY, DO BINARY, DO NAWS.
    EXPECT_EQ(read_now(sv[1]), bytes({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x00, 0xFF,
                                      0xFD, 0x00, 0xFF, 0xFD, 0x1F}));
    // The cut falls inside a window-size subnegotiation: FF FA 1F 00 ends with the high byte of
    // the width, and the next read goes on with 50h, making 0050h or 80 columns, then FF F0. The
    // decoder must keep its state between reads, or the 50h would come out as a typed P.
    std::string first = bytes({'h', 'i', '\r', 0xFF, 0xFA, 0x1F, 0x00});
    std::string second = bytes({0x50, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, '!'});
    ASSERT_EQ(write(sv[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    settle();
    ASSERT_EQ(write(sv[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
    settle();
    // The 00h that follows the subnegotiation is dropped because the last data byte before it was
    // a CR: telnet sends a bare CR as CR NUL, and the command in between does not break the pair.
    // FF FF comes out as one FFh.
    EXPECT_EQ(take_all(), bytes({'h', 'i', '\r', 0xFF, '!'}));
    put_all(bytes({'a', 0xFF, 'b'}));
    EXPECT_EQ(read_now(sv[1]), bytes({'a', 0xFF, 0xFF, 'b'}));
}

TEST_F(line_test, carrier_holds_until_the_peer_goes) {
    struct row {
        const char* name;
        void (*end)(int peer);
    };
    // Closing takes the peer's descriptor away; shutdown ends both directions but leaves the
    // descriptor open. The line has to treat both as a caller who has gone.
    const row rows[] = {
        {"close", [](int peer) { close(peer); }},
        {"shutdown", [](int peer) { shutdown(peer, SHUT_RDWR); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The previous row has used up its connection, so each row gets a new socketpair and a
        // closed line to start from.
        TearDown();
        SetUp();
        open_socket();
        settle();
        EXPECT_TRUE(line_carrier());
        r.end(sv[1]);
        // The row has already closed this descriptor. Without the -1, TearDown would close the
        // number a second time, and it might belong to something else by then.
        if (std::string(r.name) == "close") sv[1] = -1;
        settle();
        EXPECT_FALSE(line_carrier());
        // Without a caller, output is taken and dropped: nothing waits for it.
        EXPECT_TRUE(line_put('x'));
        EXPECT_TRUE(line_cts());
        EXPECT_EQ(line_pending_output(), 0u);
    }
}

TEST_F(line_test, bytes_sent_before_a_hang_up_are_still_read) {
    open_socket();
    ASSERT_EQ(write(sv[1], "bye", 3), 3);
    // Bytes written before the close stay queued in the socket ahead of the end of file. Carrier
    // is therefore already down while three bytes still wait to be taken, and losing carrier must
    // not empty the input buffer.
    close(sv[1]);
    sv[1] = -1;
    settle();
    EXPECT_FALSE(line_carrier());
    EXPECT_EQ(take_all(), "bye");
}

TEST_F(line_test, a_hang_up_signal_drops_carrier) {
    open_socket();
    fflush(nullptr);
    // The signal handlers and the SIGHUP stay in a child process, so the test runner keeps its
    // own. The child leaves through _exit, which skips the runner's exit handlers and its copied
    // output buffers.
    pid_t pid = fork();
    if (pid == 0) {
        // If this callback ran for the hang-up, the child would end with 3 and the test would
        // fail: SIGHUP has to drop carrier and let the program go on.
        install_signal_handlers([](int, std::uint32_t) { _exit(3); });
        bool before = line_carrier();
        raise(SIGHUP);
        // raise returns after the handler has run, so carrier must be down at once, without an
        // idle pass. Status 0 also needs carrier to have been up before, which rules out a line
        // that never had any.
        _exit(before && !line_carrier() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(line_test, dropping_dtr_ends_a_socket_connection) {
    open_socket();
    put_all("last words");
    line_set_dtr(true);  // raising changes nothing
    EXPECT_TRUE(line_carrier());
    line_set_dtr(false);
    EXPECT_FALSE(line_carrier());
    line_set_dtr(true);  // and cannot bring the caller back
    EXPECT_FALSE(line_carrier());
    std::string got;
    char buf[64];
    // This end blocks, so the loop runs until the connection ends. A result of 0 is an orderly end
    // and -1 an error, which is why n is checked after the loop.
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "the peer sees the end of the connection";
    EXPECT_EQ(got, "last words");
}

TEST_F(line_test, bad_settings_are_refused_with_the_setting_named) {
    // A pipe supplies two open descriptors that each work one way: p[0] can only be read and p[1]
    // can only be written, one for each of the two direction errors.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    struct row {
        std::string value;
        std::string reason;
    };
    // In fd:12x the number has to be the whole of the text; reading the leading 12 and ignoring
    // the rest would open the wrong descriptor.
    const std::vector<row> rows = {
        {"fd:987", "descriptor 987 is not open: Bad file descriptor"},
        {"fd:", "is not a descriptor number"},
        {"fd:12x", "is not a descriptor number"},
        {"fd:" + std::to_string(p[0]), "not open for writing"},
        {"fd:" + std::to_string(p[1]), "not open for reading"},
        {"/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9"},
    };
    for (const row& r : rows) {
        setenv("DOOR_COM3", r.value.c_str(), 1);
        std::string error;
        EXPECT_FALSE(line_open(3, error)) << r.value;
        // Setting and reason are searched for separately, so the words between them may change but
        // neither may be left out.
        EXPECT_NE(error.find("DOOR_COM3=" + r.value), std::string::npos) << error;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_FALSE(line_is_open());
    }
    unsetenv("DOOR_COM8");
    std::string error;
    // With no setting, COM n falls back to /dev/ttyS(n-1), here 8 to ttyS7. Where that device
    // exists the open might succeed, so the check is skipped.
    if (access("/dev/ttyS7", F_OK) != 0) {
        EXPECT_FALSE(line_open(8, error));
        EXPECT_NE(error.find("DOOR_COM8 (unset, so /dev/ttyS7)"), std::string::npos) << error;
    }
    close(p[0]);
    close(p[1]);
}

TEST_F(line_test, a_pty_is_raw_while_open_and_restored_after) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // These flags are turned on explicitly so that both checks mean something: raw mode has to
    // clear them, and the restore has to bring them back. A terminal that began raw would pass
    // without either.
    before.c_lflag |= ECHO | ICANON | ISIG;
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    // The status flags include O_NONBLOCK. They belong to the open file that the host shares with
    // the door, so a flag left changed would affect the host too.
    int status_before = fcntl(slave, F_GETFL);

    struct way {
        const char* name;
        void (*out)();
    };
    // The restore actions must put the terminal back by themselves, without a call to line_close
    // first.
    const way ways[] = {{"line_close", line_close}, {"restore actions", run_restore_actions}};
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        setenv("DOOR_COM2", ("fd:" + std::to_string(slave)).c_str(), 1);
        std::string error;
        ASSERT_TRUE(line_open(2, error)) << error;
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400)) << "speed stays as the host set it";
        // Close-on-exec keeps the caller's line from being inherited by a program the door starts.
        EXPECT_TRUE(fcntl(slave, F_GETFD) & FD_CLOEXEC);
        EXPECT_FALSE(line_is_tty()) << "a pty has no modem to talk to";
        EXPECT_TRUE(line_carrier());

        // Raw: a CR and a Ctrl-S from the caller arrive as they are.
        ASSERT_EQ(write(master, "a\r\x13", 3), 3);
        settle();
        EXPECT_EQ(take_all(), "a\r\x13");

        w.out();
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
        EXPECT_EQ(after.c_oflag & OPOST, before.c_oflag & OPOST);
        EXPECT_EQ(fcntl(slave, F_GETFL), status_before);
        // After the first way this is a second close, which must do no harm.
        line_close();
    }
    close(master);
    close(slave);
}

TEST_F(line_test, a_pty_device_path_is_opened_and_closed_by_the_line) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    setenv("DOOR_COM1", name, 1);
    std::string error;
    ASSERT_TRUE(line_open(1, error)) << error;
    int fd = line_input_fd();
    // Given a path, the line opens a descriptor of its own and must close it again; the test's
    // slave descriptor stays open throughout.
    EXPECT_NE(fd, slave);
    put_all("out");
    char buf[8] = {};
    ASSERT_EQ(read(master, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "out");
    line_close();
    // Checked before anything else is opened, since a new file could be given the same number and
    // make the call succeed.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the line closes the device it opened";
    close(slave);
    close(master);
}

TEST_F(line_test, a_pty_loses_carrier_when_the_other_side_closes) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    setenv("DOOR_COM1", name, 1);
    close(slave);  // the line holds the only slave descriptor
    std::string error;
    ASSERT_TRUE(line_open(1, error)) << error;
    settle();
    EXPECT_TRUE(line_carrier());
    close(master);
    settle();
    EXPECT_FALSE(line_carrier());
}

TEST_F(line_test, a_full_peer_holds_output_back_until_it_reads) {
    // Small socket buffers make the peer fill up after little output.
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    open_socket();
    std::size_t accepted = 0;
    while (line_put('x')) ++accepted;
    // Clear to send goes down while carrier stays up: a slow caller must not look like one who has
    // left.
    EXPECT_FALSE(line_cts());
    EXPECT_TRUE(line_carrier());
    std::string got = read_now(sv[1]);
    settle();  // idle writes what is buffered as room appears
    got += read_now(sv[1]);
    settle();
    got += read_now(sv[1]);
    EXPECT_TRUE(line_cts());
    while (got.size() < accepted) {
        settle();
        std::string more = read_now(sv[1]);
        // A round that brings nothing ends the test here; otherwise lost bytes would keep the loop
        // running for good.
        ASSERT_FALSE(more.empty());
        got += more;
    }
    EXPECT_EQ(got, std::string(accepted, 'x'));
}

TEST_F(line_test, output_held_at_the_end_goes_out_on_the_way_out) {
    // Room in the socket for more than the line holds, once the caller
    // has read what was there.
    int small = 65536;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    open_socket();
    std::size_t accepted = 0;
    while (line_put('z')) ++accepted;
    // Makes sure that some output is still inside the line, or the restore actions would have
    // nothing to send and the test would prove nothing.
    ASSERT_GT(line_pending_output(), 0u);
    std::string got = read_now(sv[1]);  // the caller catches up, the door does not idle
    run_restore_actions();
    got += read_now(sv[1]);
    EXPECT_EQ(got.size(), accepted);
}

TEST_F(line_test, dropping_dtr_on_a_pty_hangs_the_caller_up) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    setenv("DOOR_COM1", ("fd:" + std::to_string(slave)).c_str(), 1);
    std::string error;
    ASSERT_TRUE(line_open(1, error)) << error;
    put_all("bye");
    line_set_dtr(false);
    EXPECT_FALSE(line_carrier());
    char buf[16];
    ASSERT_EQ(read(master, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "bye");
    // The slave was the only descriptor on that side, so once it is replaced the master reads an
    // error or end of file.
    EXPECT_LE(read(master, buf, sizeof buf), 0) << "the caller's side sees the hang-up";
    // A number that stays taken cannot be given to a file opened later, which output meant for the
    // caller would then reach.
    EXPECT_NE(fcntl(slave, F_GETFD), -1) << "the descriptor number stays taken, on the null device";
    line_close();
    close(slave);
    close(master);
}

TEST_F(line_test, stdio_on_one_terminal_is_given_back_as_it_was) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios cooked{};
    tcgetattr(slave, &cooked);
    cooked.c_lflag |= ECHO | ICANON;
    tcsetattr(slave, TCSANOW, &cooked);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Both numbers now share one open file, and with it the terminal mode and the O_NONBLOCK
        // flag. If the line saved the state of one after changing the other, it would put back the
        // changed state; the check on descriptor 0 after line_close would catch that.
        dup2(slave, 0);
        dup2(slave, 1);
        setenv("DOOR_COM1", "stdio", 1);
        std::string error;
        // Status 2 tells a failed open apart from a wrong mode, which gives 1.
        if (!line_open(1, error)) _exit(2);
        termios t{};
        tcgetattr(0, &t);
        bool raw = (t.c_lflag & (ECHO | ICANON)) == 0 && (fcntl(1, F_GETFL) & O_NONBLOCK);
        line_close();
        tcgetattr(0, &t);
        bool back = (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON) && !(fcntl(0, F_GETFL) & O_NONBLOCK);
        _exit(raw && back ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(master);
    close(slave);
}

// Output leaves in bursts: nothing is written per byte, a full buffer goes
// out in one write, the rest at the next flush point (an idle pass or
// line_flush). A packet socket shows each write as one message.
TEST_F(line_test, output_leaves_in_one_write_per_burst) {
    int pk[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pk), 0);
    setenv("DOOR_COM1", ("fd:" + std::to_string(pk[0])).c_str(), 1);
    std::string error;
    ASSERT_TRUE(line_open(1, error)) << error;
    auto messages = [&] {
        std::vector<std::size_t> sizes;
        char buf[65536];
        for (;;) {
            pollfd p{pk[1], POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            ssize_t n = read(pk[1], buf, sizeof buf);
            if (n <= 0) break;
            sizes.push_back(static_cast<std::size_t>(n));
        }
        return sizes;
    };
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(line_put('a'));
    EXPECT_TRUE(messages().empty()) << "a hundred bytes, no write yet";
    wait_for_ms(10);
    EXPECT_EQ(messages(), std::vector<std::size_t>{100});

    std::string big(40000, 'b');
    EXPECT_EQ(line_write(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()), big.size());
    EXPECT_EQ(messages(), (std::vector<std::size_t>{16384, 16384})) << "each full buffer in one write";
    line_flush();
    EXPECT_EQ(messages(), std::vector<std::size_t>{40000 - 2 * 16384});
    line_close();
    close(pk[0]);
    close(pk[1]);
}

// On a Unix stream socket whose reader keeps up, the bursts grow from 16 KiB
// to 64 KiB; once the socket refuses part of one (a reader who falls
// behind), they start again from 16 KiB.
TEST_F(line_test, bursts_grow_while_the_reader_keeps_up_and_start_again_when_it_falls_behind) {
    open_socket();
    const std::string piece(4096, 'c');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    // Writes n bytes in pieces; the caller reads everything after each.
    auto writes_for = [&](std::size_t n) {
        const std::uint64_t before = line_write_count();
        for (std::size_t done = 0; done < n;) {
            const std::size_t took = line_write(bytes, piece.size());
            done += took;
            read_now(sv[1]);
            if (took < piece.size()) line_flush();  // refused: written again now that the reader has read
        }
        line_flush();
        read_now(sv[1]);
        return line_write_count() - before;
    };
    EXPECT_EQ(writes_for(1 << 20), 2u + 15u + 1u) << "16 and 32 KiB, then 64 KiB a write, and the rest";
    EXPECT_EQ(writes_for(1 << 20), 16u) << "64 KiB a write";

    // The caller stops reading: the socket fills and refuses a write, and
    // the line holds no more than one long burst.
    while (line_write(bytes, piece.size()) == piece.size()) {
    }
    EXPECT_LE(line_pending_output(), 65536u);
    read_now(sv[1]);
    line_flush();
    read_now(sv[1]);
    EXPECT_EQ(writes_for(16384 + 32768 + 65536), 3u) << "16, 32 and 64 KiB again";
}

// What the door has not taken stays with the kernel: the line reads only
// while its buffer has room.
TEST_F(line_test, input_waits_in_the_kernel_while_the_buffer_is_full) {
    open_socket();
    std::string sent;
    // The repeating alphabet makes a lost, repeated or swapped stretch visible, which a single
    // repeated letter would hide.
    for (int i = 0; i < 10000; ++i) sent += static_cast<char>('a' + i % 26);
    ASSERT_EQ(write(sv[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    settle();
    // The line's input buffer holds 4096 bytes, so 5904 of the 10000 are still in the socket.
    EXPECT_EQ(line_available(), 4096u);
    std::string got;
    // Three rounds are enough: 4096, 4096 and 1808 bytes. The limit of ten ends the loop if input
    // stops coming.
    for (int i = 0; i < 10 && got.size() < sent.size(); ++i) {
        got += take_all();
        settle();
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(line_input_dropped(), 0u);
}

// A line given up on a caller who takes no output: no carrier, output and
// input dropped, and dropping DTR still ends the connection for the host.
TEST_F(line_test, an_abandoned_line_drops_everything_and_still_hangs_up) {
    open_socket();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(line_put('o'));
    line_abandon();
    EXPECT_TRUE(line_abandoned());
    EXPECT_FALSE(line_carrier());
    EXPECT_EQ(line_pending_output(), 0u);
    EXPECT_TRUE(line_put('x'));
    EXPECT_EQ(line_pending_output(), 0u);
    // What the caller types now is read and dropped, a bounded amount per
    // idle pass, so the caller's writes go on and nothing piles up.
    std::string flood(200000, 'k');
    ssize_t in_kernel = send(sv[1], flood.data(), flood.size(), MSG_DONTWAIT);
    ASSERT_GT(in_kernel, 4096);
    for (int i = 0; i < 20; ++i) wait_for_ms(10);
    EXPECT_EQ(line_available(), 4096u);
    EXPECT_EQ(line_input_dropped(), static_cast<std::uint64_t>(in_kernel) - 4096);
    line_set_dtr(false);
    char buf[256];
    EXPECT_EQ(read(sv[1], buf, sizeof buf), 0) << "the caller sees the end of the connection, and no output";
}

// A terminal whose other side is gone answers its status calls with an I/O
// error (so does a serial port with no UART behind it): the door is told at
// once, with the setting and the system's reason, instead of sitting silent.
TEST_F(line_test, a_terminal_that_does_not_answer_is_refused) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The slave descriptor remains valid after this, but the terminal behind it is dead.
    close(master);
    struct row {
        std::string value;
        std::vector<int> reasons;  // the device node may already be gone
    };
    const row rows[] = {{"fd:" + std::to_string(slave), {EIO}}, {name, {EIO, ENOENT}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        setenv("DOOR_COM2", r.value.c_str(), 1);
        std::string error;
        EXPECT_FALSE(line_open(2, error));
        // Position 0 means the message begins with the setting.
        EXPECT_EQ(error.find("DOOR_COM2=" + r.value + ": "), 0u) << error;
        bool named = false;
        for (int e : r.reasons) named = named || error.find(std::strerror(e)) != std::string::npos;
        EXPECT_TRUE(named) << error;
        EXPECT_FALSE(line_is_open());
    }
    close(slave);
}
