// Macro expansion and neutralising: the table order, the restart bound, the
// parameter slots, colour words and "@X" codes, conference tests, the actions
// on the page counter and the pause, and the values read from the call.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/console.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "msgbase/msgbase.h"
#include "platform/console/keyboard.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "support/trace.h"
#include "tests/common/testing.h"
#include "tests/io/macros_reference.h"

namespace {

using testing_support::reset_door;

// Runs the expansion in place on a copy of the text and returns the result. What the macros do on
// the way, such as setting the page counter, ringing or pausing, stays behind in the global state,
// and the tests read it there after the call.
std::string expanded(const std::string& s) {
    sstr t(s);
    expand_macros(t);
    return t.str();
}

// The same wrapper for neutralising, which puts "(deleted)" where a macro stood. Its side effects
// on the global state also outlive the call.
std::string neutralised(const std::string& s) {
    sstr t(s);
    neutralise_macros(t);
    return t.str();
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Starts the door in local mode for each test, so keys and text need no caller on a line. start()
// stands apart from SetUp() so that a test can start the door again at another time of day.
class Macros : public ::testing::Test {
protected:
    testing_support::temp_dir dir;
    void SetUp() override { start(testing_support::default_start()); }
    void start(const platform::date_time& when) {
        freestr(call.caller_log_name);  // the module start-up replaces the call state whole
        reset_door({"door.cfg", dir.path, "LOCAL"}, {}, when);
    }
    void graphics(bool on) { call.graphics_on = on; }
};

// One text with its result in plain mode and its result with graphics on; the tests using it run
// both from the same row.
struct expansion_case {
    const char* text;
    const char* plain;
    const char* colour;
};

TEST_F(Macros, TextWithoutMarksIsLeftAsItIs) {
    // 7 is a value that no macro here sets. If the "@CLS@" left behind the cut text were acted on,
    // the counter would become 1 and the last check would fail.
    output.line_count = 7;
    for (const char* text : {"", "Hello, world", "100% {sure} & more", "\x1b[0;1;31mred\x1b[0m", "\xEC\xF9 #"}) {
        EXPECT_EQ(expanded(text), text);
        EXPECT_EQ(neutralised(text), text);
    }
    // Marks left in the string's buffer past its end are not the text's.
    users.full_name = "Ann";
    // The lengths cover an empty text, a short one, and both sides of 16 characters. After
    // truncate() the old characters still lie in the buffer, so a search that went by the buffer
    // and not by the length would find "$NAME$" there.
    for (std::size_t keep : {0u, 3u, 15u, 16u, 17u}) {
        sstr t(std::string(keep, 'a') + "$NAME$@CLS@");
        t.truncate(keep);
        expand_macros(t);
        EXPECT_EQ(t.str(), std::string(keep, 'a'));
    }
    EXPECT_EQ(output.line_count, 7);
}

TEST_F(Macros, ColourWordsVanishInPlainModeAndBecomeSequencesWithGraphics) {
    // "$DEFAULT$" and "$GRAY$" both give the plain reset, without the bold part that the other
    // colours have. "$CLREOL$" is no colour and gives its erase sequence in both modes. Names are
    // matched in upper case, so "$red$" is ordinary text.
    const expansion_case cases[] = {
        {"$RED$Hello$DEFAULT$", "Hello", "\x1b[0;1;31mHello\x1b[0m"},
        {"$GREEN$a$YELLOW$b$BLUE$c", "abc", "\x1b[0;1;32ma\x1b[0;1;33mb\x1b[0;1;34mc"},
        {"$MAGENTA$$CYAN$$WHITE$$GRAY$", "", "\x1b[0;1;35m\x1b[0;1;36m\x1b[0;1;37m\x1b[0m"},
        {"x$CLREOL$y", "x\x1b[Ky", "x\x1b[Ky"},
        {"$red$ stays", "$red$ stays", "$red$ stays"},
    };
    for (const auto& c : cases) {
        graphics(false);
        EXPECT_EQ(expanded(c.text), c.plain) << c.text;
        graphics(true);
        EXPECT_EQ(expanded(c.text), c.colour) << c.text;
    }
}

TEST_F(Macros, TwelveEqualNamesAreAllReplacedThroughARestart) {
    // One pass replaces ten of the same name. The other two "$YES$" are met after the restart, so
    // the text comes out complete.
    EXPECT_EQ(expanded(repeat("$YES$", 12)), repeat("YES", 12));
    // Slot 2 is empty here, so ten of the twelve vanish and two stay: 12 - 10 = 2. The parameter
    // slots get no second pass that would take them.
    EXPECT_EQ(expanded(repeat("$2$", 12)), "$2$$2$")
        << "entries 0 to 3 run once, without restarts";
}

TEST_F(Macros, RestartsStopAfterNineteen) {
    // "$SYSOP$" without a sysop name stays and is found on every restart, so
    // the restarts run out before "$YES$" comes up for its second pass.
    EXPECT_EQ(expanded("$SYSOP$ " + repeat("$YES$", 12)), "$SYSOP$ " + repeat("YES", 10) + "$YES$$YES$");
}

// The slots are filled in the order 2, 3, 4. In the third row "$2$" gives "a$3$b", then "$3$"
// gives "ac$4$db", then "$4$" gives "acedb". In the fourth row "$4$" brings in a "$2$" whose turn
// has passed, so it stays. A colour word or a name held in a slot is shown as letters, while
// "$RED$" in the text itself still becomes a sequence.
TEST_F(Macros, ParameterSlotsAreShownAsStored) {
    graphics(true);
    struct {
        const char* p2;
        const char* p3;
        const char* p4;
        const char* text;
        const char* want;
    } cases[] = {
        {"$RED$", "", "", "[$2$]", "[$RED$]"},
        {"@X1F$NAME$", "", "", "$2$", "@X1F$NAME$"},
        {"a$3$b", "c$4$d", "e", "$2$", "acedb"},
        {"", "", "$2$", "$4$", "$2$"},
        {"one", "two", "three", "$4$ $3$ $2$ $RED$", "three two one \x1b[0;1;31m"},
    };
    for (const auto& c : cases) {
        slots.param_2 = c.p2;
        slots.param_3 = c.p3;
        slots.param_4 = c.p4;
        EXPECT_EQ(expanded(c.text), c.want) << c.text;
    }
}

TEST_F(Macros, NumberSlotsAreGrouped) {
    // 65535 has to come out unsigned, not as -1. The sign of slot 7 is not counted as a digit when
    // the commas are placed, and the real number in slot 8 is rounded, so 1234567.6 shows as
    // 1,234,568.
    slots.param_5w = 65535;
    slots.param_6w = 0;
    slots.param_7l = -1234567;
    real_to_mbf_single(1234567.6, slots.param_8s);
    EXPECT_EQ(expanded("$5W$|$6W$|$7L$|$8S$"), "65,535|0|-1,234,567|1,234,568");
    slots.param_7l = 999;
    EXPECT_EQ(expanded("$7L$"), "999");
}

TEST_F(Macros, ColourCodes) {
    // The first digit is the background and the second the foreground: 4E is red (41) under bright
    // yellow (1;33). Bright white on blue, 1F, gives no foreground number, and 07 is just the
    // reset. A code takes "@X" and up to two more characters whatever they are, so "@X@X1F" loses
    // its first four and leaves "1F". Digits that are not upper-case hex, as in "@X1f", are
    // removed without giving a colour.
    const expansion_case cases[] = {
        {"@X1F", "", "\x1b[0;1;44m"},
        {"@X4EHi@X07", "Hi", "\x1b[0;1;33;41mHi\x1b[0m"},
        {"@Xzz", "", ""},
        {"@X1f!", "!", "!"},
        {"end@X", "end", "end"},
        {"end@X1", "end", "end"},
        {"@X@X1F", "1F", "1F"},
        {"@X0F@X0F@X0F", "", "\x1b[0;1m\x1b[0;1m\x1b[0;1m"},
    };
    for (const auto& c : cases) {
        graphics(false);
        EXPECT_EQ(expanded(c.text), c.plain) << c.text;
        graphics(true);
        EXPECT_EQ(expanded(c.text), c.colour) << c.text;
    }
}

TEST_F(Macros, ColourCodeZeroRemembersTheLocalColourForFF) {
    graphics(true);
    // 0x1E is yellow on blue. "@X00" stores this attribute and shows nothing, and "@XFF" brings it
    // back as a sequence: bold, 33 for yellow, 44 for blue.
    console_set_attr(0x1E);
    EXPECT_EQ(expanded("@X00x@XFF"), "x\x1b[0;1;33;44m");
}

TEST_F(Macros, ManyEqualColourCodesAreAllConsumed) {
    graphics(false);
    // 25 codes are more than the ten of one name that a pass replaces and more than the 19
    // restarts, so neither bound may apply to colour codes.
    EXPECT_EQ(expanded(repeat("@X1Fa", 25)), repeat("a", 25));
}

// Sets up conferences 0 to 3 with one member entry, number 2. The rest of the table is cleared
// first, so 0 and 1 answer "NO " because of their flags and not because of what an earlier test
// left.
class MacrosMembership : public Macros {
protected:
    void SetUp() override {
        Macros::SetUp();
        conference.highest_conference = 3;
        std::memset(registration.table, 0, sizeof registration.table);
        conference_entry_flags(registration.table, 2) = 0x80;
        conference_entry_flags(registration.table, 3) = 0x01;  // selected, not registered
    }
};

// The answer is three characters wide, so "NO " carries a blank, and "NO  YES" has two between the
// words. The number ends at its first character that is not a digit, and that character goes with
// it whatever it is: "002x" is conference 2 and the "x" disappears. Three tests in one line each
// read their own number.
TEST_F(MacrosMembership, AnswersForConferencesInTheTable) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"$IFMEMBER-2$", "YES"},
        {"[$IFMEMBER-3$]", "[NO ]"},
        {"$IFMEMBER-0$", "NO "},
        {"$IFMEMBER-002x!", "YES!"},
        {"$IFMEMBER-2$ $IFMEMBER-1$ $IFMEMBER-2$", "YES NO  YES"},
    };
    for (const auto& c : cases) EXPECT_EQ(expanded(c.text), c.want) << c.text;
}

