// Numbers: decimal texts of the door's integers, and the Microsoft Binary
// Format reals of PCBoard's files.
//
// The door computes with native doubles: every MBF single and every MBF
// double read through its five most significant mantissa bytes is exactly a
// double, so the conversions below are exact. Singles written back keep 24
// mantissa bits; the bits below them are dropped, never rounded, so a counter
// read, changed and written again stays byte-for-byte what PCBoard expects.
#include "support/numbers.h"

#include "platform/sstr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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

bool mbf_single_whole(const std::uint8_t* b, std::int32_t& value) {
    double r = mbf_single_to_real(b);
    value = 0;
    if (r != std::trunc(r) || r < -2147483647.0 || r > 2147483647.0) return false;
    value = static_cast<std::int32_t>(r);
    return true;
}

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
