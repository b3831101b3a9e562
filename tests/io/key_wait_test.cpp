// The key routine: its sources, its wait with the keyboard time-out and its
// warning beeps, carrier loss, and Ctrl-S while the door waits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/hostcfg.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;
using call_fixture::during_wait;

namespace {

// Notes the second of the wait at which each bell reached the local screen.
struct bell_log {
    std::uint32_t seen = platform::screen_bells();
    std::vector<int> at;
    static void step(void* self) {
        auto* b = static_cast<bell_log*>(self);
        while (platform::screen_bells() > b->seen) {
            ++b->seen;
            b->at.push_back(static_cast<int>(std::floor(door_call::seconds())));
        }
    }
};

// Types a key once the wait has lasted `after` seconds.
struct key_later {
    door_call* door;
    double after;
    std::string key;
    bool typed = false;
    static void step(void* self) {
        auto* k = static_cast<key_later*>(self);
        if (!k->typed && door_call::seconds() >= k->after) {
            k->door->sysop_types(k->key);
            k->typed = true;
        }
    }
};

}  // namespace

TEST(KeyWait, IdleCallerHearsBeepsAndIsLoggedOffAtTheKeyboardTimeOut) {
    door_call door;
    hostcfg.keyboard_timeout = 3;
    bell_log bells;
    during_wait watch(&bell_log::step, &bells);

    EXPECT_EQ(get_key(), 0xE3);

    EXPECT_EQ(bells.at, (std::vector<int>{115, 118, 122, 150, 175, 178}));
    EXPECT_NEAR(door_call::seconds(), 180.0, 0.1);
    EXPECT_TRUE(call.logoff_pending);
    EXPECT_NE(door.caller_log().find("      Keyboard Time Expired!"), std::string::npos);
}

// The wait blocks until its next moment (a status line second, a beep, the
// time-out, the next minute of the time left): on a clock that jumps to each
// deadline the beeps and the time-out come at the same seconds, after a
// handful of waits a minute instead of one every 10 ms.
TEST(KeyWait, AnIdleWaitWakesOnlyAtItsMoments) {
    for (caller who : {caller::local, caller::remote}) {
        SCOPED_TRACE(who == caller::local ? "local" : "remote");
        door_call door(who);
        hostcfg.keyboard_timeout = 3;
        bell_log bells;
        during_wait watch(&bell_log::step, &bells);
        call_fixture::jumping_clock clock;

        EXPECT_EQ(get_key(), 0xE3);

        EXPECT_EQ(bells.at, (std::vector<int>{115, 118, 122, 150, 175, 178}));
        EXPECT_NEAR(door_call::seconds(), 180.0, 0.1);
        EXPECT_TRUE(call.logoff_pending);
        EXPECT_LE(clock.waits(), 3u * 8u) << "three minutes of waiting";
    }
}

TEST(KeyWait, TheWaitOutlastsTheTimeOutWhenThereIsNoneOrDuringChat) {
    struct row {
        const char* name;
        int timeout;
        bool chatting;
    };
    for (const row& r : {row{"no time-out", 0, false}, row{"sysop chat", 3, true}}) {
        SCOPED_TRACE(r.name);
        door_call door;
        hostcfg.keyboard_timeout = static_cast<std::int16_t>(r.timeout);
        call.chat_active = r.chatting;
        key_later key{&door, 600, "x"};
        during_wait watch(&key_later::step, &key);

        EXPECT_EQ(get_key(), 'x');
        EXPECT_FALSE(call.logoff_pending);
        EXPECT_EQ(door.caller_log().find("Keyboard Time Expired!"), std::string::npos);
    }
}

TEST(KeyWait, TypeaheadComesFirstThenTheKeyboardAndThenTheCaller) {
    door_call door(caller::remote);
    output.typeahead = "ab";
    door.sysop_types("s");
    door.caller_sends("c");

    std::string got;
    for (int i = 0; i < 4; ++i) got += static_cast<char>(get_key());
    EXPECT_EQ(got, "absc");
    // The last key came from the caller, so the door was waiting for them.
    EXPECT_TRUE(input.waiting_for_caller);
}

TEST(KeyWait, TheSysopsInputFileIsReadUntilItEnds) {
    door_call door;
    testing_support::write_file(door.dir.file("KEYS.TXT"), "hi");
    assign_text_file(input.input_file, door.dir.file("KEYS.TXT").c_str());
    ASSERT_EQ(text_reset(input.input_file), 0);
    input.input_file_active = true;
    door.sysop_types("!");

    EXPECT_EQ(get_key(), 'h');
    EXPECT_EQ(get_key(), 'i');
    EXPECT_EQ(get_key(), '!');
    EXPECT_FALSE(input.input_file_active);
}

