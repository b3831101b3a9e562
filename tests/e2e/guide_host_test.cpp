// The sysop's guide, its other recipes as written: a local call at the
// sysop's terminal, a serial line with a socat pty pair standing in for a
// null modem and cu as the caller's terminal program, a system whose
// PCBOARD.DAT names DOS paths, and what a fatal error leaves (exit code and
// $door.err). The terminals are tmux panes.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/guide_harness.h"

namespace {

using namespace guide_testing;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void expect_in_base(const recipe& r, const std::string& base, const std::string& subject, const std::string& text,
                    const std::string& from) {
    auto dump = r.run("pcbdump " + base);
    EXPECT_NE(dump.out.find("subject \"" + subject), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("| " + text), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("from \"" + from), std::string::npos) << dump.out;
}

TEST(Guide, LocalCallAtTheSysopsTerminal) {
    if (!have("tmux")) GTEST_SKIP() << "tmux missing";
    recipe r("local");
    r.set_up(1);
    auto sysop = r.pane(r.host.back());
    leave_comment(*sysop, "From the console", "Typed at the sysop's terminal.");
    ASSERT_TRUE(sysop->wait_for("[ended 0]")) << sysop->screen();
    expect_in_base(r, r.srv("bbs/MSG0"), "From the console", "Typed at the sysop's terminal.", "SYSOP");
}

// The door on one end of a pty pair, cu on the other: the caller's keys
// arrive, the comment is stored, the wrapper reports a normal end.
TEST(Guide, SerialLineThroughAPtyPairWithCu) {
    if (!have("socat cu tmux")) GTEST_SKIP() << "socat, cu or tmux missing";
    recipe r("serial");
    r.set_up(1);
    ASSERT_EQ(r.caller.size(), 1u);
    auto caller = r.pane(r.caller[0]);
    ASSERT_TRUE(caller->wait_for("Connected.")) << caller->screen();
    r.start(r.host.back() + " &");
    ASSERT_TRUE(caller->wait_for("Welcome to Zandrel Demo BBS")) << caller->screen();
    leave_comment(*caller, "Over the null modem", "Sent through a pty pair.");
    ASSERT_TRUE(caller->wait_for("Thank you for calling")) << caller->screen();
    std::string wrapper;
    EXPECT_TRUE(wait_until([&] {
        return (wrapper = read_file(r.srv("bbs/zandrel-node.log"))).find("door ended: 0") != std::string::npos;
    })) << wrapper;
    EXPECT_NE(wrapper.find("(DOOR_COM1=" + r.srv("bbs/ttyDOOR-")), std::string::npos) << wrapper;
    expect_in_base(r, r.srv("bbs/MSG0"), "Over the null modem", "Sent through a pty pair.", "JOHN DOE");
    EXPECT_NE(read_file(r.srv("bbs/CALLER")).find("JOHN DOE Off Automatically"), std::string::npos);
}

// DOS names everywhere: PCBOARD.DAT, the conference file and the command
// line name C:\PCB\..., which DOOR_DRIVE_C maps to the host directory.
TEST(Guide, DosPathsMappedWithADriveVariable) {
    if (!have("tmux")) GTEST_SKIP() << "tmux missing";
    recipe r("dos-drive");
    r.set_up(1);
    EXPECT_NE(read_file(r.srv("dos/PCB/PCBOARD.DAT")).find("C:\\PCB\\USERS\r\n"), std::string::npos);
    auto sysop = r.pane(r.host.back());
    leave_comment(*sysop, "On drive C", "Stored in the base on drive C.");
    ASSERT_TRUE(sysop->wait_for("[ended 0]")) << sysop->screen();
    expect_in_base(r, r.srv("dos/PCB/MSG0"), "On drive C", "Stored in the base on drive C.", "SYSOP");

    // Without the mapping the drive is not there.
    auto lost = r.run("cd " + r.srv("dos/PCB") + " && zandrel DOOR.CFG 'C:\\PCB' LOCAL < /dev/null; echo \"exit $?\"");
    EXPECT_NE(lost.out.find("exit 99"), std::string::npos) << lost.out;
    EXPECT_NE(read_file(r.srv("dos/PCB/$door.err")).find("Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT"),
              std::string::npos);
}

// A fatal error: exit code 99 and the report in $door.err in the working
// directory, as the guide shows them.
TEST(Guide, AFatalErrorEndsWith99AndIsLoggedInDoorErr) {
    recipe r("errors");
    ASSERT_EQ(r.host.size(), 4u);
    std::string shown;
    for (const auto& line : r.host) {
        auto result = r.run(line);
        ASSERT_FALSE(result.hung) << line;
        shown += result.out;
    }
    EXPECT_NE(shown.find("exit 99\n"), std::string::npos) << shown;
    // Joined names are cut at 50 characters, as the door keeps them.
    EXPECT_NE(shown.find(" Error: [9,990] Can't open: " + upper(r.srv("bbs/NOWHERE")) + "\\PCB"), std::string::npos)
        << shown;
}

}  // namespace
