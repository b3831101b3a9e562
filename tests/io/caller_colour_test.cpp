// Lean colour on the caller's line: a colour sequence that changes nothing
// on the caller's terminal is left out, and the terminal shows exactly what
// it would have shown with every byte (libvterm, an independent emulator,
// draws both streams).
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "io/caller_colour.h"
#include "tests/io/caller_colour_reference.h"

namespace {

// Checks the colour filter in two ways: a table of texts with the exact bytes that must remain,
// and random streams drawn on two emulated terminals that must end up alike. The filter remembers
// the terminal's colours from one text to the next, so texts must pass through it in sending
// order. That memory outlives a test, which is why every independent sequence starts by forgetting
// it. The work buffer is as long as the text because the filter only leaves bytes out, and the
// result is copied before the buffer goes away.
std::string lean(const std::string& text) {
    std::string work(text.size(), '\0');
    return std::string(lean_caller_text(text, work.data()));
}

// Texts one after another, each as emit_text hands it to the line.
std::string lean_all(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += lean(t);
    return out;
}

// Owns one 10 by 40 terminal. The member initializer creates it before the constructor body asks
// for its screen layer.
struct screen {
    VTerm* vt = vterm_new(10, 40);
    VTermScreen* s;
    screen() {
        // With UTF-8 off, each byte above 127 is a character of its own.
        vterm_set_utf8(vt, 0);
        s = vterm_obtain_screen(vt);
        vterm_screen_reset(s, 1);
    }
    ~screen() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    // Every cell with its character and attributes, and the cursor.
    std::string dump() const {
        std::string d;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 40; ++c) {
                VTermScreenCell cell;
                vterm_screen_get_cell(s, VTermPos{r, c}, &cell);
                // A cell never written holds 0 and is shown as a blank, so it looks the same as a
                // written space.
                d += static_cast<char>(cell.chars[0] ? cell.chars[0] : ' ');
                // Packs four attributes into one character: bold with underline is 1 + 4, giving
                // '5'.
                d += static_cast<char>('0' + cell.attrs.bold + 2 * cell.attrs.blink + 4 * cell.attrs.underline +
                                       8 * cell.attrs.reverse);
                d += std::to_string(VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 99);
                // The d keeps a default colour apart from the same colour chosen explicitly, which
                // the index alone would not show.
                d += VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? "d" : "";
                d += std::to_string(VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 99);
                d += VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? "d" : "";
                d += ',';
            }
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return d + std::to_string(pos.row) + ":" + std::to_string(pos.col);
    }
};

}  // namespace

TEST(CallerColour, WhatChangesNothingIsLeftOut) {
    // What counts is the colour a sequence results in, not its spelling: after 0;1;33 both 1;33
    // and 0;33;1 change nothing and are dropped. While the colours are unknown, every sequence is
    // sent, and only one with a reset makes them known again. That is why 1m goes out twice in a
    // row but the second 0m does not.
    const struct {
        const char* what;
        std::vector<std::string> texts;
        std::string sent;
    } rows[] = {
        {"the first colour of a call is always sent", {"\x1b[0;37m", "a"}, "\x1b[0;37ma"},
        {"the default colour before every key goes once", {"\x1b[0;37m", "a", "\x1b[0;37m", "b", "\x1b[0;37m", "c"},
         "\x1b[0;37mabc"},
        {"a different colour is sent", {"\x1b[0m", "a", "\x1b[0;1;33m", "b", "\x1b[0m", "c"},
         "\x1b[0ma\x1b[0;1;33mb\x1b[0mc"},
        {"the same colour written another way", {"\x1b[0;1;33m", "\x1b[1;33m", "\x1b[0;33;1m", "x"}, "\x1b[0;1;33mx"},
        {"ESC [ m is a reset", {"\x1b[0m", "\x1b[m", "y"}, "\x1b[0my"},
        {"a colour over an unknown one is sent until a reset", {"\x1b[1m", "\x1b[1m", "\x1b[0m", "\x1b[0m"},
         "\x1b[1m\x1b[1m\x1b[0m"},
        {"cursor moves and erasing keep the colours", {"\x1b[0m", "\x1b[5;1f\x1b[K\x1b[2J\x1b[D", "\x1b[0m", "z"},
         "\x1b[0m\x1b[5;1f\x1b[K\x1b[2J\x1b[Dz"},
        {"an attribute the door does not follow makes them unknown", {"\x1b[0m", "\x1b[4m", "\x1b[0m"},
         "\x1b[0m\x1b[4m\x1b[0m"},
        {"restoring a saved state makes them unknown", {"\x1b[0m", "\x1b[u", "\x1b[0m", "\x1b" "8", "\x1b[0m"},
         "\x1b[0m\x1b[u\x1b[0m\x1b" "8\x1b[0m"},
        {"a sequence split between two texts makes them unknown", {"\x1b[0m", "\x1b[0;1", ";33m", "\x1b[0;1;33m"},
         "\x1b[0m\x1b[0;1;33m\x1b[0;1;33m"},
        {"inside one text too", {"\x1b[0ma\x1b[0mb\x1b[0;1;32mc\x1b[0;1;32md"}, "\x1b[0mab\x1b[0;1;32mcd"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Without this, a row's first colour could be dropped because the row before ended in the
        // same one.
        caller_colour_forget();
        EXPECT_EQ(lean_all(r.texts), r.sent);
    }
    // Forgetting (the start of a call, cancelled output) sends the next again.
    caller_colour_forget();
    EXPECT_EQ(lean_all({"\x1b[0m", "\x1b[0m"}), "\x1b[0m");
    caller_colour_forget();
    EXPECT_EQ(lean("\x1b[0m"), "\x1b[0m");
}

TEST(CallerColour, TheTerminalShowsTheSameAsWithEveryByte) {
    // The pieces mix colours the filter follows with attributes it does not, saved states, and a
    // sequence cut in two whose halves may meet anything. The literals for ESC 7 and ESC 8 are
    // split because the digit would otherwise become part of the hex escape.
    const std::vector<std::string> pieces = {
        "\x1b[0m", "\x1b[0;37m", "\x1b[0;1;33m", "\x1b[1;33m", "\x1b[1m", "\x1b[5m", "\x1b[44m", "\x1b[0;1;44m",
        "\x1b[m", "\x1b[4m", "\x1b[7m", "\x1b[s", "\x1b[u", "\x1b" "7", "\x1b" "8", "\x1b[2J", "\x1b[H",
        "\x1b[3;7f", "\x1b[K", "\x1b[D", "\x1b[2C", "ab", "x", "long text ", "\r\n", "\x1b[0;3", "1m",
    };
    // A fixed seed, with the remainder taken directly instead of through a library distribution,
    // draws the same pieces on every run, so a failing round can be repeated.
    std::mt19937 rng(1216);
    std::size_t full = 0, sent = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> texts;
        for (int i = 0; i < 40; ++i) {
            std::string t;
            // One to three pieces a text put sequences both inside a text and across the border
            // between two.
            int parts = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < parts; ++k) t += pieces[rng() % pieces.size()];
            texts.push_back(t);
        }
        // Each round draws on new terminals, so the filter must not remember colours from the last
        // one.
        caller_colour_forget();
        std::string every_byte, lean_bytes = lean_all(texts);
        for (const auto& t : texts) every_byte += t;
        screen a, b;
        a.feed(every_byte);
        b.feed(lean_bytes);
        ASSERT_EQ(a.dump(), b.dump()) << "round " << round;
        full += every_byte.size();
        sent += lean_bytes.size();
    }
    // A filter that passed everything through would also satisfy the screen comparison; this makes
    // sure that something was left out.
    EXPECT_LT(sent, full);
}

