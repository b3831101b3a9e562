// The sysop console of the real door on a real terminal: the door runs with
// a tmux pane as its sysop terminal, the keys are sent as that terminal sends
// them, and the status rows are read back from the pane. A remote caller sits
// on the other end of a socketpair handed over as COM1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/e2e/console_harness.h"

using namespace testing_support;
using namespace console_harness;

namespace {

std::string mask_clock(std::string row) {
    // Both hh:mm texts of page 0 (logon time and the time now) may move on.
    for (std::size_t i = 0; i + 4 < row.size(); ++i)
        if (isdigit(static_cast<unsigned char>(row[i])) && isdigit(static_cast<unsigned char>(row[i + 1])) &&
            row[i + 2] == ':' && isdigit(static_cast<unsigned char>(row[i + 3])) &&
            isdigit(static_cast<unsigned char>(row[i + 4])))
            row.replace(i, 5, "hh:mm");
    return row;
}

class SysopConsole : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(SysopConsole, F9BlanksTheLocalScreenAndF9AgainBringsBackPageZero) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("F9");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& r : pane.rows())
            if (!r.empty()) return false;
        return true;
    })) << pane.screen();
    EXPECT_FALSE(pane.cursor_visible());

    pane.keys("F9");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos; })) << pane.screen();
    EXPECT_NE(pane.row(25).find("(Home)=Help"), std::string::npos) << pane.screen();
    EXPECT_TRUE(pane.cursor_visible());
    EXPECT_TRUE(door.running());
}

TEST_F(SysopConsole, PgUpWalksTheConferenceMapOfMoreThan150Conferences) {
    host_system sys("--conferences 131");
    {
        // A first run builds the conference cache; it then grows to 151
        // conferences (highest 150) by repeating its last record.
        tmux_pane pane;
        door_call first(sys, pane, false);
        ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    }
    std::string cache = read_file(sys.file("CONFINFO"));
    ASSERT_EQ(cache.size(), 131u * 473u);
    std::string last = cache.substr(cache.size() - 473);
    for (int i = 0; i < 20; ++i) cache += last;
    write_file(sys.file("CONFINFO"), cache);

    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    const std::string pages[] = {
        "1       M.........1.........2.........3.........4.........5.........6.........",
        "1       7.........8.........9........10........11........12........13.........",
        "1      14........15",
        "1       M.........1.........2.........3.........4.........5.........6.........",
    };
    for (const auto& ruler : pages) {
        pane.keys("PPage");
        EXPECT_TRUE(wait_until([&] { return pane.row(24) == ruler; })) << "expected\n" << ruler << "\n" << pane.screen();
        EXPECT_EQ(pane.row(25).rfind(" Areas:", 0), 0u) << pane.screen();
    }
}

// The door's clock starts at 10:00 (faketime), the caller logged on at 10:00
// with the given minutes allowed, so that many minutes are left.
TEST_F(SysopConsole, DownTakesOneMinuteWithThreeLeftAndFiveWithFiveLeft) {
    if (testing_support::faketime_library().empty()) GTEST_SKIP() << "libfaketime is not installed";
    struct {
        int minutes_left;
        const char* shown_after;  // the door's warning on the time left after the key
    } cases[] = {{3, "Automatic disconnect in (2) minutes!"}, {5, "Automatic disconnect in (0) minutes!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes_left) + " minutes left");
        host_system sys;
        sys.set_exchange_word(52, 600);  // logon minute 10:00
        sys.set_exchange_word(61, c.minutes_left);
        for (std::size_t adjust : {54u, 76u, 78u}) sys.set_exchange_word(adjust, 0);
        tmux_pane pane;
        door_call door(sys, pane, true, {}, "2026-12-22 10:00:00");
        ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
        pane.keys("Down");
        ASSERT_TRUE(wait_until([&] { return pane.shows(c.shown_after); })) << pane.screen();
        EXPECT_FALSE(pane.shows(c.minutes_left == 3 ? "(0) minutes" : "(4) minutes")) << pane.screen();
        pane.keys("Enter");  // an empty subject abandons the comment; the door ends
        EXPECT_EQ(door.exit_code(), 0) << pane.screen();
    }
}

TEST_F(SysopConsole, AltXThenAltNLeavesNextAndTheStatusRowShowsIt) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("M-x");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos &&
                                        pane.row(24).find(":") != std::string::npos &&
                                        pane.row(24).find("X", 60) != std::string::npos; }))
        << pane.screen();
    pane.keys("M-n");
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("N", 60) != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(24).find("X", 60), std::string::npos);
    // The flag blinks, black on white like the rest of the bar.
    bool blinking = false;
    for (const auto& r : pane.rows(true))
        if (r.find("\x1b[5m") != std::string::npos || r.find(";5m") != std::string::npos || r.find("[5;") != std::string::npos)
            blinking = true;
    EXPECT_TRUE(blinking) << pane.rows(true)[23];

    pane.keys("Enter");
    ASSERT_EQ(door.exit_code(), 0);
    EXPECT_EQ(sys.exchange()[8], 'N');
}