TEST(KeyWait, CancelledOutputAnswersCtrlKAtOnce) {
    door_call door;
    output.line_count = 2000;
    EXPECT_EQ(get_key(), 11);
    EXPECT_EQ(platform::virtual_elapsed_ms(), 0u);
}

TEST(KeyWait, CtrlSFromTheCallerWhileWaitingIsAnOrdinaryKey) {
    door_call door(caller::remote);
    show_text("prompt");
    door.caller_sends("\x13");
    EXPECT_EQ(get_key(), 0x13);
    EXPECT_EQ(serial.pause_char, 0xFF);
}

TEST(KeyWait, CarrierLossEndsTheWaitAndIsLoggedAfterItsGrace) {
    door_call door(caller::remote);
    door.caller_hangs_up();

    EXPECT_EQ(get_key(), 0xE3);
    EXPECT_TRUE(call.logoff_pending);
    EXPECT_GE(door_call::seconds(), 1.0);
    EXPECT_NE(door.caller_log().find("      Carrier Lost ..."), std::string::npos);
    // Once the call is ending every request answers at once.
    const auto before = platform::virtual_elapsed_ms();
    EXPECT_EQ(get_key(), 0xE3);
    EXPECT_EQ(platform::virtual_elapsed_ms(), before);
}

TEST(KeyWait, CarrierLossIsLoggedOnlyInTheTimedRunModes) {
    for (char mode : {'-', 'N', 'G'}) {
        SCOPED_TRACE(mode);
        door_call door(caller::remote);
        call.run_mode = mode;
        door.caller_hangs_up();
        // The door learns of the end of the line when it next looks at it.
        for (int i = 0; i < 3; ++i) platform::wait_for_ms(10);
        check_carrier();
        EXPECT_TRUE(call.logoff_pending);
        const bool logged = door.caller_log().find("Carrier Lost") != std::string::npos;
        EXPECT_EQ(logged, mode != 'G');
    }
}

TEST(KeyWait, TimedWaitGivesNothingWhenNoKeyCame) {
    door_call door;
    EXPECT_EQ(get_key_timed(500), 0xFF);
    EXPECT_NEAR(door_call::seconds(), 0.5, 0.05);

    door.sysop_types("k");
    EXPECT_EQ(get_key_timed(500), 'k');
}

TEST(KeyWait, TheCommandEntryIsPutBackAfterTheKey) {
    door_call door;
    select_command('C');
    // Something run during the wait (a sysop key, a chat) makes another
    // command current and a key arrives.
    struct other_command {
        door_call* door;
        static void step(void* self) {
            auto* o = static_cast<other_command*>(self);
            if (prompts.current_command == 'C' && door_call::seconds() >= 1) {
                prompts.current_command = '7';
                o->door->sysop_types("x");
            }
        }
    } other{&door};
    during_wait watch(&other_command::step, &other);

    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(prompts.current_command, 'C');
}

TEST(KeyWait, CtrlSStaysAKeyAfterAWarningBeep) {
    door_call door(caller::remote);
    hostcfg.keyboard_timeout = 3;
    struct ctrl_s_later {
        door_call* door;
        bool sent = false;
        static void step(void* self) {
            auto* c = static_cast<ctrl_s_later*>(self);
            if (!c->sent && door_call::seconds() >= 120) {
                c->door->caller_sends("\x13");
                c->sent = true;
            }
        }
    } later{&door};
    during_wait watch(&ctrl_s_later::step, &later);

    EXPECT_EQ(get_key(), 0x13);
    EXPECT_NE(door.caller_receives().find('\a'), std::string::npos);  // the beep at 115 s
    EXPECT_FALSE(call.logoff_pending);
}

// The caller's keys come through the key decoder: a cursor key is one PC
// extended key, a lone ESC is ESC half a second after it came (not before),
// and a sequence the door has no use for is no key at all, so a timed wait
// runs its full time.
TEST(KeyWait, TheCallersKeysComeDecodedAndALoneEscapeAfterHalfASecond) {
    door_call door(caller::remote);
    door.caller_sends("\x1b[3~k");
    EXPECT_EQ(get_key(), 0);
    EXPECT_TRUE(input.waiting_for_caller);
    EXPECT_EQ(get_key(), 0x53);
    EXPECT_EQ(get_key(), 'k');

    const double before = door_call::seconds();
    door.caller_sends("\x1b");
    EXPECT_EQ(get_key(), 27);
    EXPECT_NEAR(door_call::seconds() - before, 0.5, 0.05);

    const double start = door_call::seconds();
    door.caller_sends("\x1b[15~\x1b[24;80R");
    EXPECT_FALSE(key_ready());
    EXPECT_EQ(get_key_timed(300), 0xFF);
    EXPECT_NEAR(door_call::seconds() - start, 0.3, 0.05);
    door.caller_sends("z");
    EXPECT_EQ(get_key_timed(300), 'z');
}
