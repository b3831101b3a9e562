// The attachable sysop console, the door's side: the frames a client sends,
// the listening socket, and a client on a real Unix-domain socket becoming
// the sysop terminal, refused, taken over and let go.
#include "platform/console/attach.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "tests/common/testing.h"

namespace {

using namespace platform;

// What a feed of frames delivered: the hello and size frames in order, and
// every key byte (a key frame split across feeds comes in pieces).
struct frame_log {
    std::string events;
    std::string keys;
    static void hello(void* ctx, bool take_over, int rows, int columns) {
        static_cast<frame_log*>(ctx)->events += "H" + std::to_string(take_over) + ":" + std::to_string(rows) + "x" +
                                               std::to_string(columns) + " ";
    }
    static void key_bytes(void* ctx, const std::uint8_t* b, std::size_t n) {
        static_cast<frame_log*>(ctx)->keys.append(reinterpret_cast<const char*>(b), n);
    }
    static void size(void* ctx, int rows, int columns) {
        static_cast<frame_log*>(ctx)->events += "W" + std::to_string(rows) + "x" + std::to_string(columns) + " ";
    }
};

frame_log feed_in_pieces(const std::string& bytes, std::size_t piece) {
    frame_log log;
    attach_sink sink{frame_log::hello, frame_log::key_bytes, frame_log::size, &log};
    attach_frames f;
    attach_frames_reset(f);
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        std::string part = bytes.substr(i, piece);
        attach_frames_feed(f, reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), sink);
    }
    return log;
}

TEST(AttachFrames, EveryFrameArrivesWhateverTheSplit) {
    std::string stream = attach_frame('H', std::string("\x01", 1) + attach_size_payload(30, 100)) +
                         attach_frame('K', "ab") + attach_frame('Z', "ignored") + attach_frame('K', "") +
                         attach_frame('W', attach_size_payload(50, 300)) + attach_frame('K', "\x1b[A");
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        frame_log got = feed_in_pieces(stream, piece);
        EXPECT_EQ(got.events, "H1:30x100 W50x300 ") << piece;
        EXPECT_EQ(got.keys, "ab\x1b[A") << piece;
    }
}

// The door's end: a listening console in a temporary directory, on the
// virtual clock, with a small local screen that says something.
struct door_console : ::testing::Test {
    testing_support::temp_dir dir;
    std::string path;
    void SetUp() override {
        setenv("DOOR_CONSOLE", "attach", 1);
        unsetenv("DOOR_ATTACH_GROUP");
        use_virtual_clock(testing_support::default_start());
        terminal_attach(false);
        keyboard_reset();
        screen_init(25);
        screen_write("HELLO FROM THE DOOR");
        path = dir.file("node1.sock");
        std::string error;
        ASSERT_TRUE(console_listen(path, error)) << error;
    }
    void TearDown() override {
        terminal_detach();
        console_stop_listening();
        console_set_peer_uid_for_tests(-1);
        unsetenv("DOOR_CONSOLE");
    }
};

// A sysop's client, written by hand: connects, says hello, reads what the
// door sends while the door's clock turns.
struct test_client {
    int fd = -1;
    std::string received;
    explicit test_client(const std::string& path, bool take_over = false, bool hello = true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "connect";
        if (hello) send(attach_frame('H', std::string(1, take_over ? 1 : 0) + attach_size_payload(25, 80)));
    }
    ~test_client() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::string& bytes) const { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Lets the door run a few turns, then takes what it sent.
    std::string take() {
        for (int i = 0; i < 5; ++i) wait_for_ms(10);
        char buf[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                closed = true;
                break;
            }
            received.append(buf, static_cast<std::size_t>(n));
        }
        return received;
    }
    bool closed = false;
};

TEST_F(door_console, TheSocketIsTheUsersAloneAndNoProgramInheritsIt) {
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    test_client sysop(path);
    sysop.take();
    ASSERT_TRUE(terminal_is_client());
    // Every descriptor the door holds for the console is close-on-exec.
    int open_fds = 0;
    for (int fd = 3; fd < 256; ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || fd == sysop.fd) continue;
        struct stat s{};
        if (::fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode)) {
            ++open_fds;
            EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
        }
    }
    EXPECT_GE(open_fds, 2);  // the listener and the client's connection
}

TEST_F(door_console, AClientSeesTheWholeScreenThenChangesAndItsKeysArriveAsLocalKeys) {
    EXPECT_FALSE(terminal_attached());
    test_client sysop(path);
    std::string first = sysop.take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], 'A');
    EXPECT_NE(first.find("HELLO FROM THE DOOR"), std::string::npos);
    EXPECT_TRUE(terminal_attached());

    screen_write(" AND MORE");
    std::string later = sysop.take().substr(first.size());
    EXPECT_NE(later.find("AND MORE"), std::string::npos);
    EXPECT_EQ(later.find("HELLO"), std::string::npos);  // only what changed

    sysop.send(attach_frame('K', "x\x1b[21~"));  // x, then F10 as xterm sends it
    for (int i = 0; i < 3; ++i) wait_for_ms(10);
    ASSERT_TRUE(keyboard_key_waiting());
    EXPECT_EQ(keyboard_read(), 'x');
    EXPECT_EQ(keyboard_read(), 0);
    EXPECT_EQ(keyboard_read(), 0x44);
}

