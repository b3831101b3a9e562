// pcbdump's text: CP437 texts as UTF-8, JSON strings, the lines of a text
// file, and the fields of a fixed record as "name value" lines or JSON
// members. Passwords are never printed, only whether one is set.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/le.h"
#include "support/bits.h"
#include "support/numbers.h"
#include "tools/pcbdump/dump.h"

namespace pcbdump {

// Makes CP437 bytes printable in one of two escape styles. The loop variable is unsigned so that
// bytes from 0x80 up pass the first test and become UTF-8, rather than counting as negative. With
// json set, the result is the inside of a JSON string, and json_text adds the quotes.
std::string text_of(std::string_view bytes, bool json) {
    std::string out;
    char esc[8];
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            out += platform::cp437_to_utf8(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(esc, sizeof esc, json ? "\\u%04x" : "\\x%02X", c);
            out += esc;
        } else if (json && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (!json && c == '\\') {
            // Doubled so that a backslash in the data can't be mistaken for the start of a \x
            // escape.
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string json_text(std::string_view t) { return "\"" + text_of(t, true) + "\""; }

std::string hex_of(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Drops control bytes and NULs as well as spaces. The unsigned cast keeps CP437 bytes from 0x80
// up, which a signed char would put below the space.
std::string trimmed_right(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    return std::string(s.substr(0, end));
}

// Reads up to the first 0x1A byte, the DOS end-of-file mark, or the whole text if there is none.
// Empty lines are kept, so positions still match line numbers, but a final line end adds no extra
// line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> text_lines(const std::string& data) {
    std::string text = data.substr(0, data.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Takes the plural and derives the singular for exactly one: "entries" becomes "entry" and "lines"
// becomes "line". Zero keeps the plural.
std::string counted(std::size_t n, const std::string& plural) {
    std::string word = plural;
    if (n == 1) word = plural.size() > 3 && plural.compare(plural.size() - 3, 3, "ies") == 0
                           ? plural.substr(0, plural.size() - 3) + "y"
                           : plural.substr(0, plural.size() - 1);
    return std::to_string(n) + " " + word;
}

std::string heading(const dump_input& in, const char* kind, const std::string& details) {
    return text_of(in.file, false) + ": " + kind + " (by " + in.chosen_by + "), " + details + "\n";
}

// Gives members without the enclosing braces, so callers can add their own after it. Only the file
// name is escaped; kind and chosen_by must hold no quotes or backslashes.
std::string json_heading(const dump_input& in, const char* kind) {
    return "\"file\":" + json_text(in.file) + ",\"kind\":\"" + kind + "\",\"chosen_by\":\"" + in.chosen_by + "\"";
}

// A field of nothing but spaces, NULs or control bytes counts as not set.
std::string password_state(std::string_view field) {
    for (char c : field)
        if (static_cast<unsigned char>(c) > ' ') return "(set)";
    return "(none)";
}

namespace {

// Lists the numbers of the set bits, counted from 0 across the n bytes. With no bit set, JSON gets
// an empty array and plain text "(none)".
std::string bits_of(const std::uint8_t* p, std::size_t n, bool json) {
    std::string s = json ? "[" : "";
    bool first = true;
    for (std::size_t i = 0; i < n * 8; ++i) {
        if (!bit_get(p, static_cast<int>(i))) continue;
        if (!first) s += json ? "," : " ";
        s += std::to_string(i);
        first = false;
    }
    if (json) s += "]";
    else if (first) s = "(none)";
    return s;
}

// One field's value, JSON-ready when json is set.
std::string value_of(const field_info& f, const std::uint8_t* p, bool json) {
    // Adds quotes without escaping, which is enough for hex digits and the fixed words of
    // password_state. Field text goes through json_text instead.
    auto quoted = [&](const std::string& s) { return json ? "\"" + s + "\"" : s; };
    std::string_view raw(reinterpret_cast<const char*>(p), f.size);
    switch (f.kind) {
        case TEXT: return json ? json_text(raw) : "\"" + text_of(raw, false) + "\"";
        case CHAR: return json ? json_text(raw) : "'" + text_of(raw, false) + "'";
        case U16: return std::to_string(get_le16(p));
        // The cast brings back the sign: the bytes FF FF print as -1 here and as 65535 under U16.
        case S16: return std::to_string(static_cast<std::int16_t>(get_le16(p)));
        case BYTE: return std::to_string(p[0]);
        case BITS: return bits_of(p, f.size, json);
        case MBF8: return std::to_string(mbf_double_to_long(p));
        case MBF4_ARRAY: {
            std::string s = json ? "[" : "";
            for (std::size_t i = 0; i < f.size / 4; ++i) {
                if (i) s += json ? "," : " ";
                s += std::to_string(mbf_single_to_long(p + 4 * i));
            }
            return json ? s + "]" : s;
        }
        case RAW: return quoted(hex_of(p, f.size));
        case SECRET: return quoted(password_state(raw));
    }
    return "";
}

}  // namespace

// Appends the fields that fit into the available bytes at p. In JSON the caller supplies the
// braces around them.
void print_fields(std::string& out, const field_info* fields, std::size_t count, const std::uint8_t* p,
                  std::size_t available, bool json, const char* indent) {
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        const field_info& f = fields[i];
        // A field that reaches past the end of a short record is left out whole, so value_of
        // doesn't read beyond the data.
        if (f.offset + f.size > available) continue;
        std::string v = value_of(f, p + f.offset, json);
        if (json) {
            out += first ? "" : ",";
            out += std::string("\"") + f.name + "\":" + v;
        } else {
            // Holds only the indent and the padded name. The value is appended separately, so its
            // length isn't bound by this buffer.
            char line[64];
            std::snprintf(line, sizeof line, "%s%-24s ", indent, f.name);
            out += line + v + "\n";
        }
        // Cleared only once a field is written, so skipped fields leave no stray comma in JSON.
        first = false;
    }
}

}  // namespace pcbdump
