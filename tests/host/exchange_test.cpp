// PCBOARD.SYS: reading and checking the exchange record, the derived caller
// texts, and the write-back that gives the host its file back whole.
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "host/exchange.h"
#include "host/users.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "support/slots.h"
#include "tests/host/host_system.h"

using namespace host_testing;

namespace {

// Writes PCBOARD.SYS images into the temporary directory, lets the door read them, and checks the
// globals it fills and the bytes it gives back. A test generates or patches the file, calls
// start_door for fresh state and then read_exchange_record. Write-back and log-off tests call
// write_exchange_record or blank_exchange_caller after that read, in the same start. Calls that
// may end the door run inside exit_code_of, where -1 means the call returned and 99 means the door
// gave up. The byte offsets used here count from 0 within the 144-byte record.
class exchange_file : public host_system {
protected:
    std::string sys() const { return path("PCBOARD.SYS"); }
    // A generated image of 144 bytes followed by `size` - 144 patterned bytes
    // (or cut to `size`).
    std::string sized_file(const std::string& image, std::size_t size) {
        EXPECT_EQ(image.size(), 144u);
        std::string s = image;
        // The pattern has a period of 23 and begins at byte 144 with 'g' (144 % 23 is 6), so tail
        // bytes that come back shifted or swapped show up in the comparison. For a size below 144
        // the loop does nothing and the resize cuts the image.
        for (std::size_t i = 144; i < size; ++i) s += static_cast<char>('a' + i % 23);
        s.resize(size);
        return s;
    }
};

TEST_F(exchange_file, generated_caller_gives_the_derived_texts) {
    generate(dir.path);
    start_door();
    read_exchange_record();
    EXPECT_EQ(exchange.image_bytes_read, 144);
    EXPECT_EQ(exchange.tail_bytes_read, 0);
    EXPECT_FALSE(call.local_flag);
    EXPECT_EQ(call.connect_speed_text, "14400");
    EXPECT_TRUE(call.graphics_on);
    EXPECT_EQ(call.first_name_text, "JOHN");
    EXPECT_EQ(call.language_extension, "");
    EXPECT_EQ(exchange.rec.user_record_number.get(), 2);
}

TEST_F(exchange_file, local_connect_speed_sets_the_local_flag) {
    generate(dir.path, "--local --caller 3");
    start_door();
    // Cleared after the start, so that a true value below can only come from the connect speed in
    // the file.
    call.local_flag = false;
    read_exchange_record();
    EXPECT_TRUE(call.local_flag);
    EXPECT_EQ(call.connect_speed_text, "Local");
    EXPECT_EQ(call.first_name_text, "MARY");
}

// Checks the record as start_door leaves it, with no read: blanks throughout, except "-1" at 0,
// "19200" at 13 and "Local" at 18.
TEST_F(exchange_file, initial_image_before_reading) {
    generate(dir.path);
    start_door();
    std::string image(reinterpret_cast<const char*>(&exchange.rec), 144);
    std::string expected(144, ' ');
    expected.replace(0, 2, "-1");
    expected.replace(13, 5, "19200");
    expected.replace(18, 5, "Local");
    EXPECT_EQ(image, expected);
}

// Files of every length the host might leave: the usable ones are read as
// far as they go and written back byte for byte at the same length.
TEST_F(exchange_file, lengths_are_kept_through_read_and_write_back) {
    struct length_case {
        std::size_t size;
        bool usable;
        std::uint16_t image, tail;
        std::uint32_t excess;
    };
    // The first 144 bytes count as image, up to 1000 more as tail, and the rest as excess: 5000
    // gives 144 + 1000 + 3856. The 70000 case leaves 68856, which does not fit 16 bits, hence the
    // wider excess field. The shortest length accepted here is 127; 0 and 1 are refused.
    const length_case cases[] = {
        {0, false, 0, 0, 0},       {1, false, 1, 0, 0},        {127, true, 127, 0, 0},
        {128, true, 128, 0, 0},    {143, true, 143, 0, 0},     {144, true, 144, 0, 0},
        {1144, true, 144, 1000, 0}, {5000, true, 144, 1000, 3856}, {70000, true, 144, 1000, 68856},
    };
    generate(dir.path);
    const std::string image = read_file(sys());
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        std::string original = sized_file(image, c.size);
        write_file(sys(), original);
        start_door();
        int code = exit_code_of([] { read_exchange_record(); });
        if (!c.usable) {
            EXPECT_EQ(code, 99);
            continue;
        }
        ASSERT_EQ(code, -1);
        EXPECT_EQ(exchange.image_bytes_read, c.image);
        EXPECT_EQ(exchange.tail_bytes_read, c.tail);
        EXPECT_EQ(exchange.excess_bytes, c.excess);
        if (c.size < 144) {
            // The part of the image beyond the file stays zero bytes.
            const auto* p = reinterpret_cast<const std::uint8_t*>(&exchange.rec);
            for (std::size_t i = c.size; i < 144; ++i) ASSERT_EQ(p[i], 0) << i;
        }
        write_exchange_record();
        EXPECT_EQ(read_file(sys()), original);
        std::remove(sys().c_str());
    }
}

