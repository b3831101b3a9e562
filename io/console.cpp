// The caller-side screen sequences, and the local console: the ANSI
// interpreter that draws the door's output stream on the local screen, plus
// the thin wrappers over the screen and the keyboard.
#include "io/console.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "host/call.h"
#include "host/hostcfg.h"
#include "io/output.h"
#include "platform/dos/dos.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/sstr.h"
#include "support/report.h"

console_state console;

namespace {

constexpr const char* initial_colour_words[9] = {
    "0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0",
};

// PC colour -> SGR parameters for the caller.
constexpr const char* foreground_table[16] = {
    ";30", ";34", ";32", ";36", ";31", ";35", ";33", "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1",
};
// The upper half repeats the lower with blink (5) added, as bit 3 of a PC background digit means
// blinking: 9 is blinking on blue, ";5;44". An empty entry needs no code, since the leading "0" of
// the sequence already gives that colour.
constexpr const char* background_table[16] = {
    "", ";44", ";42", ";46", ";41", ";45", ";43", ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47",
};

// ANSI colour (30-37 / 40-47 less the base) -> PC colour.
constexpr int pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The local screen is a colour text screen; the monochrome mode is never in force.
constexpr bool monochrome_mode = false;

// An "@X" digit: 0-9, A-F give 0-15; anything else lies outside.
int attribute_digit(char c) {
    int v = static_cast<unsigned char>(c) - '0';
    // 'A' lies 17 above '0', so taking off 7 gives 10, and 'F' gives 15. A lower-case 'a' gives
    // 42, which attribute_sequence refuses.
    if (v > 9) v -= 7;
    return v;
}

void move_cursor(int column, int row) {
    platform::screen_goto(column, row);
    console.cursor_moved = true;
}

// What an SGR sequence does to the interpreter's colours: each colour kept
// (-1) or set, and the attribute's bold (08h) and blink (80h) bits kept or
// set. Every parameter sets things to constants, so a sequence's effect is
// the last setting of each, whatever the colours before.
struct sgr_effect {
    std::int8_t foreground = -1, background = -1;  // interpreter colours 0..7
    std::uint8_t kept = 0x88;                      // bits taken from the attribute before
    std::uint8_t set = 0;                          // bits set
};

sgr_effect effect_of(const ansi_interpreter& st) {
    sgr_effect e;
    const int count = st.count;
    for (int i = 0; i < count; ++i) {
        int p = st.params[i];
        if (p == 0) {
            e.foreground = 7;
            e.background = 0;
            e.kept = 0;
            e.set = 0;
        } else if (p == 1) {
            e.kept &= 0x80;
            e.set |= 0x08;
        } else if (p == 5) {
            e.kept &= 0x08;
            e.set |= 0x80;
        } else if (p >= 30 && p <= 37) {
            e.foreground = static_cast<std::int8_t>(pc_colour[p - 30]);
        } else if (p >= 40 && p <= 47) {
            e.background = static_cast<std::int8_t>(pc_colour[p - 40]);
        }
    }
    return e;
}

// Bold and blink come from the screen's attribute, the colours from the
// interpreter's own.
void apply(const sgr_effect& e) {
    const std::uint8_t attr = platform::screen_attr();
    if (e.foreground >= 0) console.foreground = e.foreground;
    if (e.background >= 0) console.background = e.background;
    int a = console.foreground + 16 * console.background;
    if (console.background != 0 && monochrome_mode) a &= 0xF0;
    a += (attr & e.kept) | e.set;  // 8 for bold, 80h for blink
    platform::screen_set_attr(static_cast<std::uint8_t>(a));
}

void set_attributes(const ansi_interpreter& st) { apply(effect_of(st)); }

void execute(const ansi_interpreter& st, char letter) {
    int p1 = st.params[0];
    int p2 = st.params[1];
    switch (letter) {
    case 'A': move_cursor(platform::screen_where_x(), platform::screen_where_y() - p1); break;
    case 'B': move_cursor(platform::screen_where_x(), platform::screen_where_y() + p1); break;
    case 'C': move_cursor(platform::screen_where_x() + p1, platform::screen_where_y()); break;
    case 'D': move_cursor(platform::screen_where_x() - p1, platform::screen_where_y()); break;
    case 'H':
    case 'f': move_cursor(p2, p1); break;
    case 'J': platform::screen_clear_window(); break;
    case 'K': platform::screen_clear_eol(); break;
    case 'm': set_attributes(st); break;
    case 's':
        console.saved_column = platform::screen_where_x();
        console.saved_row = platform::screen_where_y();
        break;
    case 'u': move_cursor(console.saved_column, console.saved_row); break;
    default: break;
    }
}

void start_sequence(ansi_interpreter& st) {
    std::memset(st.params, 1, sizeof st.params);
    st.count = 0;
    st.number = 0;
    st.has_digits = false;
    st.in_sequence = true;
}

// What a byte is to an open sequence.
enum byte_class : std::uint8_t { ignored, digit, separator, final_letter };
struct class_table {
    byte_class at[256];
    constexpr class_table() : at{} {
        for (int c = 0; c < 256; ++c) {
            if (c >= '0' && c <= '9') at[c] = digit;
            else if (c == ';') at[c] = separator;
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) at[c] = final_letter;
            else at[c] = ignored;
        }
    }
};
constexpr class_table classes;

