// Conference registration: who gets into a conference, automatically or
// not; the limit of the EXTUSER file; EXTUSER records and the caller's table.
#include <filesystem>

#include <gtest/gtest.h>

#include "host/conference.h"
#include "host/registration.h"
#include "mail/mail_conference.h"
#include "platform/sstr.h"
#include "support/bits.h"
#include "support/files.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

using testing_support::exit_code_of;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

namespace {

// Both texts are stored with their length in byte 0 and no terminator, so "MAIN" gives 4 and then
// the four letters; each must fit its field behind that byte. The rest stays zero, which leaves
// x_flag off and a 0..0 security range: a caller of security 20 gets in only after a test sets one
// of these.
conference_record make_conference(const std::string& name, const std::string& message_file) {
    conference_record r = {};
    r.name[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(r.name + 1, name.data(), name.size());
    r.message_file[0] = static_cast<std::uint8_t>(message_file.size());
    std::memcpy(r.message_file + 1, message_file.data(), message_file.size());
    return r;
}

// An EXTUSER record of 569 bytes: name at 5, the no-auto-register byte at
// 30, conferences 40 to 129 from 119 on.
std::string extuser_record(const std::string& name, std::uint8_t no_auto = 0, int registered_from = -1) {
    std::string r(569, '\0');
    r.replace(5, 25, layout::padded(name, 25));
    r[30] = static_cast<char>(no_auto);
    // An entry takes five bytes, its flags byte first. Only the given conference is marked, not
    // those after it: 129 lands at 119 + 5 * 89 = 564, the last entry, whose five bytes end the
    // record at 569. Below 40 nothing is marked, as the record has no room for those conferences.
    if (registered_from >= 40) r[std::size_t(119 + 5 * (registered_from - 40))] = char(0x81);
    return r;
}

// Tests edit the conferences vector first and then call write_cache(), since the door is pointed
// at the CONFINFO file and does not see the vector. SetUp writes neither CONFINFO nor EXTUSER; a
// test that needs them writes them itself.
struct registration_rules : ::testing::Test {
    temp_dir dir;
    std::vector<conference_record> conferences;
    void SetUp() override {
        door_base::reset_caller(dir, 20, "JOE CALLER");
        layout::message m;
        m.number = 1;
        m.lines = {"hello"};
        layout::write_base(dir.file("MSGS"), {m});
        // Numbers 0 to 130, one more than the 130 entries of the registration table. They share
        // one message base, so the tests tell conferences apart by name and number.
        for (int i = 0; i < 131; ++i) conferences.push_back(make_conference("CONF" + std::to_string(i), dir.file("MSGS")));
        conferences[0] = make_conference("MAIN", dir.file("MSGS"));
        call.conference_cache_file = dir.file("CONFINFO");
        call.extuser_file = dir.file("EXTUSER");
    }
    // Raw records back to back with no header, so conference n starts at n *
    // sizeof(conference_record).
    void write_cache() {
        std::string bytes;
        for (const auto& c : conferences) bytes.append(reinterpret_cast<const char*>(&c), sizeof c);
        write_file(dir.file("CONFINFO"), bytes);
    }
    std::string log() { return read_file(dir.file("CALLER.LOG")); }
};

}  // namespace

TEST_F(registration_rules, AutomaticRegistrationByRangeAndFlags) {
    // The range includes its bounds. Left at 0..0 it admits security 255 and refuses 20. The x
    // flag lets a caller of security 5 past 10..30, but without the log line that a registration
    // by range leaves. A no-auto-register byte of 1 blocks both ways in.
    struct {
        const char* what;
        std::uint8_t min, max, x_flag, no_auto;
        int security;
        bool registered, logged;
    } cases[] = {
        {"inside 10..30", 10, 30, 0, 0, 20, true, true},
        {"at the lower bound", 10, 30, 0, 0, 10, true, true},
        {"above the range", 10, 30, 0, 0, 31, false, false},
        {"x flag whatever the range", 10, 30, 1, 0, 5, true, false},
        {"0..0 reads as 255..255", 0, 0, 0, 0, 20, false, false},
        {"0..0 lets 255 in", 0, 0, 0, 0, 255, true, true},
        {"no-auto-register 1", 10, 30, 0, 1, 20, false, false},
        {"no-auto-register 1 beats the x flag", 10, 30, 1, 1, 20, false, false},
        {"no-auto-register 2 counts as 0", 10, 30, 0, 2, 20, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Log, registration table and loaded conference record are cleared for each row; otherwise
        // a registration or log line from an earlier row could decide the result of this one.
        std::filesystem::remove(dir.file("CALLER.LOG"));
        conferences[0].register_min_security = c.min;
        conferences[0].register_max_security = c.max;
        conferences[0].x_flag = c.x_flag;
        write_cache();
        registration_init();
        // Set after registration_init(), so that the initialisation cannot wipe the value under
        // test.
        no_auto_register(registration.table) = c.no_auto;
        users.current_security = static_cast<std::int16_t>(c.security);
        std::memset(&conference.rec, 0, sizeof conference.rec);

        EXPECT_EQ(select_mail_conference(0), c.registered);
        std::uint8_t flags = conference_entry_flags(registration.table, 0);
        EXPECT_EQ(flags, c.registered ? (conference_registered | conference_scanned) : 0);
        // A value above 1 is not just ignored: selecting the conference resets the byte in the
        // table to 0.
        if (c.no_auto > 1) {
            EXPECT_EQ(no_auto_register(registration.table), 0);
        }
        std::string caller_log = log();
        EXPECT_EQ(caller_log.find("      Auto Register: MAIN") != std::string::npos, c.logged) << caller_log;
        if (c.registered) {
            EXPECT_EQ(msgbase.message_file_name.view(), dir.file("MSGS"));
            EXPECT_EQ(msgbase.high_message_number, 1);
            // This compares addresses, not numbers: last_read points into the registration table,
            // so a last-read number stored through it during the call is already in the table when
            // the registration is saved.
            EXPECT_EQ(msgbase.last_read, conference_entry_last_read(registration.table, 0));
        }
    }
}

TEST_F(registration_rules, ConferenceBecomesCurrentAndTheCursorStandsBeforeTheLastRead) {
    conferences[7].x_flag = 1;
    write_cache();
    layout::message m[4];
    for (int i = 0; i < 4; ++i) {
        m[i].number = 10 + i;
        m[i].lines = {"x"};
    }
    layout::write_base(dir.file("MSGS"), {m[0], m[1], m[2], m[3]});
    // The last-read number must be in the table before the conference is selected, because the
    // counts and the cursor are worked out from it then. With messages 10 to 13 and 12 read, 13 -
    // 12 = 1 message is new and the cursor stands at 12 - 1 = 11.
    layout::put_mbf(12, conference_entry_last_read(registration.table, 7));
    ASSERT_TRUE(select_mail_conference(7));
    // The current conference number is kept in three places, which must agree after a successful
    // selection.
    EXPECT_EQ(users.current_conference, 7);
    EXPECT_EQ(users.rec.last_conference, 7);
    EXPECT_EQ(exchange.rec.conference_number, 7);
    EXPECT_EQ(msgbase.low_message_number, 10);
    EXPECT_EQ(msgbase.high_message_number, 13);
    EXPECT_EQ(msgbase.new_message_count, 1);
    EXPECT_EQ(msgbase.message_cursor, 11);
}

TEST_F(registration_rules, NoUsableBaseRestoresTheCurrentConference) {
    // The x flag is set on all three conferences, so a refusal can only come from the name or the
    // message base, not from registration.
    conferences[1].x_flag = 1;
    // Only the length byte changes: the path's bytes are still there, but the door sees the first
    // four.
    conferences[1].message_file[0] = 4;  // a name of four characters
    conferences[2].x_flag = 1;
    conferences[2].name[0] = 0;
    conferences[3] = make_conference("NOBASE", dir.file("NONE/MSGS"));
    conferences[3].x_flag = 1;
    write_cache();
    // Loads MAIN as the current conference, the state a refused selection is measured against.
    read_conference_record(0);
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(select_mail_conference(n));
        EXPECT_EQ(users.current_conference, 0);
    }
    // After a refusal the current conference number is still 0, but the loaded record depends on
    // the reason: a missing base leaves the refused conference's record in memory, while an empty
    // name brings MAIN's back. Code that runs after a refusal cannot take conference.rec for the
    // current conference.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(conference.rec.name) + 1, conference.rec.name[0]), "NOBASE");
    EXPECT_FALSE(select_mail_conference(2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(conference.rec.name) + 1, conference.rec.name[0]), "MAIN");
}

TEST(registration_limit, ConferencesPastTheTableAreRefusedWithTheNote) {
    temp_dir dir;
    door_base::reset_caller(dir, 20, "JOE CALLER");
    // A base without messages is still usable: conference 129 is entered with it.
    layout::write_base(dir.file("MSGS"), {});
    std::string cache;
    for (int i = 0; i < 131; ++i) {
        conference_record r = make_conference("CONF" + std::to_string(i), dir.file("MSGS"));
        r.x_flag = 1;
        cache.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    call.conference_cache_file = dir.file("CONFINFO");
    write_file(dir.file("CONFINFO"), cache);
    const std::string note = "Please use VORNIX11 to adjust EXTUSER for confernces over (130)!";
    // 129 is the last table entry. 130 has a record in the cache file but no table entry, and 131
    // and 5000 have neither. The allowed case comes first, so the final check shows that the
    // refusals left 129 current.
    struct { int n; bool allowed; } cases[] = {{129, true}, {130, false}, {131, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        platform::screen_clear_window();
        std::filesystem::remove(dir.file("CALLER.LOG"));
        EXPECT_EQ(select_mail_conference(c.n), c.allowed);
        std::string shown = door_base::screen_text();
        EXPECT_EQ(shown.find(note) != std::string::npos, !c.allowed) << shown;
        // The caller log keeps the first 62 characters of the indented note.
        bool logged = read_file(dir.file("CALLER.LOG")).find(("      " + note).substr(0, 62) + "\r\n") != std::string::npos;
        EXPECT_EQ(logged, !c.allowed);
    }
    EXPECT_EQ(users.current_conference, 129);
}

TEST(extuser_records, ReadingPlacesTheTwoPartsAndBlankOrMissingRecordsReadAsZero) {
    temp_dir dir;
    door_base::reset(dir);
    std::string r0 = extuser_record("FIRST"), r1 = extuser_record("SECOND", 1, 129);
    // Each byte between the no-auto-register byte and the conferences holds its own offset, so a
    // part read to the wrong place shows up.
    for (int i = 31; i < 119; ++i) r1[std::size_t(i)] = char(i);
    write_file(dir.file("EXTUSER"), r0 + r1 + std::string(300, 'p'));  // ends in a partial record
    int h = dos_open(dir.file("EXTUSER").c_str(), 2);
    ASSERT_NE(h, -1);
    // The image in memory has room for 130 conferences: 119 + 5 * 130 = 769. It is 200 bytes
    // longer than a file record, which lacks conferences 0 to 39.
    std::uint8_t image[769];
    // 0x2020 is two blanks, a record number never filled in. Record 2 is the torn one, 3 lies past
    // the end, and 1 is whole.
    struct { std::uint16_t record; bool zero; } cases[] = {{0x2020, true}, {2, true}, {3, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // The filler is neither zero nor file data, so bytes that the read leaves alone can be
        // told from bytes it clears.
        std::memset(image, 0x55, sizeof image);
        read_extuser_record(h, c.record, image);
        if (c.zero) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 769), std::string(769, '\0'));
            continue;
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 119), r1.substr(0, 119));
        // The gap for conferences 0 to 39 is 5 * 40 = 200 bytes and belongs to the user record, so
        // reading a whole record leaves it as it was. The second part therefore starts at 119 +
        // 200 = 319. A blank or missing record zeroes the gap as well.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image) + 119, 200), std::string(200, '\x55'));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(image) + 319, 450), r1.substr(119));
        EXPECT_EQ(conference_entry_flags(image, 129), 0x81);
    }