TEST_F(exchange_file, write_back_sets_the_conference_word_from_the_user_record) {
    generate(dir.path);
    start_door();
    read_exchange_record();
    // Set after the read and straight in the record, so no USERS file is involved. The word is
    // stored low byte first at 142, giving 7 and then 0.
    users.rec.last_conference = 7;
    write_exchange_record();
    std::string back = read_file(sys());
    ASSERT_EQ(back.size(), 144u);
    EXPECT_EQ(static_cast<std::uint8_t>(back[142]), 7);
    EXPECT_EQ(static_cast<std::uint8_t>(back[143]), 0);
}

// The caller check, by the bytes that decide it.
TEST_F(exchange_file, unusable_callers_are_refused_with_the_user_number) {
    struct caller_case {
        char name0;
        char urn0, urn1;
        bool refused;
        std::uint16_t shown;
    };
    // Byte 84 begins the name: blank, 1 and 0 are refused, but 0x80 passes, so it must be compared
    // unsigned. Bytes 23 and 24 are the user number, low byte first: two blanks make 0x2020 =
    // 8224, and "-1" makes 45 + 49 * 256 = 12589. The swapped "1-" is 11569 and passes, so byte
    // order decides.
    const caller_case cases[] = {
        {'J', 2, 0, false, 0},     {' ', 2, 0, true, 2},       {'\x01', 2, 0, true, 2},
        {'\0', 2, 0, true, 2},     {'J', ' ', ' ', true, 8224}, {'J', '-', '1', true, 12589},
        {'J', '1', '-', false, 0}, {'\x80', 2, 0, false, 0},
    };
    generate(dir.path);
    const std::string image = read_file(sys());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name byte ") + std::to_string(static_cast<unsigned char>(c.name0)));
        std::string s = image;
        s[84] = c.name0;
        s[23] = c.urn0;
        s[24] = c.urn1;
        write_file(sys(), s);
        // A report left by an earlier case could otherwise satisfy the search below.
        std::remove(path("$door.err").c_str());
        start_door();
        int code = exit_code_of([] { read_exchange_record(); });
        EXPECT_EQ(code, c.refused ? 99 : -1);
        if (c.refused) {
            EXPECT_EQ(slots.param_6w, c.shown);
            // Numbers in messages are shown grouped in thousands.
            EXPECT_NE(door_err().find("Not Logged In or Invalid User Number in PCBOARD.SYS! U=" +
                                      insert_commas(std::to_string(c.shown)).str()),
                      std::string::npos)
                << door_err();
        }
    }
}

