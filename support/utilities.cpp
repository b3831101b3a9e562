// String, number, date and time utilities shared by the whole door.
//
// PCBoard's files hold numbers as Microsoft Binary Format reals. The door
// computes with native doubles: every MBF single and every MBF double read
// through its five most significant mantissa bytes is exactly a double, so
// the conversions below are exact. Singles written back keep 24 mantissa
// bits; the bits below them are dropped, never rounded, so a counter read,
// changed and written again stays byte-for-byte what PCBoard expects.
#include "support/utilities.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/output.h"
#include "lifecycle/users.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "support/trace.h"

utilities_state utilities;

void utilities_init() { utilities = utilities_state{}; }

namespace {

bool is_blank(char c) { return static_cast<std::uint8_t>(c) <= 32; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int clamp_width(int n) { return n < 0 ? 0 : (n > 80 ? 80 : n); }

}  // namespace

// ---------------------------------------------------------------- text

void upper_case(sstr& s) {
    for (std::size_t i = 0; i < s.size(); ++i) s.at(i) = upper(s.at(i));
}

sstr upper_cased(std::string_view s) {
    sstr r(s);
    upper_case(r);
    return r;
}

void trim_right(sstr& s) {
    std::size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1])) --n;
    s.truncate(n);
}

void trim_left(sstr& s) {
    std::size_t n = 0;
    while (n < s.size() && is_blank(s[n])) ++n;
    s.erase(0, n);
}

sstr trimmed_right(std::string_view s) {
    sstr r(s);
    trim_right(r);
    return r;
}

sstr pad_right(std::string_view s, int n) {
    std::size_t w = static_cast<std::size_t>(clamp_width(n));
    sstr r(s);
    while (r.size() < w) r += ' ';
    r.truncate(w);
    return r;
}

sstr pad_left(std::string_view s, int n) {
    std::size_t w = static_cast<std::size_t>(clamp_width(n));
    sstr r(s);
    if (r.size() < w) r.insert(0, std::string(w - r.size(), ' '));
    return r;
}

int char_pos(char c, std::string_view s) {
    std::size_t p = s.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void replace_all(sstr& s, std::string_view find, std::string_view repl) {
    if (find.empty()) return;
    // Each pass starts again from the beginning; the limit keeps a
    // replacement that contains its own pattern from running forever.
    for (int done = 0; done < 10; ++done) {
        std::size_t p = s.find(find);
        if (p == std::string_view::npos) return;
        std::string t(s.view().substr(0, p));
        t.append(repl);
        t.append(s.view().substr(p + find.size()));
        s = t;
    }
}

bool env_is_on(const char* name) {
    return upper_cased(platform::env(name)) == "ON";
}

void show_ruler(int indent, int width) {
    show_expanded("$WHITE$");
    std::string dashes(static_cast<std::size_t>(width < 0 ? 0 : (width > 255 ? 255 : width)), '-');
    sstr ruler;
    if (indent >= 0) {
        ruler = std::string(static_cast<std::size_t>(indent > 255 ? 255 : indent), ' ');
        ruler += "(";
        ruler += dashes;
        ruler += ")";
    } else {
        ruler = dashes;
    }
    show_text(ruler);
    show_expanded_line("$YELLOW$");
}

// ---------------------------------------------------------------- numbers

std::int32_t value_of_digits(std::string_view s) {
    std::int64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) continue;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return 0;
    }
    return static_cast<std::int32_t>(v);
}

std::int16_t value_of_digits16(std::string_view s) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(value_of_digits(s)) & 0xFFFF);
}

std::uint16_t value_of_digits_u16(std::string_view s) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value_of_digits(s)) & 0xFFFF);
}

sstr int_text(std::int16_t n) { return long_text(n); }

sstr long_text(std::int32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(n));
    return sstr(b);
}

sstr word_text(std::uint16_t n) { return long_text(n); }