TEST_F(SysopConsole, AltIAskedTwiceWithAnEmptyAnswerAndThenAFileFeedsTheSubject) {
    host_system sys;
    write_file(sys.file("SUBJECT.TXT"), "From a file\r");
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.keys("M-i");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Input from what file:"); })) << pane.screen();
    pane.keys("Enter");
    // The question goes away again and nothing else has changed.
    ASSERT_TRUE(wait_until([&] { return !pane.shows("Input from what file:"); })) << pane.screen();
    EXPECT_TRUE(pane.shows("Subject: (Blank)=abort?"));
    pane.keys("M-i");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Input from what file:"); })) << pane.screen();
    pane.type("SUBJECT.TXT");
    pane.keys("Enter");
    // The subject comes from the file and the comment goes on to its next
    // question.
    EXPECT_TRUE(wait_until([&] { return pane.shows("From a file"); })) << pane.screen();
    EXPECT_TRUE(door.running());
}

TEST_F(SysopConsole, SecurityLevelZeroShowsOnlyTheFlagsOnTheSecondRow) {
    host_system sys;
    sys.set_exchange_byte(4, '-');  // page bell on
    sys.set_exchange_byte(5, '1');
    sys.set_caller_security(0);
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(wait_until([&] { return pane.row(24).find("ZandrelMesg") != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(25).substr(0, 5), "  (B)") << pane.screen();
    EXPECT_EQ(pane.row(25).find("Sec"), std::string::npos) << pane.screen();
}

TEST_F(SysopConsole, F1AndF6ChangeNothing) {
    host_system sys;
    const std::string exchange_before = sys.exchange();
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    const std::string row24 = mask_clock(pane.row(24));
    const std::string row25 = pane.row(25);

    pane.keys("F1");
    pane.keys("F6");
    // Home shows the help page: both keys before it have been handled.
    pane.keys("Home");
    ASSERT_TRUE(wait_until([&] { return pane.row(25).find("F10=Chat") != std::string::npos; })) << pane.screen();
    pane.keys("End");
    ASSERT_TRUE(wait_until([&] { return pane.row(25) == row25; })) << pane.screen();
    EXPECT_EQ(mask_clock(pane.row(24)), row24);
    EXPECT_FALSE(door.caller_saw("\x1b[21~"));

    pane.keys("Enter");
    ASSERT_EQ(door.exit_code(), 0);
    // Every toggle of the exchange record is as the host handed it over.
    EXPECT_EQ(sys.exchange().substr(0, 9), exchange_before.substr(0, 9));
}

TEST_F(SysopConsole, F2InARemoteCallSavesSecurityZeroAndEndsTheCall) {
    host_system sys;
    ASSERT_NE(sys.caller_record()[107], '\0');
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F2");
    ASSERT_EQ(door.exit_code(), 0) << pane.screen();
    EXPECT_EQ(sys.caller_record()[107], '\0');
    EXPECT_NE(sys.caller_log().find("Automatic Lock-Out completed!"), std::string::npos) << sys.caller_log();
    EXPECT_TRUE(door.caller_saw("Automatic Lock-Out completed!"));
}

TEST_F(SysopConsole, F2InALocalCallChangesNothing) {
    host_system sys;
    const std::string users_before = read_file(sys.file("USERS"));
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F2");
    pane.keys("Home");
    ASSERT_TRUE(wait_until([&] { return pane.row(25).find("F10=Chat") != std::string::npos; })) << pane.screen();
    EXPECT_TRUE(door.running());
    EXPECT_FALSE(pane.shows("Lock-Out"));
}

TEST_F(SysopConsole, F8ShowsTheFarewellLogsQuietlyAndEndsTheCall) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F8");
    ASSERT_EQ(door.exit_code(), 0) << pane.screen();
    EXPECT_FALSE(pane.shows("Automatic Disconnect")) << pane.screen();
    EXPECT_TRUE(door.caller_saw("The sysop has ended your call.  Goodbye!")) << door.from_door;
    EXPECT_FALSE(door.caller_saw("Automatic Disconnect"));
    EXPECT_NE(sys.caller_log().find("Automatic Disconnect Completed!"), std::string::npos) << sys.caller_log();
}

TEST_F(SysopConsole, F10ChatWrapsAfterColumn78IgnoresTheCallersEscAndEndsOnTheSysops) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, true);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F10");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Press (ESC) to exit chat mode."); })) << pane.screen();
    EXPECT_FALSE(door.caller_saw("Press (ESC) to exit chat mode."));

    door.caller_types("\x1b");
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += static_cast<char>('a' + i % 26);
    door.caller_types(burst);
    // 78 characters on the first line, the other 22 on the next.
    auto has_row = [&](const std::string& text) {
        for (const auto& r : pane.rows())
            if (r == text) return true;
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return has_row(burst.substr(0, 78)) && has_row(burst.substr(78)); })) << pane.screen();
    EXPECT_FALSE(pane.shows("CHAT ended"));

    pane.keys("Escape");
    ASSERT_TRUE(wait_until([&] { return pane.shows("CHAT ended"); })) << pane.screen();
    EXPECT_TRUE(door.running());
    pane.keys("Enter");
    EXPECT_EQ(door.exit_code(), 0);
}