TEST_F(MacrosMembership, ConferenceBeyondTheTableEatsTheTextAfterIt) {
    // The name stays; the first action takes "5$", every one of the 19
    // restarts one more character.
    EXPECT_EQ(expanded("$IFMEMBER-5$abcdefghijklmnopqrstuvwxy"), "$IFMEMBER-tuvwxy");
    // Twenty digits do not fit a 64-bit integer. The number must still count as beyond the table
    // and be taken whole with its "$", so that nothing but the name is left.
    EXPECT_EQ(expanded("$IFMEMBER-99999999999999999999$"), "$IFMEMBER-");
}

TEST_F(MacrosMembership, ConferenceBeyondTheRegistrationTableIsNotAMember) {
    // With the highest conference at 200, number 150 passes the bound that left the name standing
    // in the test above. It gets a real answer, "NO ", and name and number are replaced as usual.
    conference.highest_conference = 200;
    EXPECT_EQ(expanded("$IFMEMBER-150$"), "NO ");
}

// Minutes are counted from midnight. In the first row the logon was at minute 1430 and now is
// minute 5; 5 - 1430 = -1425, and adding the 1440 minutes of a day gives 15.
TEST_F(Macros, TimeUsedCountsAcrossMidnight) {
    const struct {
        platform::date_time now;
        int logon_minute;
        const char* want;
    } cases[] = {
        {{2026, 12, 23, 0, 5, 0, 0}, 23 * 60 + 50, "15"},
        {{2026, 12, 22, 10, 30, 0, 0}, 10 * 60, "30"},
        {{2026, 12, 22, 10, 30, 0, 0}, 10 * 60 + 30, "0"},
    };
    for (const auto& c : cases) {
        start(c.now);
        // The logon minute has to be set after start(), which sets the door up anew for each row.
        exchange.rec.logon_minute.set(static_cast<std::uint16_t>(c.logon_minute));
        EXPECT_EQ(expanded("@TIMEUSED@"), c.want);
    }
}