sstr insert_commas(std::string_view s) {
    sstr r(s);
    std::size_t end = r.size();
    if (end > 0 && r[end - 1] == 'k') --end;
    std::size_t start = end;
    while (start > 0 && is_digit(r[start - 1])) --start;
    // Commas go only between digits, so a sign or a unit never gets one.
    for (std::size_t p = end; p >= start + 4; ) {
        p -= 3;
        r.insert(p, ",");
    }
    return r;
}

sstr hex4(std::uint16_t n) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(n));
    return sstr(b);
}

sstr two_digits(int n) {
    int v = ((n % 100) + 100) % 100;
    char b[4] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), 0, 0};
    return sstr(b);
}

// ---------------------------------------------------------------- MBF numbers
//
// Single: m0 m1 m2 e. Double: m0 .. m6 e. The mantissa is least significant
// byte first; the top bit of the last mantissa byte is the sign, the leading
// 1 bit is implied; the exponent is biased by 129 for a mantissa in [1, 2)
// and 0 means the value zero.

namespace {

// Splits |v| into an MBF exponent byte and a mantissa of `bits` bits with its
// leading 1 in the top bit, dropping what lies below. False when v is zero,
// too small for MBF, or not a number; too large a value saturates.
bool mbf_split(double v, int bits, int& exponent, std::uint64_t& mantissa) {
    if (!(v == v) || v == 0.0) return false;
    double a = std::fabs(v);
    int e = 0;
    double f = std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
    exponent = e + 128;
    if (exponent < 1) return false;
    if (exponent > 255 || std::isinf(a)) {
        exponent = 255;
        mantissa = (bits == 64) ? ~std::uint64_t{0} : ((std::uint64_t{1} << bits) - 1);
        return true;
    }
    mantissa = static_cast<std::uint64_t>(std::ldexp(f, bits));  // exact or truncated
    return true;
}

}  // namespace