    // Writing puts the same two parts back; the record after the last appends.
    std::memset(image, 0, sizeof image);
    read_extuser_record(h, 1, image);
    conference_entry_flags(image, 40) = 0x80;
    write_extuser_record(h, 1, image);
    // Record 2 starts at 1138, where the 300 torn bytes lie, so the write replaces them and the
    // file ends at 3 * 569 = 1707.
    write_extuser_record(h, 2, image);
    dos_close(h);
    std::string file = read_file(dir.file("EXTUSER"));
    EXPECT_EQ(file.substr(0, 569), r0);
    EXPECT_EQ(file.substr(569 + 119, 1), "\x80");
    EXPECT_EQ(file.substr(2 * 569, 569), file.substr(569, 569));
    EXPECT_EQ(file.substr(569, 119), r1.substr(0, 119));

    h = dos_open(dir.file("EXTUSER").c_str(), 2);
    // The error file is looked for in the temporary directory, so that has to be the current one
    // when the door ends.
    door_base::in_directory here(dir.path);
    // Record 5 would start at 2845, past the end at 1707. Such a write would leave a hole, so the
    // door ends with code 99 instead.
    EXPECT_EQ(exit_code_of([&] { write_extuser_record(h, 5, image); }), 99);
    EXPECT_NE(read_file(dir.file("$door.err")).find("ATTEMPTED WRITE BEYOND EOF, FN="), std::string::npos);
    dos_close(h);
}