TEST_F(Macros, WaitPausesWhileTheLineIsExpanded) {
    // While capture runs the pause shows only its line end and does not wait,
    // so the capture file shows when the pause came.
    std::string path = dir.file("capture.txt");
    assign_text_file(output.capture_file, path.c_str());
    ASSERT_EQ(text_rewrite(output.capture_file), 0);
    // Capture is switched on after its file has been opened for writing, and switched off before
    // the file is closed, so nothing is written to a closed file.
    output.capture_active = true;
    prompts.pending_command = "Y N";
    EXPECT_EQ(expanded("Before@WAIT@After"), "BeforeAfter");
    EXPECT_TRUE(prompts.pending_command.empty()) << "the pause drops answers typed ahead";
    output.capture_active = false;
    text_close(output.capture_file);
    EXPECT_EQ(testing_support::read_file(path), "\r\n") << "nothing of the line is shown before the pause";
}

// The pause with its prompt answered by Enter, seen in the transcript.
class MacrosTranscript : public Macros {
protected:
    // The trace file needs the test's directory, so it is named and opened after the base set-up.
    // From then on what is shown is recorded in it.
    void SetUp() override {
        Macros::SetUp();
        trace.trace_file_name = dir.file("trace.out");
        open_trace_file();
    }
    // Closes the trace before reading it, so that text still held in its buffer is in the file.
    // Call it once, after the last output of interest.
    std::string transcript() {
        close_trace_file();
        return testing_support::read_file(dir.file("trace.out"));
    }
};