double mbf_single_to_real(const std::uint8_t* b) {
    if (b[3] == 0) return 0.0;
    std::uint32_t m = (static_cast<std::uint32_t>(b[2] | 0x80) << 16) |
                      (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
    double v = std::ldexp(static_cast<double>(m), b[3] - 152);
    return (b[2] & 0x80) ? -v : v;
}

void real_to_mbf_single(double v, std::uint8_t* b) {
    int e = 0;
    std::uint64_t m = 0;
    if (!mbf_split(v, 24, e, m)) {
        mbf_single_zero(b);
        return;
    }
    b[0] = static_cast<std::uint8_t>(m);
    b[1] = static_cast<std::uint8_t>(m >> 8);
    b[2] = static_cast<std::uint8_t>(((m >> 16) & 0x7F) | (v < 0 ? 0x80 : 0));
    b[3] = static_cast<std::uint8_t>(e);
}

namespace {

// The range a stored counter may read as; beyond it the value reads as 0.
std::int32_t real_to_long(double r) {
    if (!(r == r) || r < -2147483646.0 || r > 2147483647.0) return 0;
    return static_cast<std::int32_t>(std::trunc(r));
}

}  // namespace

std::int32_t mbf_single_to_long(const std::uint8_t* b) { return real_to_long(mbf_single_to_real(b)); }

void long_to_mbf_single(std::int32_t v, std::uint8_t* b) { real_to_mbf_single(static_cast<double>(v), b); }

void mbf_single_zero(std::uint8_t* b) { std::memset(b, 0, 4); }

void mbf_single_add(std::uint8_t* b, std::int32_t addend) {
    std::int64_t sum = static_cast<std::int64_t>(mbf_single_to_long(b)) + addend;
    real_to_mbf_single(static_cast<double>(sum), b);
}

sstr mbf_single_text(const std::uint8_t* b) {
    double r = std::round(mbf_single_to_real(b)) + 0.0;  // + 0.0 turns -0 into 0
    char t[64];
    std::snprintf(t, sizeof t, "%.0f", r);
    return bstr<10>(t);
}

double mbf_double_to_real(const std::uint8_t* b) {
    if (b[7] == 0) return 0.0;
    // The five most significant mantissa bytes: 40 bits with the implied 1.
    std::uint64_t m = (static_cast<std::uint64_t>(b[6] | 0x80) << 32) |
                      (static_cast<std::uint64_t>(b[5]) << 24) |
                      (static_cast<std::uint64_t>(b[4]) << 16) |
                      (static_cast<std::uint64_t>(b[3]) << 8) | b[2];
    double v = std::ldexp(static_cast<double>(m), b[7] - 168);
    return (b[6] & 0x80) ? -v : v;
}

std::int32_t mbf_double_to_long(const std::uint8_t* b) { return real_to_long(mbf_double_to_real(b)); }

void real_to_mbf_double(double v, std::uint8_t* b) {
    int e = 0;
    std::uint64_t m = 0;
    if (!mbf_split(v, 56, e, m)) {
        std::memset(b, 0, 8);
        return;
    }
    for (int i = 0; i < 7; ++i) b[i] = static_cast<std::uint8_t>(m >> (8 * i));
    b[6] = static_cast<std::uint8_t>((b[6] & 0x7F) | (v < 0 ? 0x80 : 0));
    b[7] = static_cast<std::uint8_t>(e);
}

sstr kbytes_text(const std::uint8_t* b) {
    sstr r = long_text(mbf_double_to_long(b) / 1024);
    r += "k";
    return r;
}

// ---------------------------------------------------------------- dates and times

namespace {

sstr yymmdd_of(int year, int month, int day) {
    sstr r = two_digits(year - 1900);
    r += two_digits(month);
    r += two_digits(day);
    return r;
}

sstr hhmm_of(int hour, int minute) {
    sstr r = two_digits(hour);
    r += ":";
    r += two_digits(minute);
    return r;
}

}  // namespace

sstr date_mmddyy() {
    platform::date_time t = platform::now();
    sstr r = two_digits(t.month);
    r += "-";
    r += two_digits(t.day);
    r += "-";
    r += two_digits(t.year - 1900);
    return r;
}

sstr date_yymmdd() {
    platform::date_time t = platform::now();
    return yymmdd_of(t.year, t.month, t.day);
}

sstr time_hhmm() {
    platform::date_time t = platform::now();
    return hhmm_of(t.hour, t.minute);
}

sstr yymmdd_to_mmddyy(std::string_view s) {
    auto piece = [&](std::size_t from) { return s.size() > from ? s.substr(from, 2) : std::string_view("", 0); };
    sstr r(piece(2));
    r += "-";
    r += piece(4);
    r += "-";
    r += piece(0);
    return r;
}

std::int32_t seconds_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t ms_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

int minutes_since_midnight() {
    platform::date_time t = platform::now();
    return t.hour * 60 + t.minute;
}

void delay_ms(std::uint32_t n) {
    std::int64_t start = ms_since_midnight();
    std::int64_t until = start + n;
    for (;;) {
        std::int64_t now = ms_since_midnight();
        // Passing midnight ends the wait rather than waiting a whole day.
        if (now > until || now < start) return;
        give_up_time_slice();
    }
}

bool file_is_new(const char* name) {
    platform::find_result found{};
    if (!name || !platform::find_first(name, found) || found.directory) return false;
    utilities.file_date = yymmdd_of(found.year, found.month, found.day);
    utilities.file_time = hhmm_of(found.hour, found.minute);
    std::string_view last_date = users.rec.last_date_on.view();
    std::string_view last_time = users.rec.last_time_on.view();
    std::string_view date = utilities.file_date.view();
    if (date > last_date) return true;
    return date == last_date && utilities.file_time.view() >= last_time;
}

// ---------------------------------------------------------------- paths and names

bstr<50> file_name_part(std::string_view path) {
    sstr p(path);
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '/') p.at(i) = '\\';
    bool drive_or_root = p.size() < 3 || p[1] == ':' || p[0] == '\\';
    if (!drive_or_root || p.byte(0) <= 0x40) return bstr<50>(path);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '\\' || p[i] == ':') cut = i + 1;
    return bstr<50>(p.view().substr(cut));
}

