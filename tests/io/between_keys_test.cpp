// The key wait's checks between keys, run without the layers above io: the
// test registers its own and sees each run at its moment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/hostcfg.h"
#include "io/between_keys.h"
#include "io/input.h"
#include "io/keys.h"
#include "platform/sstr.h"
#include "tests/io/call_fixture.h"

using call_fixture::door_call;
using call_fixture::during_wait;

namespace {

// What each moment's check saw, in order.
struct seen_checks {
    int turns = 0;
    std::vector<std::uint8_t> sysop_keys;
    std::vector<int> status_at;  // seconds of the wait
    int line_starts = 0;
    int before_keys = 0;
};
seen_checks seen;

void use_own_checks() {
    seen = seen_checks{};
    remove_between_key_checks();
    add_between_key_check(EACH_TURN, [](std::uint8_t) { ++seen.turns; });
    add_between_key_check(SYSOP_KEY, [](std::uint8_t scan) { seen.sysop_keys.push_back(scan); });
    add_between_key_check(STATUS_DUE, [](std::uint8_t) {
        seen.status_at.push_back(static_cast<int>(std::floor(door_call::seconds())));
    });
    add_between_key_check(LINE_START, [](std::uint8_t) { ++seen.line_starts; });
    add_between_key_check(BEFORE_KEY, [](std::uint8_t) { ++seen.before_keys; });
}

// Types a key once the wait has lasted `after` seconds.
struct key_later {
    door_call* door;
    double after;
    bool typed = false;
    static void step(void* self) {
        auto* k = static_cast<key_later*>(self);
        if (!k->typed && door_call::seconds() >= k->after) {
            k->door->sysop_types("q");
            k->typed = true;
        }
    }
};

}  // namespace

TEST(BetweenKeys, AnExtendedKeyGoesToTheSysopKeyChecksWithItsScanCode) {
    door_call door;
    use_own_checks();
    door.sysop_types(std::string("\0\x44", 2));  // F10
    door.sysop_types("x");
    EXPECT_EQ(get_key(), key_none);
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(seen.sysop_keys, std::vector<std::uint8_t>{0x44});
    EXPECT_GE(seen.turns, 2);
    EXPECT_FALSE(call.chat_active);  // nothing above io ran: no chat began
}

TEST(BetweenKeys, TheStatusLineIsDueFourTimesAMinuteOfWaiting) {
    door_call door;
    hostcfg.keyboard_timeout = 0;
    use_own_checks();
    key_later key{&door, 61.5};
    during_wait watch(&key_later::step, &key);
    EXPECT_EQ(get_key(), 'q');
    EXPECT_EQ(seen.status_at, (std::vector<int>{2, 30, 55, 58}));
}

TEST(BetweenKeys, ALineOfInputStartsOnceAndEachKeyHasItsTurn) {
    door_call door;
    use_own_checks();
    door.sysop_types("ab\r");
    sstr answer;
    input_line(answer, 10, true, false);
    EXPECT_EQ(answer, "ab");
    EXPECT_EQ(seen.line_starts, 1);
    EXPECT_EQ(seen.before_keys, 3);
}

TEST(BetweenKeys, ACheckRegisteredTwiceRunsOnce) {
    door_call door;
    use_own_checks();
    between_key_check twice = [](std::uint8_t) { ++seen.before_keys; };
    add_between_key_check(EACH_TURN, twice);
    add_between_key_check(EACH_TURN, twice);
    run_between_key_checks(EACH_TURN);
    EXPECT_EQ(seen.turns, 1);
    EXPECT_EQ(seen.before_keys, 1);
}
