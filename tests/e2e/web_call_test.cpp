// The sysop's guide's web recipe, as written: the node listener with a UTF-8
// line, Debian's websockify serving examples/web and forwarding each
// WebSocket to it, and a headless Chromium (driven over its DevTools protocol
// by tests/e2e/browser_driver.py) on the real page: the banner in the
// terminal, its colours in a screenshot (kept in the build tree), box drawing,
// a comment typed in the browser and stored, and a closed tab logged as a lost
// carrier. Then what a WebSocket peer other than the page may send: a text
// frame, garbage, nothing.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/guide_harness.h"

namespace {

using namespace guide_testing;

const std::string web_dir = std::string(ZANDREL_SOURCE_DIR) + "/examples/web";

std::string chromium() {
    for (const char* c : {"chromium", "chromium-browser"}) {
        std::string path = command_output(std::string("command -v ") + c + " 2>/dev/null");
        if (!path.empty()) return path.substr(0, path.find('\n'));
    }
    return "";
}

bool have_xterm() { return testing_support::file_exists(web_dir + "/node_modules/@xterm/xterm/lib/xterm.js"); }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The guide's web recipe with its ports moved: the listener's as the
// harness moves it, websockify's 8080 to a free port, /srv/web the page.
struct web_recipe {
    recipe r{"web"};
    int web_port = free_port();
    web_recipe() {
        std::filesystem::create_symlink(web_dir, r.srv("web"));
        for (auto& l : r.host) {
            if (l.rfind("websockify ", 0) != 0) continue;
            l = std::regex_replace(l, std::regex(" 8080 "), " 127.0.0.1:" + std::to_string(web_port) + " ");
            l = std::regex_replace(l, std::regex("localhost:2323"), "127.0.0.1:" + r.port("2323"));
        }
        r.set_up();
        EXPECT_TRUE(wait_until([&] { return listening(web_port); })) << read_file(r.dir.file("background-1.log"));
    }
    std::string system() const { return r.srv("bbs"); }
    std::string log() const { return read_file(system() + "/zandrel-node.log"); }
};

// The browser driver: one command a line in, one answer a line out.
struct browser {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string pending;
    browser(const std::string& profile, const std::string& url) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::string driver = std::string(ZANDREL_SOURCE_DIR) + "/tests/e2e/browser_driver.py";
            std::string c = chromium();
            execlp("python3", "python3", driver.c_str(), c.c_str(), profile.c_str(), url.c_str(),
                   static_cast<char*>(nullptr));
            _exit(121);
        }
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
    }
    ~browser() {
        ask("quit", 20);
        close(to);
        close(from);
        if (pid > 0) {
            if (!wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 20)) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    // The driver's answer to a command ("ok ..." or "fail ...").
    std::string ask(const std::string& command, double seconds = 60) {
        std::string line = command + "\n";
        if (write(to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "fail: driver gone";
        std::string answer;
        wait_until([&] {
            std::size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                answer = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return true;
            }
            pollfd p{from, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[65536];
                ssize_t n = read(from, buf, sizeof buf);
                if (n <= 0) return true;
                pending.append(buf, static_cast<std::size_t>(n));
            }
            return false;
        }, seconds);
        return answer;
    }
};

// The pixels of each colour in a PNG, from the driver's count.
std::map<std::string, long> colours(browser& b, const std::string& png) {
    std::map<std::string, long> counts;
    std::istringstream in(b.ask("colours " + png).substr(3));
    std::string item;
    while (in >> item) counts[item.substr(0, 6)] = std::stol(item.substr(7));
    return counts;
}

TEST(WebCall, ABrowserCallerSeesPcColoursLeavesACommentAndClosingTheTabIsALostCarrier) {
    if (!have("socat websockify python3") || chromium().empty()) GTEST_SKIP() << "socat, websockify, python3 or chromium missing";
    if (!have_xterm()) GTEST_SKIP() << "xterm.js not installed in examples/web (scripts/need-npm installs it)";
    web_recipe w;
    calls_end ends(w.system() + "/zandrel-node.log");
    temp_dir profile;
    const std::string url = "http://127.0.0.1:" + std::to_string(w.web_port) + "/";
    browser b(profile.path, url);
    ASSERT_EQ(b.ask("wait 30 Welcome to Zandrel Demo BBS"), "ok") << w.log();
    ASSERT_EQ(b.ask("wait 20 Subject:"), "ok");

    // The screenshot, kept in the build tree: the banner's colours are the
    // PC's (bright yellow, green, red, cyan, magenta and white, the blue bar),
    // not xterm.js's own palette.
    const std::string artefacts = std::string(ZANDREL_BINARY_DIR) + "/test-artefacts";
    std::filesystem::create_directories(artefacts);
    const std::string shot = artefacts + "/web-call.png";
    ASSERT_EQ(b.ask("shot " + shot), "ok");
    auto seen = colours(b, shot);
    for (const char* c : {"ffff55", "55ff55", "ff5555", "55ffff", "ff55ff", "ffffff", "0000aa", "aaaaaa"})
        EXPECT_GT(seen[c], 100) << c << " in " << shot;
    for (const char* xterm_default : {"cd3131", "0dbc79", "e5e510", "2472c8"})
        EXPECT_EQ(seen[xterm_default], 0) << xterm_default;
    EXPECT_GT(seen["000000"], 100000) << "a black screen";

    ASSERT_EQ(b.ask("type From the browser"), "ok");
    ASSERT_EQ(b.ask("key Enter"), "ok");
    ASSERT_EQ(b.ask("wait 20 Use Visual Editor"), "ok");
    b.ask("type Y");
    b.ask("key Enter");
    // CP437 box drawing, sent as UTF-8, in the terminal's own cells.
    ASSERT_EQ(b.ask("wait 20 \u250C\u2500Visual Editor\u2500\u2510"), "ok") << b.ask("screen");
    b.ask("type Typed in a browser tab.");
    b.ask("key Escape");
    ASSERT_EQ(b.ask("wait 20 Message Entry Command?"), "ok") << b.ask("screen");
    b.ask("type S");
    b.ask("key Enter");
    ASSERT_EQ(b.ask("wait 20 Comment Left:"), "ok") << b.ask("screen");
    EXPECT_EQ(b.ask("wait 20 [The call has ended]"), "ok") << b.ask("screen");
    auto dump = w.r.run("pcbdump " + w.system() + "/MSG0");
    EXPECT_NE(dump.out.find("subject \"From the browser"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| Typed in a browser tab."), std::string::npos) << dump.out;

    std::string log;
    EXPECT_TRUE(wait_until([&] { return count(log = w.log(), "door ended: 0") == 1; }, 10)) << log;

    // A new call from the page; the tab is closed at the subject.
    b.ask("open " + url);
    ASSERT_EQ(b.ask("wait 30 Subject:"), "ok") << w.log();
    ASSERT_EQ(b.ask("close"), "ok");
    EXPECT_TRUE(wait_until([&] { return count(log = w.log(), "door ended: 0") == 2; }, 10)) << log;
    std::string caller_log = read_file(w.system() + "/CALLER1");
    EXPECT_EQ(count(caller_log, "Carrier Lost"), 1u) << caller_log;
    EXPECT_EQ(count(log, "node 1: door starts"), 2u) << log;
    EXPECT_EQ(read_file(w.system() + "/$door.err"), "");
}

// A WebSocket client of the test's own, on a TCP connection to websockify.
struct ws_peer {
    int fd = -1;
    std::string got;
    explicit ws_peer(int port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~ws_peer() {
        if (fd >= 0) close(fd);
    }
    void send(const std::string& bytes) const { EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void handshake() {
        send("GET /websockify HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Protocol: binary\r\n\r\n");
    }
    // A masked frame of one kind (1 text, 2 binary) and a short payload.
    void frame(int opcode, const std::string& payload) const {
        std::string f;
        f += static_cast<char>(0x80 | opcode);
        f += static_cast<char>(0x80 | payload.size());
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        f.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
        send(f);
    }
    // Reads until websockify ends the connection; false when it is still
    // open after `seconds`.
    bool ended(double seconds = 10) {
        return wait_until([&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) return false;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            return n <= 0;
        }, seconds);
    }
    bool saw(const std::string& text, double seconds = 20) {
        return wait_until([&] {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
            return got.find(text) != std::string::npos;
        }, seconds);
    }
};

TEST(WebCall, ATextFrameGarbageOrSilenceEndEachConnectionCleanlyAndFreeTheNode) {
    if (!have("socat websockify")) GTEST_SKIP() << "socat or websockify missing";
    web_recipe w;
    calls_end ends(w.system() + "/zandrel-node.log");

    // A text frame: websockify closes the WebSocket with its reason and
    // the line to the door, the door logs its caller's lost carrier, the
    // wrapper the end of the call.
    {
        ws_peer p(w.web_port);
        p.handshake();
        ASSERT_TRUE(p.saw("Subject:")) << p.got;
        p.frame(1, "hello");
        EXPECT_TRUE(p.saw("\x88\x2c\x03\xebUnsupported: Text frames are not supported")) << p.got;
        p.frame(8, "");
        EXPECT_TRUE(p.ended()) << "still open after the closing handshake";
    }
    std::string log;
    EXPECT_TRUE(wait_until([&] { return count(log = w.log(), "door ended: 0") == 1; }, 10)) << log;
    EXPECT_EQ(count(read_file(w.system() + "/CALLER1"), "Carrier Lost"), 1u);

    // Garbage instead of a handshake: no call at all, the connection ends.
    {
        ws_peer p(w.web_port);
        p.send(std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n", 16));
        EXPECT_TRUE(p.ended()) << p.got;
    }
    // A peer that says nothing before it goes: no call either.
    {
        ws_peer p(w.web_port);
        poll(nullptr, 0, 200);
    }
    // A peer that shakes hands and then neither reads nor sends: the banner
    // goes out, the peer goes, the door logs the lost carrier.
    {
        ws_peer p(w.web_port);
        p.handshake();
        ASSERT_TRUE(p.saw("Subject:")) << p.got;
    }
    EXPECT_TRUE(wait_until([&] { return count(log = w.log(), "door ended: 0") == 2; }, 10)) << log;
    EXPECT_EQ(count(log, "door starts"), 2u) << log;
    EXPECT_EQ(count(read_file(w.system() + "/CALLER1"), "Carrier Lost"), 2u);

    // Every node is free: the page's next caller is on node 1 and binary
    // frames are keys.
    ws_peer next(w.web_port);
    next.handshake();
    ASSERT_TRUE(next.saw("Subject:")) << next.got;
    EXPECT_NE(next.got.find("Node 1:"), std::string::npos);
    next.frame(2, "Binary keys\r");
    EXPECT_TRUE(next.saw("Use Visual Editor")) << next.got;
}

}  // namespace