// Parses from the start of s while a sequence is open; returns the bytes used.
// The state is worked on in a local copy (kept in registers) and stored back
// once: a sequence whole in s and one split over many writes go through the
// same steps.
std::size_t continue_sequence(ansi_interpreter& state, std::string_view s) {
    ansi_interpreter st = state;
    const unsigned char* from = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = from[i++];
        switch (classes.at[c]) {
        case digit:
            st.number = static_cast<std::uint8_t>(st.number * 10 + (c - '0'));
            st.has_digits = true;
            break;
        case separator:
            if (st.count < 10) {
                ++st.count;
                if (st.has_digits) {
                    st.params[st.count - 1] = st.number;
                    st.has_digits = false;
                }
                st.number = 0;
            }
            break;
        case final_letter:
            if (st.count < 10 && st.has_digits) {
                ++st.count;
                st.params[st.count - 1] = st.number;
            }
            st.in_sequence = false;
            state = st;
            execute(st, static_cast<char>(c));
            return i;
        case ignored:
            break;
        }
    }
    state = st;
    return i;
}

}  // namespace

void console_init() {
    console = console_state{};
    // The layers below report to the local screen through the console.
    report.local_screen = console_local_text;
    for (int k = 0; k < 9; ++k) console.colour_words[k] = initial_colour_words[k];

    std::string pcb = platform::env("PCB");
    console.use_bios = pcb.find("/BIO") != std::string::npos || !platform::env("OVCRT").empty();
    // Direct video on a colour adapter asks the video BIOS for the rows;
    // through the BIOS the screen keeps its 25.
    if (!console.use_bios) {
        int rows = platform::screen_bios_rows();
        // Two rows are held back from the caller's area, so at least 4 are needed to leave 2. A
        // 25-row screen gives caller_rows 23.
        if (rows < 4) rows = 4;
        if (rows > platform::max_screen_rows) rows = platform::max_screen_rows;
        console.caller_rows = rows - 2;
    }
    platform::screen_init(console.caller_rows + 2);
    console_full_window();

    // Read after the screen is set up, so that a first sequence naming only one colour keeps the
    // other as it is on the screen. The bright and blink bits are left out because set_attributes
    // takes them from the screen each time.
    std::uint8_t attr = platform::screen_attr();
    console.foreground = attr & 7;
    console.background = (attr >> 4) & 7;
}

// Caller-side sequences.

