// USERS and PCBNDX: the caller's record with its security and conference,
// the write-back, the name lookup and the K-bytes left.
#include <cstring>

#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "tests/host/host_system.h"

using namespace host_testing;

namespace {

// Runs the user-record code against real files: each test has a set of host files generated in a
// temporary directory, starts a door on it, and compares what the host functions do with the bytes
// on disk. The helpers read and patch USERS and PCBNDX directly, so a wrong offset in the code
// under test cannot hide itself. Files must be generated and the configuration read before
// anything else. Tests about the caller patch the record first, then read the exchange record,
// then load the caller, and check the result in the shared users, conference and exchange state.
class users_file : public host_system {
protected:
    std::string users_path() const { return path("USERS"); }

    void start(const std::string& options = "", const std::vector<std::string>& extra = {"-"}) {
        generate(dir.path, options);
        start_door(extra);
        read_host_config();
    }
    // Records count from 1 and take 400 bytes, so record 3 starts at offset 800. The number must
    // name a record that is in the file, because the copy does not check the length.
    user_record record_in_file(int number) {
        user_record r;
        std::string all = read_file(users_path());
        std::memcpy(&r, all.data() + (number - 1) * 400, 400);
        return r;
    }
    // Rewrites the whole file with one record exchanged in place, so for an existing record the
    // size and its neighbours stay as they were.
    void put_record_in_file(int number, const user_record& r) {
        std::string all = read_file(users_path());
        all.replace(static_cast<std::size_t>(number - 1) * 400, 400, reinterpret_cast<const char*>(&r), 400);
        write_file(users_path(), all);
    }
    // Replaces the index of one letter completely. The bytes in `after` follow the last whole
    // entry, which lets a test end the file in a partial one.
    void write_index(char letter, const std::vector<std::pair<int, std::string>>& entries, const std::string& after = "") {
        std::string bytes;
        for (const auto& [n, name] : entries) {
            pcbndx_record r;
            r.user_record_number.set(static_cast<std::uint16_t>(n));
            r.name.set(name);
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        write_file(path(std::string("PCBNDX.") + letter), bytes + after);
    }
    // Looks a name up; returns the name in the record found ("" when blank).
    std::string lookup(const std::string& name) {
        // The name goes in as 25 blank-padded characters without a terminator.
        char buf[26];
        bstr<25> padded = pad_right(name, 25);
        std::memcpy(buf, padded.data(), 25);
        user_record r;
        find_user_by_name(buf, r);
        // Copied after the call because the lookup folds letters in the caller's own buffer.
        last_buffer.assign(buf, 25);
        std::string found(r.name.view());
        // This name comes from the USERS record, not from the index, so an entry pointing at
        // another user shows which record was really read.
        return trimmed_right(found).str();
    }
    std::string last_buffer;
};

TEST_F(users_file, records_are_read_and_written_by_number) {
    start();
    user_record r;
    read_users_record(1, r);
    EXPECT_EQ(trimmed_right(r.name.view()), "SYSOP");
    read_users_record(3, r);
    EXPECT_EQ(trimmed_right(r.name.view()), "MARY SMITH");

    r.city.set("ELSEWHERE");
    // The record was read whole before the city changed, so the other fields go back as they were
    // and the file keeps its five records.
    write_users_record(3, r);
    EXPECT_EQ(trimmed_right(record_in_file(3).city.view()), "ELSEWHERE");
    EXPECT_EQ(read_file(users_path()).size(), 5u * 400);

    // One past the last record appends.
    write_users_record(6, r);
    EXPECT_EQ(read_file(users_path()).size(), 6u * 400);
}

TEST_F(users_file, bad_record_numbers_end_the_door) {
    start();
    user_record r;
    // The file holds five records, so 6 is the first number that cannot be read, although a write
    // there appends. Two blanks read as a 16-bit number give 0x2020, or 8224.
    const std::pair<const char*, std::uint16_t> reads[] = {{"zero", 0}, {"two blanks", 0x2020}, {"beyond the end", 7}, {"at the end", 6}, {"far", 65535}};
    for (const auto& [what, number] : reads) {
        SCOPED_TRACE(what);
        start_door();
        read_host_config();
        // The number gets a capture of its own because a structured binding cannot be captured by
        // a plain [&] before C++20.
        EXPECT_EQ(exit_code_of([&, n = number] { read_users_record(n, r); }), 99);
    }
    start_door();
    read_host_config();
    EXPECT_EQ(exit_code_of([&] { write_users_record(0, r); }), 99);
    start_door();
    read_host_config();
    // Only the place right after the last record may be appended to. Record 8 would leave a gap
    // after five records, so the door ends and the size stays the same.
    EXPECT_EQ(exit_code_of([&] { write_users_record(8, r); }), 99);
    EXPECT_EQ(read_file(users_path()).size(), 5u * 400);
}

TEST_F(users_file, a_file_shorter_than_one_record_ends_the_door) {
    start();
    // Record 1 is a valid number, but only half of its 400 bytes are there, so it is the read
    // itself that fails.
    write_file(users_path(), std::string(200, 'x'));
    user_record r;
    EXPECT_EQ(exit_code_of([&] { read_users_record(1, r); }), 99);
    EXPECT_NE(door_err().find("READ FAILURE"), std::string::npos) << door_err();
}

// Subscription and expiry date against today (the clock reads 12-22-26).
TEST_F(users_file, security_follows_subscription_and_expiry) {
    struct expiry_case {
        bool subscription;
        std::string expiry;
        int security;
    };
    // The expiry day itself still counts as valid: 261222 keeps level 20 and 261221 drops to 10.
    // All zeros or a single 0 mean no expiry, while 260000 is no real date but still lies before
    // today. Year 99 is taken as later than 26, and without a subscription the date is not looked
    // at.
    const expiry_case cases[] = {
        {true, "261222", 20},  {true, "261221", 10}, {true, "270101", 20}, {true, "000000", 20},
        {true, "0", 20},       {false, "261221", 20}, {true, "991231", 20}, {true, "260000", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiry + (c.subscription ? " with subscription" : ""));
        start(c.subscription ? "--subscription" : "");
        user_record r = record_in_file(2);
        r.expiry_date.set(c.expiry);
        put_record_in_file(2, r);
        read_exchange_record();
        load_caller_user();
        EXPECT_EQ(users.current_security, c.security);
    }
}

TEST_F(users_file, caller_starts_in_conference_zero_until_the_cache_is_counted) {
    struct conference_case {
        std::uint8_t last;
        std::uint16_t word;
        std::int16_t highest;
        std::int16_t expected;
    };
    // A last conference below 255 is the number itself, and 255 sends the reader to the word, as
    // with 300. A number above the highest conference gives 0, so with a highest of 0 everyone
    // starts in conference 0. The word 0xFFFF also ends in 0.
    const conference_case cases[] = {
        {0, 0, 0, 0},     {2, 0, 0, 0},       {2, 0, 3, 2},     {3, 0, 3, 3},   {4, 0, 3, 0},
        {255, 300, 0, 0}, {255, 300, 300, 300}, {255, 0xFFFF, 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("last " + std::to_string(c.last) + " word " + std::to_string(c.word) + " highest " +
                     std::to_string(c.highest));
        start();
        user_record r = record_in_file(2);
        r.last_conference = c.last;
        r.last_conference_word.set(c.word);
        put_record_in_file(2, r);
        read_exchange_record();
        // Must be set before the load, which checks the caller's last conference against it.
        conference.highest_conference = c.highest;
        conference.rec.added_security.set(5);
        load_caller_user();
        EXPECT_EQ(users.current_conference, c.expected);
        // The conference adds its 5 to the caller's 20 only when one other than 0 is joined.
        EXPECT_EQ(users.current_security, c.expected ? 25 : 20);
    }
}

TEST_F(users_file, save_leaves_the_conference_and_writes_the_record) {
    start();
    read_exchange_record();
    conference.highest_conference = 3;
    user_record r = record_in_file(2);
    r.last_conference = 2;
    put_record_in_file(2, r);
    conference.rec.added_security.set(5);
    load_caller_user();
    ASSERT_EQ(users.current_security, 25);
    users.rec.times_on.set(99);
    // Taken after the load, so the comparison below sees only what the save writes.
    const std::string before = read_file(users_path());
    save_caller_user();
    EXPECT_EQ(users.current_security, 20);
    EXPECT_EQ(users.current_conference, 0);
    EXPECT_EQ(record_in_file(2).times_on.get(), 99);
    const std::string after = read_file(users_path());
    ASSERT_EQ(after.size(), before.size());
    // Record 2 covers bytes 400 to 799. Everything before and after it must come through the save
    // unchanged.
    EXPECT_EQ(after.substr(0, 400), before.substr(0, 400));
    EXPECT_EQ(after.substr(800), before.substr(800));
}

TEST_F(users_file, full_name_comes_from_the_exchange_record_outside_local_mode) {
    start("--caller 4");
    read_exchange_record();
    load_caller_user();
    EXPECT_EQ(users.full_name, "BJ\x9DRN S\x92THER");

    start("", {"LOCAL"});
    // In local mode the load keeps the full name already set, so both the flag and the name have
    // to be in place before it.
    call.local_mode = true;
    exchange.rec.user_record_number.set(1);
    users.full_name = "SYSOP";
    load_caller_user();
    EXPECT_EQ(users.full_name, "SYSOP");
}

TEST_F(users_file, names_are_found_through_the_index) {
    start();
    // An empty second value means a blank record. The whole padded name must match, so MARY SMIT
    // does not find MARY SMITH.
    const std::pair<std::string, std::string> cases[] = {
        {"SYSOP", "SYSOP"},
        {"MARY SMITH", "MARY SMITH"},
        {"JOHN DOE", "JOHN DOE"},
        {"BJ\x9DRN S\x92THER", "BJ\x9DRN S\x92THER"},
        {"BJ\x9BRN S\x91THER", "BJ\x9DRN S\x92THER"},  // lower-case Nordic letters fold
        {"mary smith", ""},                           // no other folding
        {"Mary Smith", ""},
        {"MARY SMIT", ""},
        {"ZED NOBODY", ""},
        {" JOHN DOE", ""},
        {"1ABC", ""},
        {"\x8F" "SA", ""},
    };
    for (const auto& [name, found] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookup(name), found);
    }
    lookup("BJ\x9BRN \x86S\x91");
    EXPECT_EQ(last_buffer.substr(0, 9), "BJ\x9DRN \x8FS\x92");
}

TEST_F(users_file, not_found_gives_a_blank_record) {
    start();
    char name[26] = "NOBODY AT ALL            ";
    user_record r;
    // Filled with x first, so any byte the failed lookup leaves alone would show up among the
    // blanks.
    std::memset(&r, 'x', sizeof r);
    find_user_by_name(name, r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r), 400), std::string(400, ' '));
}

