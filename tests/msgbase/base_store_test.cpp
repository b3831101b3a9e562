// Adding messages: the first message of an empty base, a base left
// "LOCKED", and a base that has no room left for another record.
#include <filesystem>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

TEST(base_store, FirstMessageOfAnEmptyBaseIsNumberOne) {
    struct { const char* what; bool empty_file; } cases[] = {
        {"header of an empty base", false},
        {"message file of no bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        std::string base = dir.file("MSGS");
        layout::write_base(base, {});
        if (c.empty_file) write_file(base, "");
        door_base::reset_caller(dir);
        door_base::open_base(base);
        EXPECT_EQ(door_base::store({"hello"}), 1);
        EXPECT_EQ(door_base::store({"again"}), 2);
        ASSERT_TRUE(door_base::door_read(1));
        EXPECT_EQ(door_base::door_lines(), std::vector<std::string>{"hello"});
        door_base::close_base();

        layout::base b = layout::read_base(base, base + ".NDX");
        EXPECT_EQ(b.low, 1);
        EXPECT_EQ(b.high, 2);
        EXPECT_EQ(b.active, 2);
        EXPECT_EQ(b.records, 5u);
        EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4}));
        EXPECT_EQ(layout::read_message(base, 3).lines, std::vector<std::string>{"again"});
    }
}

TEST(base_store, BaseLeftLockedIsTakenAfterTheRetryCountsWaits) {
    struct { int retry_count; int waits; } cases[] = {{0, 0}, {1, 1}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_count);
        temp_dir dir;
        std::string base = dir.file("MSGS");
        layout::message one;
        one.number = 7;
        one.lines = {"kept"};
        layout::write_base(base, {one}, 0, "LOCKED");
        door_base::reset_caller(dir);
        hostcfg.lock_retry_count = static_cast<std::int16_t>(c.retry_count);
        door_base::open_base(base);
        platform::screen_clear_window();
        std::uint64_t start = platform::virtual_elapsed_ms();
        EXPECT_EQ(door_base::store({"new"}), 8);
        std::uint64_t waited = platform::virtual_elapsed_ms() - start;
        door_base::close_base();
        EXPECT_GE(waited, 2000u * c.waits);
        EXPECT_LT(waited, 2000u * c.waits + 1000);
        std::string screen = door_base::screen_text();
        int notices = 0;
        for (std::size_t at = 0; (at = screen.find("Network Delay - Message File Busy\n", at)) != std::string::npos; ++at)
            ++notices;
        EXPECT_EQ(notices, c.waits);
        layout::base b = layout::read_base(base, base + ".NDX");
        EXPECT_EQ(b.lock, "      ");
        EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4}));
        EXPECT_EQ(layout::read_message(base, 1).lines, std::vector<std::string>{"kept"});
    }
}

// The buffered record files reach record 65535 and no further; a message
// that would need a record past it is refused instead of overwriting the
// start of the file.
TEST(base_store, MessageThatWouldPassTheLastReachableRecordIsRefused) {
    struct { std::uint32_t records; bool stored; } cases[] = {{65534, true}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        temp_dir dir;
        std::string base = dir.file("MSGS");
        layout::message one;
        one.number = 1;
        one.lines = {"first"};
        layout::write_base(base, {one});
        std::filesystem::resize_file(base, std::uintmax_t(c.records) * 128);
        std::string head = read_file(base).substr(128, 256);
        door_base::reset_caller(dir);
        door_base::open_base(base);
        door_base::store({"one more"});
        door_base::close_base();

        EXPECT_EQ(read_file(base).substr(128, 256), head);
        EXPECT_EQ(std::filesystem::file_size(base), std::uintmax_t(c.records + (c.stored ? 2 : 0)) * 128);
        layout::base b = layout::read_base(base, base + ".NDX");
        EXPECT_EQ(b.lock, "      ");
        EXPECT_EQ(b.high, 2);
        std::vector<std::int64_t> index = {2};
        if (c.stored) index.push_back(c.records + 1);
        EXPECT_EQ(b.index, index);
        std::string log = read_file(dir.file("CALLER.LOG"));
        EXPECT_EQ(log.find("      Message base full - message not saved") != std::string::npos, !c.stored);
    }
}