TEST_F(MacrosTranscript, WaitShowsThePromptBeforeTheLine) {
    // The Enter is queued before the expansion because the pause waits inside the call, where the
    // test can no longer supply a key. The last check shows that the pause took it.
    platform::keyboard_push(reinterpret_cast<const std::uint8_t*>("\r"), 1);
    EXPECT_EQ(expanded("Before@WAIT@After"), "BeforeAfter");
    std::string t = transcript();
    EXPECT_NE(t.find("Press (Enter) to continue:"), std::string::npos);
    EXPECT_EQ(t.find("Before"), std::string::npos);
    EXPECT_FALSE(platform::keyboard_key_waiting());
}

// The pause runs in the middle of neutralising and shows its own prompt through the same output.
// If the neutralise flag were still set then, macros in the prompt would come out as "(deleted)";
// the flag must also be off once the call returns.
TEST_F(MacrosTranscript, PauseInsideNeutralisingShowsItsPromptPlainly) {
    platform::keyboard_push(reinterpret_cast<const std::uint8_t*>("\r"), 1);
    EXPECT_EQ(neutralised("x@WAIT@"), "x(deleted)");
    std::string t = transcript();
    EXPECT_NE(t.find("Press (Enter) to continue:"), std::string::npos);
    EXPECT_EQ(t.find("(deleted)"), std::string::npos);
    EXPECT_FALSE(macros.neutralise);
}

