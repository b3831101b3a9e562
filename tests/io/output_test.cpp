// The output pipeline: channels, the bell rule, current_line, line counting,
// clear_line and the local keyboard watch.
#include <gtest/gtest.h>

#include <memory>

#include "host/call.h"
#include "host/exchange.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// Starts the door with a remote caller on the line, connected after the reset. What the caller
// receives is taken away by transcript(), so calling it in mid-test drops the text sent so far and
// the next call gives what came after.
class OutputTest : public ::testing::Test {
protected:
    temp_dir dir;
    std::unique_ptr<remote_caller> caller;
    void SetUp() override {
        reset_door({"door.cfg", dir.path});
        caller = std::make_unique<remote_caller>();
    }
    void TearDown() override { caller.reset(); }
    std::string transcript() { return caller->received(); }
};

TEST_F(OutputTest, TextReachesTranscriptScreenAndCurrentLine) {
    show_text("Hello");
    EXPECT_EQ(output.current_line.str(), "Hello");
    EXPECT_EQ(screen_text(1), "Hello");
    new_line();
    // The line end goes out as one piece, CR first: the current line is
    // empty after it.
    EXPECT_EQ(output.current_line.str(), "");
    EXPECT_EQ(output.line_count, 1);
    EXPECT_EQ(transcript(), "Hello\r\n");
}

// With the alarm off the bell still goes to the caller but leaves no trace locally: neither the
// screen's bell count nor current_line changes. With "-1" the local bell rings too.
TEST_F(OutputTest, BellWithAlarmOffReachesCallerButNotScreen) {
    exchange.rec.caller_alarm_on.set(" 0");
    std::uint32_t bells = platform::screen_bells();
    show_text("abc");
    beep();
    EXPECT_EQ(platform::screen_bells(), bells);
    EXPECT_EQ(output.current_line.str(), "abc");
    EXPECT_EQ(transcript(), "abc\x07");

    exchange.rec.caller_alarm_on.set("-1");
    beep();
    EXPECT_EQ(platform::screen_bells(), bells + 1);
}

// Switching the display off affects the local screen alone. current_line still has to follow,
// since it tells how long the line is.
TEST_F(OutputTest, DisplayOffWithRemoteCallerKeepsScreenButFollowsCurrentLine) {
    exchange.rec.display_on.set(" 0");
    show_text("secret");
    EXPECT_EQ(screen_text(1), "");
    EXPECT_EQ(output.current_line.str(), "secret");
    EXPECT_EQ(transcript(), "secret");
}

TEST_F(OutputTest, ClearLineInPlainModeBlanksPromptAndExtra) {
    call.graphics_on = false;
    show_text("12345678901234567");  // a 17-character prompt
    transcript();
    // Plain mode has no erase sequence, so the line is overwritten: 17 characters of current_line
    // and 5 extra make 22 blanks between two carriage returns.
    clear_line(5);
    std::string sent = transcript();
    EXPECT_EQ(sent, "\r" + std::string(22, ' ') + "\r");
}

TEST_F(OutputTest, ClearLineWithGraphicsUsesEraseSequence) {
    call.graphics_on = true;
    show_text("prompt");
    transcript();
    clear_line(0);
    std::string sent = transcript();
    EXPECT_EQ(sent.substr(0, 4), "\r\x1b[K");
}

// Captured lines go to the file and not to the caller, so they use up no page and the counter
// stays at 3.
TEST_F(OutputTest, NewLineWhileCapturingDoesNotCount) {
    output.capture_active = true;
    assign_text_file(output.capture_file, dir.file("CAPTURE").c_str());
    ASSERT_EQ(text_rewrite(output.capture_file), 0);
    output.line_count = 3;
    show_text("captured");
    new_line();
    text_close(output.capture_file);
    output.capture_active = false;
    EXPECT_EQ(output.line_count, 3);
    EXPECT_EQ(read_file(dir.file("CAPTURE")), "captured\r\n");
    EXPECT_EQ(transcript(), "");
}

TEST_F(OutputTest, EmptyTextStillFilesAWaitingLocalKey) {
    const std::uint8_t keys[] = {'x'};
    platform::keyboard_push(keys, 1);
    // The keyboard is looked at even when there is nothing to send, and the key is kept in
    // typeahead for the next prompt.
    emit_text("");
    EXPECT_EQ(output.typeahead.str(), "x");
    EXPECT_EQ(transcript(), "");
}

TEST_F(OutputTest, LocalCtrlKCancelsAndShowsCaretK) {
    prompts.pending_command = "R 5";
    // 11 is Ctrl-K. The key drops the pending command and puts 9000 in the counter; the next
    // output moves it on to 2001. The caller sees "^K" and a line end between the two texts.
    const std::uint8_t keys[] = {11};
    platform::keyboard_push(keys, 1);
    emit_text("a");
    EXPECT_EQ(output.line_count, 9000);
    EXPECT_TRUE(prompts.pending_command.empty());
    emit_text("b");
    EXPECT_EQ(output.line_count, 2001);
    EXPECT_EQ(transcript(), "a^K\r\nb");
}

TEST_F(OutputTest, ShowSpacesEmitsOneStringOrNothing) {
    show_spaces(0);
    EXPECT_EQ(transcript(), "");
    // Three blanks and then one make the four expected.
    show_spaces(3);
    show_space();
    EXPECT_EQ(transcript(), "    ");
}

}  // namespace