TEST(extuser_records, MergeAndSplitMoveConferences0To39Only) {
    temp_dir dir;
    door_base::reset(dir);
    user_record u = {};
    bit_set(u.conference_registered, 0, true);
    bit_set(u.conference_registered, 39, true);
    bit_set(u.conference_selected, 39, true);
    bit_set(exchange.rec.conference_flags, 3, true);
    layout::put_mbf(4711, u.last_message_read[39]);
    std::uint8_t image[769] = {};
    conference_entry_flags(image, 40) = 0x81;
    conference_entry_flags(image, 3) = 0x02;  // a bit that is not ours stays
    // Registered gives 0x80 and selected 0x01, both from the user record; the conference flag
    // gives 0x10 and comes from the exchange record. Conference 3 thus goes from 0x02 to 0x12, and
    // 39 gets 0x80 + 0x01 = 0x81.
    merge_user_conferences(image, u);
    EXPECT_EQ(conference_entry_flags(image, 0), 0x80);
    EXPECT_EQ(conference_entry_flags(image, 3), 0x12);
    EXPECT_EQ(conference_entry_flags(image, 39), 0x81);
    EXPECT_EQ(layout::mbf_integer(conference_entry_last_read(image, 39)), 4711);
    EXPECT_EQ(conference_entry_flags(image, 40), 0x81);

    conference_entry_flags(image, 0) = 0;
    conference_entry_flags(image, 5) = 0x81;
    layout::put_mbf(99, conference_entry_last_read(image, 5));
    // The copy starts with conference 0 registered, which shows that the split also clears bits
    // and does not merely add them.
    user_record back = u;
    split_user_conferences(image, back);
    EXPECT_FALSE(bit_get(back.conference_registered, 0));
    EXPECT_TRUE(bit_get(back.conference_registered, 5));
    EXPECT_TRUE(bit_get(back.conference_selected, 5));
    EXPECT_TRUE(bit_get(back.conference_registered, 39));
    EXPECT_TRUE(bit_get(exchange.rec.conference_flags, 3));
    EXPECT_EQ(layout::mbf_integer(back.last_message_read[5]), 99);
}

