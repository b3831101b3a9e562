// The sysop's user-record editor: the security level rule, the earned K
// bytes, conference memberships by number and by name, and the password
// that is never shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/conference.h"
#include "host/registration.h"
#include "io/console.h"
#include "io/input.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "supervise/shell.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;

namespace {

// Each test gets a fresh record, an empty registration image and a small conference cache. It
// types all answers ahead, runs the editor to its end, then checks the record, the registration
// bits and the final screen.
class UserEditor : public ::testing::Test {
protected:
    door_call door{caller::local};
    user_record user{};
    std::uint8_t extuser[registration_image_size]{};

    void SetUp() override {
        // A conference cache of four conferences.
        std::string cache;
        // A conference's number is its place in this list, from 0. Names are stored with a length
        // byte first, so MAIN is a 4 followed by its letters. SUPPORT and SUPPLIES share a
        // beginning so that prefix searches have two candidates.
        for (const char* name : {"MAIN", "SUPPORT", "SUPPLIES", "GAMES"}) {
            conference_record rec{};
            rec.name[0] = static_cast<std::uint8_t>(std::strlen(name));
            std::memcpy(rec.name + 1, name, std::strlen(name));
            cache.append(reinterpret_cast<const char*>(&rec), sizeof rec);
        }
        testing_support::write_file(door.dir.file("CONFINFO"), cache);
        call.conference_cache_file = door.dir.file("CONFINFO");
        conference.highest_conference = 3;
        // Relative words count from here: "+" means 2, "-" means 0 and "." means 1.
        users.current_conference = 1;

        // Text fields blank as in the file.
        std::memset(&user, ' ', sizeof user);
        // The blanks written above also fill the binary fields, where two spaces would read as
        // 8224, so counts and totals need real values after the memset.
        user.times_on.set(3);
        user.uploads.set(0);
        user.downloads.set(0);
        std::memset(user.total_upload_bytes, 0, 8);
        std::memset(user.total_download_bytes, 0, 8);
        user.last_date_on.set("261201");
        user.name.set("MARY SMITH");
        user.city.set("DENVER, CO");
        user.password.set("SWORDFISH");
        user.security_level = 20;
        user.download_k_extra.set(7);
        user.user_comment.set("likes chess");
        user.sysop_comment.set("pays on time");
    }