// The one-pass filter against the filter as it was first written: the same
// bytes for every text of a long run of texts, so the same colours followed.
// Pieces hold the forms whose parsing has edges: empty and long parameters,
// private markers and intermediates, other final bytes, a sequence cut at
// the end of a text, a lone ESC, ESC inside a sequence.
TEST(CallerColour, TheOnePassFilterSendsWhatTheFirstFilterSent) {
    using namespace std::string_literals;
    const std::vector<std::string> pieces = {
        "\x1b[0m", "\x1b[m", "\x1b[;m", "\x1b[;;m", "\x1b[0;m", "\x1b[;1m", "\x1b[00m", "\x1b[000m", "\x1b[01;05m",
        "\x1b[1;33m", "\x1b[0;1;33;44m", "\x1b[33;1m", "\x1b[37m", "\x1b[47m", "\x1b[48m", "\x1b[29m", "\x1b[5m",
        "\x1b[2m", "\x1b[4m", "\x1b[1;4m", "\x1b[4;1m", "\x1b[?25h", "\x1b[?1m", "\x1b[1 m", "\x1b[1:3m",
        "\x1b[=0m", "\x1b[130m", "\x1b[000;1m", "\x1b[1;001m", "\x1b[999999999999m", "\x1b[K", "\x1b[2J", "\x1b[H",
        "\x1b[5;1f", "\x1b[s", "\x1b[u", "\x1b[6n", "\x1b[1\x1b[0m", "\x1b[\x9bm", "\x1b[\0m"s, "\x1b" "7",
        "\x1b" "8", "\x1b", "\x1b[", "\x1b[0", "\x1b[0;1", "\x1b[0;1;3", ";33m", "m", "[0m", "abc", "\xC4\xC4",
        "\r\n", " ",
    };
    const std::string alphabet = "\x1b[0123456789;m:?= Amfsu\x9b\0"s;
    std::mt19937 rng(2707);
    for (int round = 0; round < 4000; ++round) {
        caller_colour_forget();
        caller_colour_reference::caller_colour_forget();
        for (int i = 0; i < 30; ++i) {
            std::string t;
            if (rng() % 4 == 0) {
                for (int k = static_cast<int>(rng() % 12); k > 0; --k) t += alphabet[rng() % alphabet.size()];
            } else {
                for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) t += pieces[rng() % pieces.size()];
            }
            if (rng() % 50 == 0) {
                caller_colour_forget();
                caller_colour_reference::caller_colour_forget();
            }
            std::string work(t.size(), '\0'), reference_work(t.size(), '\0');
            const std::string got(lean_caller_text(t, work.data()));
            const std::string want(caller_colour_reference::lean_caller_text(t, reference_work.data()));
            ASSERT_EQ(got, want) << "round " << round << " text " << i;
        }
    }
}