TEST_F(Macros, PageCounterActions) {
    users.rec.page_length = 23;
    // "@MORE@" sets the counter one past the page, 23 + 1 = 24, so the next page check asks.
    // "@CLS@" starts a new page at 1, and "$NONSTOP$" sets it far below zero. The starting value
    // 12 is none of these, so an action that did not run would show. It is set again before
    // neutralising, for the same reason.
    const struct {
        const char* text;
        const char* want;
        const char* neutral;
        int line_count;
    } cases[] = {
        {"@CLS@Top", "\x1b[2J\x0cTop", "(deleted)Top", 1},
        {"$NONSTOP$list", "list", "(deleted)list", -30000},
        {"@MORE@next", "next", "(deleted)next", 24},
    };
    for (const auto& c : cases) {
        output.line_count = 12;
        console.cursor_moved = true;
        EXPECT_EQ(expanded(c.text), c.want) << c.text;
        EXPECT_EQ(output.line_count, c.line_count) << c.text;
        output.line_count = 12;
        EXPECT_EQ(neutralised(c.text), c.neutral) << c.text;
        EXPECT_EQ(output.line_count, c.line_count) << "neutralising still acts: " << c.text;
    }
    // Since cursor_moved was last set to true, in the final row, nothing but "@MORE@" has run, so
    // it is this macro that clears it.
    expanded("@MORE@");
    EXPECT_FALSE(console.cursor_moved);
}

TEST_F(Macros, BeepRingsDuringExpansion) {
    // The alarm must be on, because with it off the bell does not enter current_line. The bell
    // goes out at once, while the text is still being worked on, and leaves no character in the
    // result.
    exchange.rec.caller_alarm_on.set("-1");
    output.current_line.clear();
    EXPECT_EQ(expanded("a@BEEP@b"), "ab");
    EXPECT_EQ(output.current_line, "\x07");
    output.current_line.clear();
    EXPECT_EQ(neutralised("@BEEP@"), "(deleted)");
    EXPECT_EQ(output.current_line, "\x07");
}

TEST_F(Macros, NeutralisingDeletesEveryNameWithItsExceptions) {
    users.full_name = "Ann Caller";
    // The exceptions to deletion: "$DISP-FILE" stays, a host setting without a value keeps its
    // name, and a conference test loses its number but not its name. Broken colour codes are
    // deleted like good ones, so "@Xzz@X" gives two "(deleted)".
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"$NAME$ and @USER@", "(deleted) and (deleted)"},
        {"$RED$hi@X1F", "(deleted)hi(deleted)"},
        {"@Xzz@X", "(deleted)(deleted)"},
        {"$2$$3$$4$$5W$", "(deleted)(deleted)(deleted)(deleted)"},
        {"$DISP-FILE", "$DISP-FILE"},
        {"$SYSOP$ $NODE$ @BOARDNAME@", "$SYSOP$ $NODE$ @BOARDNAME@"},
        {"$IFMEMBER-0$", "$IFMEMBER-"},
        {"$name$ @user@", "$name$ @user@"},
    };
    for (const auto& c : cases) EXPECT_EQ(neutralised(c.text), c.want) << c.text;
    EXPECT_FALSE(macros.neutralise);
    EXPECT_EQ(expanded("$NAME$"), "Ann Caller") << "expansion after neutralising is normal again";
}

// A setting with no value leaves its name in the text, in expansion and in neutralising alike. A
// value loses the blanks and control characters at its end, as the tab and blank after "The Board"
// show.
TEST_F(Macros, HostSettingsAbsentOrPresent) {
    EXPECT_EQ(expanded("$SYSOP$|$NODE$|@BOARDNAME@"), "$SYSOP$|$NODE$|@BOARDNAME@");
    savestr(hostcfg.sysop_name, "Zed Sysop   ");
    savestr(hostcfg.node_number, "3 ");
    savestr(hostcfg.board_name, "The Board\t ");
    EXPECT_EQ(expanded("$SYSOP$|$NODE$|@BOARDNAME@"), "Zed Sysop|3|The Board");
    EXPECT_EQ(neutralised("$SYSOP$|$NODE$|@BOARDNAME@"), "(deleted)|(deleted)|(deleted)");
}