TEST_F(SysopConsole, F5RunsComspecAndComesBackToTheHomeDirectory) {
    host_system sys;
    temp_dir elsewhere;
    std::string script = sys.file("shell.sh");
    write_file(script, "#!/bin/sh\ncd " + elsewhere.path + " || exit 1" +
                           "\npwd > " + elsewhere.file("pwd.txt") + "\nexit 0\n");
    chmod(script.c_str(), 0755);
    tmux_pane pane;
    door_call door(sys, pane, true, {{"COMSPEC", script}});
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();
    pane.keys("F5");
    ASSERT_TRUE(wait_until([&] { return pane.shows("Sysop back from DOS"); })) << pane.screen();
    EXPECT_TRUE(door.caller_saw("Sysop exited to DOS"));
    EXPECT_FALSE(door.caller_saw("Type EXIT to return to"));
    EXPECT_EQ(read_file(elsewhere.file("pwd.txt")), elsewhere.path + "\n");
    EXPECT_EQ(door.cwd(), sys.dir.path);
    ASSERT_TRUE(door.running());
    pane.keys("Enter");
    EXPECT_EQ(door.exit_code(), 0);
}

// Bytes a terminal may send that the door has no use for: sequences it does
// not know, sequences cut short by the ESC wait, and a burst of typing in
// one write. The subject field ends up with exactly the letters typed.
TEST_F(SysopConsole, StrayEscapeSequencesAndBurstsLoseAndDoubleNothing) {
    host_system sys;
    tmux_pane pane;
    door_call door(sys, pane, false);
    ASSERT_TRUE(at_subject_prompt(pane)) << pane.screen();

    pane.bytes("ab\x1b[99~cd\x1b[1;5Zef\x1b[?1;2cg");
    // A sequence split over two writes is still one sequence.
    pane.bytes("h\x1b[2");
    pane.bytes("3;7~");
    ASSERT_TRUE(wait_until([&] { return pane.shows("abcdefgh"); })) << pane.screen();
    pane.type("0123456789ABCDE");
    ASSERT_TRUE(wait_until([&] { return pane.shows("abcdefgh0123456789ABCDE"); }))
        << pane.screen();
    EXPECT_TRUE(door.running());
    EXPECT_EQ(pane.screen().find("99~"), std::string::npos);
}

}  // namespace