TEST_F(exchange_file, a_logged_off_file_is_refused_on_the_next_start) {
    generate(dir.path);
    const std::string original = read_file(sys());
    start_door();
    read_exchange_record();
    blank_exchange_caller();
    std::string back = read_file(sys());
    ASSERT_EQ(back.size(), 144u);
    EXPECT_EQ(back.substr(0, 9), original.substr(0, 9));
    // The blanked range is bytes 9 to 127, which covers both the user number at 23 and the name at
    // 84. That is why the next start refuses the file and shows 8224, the value of two blanks. The
    // conference word at 142 is left out of the comparison.
    EXPECT_EQ(back.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(back.substr(128, 14), original.substr(128, 14));

    start_door();
    EXPECT_EQ(exit_code_of([] { read_exchange_record(); }), 99);
    EXPECT_EQ(slots.param_6w, 8224);
    EXPECT_NE(door_err().find("U=8,224"), std::string::npos) << door_err();
}

// The re-entry batch file goes only in the run modes of a caller on line.
TEST_F(exchange_file, refusal_removes_the_reentry_batch_in_caller_modes) {
    const std::pair<std::string, bool> modes[] = {
        {"-", true}, {"N", true}, {"R", true}, {"-G", true}, {"X", false}, {"G", false},
    };
    generate(dir.path);
    std::string blank = read_file(sys());
    blank[84] = ' ';
    for (const auto& [mode, removed] : modes) {
        SCOPED_TRACE("run mode " + mode);
        write_file(sys(), blank);
        // Written again for each mode, since a refusal in the mode before may have deleted it.
        write_file(path("$DOOR.BAT"), "echo back\r\n");
        start_door({mode});
        EXPECT_EQ(exit_code_of([] { read_exchange_record(); }), 99);
        EXPECT_EQ(file_exists(path("$DOOR.BAT")), !removed);
    }
}

TEST_F(exchange_file, missing_file_and_failed_create_end_the_door) {
    generate(dir.path);
    std::remove(sys().c_str());
    start_door();
    EXPECT_EQ(exit_code_of([] { read_exchange_record(); }), 99);
    EXPECT_NE(door_err().find("[9,990] Can't open:"), std::string::npos) << door_err();

    // The second half needs a good file again, because only the write should fail here; the
    // directory takes the file's place after the read has succeeded.
    generate(dir.path);
    start_door();
    read_exchange_record();
    std::remove(sys().c_str());
    ASSERT_EQ(mkdir(sys().c_str(), 0755), 0);  // a directory cannot be created as a file
    EXPECT_EQ(exit_code_of([] { write_exchange_record(); }), 99);
    EXPECT_NE(door_err().find("[112] Can't open:"), std::string::npos) << door_err();
}

// Whatever the host leaves, the door either refuses the file or gives it
// back unchanged.
TEST_F(exchange_file, random_files_are_refused_or_given_back_unchanged) {
    generate(dir.path);
    std::mt19937 rng(20261222);
    for (int round = 0; round < 40; ++round) {
        // Lengths run from 0 to 2399, so rounds can fall short of the image, end in the tail or
        // reach past byte 1144. The fixed seed makes a failing round repeatable.
        std::size_t size = rng() % 2400;
        std::string s(size, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        write_file(sys(), s);
        start_door();
        int code = exit_code_of([] { read_exchange_record(); });
        ASSERT_TRUE(code == -1 || code == 99) << code;
        if (code == 99) continue;
        // The conference word is the one field the write-back sets.
        users.rec.last_conference = size > 142 ? static_cast<std::uint8_t>(s[142]) : 0;
        // Only the low byte at 142 was taken into last_conference, so the write-back puts 0 in the
        // high byte and the expected text must match. A file of 143 bytes has no high byte to
        // change.
        if (size > 143) s[143] = 0;
        write_exchange_record();
        EXPECT_EQ(read_file(sys()), s) << "round " << round;
    }
}

}  // namespace