TEST_F(Macros, ValuesFromTheCall) {
    exchange_record& ex = exchange.rec;
    user_record& u = users.rec;
    ex.connect_speed.set("2400");
    ex.port_speed.set("9600");
    ex.minutes_left.set(45);
    ex.time_allowed.set(60);
    ex.download_k_allowed.set(1500);
    u.download_k_extra.set(0);
    // The byte totals are shown in whole kilobytes, rounded down: 2000000 / 1024 = 1953.1 gives
    // "1,953k", and 1023 bytes give "0k". The bytes left are the allowance less today's downloads,
    // 1500 - 512 = 988.
    real_to_mbf_double(512.0 * 1024, u.daily_download_bytes);
    real_to_mbf_double(2000000.0, u.total_download_bytes);
    real_to_mbf_double(1023.0, u.total_upload_bytes);
    u.city.set("Springfield, IL");
    u.data_phone.set("555-0100");
    u.home_phone.set("555-0199");
    u.expiry_date.set("271231");
    u.last_date_on.set("261221");
    u.last_time_on.set("09:15");
    u.downloads.set(1234);
    u.uploads.set(7);
    u.times_on.set(60000);
    // Above 127 on purpose: "$CONF$" must show the byte as 200 and not as a negative number. The
    // 60000 in times_on does the same for a 16-bit field.
    u.conference_byte = 200;
    users.full_name = "ANN CALLER";
    users.current_security = 20;
    users.current_conference = 0;
    call.first_name_text = "ANN";
    call.system_dir = "C:\\PCB";
    call.home_directory = "C:\\DOORS";
    serial.port_number = 2;
    msgbase.high_message_number = 41;
    long_to_mbf_single(1200, msgbase.base_header + 8);
    // The name is stored with its length in front: the byte 0x0A, then ten characters. That makes
    // the 11 bytes copied, without the closing zero of the literal.
    const char main_board[] = "\x0AMain Board";
    std::memcpy(conference.rec.name, main_board, 11);
    hostcfg.event_time = "04:30";

    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"$C$/$B$/@BPS@", "2400/9600/2400"},
        {"$N$", "2"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"},
        {"$FIRST$ @FIRST@ $NAME$ @USER@", "ANN ANN ANN CALLER ANN CALLER"},
        {"$CONF$ $CONFNUM$ @SECURITY@", "200 0 20"},
        {"$TIME$ @TIMELEFT@ @TIMELIMIT@", "45 45 60"},
        {"@BYTELIMIT@ @BYTESLEFT@", "1,500k 988k"},
        {"@DAYBYTES@ @DLBYTES@ @UPBYTES@", "512k 1,953k 0k"},
        {"@CITY@|@DATAPHONE@|@HOMEPHONE@", "Springfield, IL|555-0100|555-0199"},
        {"@EXPDATE@ @LASTDATEON@ @LASTTIMEON@", "12-31-27 12-21-26 09:15"},
        {"@DLFILES@ @UPFILES@ @NUMTIMESON@", "1,234 7 60,000"},
        {"@INCONF@", "Main Board"},
        {"@NUMCALLS@", "-1"},
        {"$LASTMSGNO$ $MSGCOUNT$", "41 1,200"},
        {"$YES$/$NO$", "YES/NO"},
        {"@EVENT@", "04:30"},
        {"@SYSDATE@ @SYSTIME@", "12-22-26 10:30"},
        {"$PLAY$", "C:\\DOORS"},
    };
    for (const auto& c : cases) EXPECT_EQ(expanded(c.text), c.want) << c.text;

    // An allowance of 32767 stands for no limit, and then the bytes left are unlimited too,
    // whatever was downloaded today.
    ex.download_k_allowed.set(32767);
    EXPECT_EQ(expanded("@BYTELIMIT@ @BYTESLEFT@"), "Unlimited Unlimited");
    // The field is unsigned but read as signed, so the limit shows as -5k. The bytes left would be
    // -5 - 512 = -517 and are held at 0.
    ex.download_k_allowed.set(static_cast<std::uint16_t>(-5));
    EXPECT_EQ(expanded("@BYTELIMIT@ @BYTESLEFT@"), "-5k 0k");
}