    // Runs the editor with the answers typed ahead by the sysop; returns
    // what the local screen shows afterwards, row by row.
    std::string edit(const std::string& answers, std::int16_t editor_level = 100) {
        // The window is opened fully before clearing so that nothing from an earlier run stays on
        // any row, then cut back to the caller's rows for the editor.
        console_full_window();
        console_clear_window();
        console_window_height(console.caller_rows);
        // The answers must be queued before the editor starts, because the call returns only when
        // the editor has finished.
        door.sysop_types(answers);
        edit_user_record(user, extuser, editor_level);
        std::string shown;
        for (int row = 1; row <= 25; ++row) shown += testing_support::screen_text(row) + "\n";
        return shown;
    }
    // The top bit of a conference's flags marks the user as registered; the other bits are ignored
    // here.
    bool registered(int n) { return (conference_entry_flags(extuser, n) & 0x80) != 0; }
};

// The label must appear while the value does not. Searching for the shorter SWORD as well catches
// a password that is cut off rather than hidden.
TEST_F(UserEditor, ShowsTheRecordButNeverThePassword) {
    std::string shown = edit("\r");
    EXPECT_NE(shown.find("MARY SMITH"), std::string::npos) << shown;
    EXPECT_NE(shown.find("PW="), std::string::npos);
    EXPECT_EQ(shown.find("SWORDFISH"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("SWORD"), std::string::npos);
    EXPECT_NE(shown.find("C1=likes chess"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Sec=20"), std::string::npos) << shown;
}

TEST_F(UserEditor, ALevelNotBelowTheEditorsOwnChangesNothingAndAsksNothingMore) {
    // 100 equals the editor's own level and 110 is above it; both are refused. Had the editor gone
    // on, the 5 and the 1 typed after it would have changed the K bytes and registered conference
    // 1.
    for (const char* answer : {"100", "110"}) {
        SCOPED_TRACE(answer);
        const user_record before = user;
        std::string shown = edit(std::string(answer) + "\r5\r1\r");
        EXPECT_EQ(std::memcmp(&before, &user, sizeof user), 0);
        EXPECT_NE(shown.find("New security level:"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("New Earned K bytes:"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Alter membership"), std::string::npos) << shown;
        for (int n = 0; n <= 3; ++n) EXPECT_FALSE(registered(n));
        // Leftovers would be taken as answers in the next round, where the 5 would be read as the
        // security level.
        prompts.pending_command.clear();
        // The answers after the level stay unread on the line; take them away.
        while (key_ready()) get_key();
    }
}

TEST_F(UserEditor, ALevelBelowTheEditorsIsSetAndTheEditorGoesOn) {
    // The answers in order are level 90, which is below 100, then 50 K bytes, conference 2, and an
    // empty line that ends the membership question.
    std::string shown = edit("90\r50\r2\r\r");
    EXPECT_EQ(user.security_level, 90);
    EXPECT_EQ(user.download_k_extra.get(), 50);
    EXPECT_TRUE(registered(2));
    EXPECT_NE(shown.find("Registration in [2] is  ON."), std::string::npos) << shown;
}

TEST_F(UserEditor, EmptyAnswersKeepTheLevelAndTheKBytes) {
    edit("\r\r\r");
    EXPECT_EQ(user.security_level, 20);
    EXPECT_EQ(user.download_k_extra.get(), 7);
}

TEST_F(UserEditor, OneConferenceTwiceOnOneLineRegistersAndUnregistersIt) {
    // Each word on the line switches the membership over, so the same number twice goes on and
    // then off. The final bit alone could not show this; the order of the two messages does.
    std::string shown = edit("90\r\r3 3\r\r");
    EXPECT_FALSE(registered(3));
    std::size_t on = shown.find("Registration in [3] is  ON.");
    std::size_t off = shown.find("Registration in [3] is  OFF.");
    ASSERT_NE(on, std::string::npos) << shown;
    ASSERT_NE(off, std::string::npos) << shown;
    EXPECT_LT(on, off);
}

TEST_F(UserEditor, ConferencesByNameByPrefixAndRelativeToTheCurrentOne) {
    struct {
        const char* word;
        int conference;
    } cases[] = {
        {"games", 3}, {"SUPPL*", 2}, {"SUP*", 1}, {"M", 0}, {"+", 2}, {"-", 0}, {".", 1}, {"main", 0},
    };
    // Case does not matter, and a star matches by prefix: "SUPPL*" fits only SUPPLIES, while
    // "SUP*" fits both 1 and 2 and the lower number wins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // A word switches membership over, so a bit left by an earlier round would be turned off:
        // "+" would undo what "SUPPL*" had set for conference 2.
        std::memset(extuser, 0, sizeof extuser);
        std::string shown = edit(std::string("90\r\r") + c.word + "\r\r");
        for (int n = 0; n <= 3; ++n) EXPECT_EQ(registered(n), n == c.conference) << n << "\n" << shown;
        EXPECT_EQ(shown.find("invalid conference"), std::string::npos) << shown;
    }
}

TEST_F(UserEditor, InvalidConferenceWordsAreReportedAndSkipped) {
    // The valid 1 stands between bad words to show that an invalid one does not end the line. 7
    // fails because the highest conference is 3.
    std::string shown = edit("90\r\r7 XYZ NOPE* 1 99999\r\r");
    for (const char* word : {"(7)", "(XYZ)", "(NOPE*)", "(99999)"})
        EXPECT_NE(shown.find(std::string(word) + " is an invalid conference name."), std::string::npos)
            << word << "\n" << shown;
    EXPECT_TRUE(registered(1));
    for (int n : {0, 2, 3}) EXPECT_FALSE(registered(n));
    EXPECT_NE(shown.find("Registration in [1] is  ON."), std::string::npos);
}

// A conference past the registration table (129) exists in the cache but
// cannot be altered: the sysop is told, nothing else changes.
TEST_F(UserEditor, AConferencePastTheRegistrationTableIsReported) {
    // Without the higher limit, 135 would be refused just for lying above conference 3, and the
    // table's own limit would not come into play.
    conference.highest_conference = 140;
    // The 2 after the refused number must still be handled.
    std::string shown = edit("90\r\r135 2\r\r");
    EXPECT_NE(shown.find("(135) is an invalid conference name."), std::string::npos) << shown;
    EXPECT_TRUE(registered(2));
}

}  // namespace
