// Keys the visual editor cannot trust: local extended keys during a remote
// call, random bytes, escape sequences cut short, a long paste. The editor
// must end, keep the line array within its limits, and leave the caller's
// screen showing what the array holds.
#include "tests/msgentry/visual_session.h"

#include <random>

#include "platform/console/keyboard.h"
#include "platform/sstr.h"

using namespace visual_testing;

namespace {

using visual_input = session;

void expect_array_within_limits() {
    EXPECT_GE(msgbase.line_total, 1);
    EXPECT_LE(msgbase.line_total, entry.max_lines);
    for (int n = 1; n <= message_line_slots; ++n) {
        EXPECT_LE(msgbase.lines[n - 1].len, message_line_width) << n;
        if (n > entry.max_lines) {
            EXPECT_EQ(msgbase.lines[n - 1].len, 0) << "slot " << n << " beyond the limit";
        }
    }
}

// Keys that open prompts or other screens (quoting, help, and Ctrl-K, which
// cancels output and so brings up "Press (Enter)") are left out where the
// screen is compared: what they show is not the editor's.
std::string random_keys(std::mt19937& rng, std::size_t n, bool with_screens) {
    std::string keys;
    std::uniform_int_distribution<int> byte(0, 255);
    while (keys.size() < n) {
        char c = static_cast<char>(byte(rng));
        if (c == ctrl('U')[0]) continue;
        if (!with_screens && (c == ctrl('O')[0] || c == ctrl('Q')[0] || c == ctrl('Z')[0] || c == ctrl('K')[0])) continue;
        // A lone ESC would end the run early; keep it inside sequences.
        if (c == '\x1b') keys += "\x1b[";
        keys += c;
    }
    return keys;
}

TEST_F(visual_input, LocalExtendedKeysGoToTheSysopDuringARemoteCall) {
    lines({"one", "two", "three"});
    const std::uint8_t local_up[] = {0, 0x48};
    platform::keyboard_push(local_up, 2);
    run(leave);
    EXPECT_EQ(visual.cursor_line, 3);
    // The same key from a local caller moves the cursor.
    call.local_flag = true;
    platform::keyboard_push(local_up, 2);
    const std::uint8_t escape[] = {27};
    platform::keyboard_push(escape, 1);
    visual_edit();
    EXPECT_EQ(visual.cursor_line, 2);
    EXPECT_FALSE(call.logoff_pending);
}

TEST_F(visual_input, EscapeSequencesCutAtEveryByte) {
    const std::string sequences[] = {"\x1b[A", "\x1bOB", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[K", "\x1b[n", "\x1b[q", "\x1b[r",
                                     "\x1b[3~", "\x1b[1;5C", std::string("\0H", 2)};
    for (const auto& seq : sequences) {
        for (std::size_t cut = 1; cut < seq.size(); ++cut) {
            std::string head = seq.substr(0, cut);
            SCOPED_TRACE(::testing::PrintToString(head));
            // Cut and followed by more typing: the "Z" ends the sequence (a
            // complete unknown one, swallowed; the scan code of an extended
            // key the editor does not know), or, after a lone ESC, is a key
            // of its own after the ESC that leaves. It is never typed.
            fresh_line();
            lines({"abc", "def"});
            visual_init();
            run(head + "Z" + leave);
            EXPECT_FALSE(call.logoff_pending);
            EXPECT_EQ(line(1), "abc");
            EXPECT_EQ(line(2), "def");
            expect_array_within_limits();
            expect_window_matches_lines(*screen(true));
            // Cut and nothing more: a lone ESC leaves, anything longer ends
            // with the keyboard time-out instead of hanging.
            fresh_line();
            lines({"abc", "def"});
            run(head);
            EXPECT_EQ(call.logoff_pending, head != "\x1b") << "cut at " << cut;
            EXPECT_EQ(line(1), "abc");
            EXPECT_EQ(line(2), "def");
            expect_array_within_limits();
            call.logoff_pending = false;
        }
    }
}

TEST_F(visual_input, RandomBytesKeepScreenAndArrayInStep) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 20; ++round) {
        lines({"The quick brown fox", "", "  jumps over", "the lazy dog."});
        entry.max_lines = round % 2 ? 12 : 99;
        // The "x" ends whatever the random keys left open (a 0 would take
        // the leave key as its scan code). A Ctrl-S among them pauses the
        // line and the next byte only resumes it, so the leave key may be
        // lost; the run then ends with the keyboard time-out.
        run(random_keys(rng, 400, false) + "x" + leave + leave);
        SCOPED_TRACE(round);
        expect_array_within_limits();
        auto t = screen(true);
        expect_window_matches_lines(*t);
        auto [c, r] = t->cursor();
        EXPECT_EQ(r, visual.cursor_line - visual.top_line + 7);
        EXPECT_EQ(c, std::min(visual.cursor_column, 80));
        call.logoff_pending = false;
    }
}

TEST_F(visual_input, RandomBytesWithPromptsAndHelpNeverHang) {
    std::mt19937 rng(7);
    for (int round = 0; round < 10; ++round) {
        lines({"some text", "more text"});
        run(random_keys(rng, 300, true) + leave + "\r" + leave);
        expect_array_within_limits();
        call.logoff_pending = false;
    }
}

TEST_F(visual_input, TenThousandKeyPaste) {
    std::string paste;
    std::mt19937 rng(3);
    const char* words[] = {"alpha", "beta", "gamma.", "delta", "epsilon?", "zeta"};
    while (paste.size() < 10000) {
        paste += words[rng() % 6];
        paste += rng() % 9 == 0 ? "\r" : " ";
    }
    paste.resize(10000);
    entry.max_lines = 99;
    lines({""});
    // Sent at once, the paste overruns the line's 3000-byte receive ring,
    // and the leave key may be among what is lost: the run then ends with
    // the keyboard time-out.
    run(paste + leave);
    expect_array_within_limits();
    EXPECT_GT(msgbase.line_total, 30);
    auto t = screen(true);
    expect_window_matches_lines(*t);
    for (int n = 1; n <= 99; ++n) EXPECT_LE(line(n).size(), 80u) << n;
}

}  // namespace
