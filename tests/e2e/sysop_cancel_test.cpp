// The sysop's Ctrl-K at the real door's local keyboard (a tmux pane) while
// a long display waits for a caller's line that takes no more: the display
// ends and "^K" is shown where it stopped, to the caller and on the local
// screen.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/console_harness.h"

namespace {

using namespace console_harness;

// The door has filled the caller's line and waits: what the caller's end
// holds has stopped growing.
bool line_is_full(int caller) {
    int before = -1, steady = 0;
    return wait_until([&] {
        int now = 0;
        ioctl(caller, FIONREAD, &now);
        steady = now > 0 && now == before ? steady + 1 : 0;
        before = now;
        return steady >= 10;
    });
}

TEST(SysopCancel, CtrlKWhileADisplayWaitsForTheLineShowsCaretK) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    for (const char* driver : {"BIOS", "INTERNAL"}) {
        SCOPED_TRACE(driver);
        host_system sys;
        std::string lines;
        for (int i = 1; i <= 60000; ++i) lines += "line " + std::to_string(i) + " of a long display\r\n";
        write_file(sys.file("HUGE"), lines);
        write_file(sys.file("DOOR.CFG"), std::string(driver) + "\r\nHUGE\r\n\r\n");
        std::string users = read_file(sys.file("USERS"));
        users[static_cast<std::size_t>(sys.caller_number - 1) * 400 + 110] = 0;  // no "More:"
        write_file(sys.file("USERS"), users);
        tmux_pane pane;
        door_call door(sys, pane, true);
        drain_caller = nullptr;  // the caller takes nothing for now
        ASSERT_TRUE(line_is_full(door.caller));
        pane.keys("C-k");
        drain_caller = [&] { door.received(); };
        EXPECT_EQ(door.exit_code(20), 0);
        const std::string& got = door.received();
        EXPECT_EQ(got.find("line 60000 of"), std::string::npos);
        std::size_t caret = got.find("^K");
        EXPECT_NE(caret, std::string::npos) << got.substr(got.size() > 400 ? got.size() - 400 : 0);
        if (caret == std::string::npos) continue;
        EXPECT_EQ(got.find("line ", caret), std::string::npos);  // the display ended there
        EXPECT_TRUE(wait_until([&] { return pane.shows("^K"); })) << pane.screen();
    }
}

}  // namespace