void position_cursor(int column, int row) {
    // Both values are cut to 8 bits, so the longest result, "ESC[255;255f", is 10 characters and
    // fits with its closing zero.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%u;%uf", static_cast<unsigned>(static_cast<std::uint8_t>(row)),
                          static_cast<unsigned>(static_cast<std::uint8_t>(column)));
    emit_text(std::string_view(buf, static_cast<std::size_t>(n)));
}

void clear_screen() { emit_text("\x1b[2J"); }

void clear_to_end_of_line() { emit_text("\x1b[K"); }

bstr<30> colour_sequence(std::string_view params) {
    // Nothing is sent here; the sequence is returned for the caller to send and remembered as the
    // current colour. With graphics off or a capture running, the result is empty and the
    // remembered colour is cleared too.
    if (call.graphics_on && !output.capture_active) {
        bstr<30> s = "\x1b[";
        s += params;
        s += 'm';
        console.current_colour = s;
    } else {
        console.current_colour.clear();
    }
    return console.current_colour;
}

bstr<20> colour_word(int k) {
    // A number outside the table returns before colour_sequence runs, so the remembered colour
    // stays as it was.
    if (k < 0 || k > 8) return {};
    // Word 0 is the host's default colour, from PCBOARD.DAT ("0" until read).
    if (k == 0) return colour_sequence(hostcfg.default_colour.view());
    return colour_sequence(console.colour_words[k].view());
}

void emit_default_colour() { emit_text(colour_word(0).view()); }

namespace {

// The whole sequence of each "@X" b f (16 * b + f), made once from the two
// tables: "\x1b[0;1;37;5;47m" at the longest.
struct attribute_text {
    char text[16];
    std::uint8_t size;
};
struct attribute_texts {
    attribute_text at[256];
    constexpr attribute_texts() : at{} {
        for (int code = 0; code < 256; ++code) {
            attribute_text& t = at[code];
            auto add = [&t](const char* part) {
                while (*part) t.text[t.size++] = *part++;
            };
            add("\x1b[0");
            add(foreground_table[code & 15]);
            add(background_table[code >> 4]);
            add("m");
        }
    }
};
constexpr attribute_texts attribute_sequences;

}  // namespace

bstr<30> attribute_sequence(std::string_view code) {
    if (code.size() < 4) return {};
    int b = attribute_digit(code[2]);
    int f = attribute_digit(code[3]);
    if (f == 0 && b == 0) {
        console.saved_attribute = platform::screen_attr();
        return {};
    }
    if (f == 15 && b == 15) {
        f = console.saved_attribute & 15;
        b = console.saved_attribute >> 4;
    }
    if (f < 0 || f > 15 || b < 0 || b > 15) return {};
    // As colour_sequence of its parameters.
    if (call.graphics_on && !output.capture_active) {
        // A fixed-size copy of the whole entry (its unused bytes are zeros).
        const attribute_text& t = attribute_sequences.at[16 * b + f];
        static_assert(sizeof t.text < sizeof console.current_colour.buf, "an entry fits the colour");
        std::memcpy(console.current_colour.buf, t.text, sizeof t.text);
        console.current_colour.len = t.size;
        console.current_colour.buf[t.size] = 0;
    } else {
        console.current_colour.clear();
    }
    return console.current_colour;
}

// The local console.