TEST_F(users_file, sysop_is_always_record_one_while_its_index_opens) {
    start();
    // The index sends SYSOP to record 3, yet record 1 comes back: the entry's number is not used,
    // but the index file still has to open.
    write_index('S', {{3, "SYSOP"}, {2, "SOMEONE"}});
    EXPECT_EQ(lookup("SYSOP"), "SYSOP");
    std::remove(path("PCBNDX.S").c_str());
    EXPECT_EQ(lookup("SYSOP"), "");
}

TEST_F(users_file, first_of_equal_entries_wins_and_partial_records_are_ignored) {
    start();
    // The first entry points to record 3, so MARY SMITH as the answer proves that it won, and that
    // the name in the record is not compared with the one asked for.
    write_index('J', {{3, "JOHN DOE"}, {2, "JOHN DOE"}});
    EXPECT_EQ(lookup("JOHN DOE"), "MARY SMITH");

    pcbndx_record tail;
    tail.user_record_number.set(2);
    tail.name.set("JOE PARTIAL");
    write_index('J', {{5, "JANE"}}, std::string(reinterpret_cast<const char*>(&tail), 20));
    EXPECT_EQ(lookup("JANE"), "ANNA BERG");
    EXPECT_EQ(lookup("JOE PARTIAL"), "");
}

