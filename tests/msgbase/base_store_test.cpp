// Adding messages: the first message of an empty base, a base left
// "LOCKED", and a base that has no room left for another record.
#include <filesystem>

#include <gtest/gtest.h>

#include "host/hostcfg.h"
#include "platform/sstr.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

#include "msgbase/store.h"

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// Both starting points must behave alike: a base that holds only its header record and a message
// file cut to zero bytes. Two messages are stored so that the second one shows the first store
// left a usable base behind.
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
        // Only the message file is emptied, and before open_base, so the header read meets a file
        // without even its 128 header bytes.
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
        // One base header record plus two messages of two records: store pads each short text to
        // one block of 128 bytes, which follows the message's own header record.
        EXPECT_EQ(b.records, 5u);
        // Index entries count records from 1, while read_message counts from 0. The second message
        // has entry 4 and is therefore read at record 3.
        EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4}));
        EXPECT_EQ(layout::read_message(base, 3).lines, std::vector<std::string>{"again"});
    }
}

// A lock text with no running holder must not block the base for good. The store waits once per
// configured retry, shows a notice for each wait, then takes the base; with a retry count of 0 it
// takes it at once.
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
        // Empties the window first, so that the notices counted further down come from this store
        // alone.
        platform::screen_clear_window();
        std::uint64_t start = platform::virtual_elapsed_ms();
        EXPECT_EQ(door_base::store({"new"}), 8);
        std::uint64_t waited = platform::virtual_elapsed_ms() - start;
        door_base::close_base();
        // A wait lasts 2000 ms on the virtual clock. Four waits must land in 8000 to 8999 ms, so
        // one wait too many or too few falls outside the range.
        EXPECT_GE(waited, 2000u * c.waits);
        EXPECT_LT(waited, 2000u * c.waits + 1000);
        std::string screen = door_base::screen_text();
        int notices = 0;
        // The newline in the search text matches because screen_text trims each row and ends it
        // with one, so the notice must be the last thing on its row. Stepping at forward keeps
        // find from returning the same hit again.
        for (std::size_t at = 0; (at = screen.find("Network Delay - Message File Busy\n", at)) != std::string::npos; ++at)
            ++notices;
        EXPECT_EQ(notices, c.waits);
        layout::base b = layout::read_base(base, base + ".NDX");
        // Six blanks, the same width as "LOCKED", mean that the base is free.
        EXPECT_EQ(b.lock, "      ");
        EXPECT_EQ(b.index, (std::vector<std::int64_t>{2, 4}));
        EXPECT_EQ(layout::read_message(base, 1).lines, std::vector<std::string>{"kept"});
    }
}

// The buffered record files reach record 65535 and no further; a message
// that would need a record past it is refused before anything is written,
// with the base left byte for byte as it was.
TEST(base_store, MessageThatWouldPassTheLastReachableRecordIsRefused) {
    // A one-line message takes two records. With 65534 in the file it fills records 65534 and
    // 65535, counted from 0, which just fits; with 65535 it would need record 65536.
    struct { std::uint32_t records; bool stored; } cases[] = {{65534, true}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        temp_dir dir;
        std::string base = dir.file("MSGS");
        layout::message one;
        one.number = 1;
        one.lines = {"first"};
        layout::write_base(base, {one});
        // The file grows while the base header still tells of one message. The new message must
        // therefore go by the length of the file and not by the message count.
        std::filesystem::resize_file(base, std::uintmax_t(c.records) * 128);
        // Taken before the base is opened, so that whatever locking and unlocking write is covered
        // by the comparison too.
        std::string before = read_file(base), index_before = read_file(base + ".NDX");
        door_base::reset_caller(dir);
        door_base::open_base(base);
        // A result of 0 covers any failure to lock or store, so base_save.result is needed to tell
        // that the base was full.
        EXPECT_EQ(door_base::store({"one more"}), c.stored ? 2 : 0);
        EXPECT_EQ(base_save.result, c.stored ? BASE_OK : BASE_FULL);
        door_base::close_base();

        std::string after = read_file(base);
        EXPECT_EQ(after.size(), std::size_t(c.records + (c.stored ? 2 : 0)) * 128);
        // Record 0 is left out because a successful store updates the base header there. All older
        // bytes after it must be the same in both cases.
        EXPECT_EQ(after.substr(128, before.size() - 128), before.substr(128));
        layout::base b = layout::read_base(base, base + ".NDX");
        EXPECT_EQ(b.lock, "      ");
        if (!c.stored) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(read_file(base + ".NDX"), index_before);
        }
        EXPECT_EQ(b.high, c.stored ? 2 : 1);
        std::vector<std::int64_t> index = {2};
        // The new header lies at record 65534 counted from 0, so its index entry is 65535.
        if (c.stored) index.push_back(c.records + 1);
        EXPECT_EQ(b.index, index);
        EXPECT_FALSE(testing_support::file_exists(base + ".JNL"));
    }
}

