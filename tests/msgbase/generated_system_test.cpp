// A whole PCBoard system made by the system generator: its conference file
// becomes the cache, the caller gets into the main board, its messages read
// back and a comment lands in its base.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "host/conference.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "mail/mail_conference.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::built_program;
using testing_support::temp_dir;

// The door's own start-up calls are used here in place of prepared state, so what the generator
// writes has to satisfy each of them in turn. The messages are then read twice, through the door
// and through the layout reader, and compared.
TEST(generated_system, MainBoardOfAGeneratedSystemReadsAndTakesAComment) {
    temp_dir dir;
    std::string command = built_program("pcbgen") + " " + dir.path + " --messages 6 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Declared after dir and so destroyed before it: the process leaves the directory before dir
    // itself goes.
    door_base::in_directory here(dir.path);
    // Plain reset, not reset_caller: the caller comes from the generated files through the loads
    // that follow.
    door_base::reset(dir);
    read_exchange_record();
    read_host_config();
    load_caller_user();
    load_caller_registration();

    build_conference_cache();
    EXPECT_EQ(conference.highest_conference, 2);
    // Conferences 0 to 2 make three cache records of 473 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("CONFINFO")), 3u * 473);
    read_conference_record(0);
    ASSERT_TRUE(select_mail_conference(0));
    std::string base = msgbase.message_file_name.str();
    allocate_message_buffers();
    open_message_files();

    layout::base before = layout::read_base(base, base + ".NDX");
    msgbase.direction = '+';
    msgbase.message_cursor = msgbase.low_message_number;
    int found = 0;
    for (;; ++msgbase.message_cursor) {
        read_message_header(false);
        if (msgbase.header_record_number == -1) break;
        read_message_text();
        layout::message m = layout::read_message(base, msgbase.header_record_number);
        EXPECT_EQ(m.number, msgbase.message_cursor);
        EXPECT_EQ(m.subject, msgbase.subject_display.view());
        EXPECT_EQ(m.lines, door_base::door_lines());
        ++found;
        // Leaves before the loop's increment, so the cursor never asks for a number above the high
        // one.
        if (msgbase.message_cursor == msgbase.high_message_number) break;
    }
    EXPECT_EQ(found, 6);
    EXPECT_EQ(before.high - before.low + 1, 6);

    std::int32_t number = door_base::store({"Thanks for the board."}, "A COMMENT", "SYSOP", "JOHN DOE");
    close_message_files();
    release_message_buffers();
    EXPECT_EQ(number, before.high + 1);
    layout::base after = layout::read_base(base, base + ".NDX");
    EXPECT_EQ(after.high, before.high + 1);
    EXPECT_EQ(after.active, before.active + 1);
    EXPECT_EQ(after.lock, "      ");
    // The entry is found at number less low and counts records from 1, hence the final - 1 for
    // read_message.
    layout::message m = layout::read_message(base, after.index[std::size_t(number - after.low)] - 1);
    EXPECT_EQ(m.number, number);
    EXPECT_EQ(m.lines, std::vector<std::string>{"Thanks for the board."});
}