TEST_F(users_file, the_index_is_scanned_beyond_one_buffer) {
    start();
    std::vector<std::pair<int, std::string>> entries;
    // Entry 149 is the last of the first buffer and names user 1 + 4 = 5; entry 150 opens the
    // second and names user 1. Entry 301 and the last one, at position 400, lie in the third.
    for (int i = 0; i < 400; ++i) entries.push_back({1 + i % 5, "MEMBER " + std::to_string(i)});
    entries.push_back({3, "MEMBER LAST"});
    write_index('M', entries);
    // Entry i names user 1 + i % 5; the index is read 150 entries at a time.
    EXPECT_EQ(lookup("MEMBER 149"), "ANNA BERG");
    EXPECT_EQ(lookup("MEMBER 150"), "SYSOP");
    EXPECT_EQ(lookup("MEMBER 301"), "JOHN DOE");
    EXPECT_EQ(lookup("MEMBER LAST"), "MARY SMITH");
}

TEST_F(users_file, large_generated_systems_find_every_user) {
    generate(dir.path, "--users 600");
    start_door();
    read_host_config();
    // The numbers include the first and last user and neighbours around record 150, where a
    // buffered scan could slip.
    for (int n : {1, 2, 5, 6, 150, 151, 301, 599, 600}) {
        user_record r = record_in_file(n);
        std::string name(trimmed_right(r.name.view()).view());
        SCOPED_TRACE(name);
        EXPECT_EQ(lookup(name), name);
    }
}

TEST_F(users_file, kbytes_left_for_downloads) {
    struct kbytes_case {
        std::uint16_t allowed, extra;
        double daily;
        std::uint16_t left;
    };
    // The result is allowed plus extra minus the day's bytes in K, rounded down: 1024 less 20480 /
    // 1024 is 1004, and 1023 bytes already cost a K. Allowed is read as signed and extra as
    // unsigned, so 0xFFFF with 65535 gives -1 + 65535 = 65534. The answer is held between 0 and
    // 65535: 0xFFFB is -5 and gives 0, while 32766 + 65535 stops at 65535.
    const kbytes_case cases[] = {
        {32767, 0, 0, 32767},         {1024, 0, 0, 1024},          {1024, 0, 20480, 1004},
        {1024, 0, 1023, 1023},        {1024, 100, 0, 1124},        {10, 0, 1e6, 0},
        {0xFFFB, 0, 0, 0},            {32766, 65535, 0, 65535},    {0xFFFF, 65535, 0, 65534},
        {32000, 33535, 0, 65535},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.allowed) + " + " + std::to_string(c.extra));
        exchange.rec.download_k_allowed.set(c.allowed);
        users.rec.download_k_extra.set(c.extra);
        real_to_mbf_double(c.daily, users.rec.daily_download_bytes);
        EXPECT_EQ(kbytes_left(), c.left);
    }
}

}  // namespace