TEST_F(door_console, ANewWindowSizeIsDrawnWhole) {
    test_client sysop(path);
    std::size_t before = sysop.take().size();
    sysop.send(attach_frame('W', attach_size_payload(20, 40)));
    std::string after = sysop.take().substr(before);
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(after.find("HELLO FROM THE DOOR"), std::string::npos);
}

TEST_F(door_console, ASecondSysopIsRefusedUnlessTakingOver) {
    test_client first(path);
    first.take();
    test_client second(path);
    std::string refused = second.take();
    EXPECT_EQ(refused.substr(0, 1), "R");
    EXPECT_NE(refused.find("another sysop is attached"), std::string::npos);
    EXPECT_TRUE(second.closed);

    test_client third(path, true);
    EXPECT_EQ(third.take().substr(0, 1), "A");
    std::string told = first.take();
    EXPECT_NE(told.find("took the console over"), std::string::npos);
    EXPECT_TRUE(first.closed);
}

TEST_F(door_console, AnotherUserIsRefused) {
    console_set_peer_uid_for_tests(static_cast<long>(::geteuid()) + 4242);
    test_client stranger(path);
    std::string answer = stranger.take();
    EXPECT_EQ(answer.substr(0, 1), "R");
    EXPECT_NE(answer.find("own user or root"), std::string::npos);
    EXPECT_FALSE(terminal_attached());
}

TEST_F(door_console, AGoneClientLeavesTheDoorHeadlessAndListening) {
    {
        test_client sysop(path);
        sysop.take();
        EXPECT_TRUE(terminal_attached());
    }
    for (int i = 0; i < 3; ++i) wait_for_ms(10);
    EXPECT_FALSE(terminal_attached());
    EXPECT_TRUE(console_listening());
    // A client that connects and says nothing holds nothing up.
    test_client silent(path, false, false);
    for (int i = 0; i < 3; ++i) wait_for_ms(10);
    EXPECT_FALSE(terminal_attached());
    test_client again(path);
    EXPECT_EQ(again.take().substr(0, 1), "A");
}

// A socket bound at path, as another program would leave or hold it.
int bound_socket(const std::string& path, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind " << path;
    if (listening) ::listen(fd, 1);
    return fd;
}

TEST(AttachListen, OnlyAStaleSocketIsReplaced) {
    testing_support::temp_dir dir;
    use_virtual_clock(testing_support::default_start());
    std::string error;
    // A regular file in the way stays.
    testing_support::write_file(dir.file("file.sock"), "keep");
    EXPECT_FALSE(console_listen(dir.file("file.sock"), error));
    EXPECT_EQ(testing_support::read_file(dir.file("file.sock")), "keep");
    // Another door's live socket is not taken from it.
    int live = bound_socket(dir.file("live.sock"), true);
    EXPECT_FALSE(console_listen(dir.file("live.sock"), error));
    EXPECT_NE(error.find("another door"), std::string::npos);
    EXPECT_EQ(::access(dir.file("live.sock").c_str(), F_OK), 0);
    ::close(live);
    // A socket nobody listens on any more is replaced.
    ::close(bound_socket(dir.file("stale.sock"), false));
    EXPECT_TRUE(console_listen(dir.file("stale.sock"), error)) << error;
    console_stop_listening();
    EXPECT_NE(::access(dir.file("stale.sock").c_str(), F_OK), 0);  // the file goes with the listener
    // A path longer than a socket address can hold is refused.
    EXPECT_FALSE(console_listen(dir.path + "/" + std::string(120, 'x'), error));
    EXPECT_NE(error.find("longer than"), std::string::npos);
}

TEST(AttachPath, DefaultNamesTheNodeInTheRuntimeOrSystemDirectory) {
    testing_support::temp_dir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    EXPECT_EQ(console_attach_default_path("/srv/bbs", "3"), runtime.path + "/zandrel-node3.sock");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(console_attach_default_path("/srv/bbs", "3"), "/srv/bbs/zandrel-node3.sock");
    EXPECT_EQ(console_attach_default_path("/srv/bbs/", ""), "/srv/bbs/zandrel-node1.sock");
    std::string p;
    setenv("DOOR_CONSOLE", "attach:/run/x.sock", 1);
    EXPECT_TRUE(console_attach_requested(p));
    EXPECT_EQ(p, "/run/x.sock");
    setenv("DOOR_CONSOLE", "attach", 1);
    EXPECT_TRUE(console_attach_requested(p));
    EXPECT_EQ(p, "");
    setenv("DOOR_CONSOLE", "none", 1);
    EXPECT_FALSE(console_attach_requested(p));
    unsetenv("DOOR_CONSOLE");
}

}  // namespace
