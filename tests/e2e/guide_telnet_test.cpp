// The sysop's guide, its network recipes as written: a telnet line through
// inetutils-telnetd with the caller on stdio, a raw TCP listener where the
// door speaks telnet itself, and two nodes sharing one system with two
// callers at once. The callers are the stock telnet client in tmux panes; the
// comments they leave are read back from the message base with pcbdump.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/guide_harness.h"

namespace {

using namespace guide_testing;

// What a finished comment call leaves: the message in the base, the
// caller log's line, the wrapper's report of a normal end.
void expect_comment_stored(const recipe& r, const std::string& system, const std::string& subject,
                           const std::string& text, const std::string& caller_log) {
    auto dump = r.run("pcbdump " + system + "/MSG0");
    EXPECT_NE(dump.out.find("subject \"" + subject), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| " + text), std::string::npos) << dump.out;
    std::string log = read_file(system + "/" + caller_log);
    EXPECT_NE(log.find("Comment Left: Main Board # "), std::string::npos) << log;
    EXPECT_NE(log.find("Off Automatically"), std::string::npos) << log;
    // The door hangs the line up before it ends: the wrapper's report may
    // come a moment after the caller saw the connection close.
    std::string wrapper;
    wait_until([&] { return (wrapper = read_file(system + "/zandrel-node.log")).find("door ended") != std::string::npos; });
    EXPECT_NE(wrapper.find("door ended: 0, the caller goes back to the host"), std::string::npos) << wrapper;
    EXPECT_EQ(read_file(system + "/$door.err"), "");
}

TEST(Guide, TelnetLineThroughTelnetd) {
    if (!have("socat telnet tmux /usr/sbin/telnetd")) GTEST_SKIP() << "socat, telnet, tmux or telnetd missing";
    recipe r("telnetd");
    r.set_up();
    ASSERT_EQ(r.caller.size(), 1u);
    auto caller = r.pane(r.caller[0]);
    // telnetd speaks telnet to the client; the door sees a pty on stdio.
    ASSERT_TRUE(caller->wait_for("Welcome to Zandrel Demo BBS")) << caller->screen();
    leave_comment(*caller, "Through telnetd", "A line typed in telnet.");
    EXPECT_TRUE(caller->wait_for("Connection closed by foreign host.")) << caller->screen();
    expect_comment_stored(r, r.srv("bbs"), "Through telnetd", "A line typed in telnet.", "CALLER");

    // The next caller gets a fresh PCBOARD.SYS, and hangs up at the subject:
    // telnetd hangs up the door's terminal, the door logs the lost carrier,
    // and the wrapper, hung up too, still reports the end.
    auto next = r.pane(r.caller[0], "next");
    ASSERT_TRUE(next->wait_for("Subject:")) << next->screen();
    next->tmux("send-keys -t next C-]");
    ASSERT_TRUE(next->wait_for("telnet>")) << next->screen();
    next->line("quit");
    const std::string system = r.srv("bbs");
    std::string wrapper;
    EXPECT_TRUE(wait_until([&] {
        wrapper = read_file(system + "/zandrel-node.log");
        std::size_t first = wrapper.find("door ended: 0");
        return first != std::string::npos && wrapper.find("door ended: 0", first + 1) != std::string::npos;
    })) << wrapper;
    EXPECT_NE(read_file(system + "/CALLER").find("Carrier Lost ..."), std::string::npos);
}

TEST(Guide, RawTcpListenerWithTheDoorsTelnetHandling) {
    if (!have("socat telnet tmux")) GTEST_SKIP() << "socat, telnet or tmux missing";
    recipe r("raw-tcp");
    r.set_up();
    ASSERT_EQ(r.caller.size(), 1u);
    auto caller = r.pane(r.caller[0]);
    ASSERT_TRUE(caller->wait_for("Welcome to Zandrel Demo BBS")) << caller->screen();
    // The client's option negotiation never reaches the prompts as keys.
    leave_comment(*caller, "Raw socket", "Telnet commands are no keys.");
    EXPECT_TRUE(caller->wait_for("Connection closed by foreign host.")) << caller->screen();
    expect_comment_stored(r, r.srv("bbs"), "Raw socket", "Telnet commands are no keys.", "CALLER");
}

// Two callers on two nodes at the same time, in the same message base:
// both comments are stored under numbers of their own, each node logs to
// its own caller log.
TEST(Guide, TwoNodesShareOneSystem) {
    if (!have("socat telnet tmux")) GTEST_SKIP() << "socat, telnet or tmux missing";
    recipe r("two-nodes");
    r.set_up();
    ASSERT_EQ(r.caller.size(), 2u);
    auto first = r.pane(r.caller[0], "one");
    auto second = r.pane(r.caller[1], "two");
    ASSERT_TRUE(first->wait_for("Subject:")) << first->screen();
    ASSERT_TRUE(second->wait_for("Subject:")) << second->screen();
    EXPECT_TRUE(first->shows("Node 1:")) << first->screen();
    EXPECT_TRUE(second->shows("Node 2:")) << second->screen();
    EXPECT_TRUE(first->shows("Hello JOHN")) << first->screen();
    EXPECT_TRUE(second->shows("Hello MARY")) << second->screen();
    // Both in the editor at once, then both save.
    for (const auto* p : {first.get(), second.get()}) {
        p->line(p == first.get() ? "From node one" : "From node two");
        ASSERT_TRUE(p->wait_for("Visual Editor")) << p->screen();
        p->enter();
        ASSERT_TRUE(p->wait_for("Enter your text")) << p->screen();
        p->line(p == first.get() ? "Written on node 1." : "Written on node 2.");
        ASSERT_TRUE(p->wait_for(" 2:")) << p->screen();
        p->enter();
        ASSERT_TRUE(p->wait_for("Message Entry Command?")) << p->screen();
    }
    first->line("S");
    second->line("S");
    ASSERT_TRUE(first->wait_for("Comment Left:")) << first->screen();
    ASSERT_TRUE(second->wait_for("Comment Left:")) << second->screen();
    EXPECT_TRUE(first->wait_for("Connection closed by foreign host."));
    EXPECT_TRUE(second->wait_for("Connection closed by foreign host."));

    const std::string system = r.srv("bbs");
    auto dump = r.run("pcbdump " + system + "/MSG0");
    EXPECT_NE(dump.out.find("high 7  low 1  active 7"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| Written on node 1."), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| Written on node 2."), std::string::npos) << dump.out;
    std::string one = read_file(system + "/CALLER1"), two = read_file(system + "/CALLER2");
    EXPECT_NE(one.find("JOHN DOE Off Automatically"), std::string::npos) << one;
    EXPECT_NE(two.find("MARY SMITH Off Automatically"), std::string::npos) << two;
    bool six_on_one = one.find("Comment Left: Main Board # 6") != std::string::npos;
    EXPECT_NE((six_on_one ? two : one).find("Comment Left: Main Board # 7"), std::string::npos) << one << two;
    EXPECT_FALSE(std::filesystem::exists(system + "/CALLER"));
    std::string wrapper;
    // Either node may be the last to end.
    wait_until([&] {
        wrapper = read_file(system + "/zandrel-node.log");
        return wrapper.find("node 1: door ended") != std::string::npos && wrapper.find("node 2: door ended") != std::string::npos;
    });
    EXPECT_NE(wrapper.find("node 1: door ended: 0"), std::string::npos) << wrapper;
    EXPECT_NE(wrapper.find("node 2: door ended: 0"), std::string::npos) << wrapper;
    EXPECT_EQ(read_file(system + "/$door.err"), "");
}

// A telnet node started headless: the sysop attaches from another terminal,
// sees the caller's screen and the status line, detaches, and the caller's
// comment goes on as if nobody had looked.
TEST(Guide, TheSysopAttachesToAHeadlessTelnetNode) {
    if (!have("socat telnet tmux")) GTEST_SKIP() << "socat, telnet or tmux missing";
    recipe r("attach");
    r.set_up();
    ASSERT_EQ(r.caller.size(), 1u);
    auto caller = r.pane(r.caller[0], "caller");
    ASSERT_TRUE(caller->wait_for("Subject:")) << caller->screen();

    std::vector<std::string> sysop_lines;
    for (const auto& l : guide_block("sysop: attach")) sysop_lines.push_back(r.moved(l));
    ASSERT_EQ(sysop_lines.size(), 1u);
    // Without the leak checker of a sanitizer build, which a hung-up client
    // can leave spinning.
    auto sysop = r.pane("ASAN_OPTIONS=detect_leaks=0 " + sysop_lines[0], "sysop");
    ASSERT_TRUE(sysop->wait_for("ZandrelMesg")) << sysop->screen();
    EXPECT_TRUE(sysop->shows("Subject:")) << sysop->screen();
    sysop->tmux("send-keys -t sysop C-]");
    ASSERT_TRUE(sysop->wait_for("[ended 0]")) << sysop->screen();

    leave_comment(*caller, "Watched", "The sysop looked in and left.");
    expect_comment_stored(r, r.srv("bbs"), "Watched", "The sysop looked in and left.", "CALLER");
    EXPECT_NE(read_file(r.srv("bbs/CALLER")).find("Sysop console: "), std::string::npos);
}

}  // namespace
