// The line editor: every key rule, seen in the buffer and in the bytes the
// caller receives over the line.
#include <gtest/gtest.h>

#include <string>

#include "host/hostcfg.h"
#include "io/input.h"
#include "io/output.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "tests/io/call_fixture.h"

using call_fixture::caller;
using call_fixture::door_call;
using call_fixture::during_wait;

namespace {

// The caller's bytes without the colour sequences input_line sends before
// each key (none in plain mode, but the editor may not rely on that).
std::string without_colours(const std::string& s) {
    // Drops each ESC "[" sequence through its closing letter and keeps all other bytes, so bells,
    // backspaces and 0x18 stay visible to the tests.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            // Steps over ESC and "[", then over the parameters. The scan stops on the letter and
            // the loop's own ++i passes it: in "\x1b[1mA" i rests on 'm' and 'A' is the next byte
            // looked at. A sequence cut off by the end of the text is dropped whole.
            i += 2;
            while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Runs input_line on a buffer that starts as preset and returns what is left in it. The call
// blocks until the field ends, so keys are queued beforehand or typed by a during_wait step.
std::string edit(door_call& door, std::string preset, int max, bool echo, bool auto_enter) {
    sstr buffer = preset;
    input_line(buffer, max, echo, auto_enter);
    return buffer.str();
}

}  // namespace

TEST(LineInput, TabFillsToTheNextMultipleOfFourAndBeepsInAFullField) {
    struct row {
        std::size_t preset;
        std::size_t expected;
        std::uint32_t bells;
    };
    // From 5 characters Tab adds three spaces to reach 8. From 18 the field's limit of 20 comes
    // first, and at 20 nothing fits, so the bell rings once.
    for (const row& r : {row{0, 4, 0}, row{5, 8, 0}, row{18, 20, 0}, row{20, 20, 1}}) {
        SCOPED_TRACE(r.preset);
        door_call door;
        // The bell counter runs on from row to row, so the difference is what counts.
        const auto bells = platform::screen_bells();
        door.sysop_types("\t\r");
        const std::string got = edit(door, std::string(r.preset, 'a'), 20, true, false);
        EXPECT_EQ(got, std::string(r.preset, 'a') + std::string(r.expected - r.preset, ' '));
        EXPECT_EQ(platform::screen_bells() - bells, r.bells);
    }
}

TEST(LineInput, EscapeErasesTheLineOrIsStoredWithAutoEnterAndTheEscapeSetting) {
    struct row {
        const char* name;
        bool escape_setting;
        bool auto_enter;
        const char* keys;
        const char* expected;
    };
    for (const row& r : {
             // The literal is split because 'c' is a hex digit and would otherwise be read as part
             // of \x1b.
             row{"erase", false, false, "ab\x1b" "c\r", "c"},
             row{"erase without auto-enter", true, false, "ab\x1b\r", ""},
             row{"erase without the setting", false, true, "ab\x1b\r", ""},
             row{"stored", true, true, "ab\x1b", "ab\x1b"},
         }) {
        SCOPED_TRACE(r.name);
        door_call door;
        hostcfg.escape_setting = r.escape_setting;
        door.sysop_types(r.keys);
        EXPECT_EQ(edit(door, "", 3, true, r.auto_enter), r.expected);
    }
}

TEST(LineInput, BackspaceAndEscapeSendTheErasingSequence) {
    door_call door(caller::remote);
    // Two erasing keys remove "b" and "a", the third finds an empty line and sends nothing, and
    // ESC then erases the lone "c".
    door.caller_sends("ab\x7f\x08\x08" "c\x1b\r");
    EXPECT_EQ(edit(door, "", 10, true, false), "");
    EXPECT_EQ(without_colours(door.caller_receives()), "ab\b \b\b \bc\b \b");
}

TEST(LineInput, PasswordsShowAsDotsAndNeverReachTheCurrentLine) {
    door_call door(caller::remote);
    show_text("Password: ");
    // Takes the prompt off the line, so the later read holds the field's bytes alone.
    door.caller_receives();
    door.caller_sends("secret\r");
    // Preset text of a hidden field is hidden as well.
    EXPECT_EQ(edit(door, "pw", 12, false, false), "pwsecret");
    // Eight dots: two for the preset "pw" and six for "secret".
    EXPECT_EQ(without_colours(door.caller_receives()), "........");
    EXPECT_EQ(output.current_line.str(), "Password: ........");
}

TEST(LineInput, AutoEnterEndsTheFieldWhenItIsFull) {
    door_call door;
    door.sysop_types("abcd");
    EXPECT_EQ(edit(door, "", 3, true, true), "abc");
    // The field closed on "c", so "d" is still queued for the next reader.
    EXPECT_EQ(get_key(), 'd');
}

TEST(LineInput, AFullFieldRefusesMoreWithABell) {
    door_call door(caller::remote);
    door.caller_sends("abc\r");
    EXPECT_EQ(edit(door, "", 2, true, false), "ab");
    EXPECT_EQ(without_colours(door.caller_receives()), "ab\a\x18\b \b");
}

TEST(LineInput, ControlCharactersGetTheCancelSequence) {
    // Ctrl-S arrives as a key while the door waits, and is refused as any
    // other control character.
    door_call door(caller::remote);
    door.caller_sends("a\x13\x01\r");
    EXPECT_EQ(edit(door, "", 10, true, false), "a");
    const std::string cancel = "\x18\x18\x18\b\b\b   \b\b\b";
    EXPECT_EQ(without_colours(door.caller_receives()), "a" + cancel + cancel);
}

TEST(LineInput, FilteredCharactersAreDroppedSilently) {
    door_call door(caller::remote);
    hostcfg.no_input_filter = false;
    // The byte 0x80 leaves neither text nor bell behind.
    door.caller_sends("a\x80" "b\r");
    EXPECT_EQ(edit(door, "", 10, true, false), "ab");
    EXPECT_EQ(without_colours(door.caller_receives()), "ab");
}

TEST(LineInput, CarrierLossLeavesOnlyE3hAndEndsTheCall) {
    door_call door(caller::remote);
    door.caller_sends("abc");
    // The caller types and then the line goes.
    struct hang_up_later {
        door_call* door;
        static void step(void* self) {
            auto* h = static_cast<hang_up_later*>(self);
            if (h->door->peer >= 0 && door_call::seconds() >= 2) h->door->caller_hangs_up();
        }
    } later{&door};
    // The watch points at later, so it is declared after it and destroyed first.
    during_wait watch(&hang_up_later::step, &later);

    // The 0xE3 that get_key answers once the call is ending replaces the "abc" already typed.
    EXPECT_EQ(edit(door, "", 10, true, false), "\xE3");
    EXPECT_TRUE(call.logoff_pending);
}

TEST(LineInput, AnInterruptionRedrawsThePromptAndTheTextSoFar) {
    door_call door(caller::remote);
    show_text("Name: ");
    door.caller_receives();
    // The caller types "a"; the sysop chats (F10, then ESC), which asks the
    // line to be redrawn; then the caller goes on.
    struct chat_later {
        door_call* door;
        // The step runs again and again during the wait; the stage makes each action happen once.
        int stage = 0;
        static void step(void* self) {
            auto* c = static_cast<chat_later*>(self);
            if (c->stage == 0 && door_call::seconds() >= 1) {
                // The explicit length is needed because the extended key starts with a zero byte,
                // which would end a plain literal at once.
                c->door->sysop_types(std::string("\0\x44\x1b", 3));
                c->stage = 1;
            } else if (c->stage == 1 && door_call::seconds() >= 2) {
                c->door->caller_sends("b\r");
                c->stage = 2;
            }
        }
    } later{&door};
    during_wait watch(&chat_later::step, &later);
    door.caller_sends("a");

    EXPECT_EQ(edit(door, "", 10, true, false), "ab");
    const std::string got = without_colours(door.caller_receives());
    const std::string tail = "\rName: ab";
    // A shorter text would make the subtraction below wrap round, so the test stops here instead.
    ASSERT_GE(got.size(), tail.size());
    // Just the end and the first byte are compared, since the chat's own output lies between them.
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    EXPECT_EQ(got.substr(0, 1), "a");
}

TEST(LineInput, PresetTextIsShownAndCanBeEdited) {
    door_call door(caller::remote);
    door.caller_sends("\bY\r");
    EXPECT_EQ(edit(door, "ABC", 10, true, false), "ABY");
    // The backspace erases the preset "C" on screen before "Y" takes its place.
    EXPECT_EQ(without_colours(door.caller_receives()), "ABC\b \bY");
}

TEST(LineInput, ReadLineStartsFromAnEmptyBuffer) {
    door_call door;
    door.sysop_types("new\r");
    sstr buffer = "old";
    read_line(buffer, 20);
    EXPECT_EQ(buffer.str(), "new");
}

TEST(LineInput, TypingPastTheLastColumnStartsANewLine) {
    door_call door(caller::remote);
    show_text(std::string(78, '>'));
    door.caller_receives();
    door.caller_sends("xy\r");
    EXPECT_EQ(edit(door, "", 10, true, false), "xy");
    // After 78 characters "x" takes column 79 and "y" moves to a new line; the break is sent to
    // the caller but is not stored in the buffer.
    EXPECT_EQ(without_colours(door.caller_receives()), "x\r\ny");
}