TEST(extuser_records, CallersTableComesFromTheCallersOwnRecordOnly) {
    struct {
        const char* what;
        std::uint16_t record;
        const char* name_in_file;
        bool truncated;
        bool conference_40;
    } cases[] = {
        {"own record", 1, "JOE CALLER", false, true},
        {"no record (two blanks)", 0x2020, "JOE CALLER", false, false},
        {"record of another user", 1, "SOMEONE ELSE", false, false},
        {"record cut off by a short file", 1, "JOE CALLER", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        door_base::reset_caller(dir, 20, "JOE CALLER");
        call.extuser_file = dir.file("EXTUSER");
        std::string file = extuser_record("OTHER") + extuser_record(c.name_in_file, 2, 40);
        // The cut leaves 500 of the record's 569 bytes. Its name and the entry of conference 40
        // are still in the file, yet the record is refused as a whole.
        if (c.truncated) file.resize(569 + 500);
        write_file(dir.file("EXTUSER"), file);
        users.rec.extuser_record_number.set(c.record);
        bit_set(users.rec.conference_registered, 0, true);
        layout::put_mbf(17, users.rec.last_message_read[0]);

        load_caller_registration();
        // Conferences 0 to 39 come from the user record, so they are there even when the EXTUSER
        // record is refused.
        EXPECT_EQ(conference_entry_flags(registration.table, 0), 0x80);
        EXPECT_EQ(layout::mbf_integer(conference_entry_last_read(registration.table, 0)), 17);
        EXPECT_EQ(conference_entry_flags(registration.table, 40) == 0x81, c.conference_40);

        // The call changes its table; at shutdown the USERS part goes back
        // into the user record and only the caller's own record is written.
        layout::put_mbf(30, conference_entry_last_read(registration.table, 0));
        // The file holds 2 here, so a 0 found there afterwards proves that the record was written.
        no_auto_register(registration.table) = 0;
        save_caller_registration();
        EXPECT_EQ(layout::mbf_integer(users.rec.last_message_read[0]), 30);
        std::string after = read_file(dir.file("EXTUSER"));
        if (c.conference_40) {
            EXPECT_EQ(after.substr(569 + 30, 1), std::string(1, '\0'));
            EXPECT_EQ(after.substr(569 + 119, 1), "\x81");
        } else {
            EXPECT_EQ(after, file);
        }
    }
}

// A record the file does not hold reads as zeros and is nobody's, not even
// a caller's whose name field is zeros too: the torn last record of the file
// is never overwritten, nor the file extended.
TEST(extuser_records, ARecordTheFileDoesNotHoldIsNobodysEvenForANameOfZeros) {
    temp_dir dir;
    door_base::reset_caller(dir, 20, "JOE CALLER");
    call.extuser_file = dir.file("EXTUSER");
    std::string file = extuser_record("OTHER") + std::string(300, '\0');
    write_file(dir.file("EXTUSER"), file);
    // A missing record reads as zeros, so its name would now match the caller's. Comparing names
    // is not enough; that the record was really read has to be remembered in extuser_valid.
    std::memset(users.rec.name.b, 0, sizeof users.rec.name.b);
    users.rec.extuser_record_number.set(1);
    load_caller_registration();
    EXPECT_FALSE(registration.extuser_valid);
    // A change above conference 39 belongs in EXTUSER, so it would reach the file if the record
    // counted as the caller's.
    conference_entry_flags(registration.table, 45) = conference_registered;
    save_caller_registration();
    EXPECT_EQ(read_file(dir.file("EXTUSER")), file);
}

TEST_F(registration_rules, RegistrationsOfTheCallGoBackToUsersAndExtuserAtShutdown) {
    conferences[0].x_flag = 1;
    conferences[45].x_flag = 1;
    write_cache();
    std::string file = extuser_record("OTHER") + extuser_record("JOE CALLER");
    write_file(dir.file("EXTUSER"), file);
    users.rec.extuser_record_number.set(1);
    load_caller_registration();

    ASSERT_TRUE(select_mail_conference(45));
    // Conference 0 is selected last, so msgbase.last_read points at its entry and the 3 stored
    // below goes there, not to conference 45.
    ASSERT_TRUE(select_mail_conference(0));
    layout::put_mbf(3, msgbase.last_read);
    save_caller_registration();

    EXPECT_TRUE(bit_get(users.rec.conference_registered, 0));
    EXPECT_TRUE(bit_get(users.rec.conference_selected, 0));
    EXPECT_EQ(layout::mbf_integer(users.rec.last_message_read[0]), 3);
    std::string after = read_file(dir.file("EXTUSER"));
    ASSERT_EQ(after.size(), file.size());
    EXPECT_EQ(after.substr(0, 569), file.substr(0, 569));
    EXPECT_EQ(static_cast<std::uint8_t>(after[569 + 119 + 5 * 5]), 0x81);
    // Conference 45 has its flags at 119 + 5 * 5 = 144 in the record. With that byte put back the
    // file must equal the old one: nothing of conference 0 went into EXTUSER.
    after[569 + 119 + 5 * 5] = 0;
    EXPECT_EQ(after, file);
}
