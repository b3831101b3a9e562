// Showing messages of the real base on the local screen: the four header
// lines, the group password, and the search text marked in the lines.
#include <filesystem>

#include <gtest/gtest.h>

#include "display/message_display.h"
#include "host/conference.h"
#include "io/output.h"
#include "platform/console/keyboard.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/door_base.h"

using testing_support::temp_dir;

namespace {

// Runs the message display against a copy of a real message base and checks what lands on the
// local screen. The open method copies the base and its index into a temporary directory, resets
// the caller to a given security level and name, and opens the copy on a cleared screen. A test
// then reads a message with door_read and calls a show function, which works on the message just
// read. The shows helper looks for text anywhere on the screen, so a screen not cleared between
// steps could still match older output.
struct show_message_fixture : ::testing::Test {
    temp_dir dir;
    void open(int security, const char* name) {
        std::string source = std::string(ZANDREL_SOURCE_DIR) + "/tests/data/real-msgbase/";
        std::filesystem::copy_file(source + "test", dir.file("test"), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(source + "test.ndx", dir.file("test.ndx"), std::filesystem::copy_options::overwrite_existing);
        // The copy takes over the permissions of its source, so from a read-only source tree it
        // could be neither marked as read nor overwritten by a second open.
        std::filesystem::permissions(dir.file("test"), std::filesystem::perms::owner_all);
        std::filesystem::permissions(dir.file("test.ndx"), std::filesystem::perms::owner_all);
        door_base::reset_caller(dir, security, name);
        // The name is stored as a length byte, 4, and its four characters, so exactly five bytes
        // are copied and no terminating zero.
        std::memcpy(conference.rec.name, "\x04MAIN", 5);
        door_base::open_base(dir.file("test"));
        platform::screen_clear_window();
    }
    void TearDown() override { door_base::close_base(); }
    static bool shows(const std::string& text) { return door_base::screen_text().find(text) != std::string::npos; }
};

}  // namespace

TEST_F(show_message_fixture, HeaderLinesOfTheRealMessages) {
    struct {
        int number;
        std::vector<std::string> lines;
    } cases[] = {
        {2,
         {"Date: 04-05-24 (22:20)         MAIN Number: 2 / 4",
          "  To: ALL",
          "From: SYSOP                           Read: NO (Has Replies)",
          "Subj: Public Message"}},
        {3,
         {"Date: 04-05-24 (22:21)         MAIN Number: 3 / 4",
          "  To: ALL",
          "From: SYSOP                           Read: YES",
          "Subj: Another message               Status: RECEIVER ONLY"}},
        {4,
         {"Date: 04-05-24 (22:22)         MAIN Number: 4 / 4",
          "  To: ALL                           Refer#: 2",
          "From: SYSOP                           Read: NO",
          "Subj: Public Message"}},
        {1,
         {"Date: 04-05-24 (22:20)         MAIN Number: 1 / 4",
          "  To: SYSOP",
          "From: SYSOP                           Read: NO",
          "Subj: Test"}},
    };
    open(110, "SYSOP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        platform::screen_clear_window();
        // The count is put back for each message because the header is not shown once it stands
        // for cancelled output, as the last step of this test does with 2000.
        output.line_count = 1;
        ASSERT_TRUE(door_base::door_read(c.number));
        show_message_header();
        std::string screen = door_base::screen_text();
        std::string expected;
        // Joining the lines with line ends makes the four rows match only when adjacent and with
        // nothing after the expected text.
        for (const auto& l : c.lines) expected += l + "\n";
        EXPECT_NE(screen.find(expected), std::string::npos) << screen;
    }
    // Read by its addressee (to ALL), it shows today's reading.
    ASSERT_TRUE(door_base::door_read(2));
    mark_message_read();
    // Reading the message again makes the header come from the base as marking left it; before,
    // message 2 showed "Read: NO".
    ASSERT_TRUE(door_base::door_read(2));
    platform::screen_clear_window();
    output.line_count = 1;
    show_message_header();
    EXPECT_TRUE(shows("From: SYSOP                           Read: 12-22-26 (10:30) (Has Replies)\n"));

    // Output cancelled by the caller: nothing is shown.
    platform::screen_clear_window();
    output.line_count = 2000;
    show_message_header();
    EXPECT_FALSE(shows("Date:"));
}

TEST_F(show_message_fixture, GroupPasswordGuardsTheTextFromOtherCallers) {
    // The password matches in either case, while a wrong one or a bare Enter keeps the text
    // hidden.
    struct { const char* typed; bool shown; } cases[] = {{"grouppw\r", true}, {"GROUPPW\r", true}, {"wrong\r", false}, {"\r", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open(20, "JOE CALLER");
        ASSERT_TRUE(door_base::door_read(3));
        // The keys must be waiting before the text is shown, since the prompt takes them during
        // that call.
        platform::keyboard_push(reinterpret_cast<const std::uint8_t*>(c.typed), std::strlen(c.typed));
        show_message_text();
        EXPECT_TRUE(shows("Enter group password:"));
        EXPECT_EQ(shows("GroupPW needed."), c.shown);
        // Each case opens its own copy, so the base is closed here; TearDown only closes the last
        // one opened.
        door_base::close_base();
    }
    open(110, "SYSOP");
    ASSERT_TRUE(door_base::door_read(3));
    // No keys are pushed for this caller, who gets the text without a prompt.
    show_message_text();
    EXPECT_FALSE(shows("Enter group password:"));
    EXPECT_TRUE(shows("GroupPW needed."));
}

TEST_F(show_message_fixture, SearchTextIsMarkedInTheLine) {
    open(110, "SYSOP");
    msgbase.search_text = "world";
    ASSERT_TRUE(door_base::door_read(2));
    EXPECT_TRUE(message_visible());
    show_message_text();
    EXPECT_TRUE(shows("Hello [world]!"));
    // Message 1 lacks the search text, so it counts as not visible although it was read
    // successfully.
    ASSERT_TRUE(door_base::door_read(1));
    EXPECT_FALSE(message_visible());
}