// A base header whose numbers cannot be trusted is refused before anything
// is written: the files stay byte for byte as they were, and no number is
// given out. A base whose every message has gone (low one above high) is
// no damage: the message becomes its index entry 0.
TEST(base_store, DamagedBaseHeaderIsRefusedWithNothingChanged) {
    // Gives the four bytes of a number as the base header holds them, ready to be spliced into the
    // file image.
    auto mbf = [](std::int32_t v) {
        std::string b(4, '\0');
        layout::put_mbf(v, reinterpret_cast<std::uint8_t*>(b.data()));
        return b;
    };
    struct {
        const char* what;
        // Raw bytes instead of integers, so that a row can hold a pattern that is no whole number.
        // Literals with zero bytes in them need the explicit length 4, or the string would end at
        // the first zero.
        std::string high, low;
        std::size_t cut_to;  // the file cut to this many bytes (0: not cut)
        // High 3 with low 4 gives 3 - 4 + 1 = 0 messages, a valid empty range, and the next number
        // is 4. High 3 with low 9 would give -5 and is refused.
        std::int32_t stored;  // the number given, 0 when refused
    } cases[] = {
        {"low above high", mbf(3), mbf(9), 0, 0},
        {"high of two billion", mbf(2000000000), mbf(1999999998), 0, 0},
        {"unreadable high number", std::string("\x12\x34\x56\xFF", 4), mbf(1), 0, 0},
        {"high number with a fraction", std::string("\x00\x00\x40\x80", 4), mbf(1), 0, 0},
        {"negative high number", mbf(-5), mbf(1), 0, 0},
        {"low 0 under messages", mbf(3), mbf(0), 0, 0},
        {"torn base header", mbf(3), mbf(1), 60, 0},
        {"every message gone", mbf(3), mbf(4), 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        std::string base = dir.file("MSGS");
        std::vector<layout::message> m(3);
        for (int i = 0; i < 3; ++i) {
            m[i].number = i + 1;
            m[i].lines = {"kept " + std::to_string(i + 1)};
        }
        layout::write_base(base, m);
        std::string bytes = read_file(base);
        bytes.replace(0, 4, c.high);
        bytes.replace(4, 4, c.low);
        // Cutting to 60 bytes keeps both numbers readable and valid; the short header record alone
        // must cause the refusal.
        if (c.cut_to) bytes.resize(c.cut_to);
        write_file(base, bytes);
        std::string index = read_file(base + ".NDX");
        door_base::reset_caller(dir);
        door_base::open_base(base);
        EXPECT_EQ(door_base::store({"refused"}), c.stored);
        door_base::close_base();
        if (c.stored) {
            EXPECT_EQ(base_save.result, BASE_OK);
            layout::base b = layout::read_base(base, base + ".NDX");
            EXPECT_EQ(b.high, 4);
            EXPECT_EQ(b.low, 4);
            // A message's index entry is its number less the low number, here 4 - 4 = 0. The three
            // old messages still fill records 1 to 6, so the new header is record 7, written in
            // the index as 8.
            EXPECT_EQ(b.index.front(), 8);
            EXPECT_EQ(layout::read_message(base, 7).lines, std::vector<std::string>{"refused"});
            continue;
        }
        EXPECT_EQ(base_save.result, BASE_DAMAGED);
        EXPECT_EQ(read_file(base), bytes);
        EXPECT_EQ(read_file(base + ".NDX"), index);
        EXPECT_FALSE(testing_support::file_exists(base + ".JNL"));
    }
}