bstr<50> directory_part(std::string_view path) {
    // The Linux host writes its own paths with "/", so both separate.
    std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string_view::npos) return bstr<50>(path.substr(0, sep));
    if (path.size() >= 2 && path[1] == ':') return bstr<50>(path.substr(0, 2));
    return bstr<50>();
}

bstr<50> path_join(std::string_view dir, std::string_view name) {
    sstr r(dir);
    if (r.back() != '\\' && r.back() != '/') r += "\\";
    r += name;
    upper_case(r);
    return bstr<50>(r);
}

bstr<50> path_concat(std::string_view dir, std::string_view name, std::string_view ext) {
    sstr r(dir);
    r += name;
    r += ext;
    upper_case(r);
    return bstr<50>(r);
}

namespace {

// The name holds `len` characters followed by the end mark; "used up" means
// standing on the end mark.
bool match_from(std::string_view p, std::size_t i, std::string_view n, std::size_t j) {
    const std::size_t len = n.size();
    for (; i < p.size(); ++i, ++j) {
        if (j >= len) return false;
        if (p[i] == '*') {
            if (i + 1 == p.size()) return true;
            for (std::size_t k = j; k <= len; ++k)
                if (match_from(p, i + 1, n, k)) return true;
            return false;
        }
        if (p[i] != '?' && p[i] != n[j]) return false;
    }
    return j == len;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    if (pattern == "*.") {
        int dot = char_pos('.', name);
        return dot == 0 || dot > 9;
    }
    bstr<12> n(name);
    sstr upper_name = upper_cased(n.view());
    // A run of stars matches what one star matches; folding it keeps a
    // pattern such as "********X" from trying every split of the name.
    std::string p;
    for (char c : pattern)
        if (c != '*' || p.empty() || p.back() != '*') p += c;
    return match_from(p, 0, upper_name.view(), 0);
}

// ---------------------------------------------------------------- bit sets

bool bit_get(const std::uint8_t* set, int n) {
    if (n < 0) return false;
    return (set[n >> 3] >> (n & 7)) & 1;
}

void bit_set(std::uint8_t* set, int n, bool on) {
    if (n < 0) return;
    auto bit = static_cast<std::uint8_t>(1u << (n & 7));
    if (on) set[n >> 3] |= bit;
    else set[n >> 3] &= static_cast<std::uint8_t>(~bit);
}

bool mask_test(std::uint8_t byte, std::uint8_t mask) { return (byte & mask) != 0; }

void mask_set(std::uint8_t& byte, std::uint8_t mask, bool on) {
    if (on) byte |= mask;
    else byte &= static_cast<std::uint8_t>(~mask);
}

bool mask_toggle(std::uint8_t& byte, std::uint8_t mask) {
    byte ^= mask;
    return mask_test(byte, mask);
}

// ---------------------------------------------------------------- heap strings

std::string_view heap_string::view() const {
    if (!p) return std::string_view("", 0);  // never a null data pointer
    return std::string_view(p + 1, static_cast<std::uint8_t>(p[0]));
}

void savestr(heap_string& h, std::string_view s) {
    sstr value(s);  // copied first: s may be the old value itself
    freestr(h);
    auto* block = static_cast<char*>(std::malloc(value.size() + 1));
    if (!block) {
        // The heap is short only when an allocation is refused; say which
        // text did not fit before the run-time fault ends the door.
        sstr line("out of heap, savestr: [");
        line += value;
        line += "]";
        trace_line(line);
        platform::raise_runtime_error(platform::RTE_HEAP_OVERFLOW);
    }
    block[0] = static_cast<char>(value.size());
    std::memcpy(block + 1, value.data(), value.size());
    h.p = block;
}

void freestr(heap_string& h) {
    std::free(h.p);
    h.p = nullptr;
}

void appendstr(heap_string& h, std::string_view s) {
    sstr joined(h.view());
    joined += s;
    savestr(h, joined);
}

// ---------------------------------------------------------------- idle

void give_up_time_slice() { platform::idle(); }