TEST_F(Macros, ValuesAreCutTo128AndTheTextTo255) {
    savestr(hostcfg.sysop_name, std::string(200, 's'));
    EXPECT_EQ(expanded("[$SYSOP$]"), "[" + std::string(128, 's') + "]");
    // Three values of 128 make 384 characters, cut to 255. In the last line "ab" and two values
    // make 258, so 253 of the "x" remain and "$YES$" is pushed off the end before its turn comes.
    slots.param_2 = std::string(128, 'x');
    EXPECT_EQ(expanded("$2$$2$$2$"), std::string(255, 'x'));
    EXPECT_EQ(expanded("ab$2$$2$$YES$"), "ab" + std::string(253, 'x'));
}

TEST_F(Macros, LanguageLinesStayAsTheyAreWhileTheTranscriptIsRecorded) {
    users.full_name = "ANN";
    // The flag alone is set, with no file behind it. A text stays as it is when three things meet:
    // the flag is on, a language extension is set, and the text begins with "{". Each line below
    // takes away one of the three, and the name is expanded.
    trace.trace_file_open = true;
    exchange.rec.language_extension.set(".FRE");
    EXPECT_EQ(expanded("{$NAME$}"), "{$NAME$}");
    EXPECT_EQ(expanded("$NAME$ {x}"), "ANN {x}");
    exchange.rec.language_extension.set("");
    EXPECT_EQ(expanded("{$NAME$}"), "{ANN}");
    trace.trace_file_open = false;
    exchange.rec.language_extension.set(".FRE");
    EXPECT_EQ(expanded("{$NAME$}"), "{ANN}");
}

