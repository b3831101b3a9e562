// The configuration file reader (READBAS).
//
// PCBoard's text files name a setting only by its line number, so the reader
// offers one typed read per line, and a comma-separated token reader for the
// lists. Running out of file is never an error: every read past the end
// gives the end-of-file marker, a one-character text holding Ctrl-Z, so
// booleans read false, numbers 0 and texts the marker.
#include "support/readbas.h"

#include <cstring>

#include "platform/sstr.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/report.h"

readbas_state readbas;

namespace {

constexpr std::uint16_t read_buffer_size = 8704;
constexpr char ctrl_z = '\x1A';
const sstr end_marker("\x1A");

bool stream_open() { return readbas.stream.mode == TEXT_INPUT; }

char read_char() { return text_read_char(readbas.stream); }

// The rest of the current line, up to and including its LF.
void skip_rest_of_line() {
    while (!readbas_eof() && read_char() != '\n') {
    }
}

// Hands the stream the reader's large buffer, keeping whatever the driver
// may already have read into its own.
void give_buffer(void* block) {
    text_stream& s = readbas.stream;
    auto* big = static_cast<std::uint8_t*>(block);
    std::uint16_t pending = s.end > s.pos ? static_cast<std::uint16_t>(s.end - s.pos) : 0;
    if (pending) std::memmove(big, s.buf + s.pos, pending);
    s.buf = big;
    s.buf_size = read_buffer_size;
    s.pos = 0;
    s.end = pending;
}

// Releases the stream and its buffer (the buffer goes back to DOS memory
// and the stream falls back to its own, so it never points at freed memory).
void release_stream() {
    if (readbas.stream.mode != TEXT_CLOSED) text_close(readbas.stream);
    readbas.stream.buf = readbas.stream.buffer;
    readbas.stream.buf_size = sizeof readbas.stream.buffer;
    readbas.stream.pos = 0;
    readbas.stream.end = 0;
    dos_freemem(readbas.read_buffer);
}

// A whole number of a configuration line: an optional sign, then decimal
// digits or "$" and hexadecimal digits, nothing else.
bool parse_number(std::string_view t, std::int32_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    bool hex = i < t.size() && t[i] == '$';
    if (hex) ++i;
    if (i >= t.size()) return false;
    std::uint32_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        v = hex ? (v << 4) | d : v * 10 + d;  // at most 9 characters: no overflow
    }
    out = static_cast<std::int32_t>(negative ? 0u - v : v);
    return true;
}

}  // namespace

void openfile(const char* name) {
    path_text wanted(name ? name : "");
    if (wanted.empty()) {
        readbas.opened = false;
        return;
    }
    if (readbas.read_buffer) {
        sstr note("?READBAS: openfile ");
        note += wanted;
        note += " during ";
        note += readbas.file_name;
        note += "!";
        report_note(note, true);
        // The stream is about to be bound to the new file; the old handle
        // and its buffer would otherwise be lost for the rest of the call.
        release_stream();
    }
    readbas.file_name = wanted;
    assign_text_file(readbas.stream, wanted.c_str());
    readbas.opened = text_reset(readbas.stream) == 0;
    if (!readbas.opened) return;
    dos_getmem(readbas.read_buffer, read_buffer_size);
    give_buffer(readbas.read_buffer);
    readbas.line_counter = 1;
}

bool readbas_eof() {
    if (!stream_open()) return true;
    return text_eof(readbas.stream);
}

void readbas_close() {
    if (!readbas.read_buffer && readbas.stream.mode == TEXT_CLOSED) return;
    release_stream();
}

sstr get_text(int n) {
    if (readbas_eof()) return end_marker;
    sstr line;
    text_read_line(readbas.stream, line, 255);
    ++readbas.line_counter;
    line.truncate(n > 1 ? static_cast<std::size_t>(n - 1) : 0);
    return line;
}

sstr get_trimmed_text(int n) {
    sstr t = get_text(n);
    if (t == end_marker) return t;
    trim_left(t);
    std::size_t hash = t.find('#');
    if (hash != std::string_view::npos) {
        t.truncate(hash);
        trim_right(t);
    }
    return t;
}

bool get_boolean() {
    sstr t = get_text(256);
    return t.front() == '-' || t.front() == 'Y';
}

std::int16_t get_integer() {
    sstr t = get_text(10);
    trim_left(t);
    std::int32_t v = 0;
    if (!parse_number(t, v)) return 0;
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
}

void get_stored_text(heap_string& h) { savestr(h, get_text(255)); }

void skip_line() { readbas.scratch_line = get_trimmed_text(255); }

void skip_lines(int n) {
    for (int i = 0; i < n; ++i) skip_line();
}

sstr get_token(int max) {
    std::size_t most = max < 1 ? 1 : (max > 255 ? 255 : static_cast<std::size_t>(max));
    for (;;) {
        if (readbas_eof()) return end_marker;
        char c;
        do c = read_char(); while (c == ' ');
        if (c == '#') {
            skip_rest_of_line();
            continue;
        }
        sstr token;
        // A line feed on its own also ends a line: files edited on the Linux
        // host often lack the carriage returns.
        while (c != ',' && c != '\r' && c != '\n' && c != ctrl_z) {
            if (token.size() < most) token += c;
            else token.at(most - 1) = c;  // an over-long token keeps its last character
            c = read_char();
        }
        if (c == '\r') read_char();  // the LF after it
        return token;
    }
}

sstr get_path_token() {
    sstr t = upper_cased(get_token(65));
    if (t.back() == '\\') t.truncate(t.size() - 1);
    return t;
}

std::int32_t get_integer_token() { return value_of_digits(get_token(10)); }