namespace {

// A sequence whole in the text after its ESC: parsed with the steps of
// continue_sequence, its count and digits in registers, and run. Returns
// the bytes used, or 0 when no letter ends it in s (only parameters may be
// written then; the general path starts the sequence afresh and waits for
// the rest). The parameters are stored one by one where execute reads them
// (not gathered and copied: a wide read of bytes just stored one by one
// stalls the processor).
std::size_t whole_sequence(ansi_interpreter& state, std::string_view s) {
    const unsigned char* from = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::uint8_t* params = state.params;
    std::memset(params, 1, sizeof state.params);
    int count = 0;
    unsigned number = 0;
    bool has_digits = false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = from[i];
        const unsigned d = c - '0';
        if (d <= 9) {
            number = (number * 10 + d) & 0xFF;
            has_digits = true;
        } else if (c == ';') {
            if (count < 10) {
                if (has_digits) {
                    params[count] = static_cast<std::uint8_t>(number);
                    has_digits = false;
                }
                ++count;
                number = 0;
            }
        } else if ((c | 0x20) - 'a' < 26) {
            if (count < 10 && has_digits) params[count++] = static_cast<std::uint8_t>(number);
            state.count = count;
            state.number = static_cast<std::uint8_t>(number);
            state.has_digits = has_digits;
            state.in_sequence = false;
            execute(state, static_cast<char>(c));
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

namespace {

// SGR sequences met before, by their bytes: what their parse leaves in the
// interpreter and their effect, both functions of the bytes alone. A
// display uses a handful of short colour sequences over and over; one found
// here is run without being parsed again. Only sequences of at most 8 bytes
// after the ESC are kept, as one little-endian word. (Cursor moves are not
// kept: ANSI art moves to many different places, and each would only push
// a colour out.)
struct known_sequence {
    std::uint64_t text = 0;  // the bytes after the ESC up to the 'm', zeros above
    std::uint8_t size = 0;   // 0: an empty slot
    sgr_effect effect;
    ansi_interpreter after;  // the interpreter as the sequence leaves it
};
// 128 sets of two, the one met last in front.
constexpr int known_sets = 128;
known_sequence known[known_sets][2];

constexpr std::uint64_t every_byte(std::uint8_t b) { return 0x0101010101010101u * b; }

// The eight bytes from p as a number, the first byte lowest (a plain load
// on a little-endian machine, the only kind that takes this path).
std::uint64_t word_at(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The size of the sequence at the start of the word (up to and with the
// first letter, as continue_sequence ends one), or 0 when no letter is
// among its bytes. Each byte's test stays within its byte: (c | 20h) in
// 'a'..'z', the high bit of each byte set for a letter.
std::size_t sequence_size(std::uint64_t w) {
    const std::uint64_t low7 = every_byte(0x7F);
    const std::uint64_t t = w | every_byte(0x20);
    const std::uint64_t x = t & low7;
    const std::uint64_t letters =
        (every_byte(127 + 'z' + 1) - x) & ~t & (x + every_byte(127 - ('a' - 1))) & every_byte(0x80);
    if (letters == 0) return 0;
    return static_cast<std::size_t>(std::countr_zero(letters)) / 8 + 1;
}

int set_of(std::uint64_t text) { return static_cast<int>((text * 0x9E3779B97F4A7C15u) >> 57); }

void remember(const ansi_interpreter& st, std::uint64_t text, std::size_t size) {
    known_sequence* set = known[set_of(text)];
    set[1] = set[0];
    known_sequence& k = set[0];
    k.text = text;
    k.size = static_cast<std::uint8_t>(size);
    k.effect = effect_of(st);
    k.after = st;
}

void run_known(ansi_interpreter& st, const known_sequence& k) {
    st = k.after;
    apply(k.effect);
}

// The bytes of the short sequence at the start of s (at most 8 after the
// ESC, s holding 8 or more), as a word with zeros above them, and their
// count; a count of 0 when s does not start with one.
struct short_text {
    std::uint64_t text;
    std::size_t size;
};
[[gnu::always_inline]] inline short_text short_sequence_at(std::string_view s) {
    if (std::endian::native != std::endian::little || s.size() < 8) return {0, 0};
    const std::uint64_t w = word_at(s.data());
    const std::size_t size = sequence_size(w);
    if (size == 0) return {0, 0};
    return {size == 8 ? w : w & ((std::uint64_t{1} << (8 * size)) - 1), size};
}

// A sequence not met before (or not a short SGR one): parsed, and
// remembered when a short SGR one; or begun and left open for the next
// write (it takes all the bytes then).
[[gnu::noinline]] std::size_t parse_sequence(ansi_interpreter& st, std::string_view s) {
    if (const short_text seq = short_sequence_at(s); seq.size != 0 && s[seq.size - 1] == 'm') {
        whole_sequence(st, s);
        remember(st, seq.text, seq.size);
        return seq.size;
    }
    if (const std::size_t used = whole_sequence(st, s)) return used;
    start_sequence(st);
    return continue_sequence(st, s);
}

// The sequence after an ESC, for the screen's write: a short SGR one met
// before run from what is known of it, any other parsed. Returns the bytes
// used.
std::size_t run_sequence(void* interpreter, std::string_view s) {
    ansi_interpreter& st = *static_cast<ansi_interpreter*>(interpreter);
    if (const short_text seq = short_sequence_at(s); seq.size != 0) {
        const known_sequence* set = known[set_of(seq.text)];
        for (int way = 0; way < 2; ++way) {
            if (set[way].size == seq.size && set[way].text == seq.text) {
                run_known(st, set[way]);
                return seq.size;
            }
        }
    }
    return parse_sequence(st, s);
}

}  // namespace

void ansi_feed(ansi_interpreter& st, std::string_view s) {
    // A sequence left open by the last write takes its bytes first.
    if (st.in_sequence) s.remove_prefix(continue_sequence(st, s));
    // The line end that follows every line of output, straight.
    if (s.size() == 2 && s[0] == '\r' && s[1] == '\n') {
        platform::screen_line_end();
        return;
    }
    if (!s.empty()) platform::screen_write_with_escapes(s, run_sequence, &st);
}

void console_write(std::string_view bytes) { ansi_feed(console.ansi, bytes); }

// Local text goes through the same interpreter state as console_write, so colours and a saved
// cursor position carry over between the two.
void console_local_text(std::string_view bytes) { console_write(bytes); }

bool local_key_waiting() { return platform::keyboard_key_waiting(); }

// A 0 can also be the first byte of an extended key, so callers that must tell the two apart ask
// local_key_waiting first, as wait_for_key does.
std::uint8_t read_local_key() { return platform::keyboard_key_waiting() ? platform::keyboard_read() : 0; }

void console_full_window() { platform::screen_window(1, 1, platform::screen_columns, console.caller_rows + 2); }

void console_window_height(int n) { platform::screen_window(1, 1, platform::screen_columns, n); }

void console_goto(int column, int row) { platform::screen_goto(column, row); }

int console_where_x() { return platform::screen_where_x(); }

int console_where_y() { return platform::screen_where_y(); }

void console_clear_window() { platform::screen_clear_window(); }

void console_clear_eol() { platform::screen_clear_eol(); }

void console_hide_cursor() { platform::screen_hide_cursor(); }

// The interpreter's own colours are not changed here. After 0x1E is set this way, a later ESC[5m
// rebuilds the attribute from console.foreground and console.background, keeping only the bright
// bit of 0x1E.
void console_set_attr(std::uint8_t attr) { platform::screen_set_attr(attr); }

std::uint8_t console_attr() { return platform::screen_attr(); }

void console_text_colour(int colour) {
    // The mask 0x70 keeps the background and drops the old text colour and blink. On 0x17, colour
    // 14 gives 0x1E, and colour 20 gives 0x94, blinking red.
    std::uint8_t a = static_cast<std::uint8_t>((platform::screen_attr() & 0x70) | (colour & 0x0F));
    if (colour > 15) a |= 0x80;
    platform::screen_set_attr(a);
}

void console_text_background(int colour) {
    // The mask 0x8F keeps the text colour, brightness and blink: background 4 on 0x1E gives 0x4E.
    platform::screen_set_attr(static_cast<std::uint8_t>((platform::screen_attr() & 0x8F) | ((colour & 7) << 4)));
}

// There is a single slot, shared with "@X00" and "@XFF", so a second save replaces the first and
// saves cannot be nested.
void console_save_attribute() { console.saved_attribute = platform::screen_attr(); }

void console_restore_attribute() { platform::screen_set_attr(console.saved_attribute); }