// The expansion against the one it replaced (tests/io/macros_reference.h),
// on texts put together from every name, pieces of names, colour codes,
// conference tests and stray marks, with values that hold names of their own
// and values long enough to cut the text at 255: the same text, the same page
// counter and the same bytes for the caller's bell, expanded and neutralised.
TEST_F(MacrosMembership, EveryTextExpandsAsBefore) {
    using namespace std::string_literals;
    std::vector<std::string> pieces;
    for (const auto& name : macros_reference::macro_names) pieces.emplace_back(name);
    for (const char* piece : {"$", "@", "$$", "@@", "$NA", "ME$", "@US", "ER@", "$NOMACS$", "$HELPFILE$",
                              "@X1F", "@X0", "@X", "@X4E", "@XFF", "@X00", "@X@X", "1F", "$IFMEMBER-2$",
                              "$IFMEMBER-3", "$IFMEMBER-77$", "02x", "5$", "{", "x", " ", "abc",
                              "\x1b[0;1;34m", "\xC4\xC4\xC4", "0123456789", "$DISP-FILE", "$red$", "@user@"})
        pieces.emplace_back(piece);
    // The s suffix keeps all three characters; a plain literal would end at the zero byte. The
    // expansion must go by the text's length and carry the zero through.
    pieces.push_back("a\0b"s);
    const std::string alphabet = "$@X0123456789ABCDEF-{ aN"s;
    const char* const values[] = {"", "Ann Caller", "$NAME$", "@USER@ and $NAME$", "$RED$@X1F$3$", "@X",
                                  "$2$", "$4$$3$", "$IFMEMBER-2$", "@WAIT@"};
    // The fixed seed repeats the same rounds on each run, so a failing round number can be found
    // again. Adding or removing a draw changes the texts after it.
    std::mt19937 rng(2727);
    auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
    const std::string enters(80, '\r');
    for (int round = 0; round < 6000; ++round) {
        graphics(rng() % 2 == 0);
        users.full_name = pick(values);
        call.first_name_text = pick(values);
        // In one round of seven slot 2 holds 120 characters, so three uses of it, 360 characters,
        // pass the limit of 255.
        slots.param_2 = round % 7 == 0 ? std::string(120, 'x') : std::string(pick(values));
        slots.param_3 = pick(values);
        slots.param_4 = pick(values);
        if (rng() % 3 == 0) savestr(hostcfg.sysop_name, std::string(pick(values)) + "  ");
        else freestr(hostcfg.sysop_name);
        // The bound moves between 0 and 3 while the table stays the same, so the test for
        // conference 2 is sometimes answered and sometimes beyond the table.
        conference.highest_conference = static_cast<std::int16_t>(rng() % 4);
        // Numbers of every size and sign, and fields with blanks after them.
        const std::int32_t numbers[] = {0, 7, -1, 999, 1000, -1000, 65535, 123456, -1234567, 2147483647,
                                        -2147483647 - 1};
        slots.param_5w = static_cast<std::uint16_t>(rng());
        slots.param_7l = rng() % 2 ? pick(numbers) : static_cast<std::int32_t>(rng());
        // The casts keep the low 16 bits: 123456 becomes 57920 and -1 becomes 65535, so the fields
        // get values from both halves of their range.
        exchange.rec.minutes_left.set(static_cast<std::uint16_t>(pick(numbers)));
        exchange.rec.download_k_allowed.set(static_cast<std::uint16_t>(rng() % 3 ? pick(numbers) : 32767));
        users.rec.downloads.set(static_cast<std::uint16_t>(rng()));
        users.current_security = static_cast<std::int16_t>(pick(numbers));
        msgbase.high_message_number = pick(numbers);
        const char* const fields[] = {"Springfield", "Springfield  ", "Spring\t\x01 ", "   ", ""};
        users.rec.city.set(pick(fields));
        savestr(hostcfg.node_number, pick(fields));
        std::string text;
        // Pieces are added until a 1 in 12 chance ends the text, about eleven on average, or until
        // it reaches 255. The last piece goes in whole, so the text can run past 255.
        while (text.size() < 255 && rng() % 12 != 0) {
            if (rng() % 4 == 0) {
                text += alphabet[rng() % alphabet.size()];
            } else {
                std::string piece = pieces[rng() % pieces.size()];
                // A pause or a bell now and then, not in every text.
                if ((piece == "@WAIT@" || piece == "@BEEP@") && rng() % 8 != 0) continue;
                text += piece;
            }
        }
        for (bool neutral : {false, true}) {
            struct outcome {
                std::string text, bell;
                int line_count;
            } got, want;
            // A pause may bring the call's records up to date; both start
            // from the same records.
            const exchange_record exchange_before = exchange.rec;
            const user_record user_before = users.rec;
            // Puts back what a run may have changed or used up, so both versions start level: the
            // two records, a full stock of Enters to answer pauses, the page counter and the
            // current line. State that a macro changes and a later one reads has to be restored
            // here as well, or the second run differs for no fault of its own.
            auto run = [&](auto expand, outcome& o) {
                exchange.rec = exchange_before;
                users.rec = user_before;
                output.typeahead = enters;
                output.line_count = 3;
                output.current_line.clear();
                sstr t(text);
                expand(t);
                o = {t.str(), output.current_line.str(), output.line_count};
            };
            if (neutral) {
                run([](sstr& t) { neutralise_macros(t); }, got);
                run([](sstr& t) { macros_reference::neutralise_macros(t); }, want);
            } else {
                run([](sstr& t) { expand_macros(t); }, got);
                run([](sstr& t) { macros_reference::expand_macros(t); }, want);
            }
            ASSERT_EQ(got.text, want.text) << "round " << round << (neutral ? " neutralised: " : ": ") << text;
            ASSERT_EQ(got.bell, want.bell) << "round " << round << ": " << text;
            ASSERT_EQ(got.line_count, want.line_count) << "round " << round << ": " << text;
        }
    }
}

}  // namespace
