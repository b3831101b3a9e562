// The caller's colour filter as it was first written: each CSI sequence
// measured, then its parameters split with find and substr. Kept as the
// reference that the one-pass filter in io/caller_colour.cpp is compared
// with, byte for byte over any run of texts (tests/io and fuzz/).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace caller_colour_reference {

// What the terminal shows: 0 is the terminal's own default colour, else
// 30-37 and 40-47 as sent.
struct attributes {
    std::uint8_t foreground = 0, background = 0;
    bool bold = false, blink = false;
    bool operator==(const attributes&) const = default;
};

struct caller_colour_state {
    bool known = false;
    attributes shown;
};
inline caller_colour_state colour;

constexpr char ESC = '\x1b';

// A CSI sequence from s[at] (ESC [): its length and final byte, or 0 when
// it runs past the end of s.
inline std::size_t csi_length(std::string_view s, std::size_t at, char& final) {
    for (std::size_t i = at + 2; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c <= 0x3F) continue;
        final = static_cast<char>(c);
        return i + 1 - at;
    }
    return 0;
}

// Applies the parameters of an SGR sequence to `a`; false when one of them
// is not an attribute the door follows (or the form is unusual).
inline bool apply(std::string_view params, attributes& a, bool& starts_with_reset) {
    starts_with_reset = params.empty();
    if (params.empty()) {
        a = attributes{};
        return true;
    }
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t end = params.find(';', start);
        std::string_view p = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (p.size() > 2) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v == 0) {
            a = attributes{};
            if (first) starts_with_reset = true;
        } else if (v == 1) {
            a.bold = true;
        } else if (v == 5) {
            a.blink = true;
        } else if (v >= 30 && v <= 37) {
            a.foreground = static_cast<std::uint8_t>(v);
        } else if (v >= 40 && v <= 47) {
            a.background = static_cast<std::uint8_t>(v);
        } else {
            return false;
        }
        first = false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Whether the sequence (ESC [ ... final) is sent, the colours followed.
inline bool keep_sequence(std::string_view seq, char final) {
    switch (final) {
    case 'm': {
        attributes a = colour.shown;
        bool reset = false;
        if (!apply(seq.substr(2, seq.size() - 3), a, reset)) {
            colour.known = false;
            return true;
        }
        if (!colour.known && !reset) return true;  // still unknown: the rest depends on what is shown
        bool changes = !colour.known || !(a == colour.shown);
        colour.known = true;
        colour.shown = a;
        return changes;
    }
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'f': case 'J': case 'K': case 's':
        return true;  // cursor moves, erasing, saving the position: the colours stay
    default:
        colour.known = false;  // a restore (u) brings back saved colours; others may change them
        return true;
    }
}


inline void caller_colour_forget() { colour = caller_colour_state{}; }

inline std::string_view lean_caller_text(std::string_view text, char* work) {
    const char* esc = static_cast<const char*>(std::memchr(text.data(), ESC, text.size()));
    if (esc == nullptr) return text;
    std::size_t kept = 0;    // bytes in work (once something was dropped)
    std::size_t copied = 0;  // text before this is in work
    bool dropped = false;
    for (std::size_t i = static_cast<std::size_t>(esc - text.data()); i < text.size();) {
        if (i + 1 >= text.size() || text[i + 1] != '[') {
            colour.known = false;  // ESC 8, ESC c, a lone ESC: who knows
            ++i;
        } else {
            char final = 0;
            std::size_t n = csi_length(text, i, final);
            if (n == 0) {
                colour.known = false;  // finished in a later text, unseen
                break;
            }
            if (!keep_sequence(text.substr(i, n), final)) {
                std::memcpy(work + kept, text.data() + copied, i - copied);
                kept += i - copied;
                copied = i + n;
                dropped = true;
            }
            i += n;
        }
        const void* next = i < text.size() ? std::memchr(text.data() + i, ESC, text.size() - i) : nullptr;
        if (next == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(next) - text.data());
    }
    if (!dropped) return text;
    std::memcpy(work + kept, text.data() + copied, text.size() - copied);
    kept += text.size() - copied;
    return std::string_view(work, kept);
}

}  // namespace caller_colour_reference
