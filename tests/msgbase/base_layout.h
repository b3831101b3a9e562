// A message base read and written straight from its byte layout, sharing no
// code with the door: the tests judge what the door stores by it, and build
// damaged bases with it.
//
// Message file: 128-byte records, record 0 the base header (high number at
// 0, low number at 4, active count at 8, lock field at 16..21), then per
// message a header record and its text blocks (lines ended by 0xE3, padded
// with spaces). Index: one 4-byte MBF single per number from the low number
// on, the 1-based record of the header.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/le.h"
#include "platform/sstr.h"

namespace layout {

// MBF single: three mantissa bytes (least significant first, the sign in the
// top bit of the third, the leading 1 implied), then the exponent biased by 129.
inline double mbf_value(const std::uint8_t* b) {
    if (b[3] == 0) return 0;
    std::uint32_t mantissa = (std::uint32_t(b[2] | 0x80) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
    double v = std::ldexp(double(mantissa), int(b[3]) - 129 - 23);
    return (b[2] & 0x80) ? -v : v;
}
inline std::int64_t mbf_integer(const std::uint8_t* b) { return std::int64_t(mbf_value(b)); }

inline void put_mbf(std::int32_t v, std::uint8_t* b) {
    b[0] = b[1] = b[2] = b[3] = 0;
    if (v == 0) return;
    bool negative = v < 0;
    std::uint32_t m = negative ? std::uint32_t(-std::int64_t(v)) : std::uint32_t(v);
    int exponent = 129 + 23;
    while (m >= (1u << 24)) { m >>= 1; ++exponent; }
    while (m < (1u << 23)) { m <<= 1; --exponent; }
    b[0] = std::uint8_t(m);
    b[1] = std::uint8_t(m >> 8);
    b[2] = std::uint8_t(((m >> 16) & 0x7F) | (negative ? 0x80 : 0));
    b[3] = std::uint8_t(exponent);
}

inline std::string trimmed(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
    return s.substr(0, n);
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct message {
    char status = ' ';
    std::int64_t number = 0;
    std::int64_t reference = 0;
    int block_count = -1;  // -1 when writing: from the text
    std::string date = "12-22-26", time = "10:30";
    std::string to = "ALL", from = "SYSOP", subject = "TEST";
    std::int64_t read_date = 0;
    std::string read_time;
    char reply_flag = ' ';
    std::string password;
    std::uint8_t active_flag = 0xE1;
    char echo_flag = ' ';
    std::vector<std::string> lines;
    std::int64_t header_record = 0;  // where it was found (reading)
};

struct base {
    std::int64_t high = 0, low = 0, active = 0;
    std::string lock;
    std::string header;           // record 0 as stored
    std::vector<std::int64_t> index;
    std::size_t records = 0;
};

inline base read_base(const std::string& message_file, const std::string& index_file) {
    base b;
    std::string m = slurp(message_file);
    std::string x = slurp(index_file);
    b.records = m.size() / 128;
    if (m.size() >= 128) {
        b.header = m.substr(0, 128);
        auto* p = reinterpret_cast<const std::uint8_t*>(m.data());
        b.high = mbf_integer(p);
        b.low = mbf_integer(p + 4);
        b.active = mbf_integer(p + 8);
        b.lock = m.substr(16, 6);
    }
    for (std::size_t i = 0; i + 4 <= x.size(); i += 4)
        b.index.push_back(mbf_integer(reinterpret_cast<const std::uint8_t*>(x.data()) + i));
    return b;
}

inline std::string field(const std::string& rec, int offset, int size) { return trimmed(rec.substr(offset, size)); }

// The message whose header is record `record` (0-based).
inline message read_message(const std::string& message_file, std::int64_t record) {
    std::string m = slurp(message_file);
    message msg;
    msg.header_record = record;
    if (std::size_t((record + 1) * 128) > m.size()) return msg;
    std::string h = m.substr(record * 128, 128);
    auto* p = reinterpret_cast<const std::uint8_t*>(h.data());
    msg.status = h[0];
    msg.number = mbf_integer(p + 1);
    msg.reference = mbf_integer(p + 5);
    msg.block_count = p[9];
    msg.date = h.substr(10, 8);
    msg.time = h.substr(18, 5);
    msg.to = field(h, 23, 25);
    msg.read_date = mbf_integer(p + 48);
    msg.read_time = h.substr(52, 5);
    msg.reply_flag = h[57];
    msg.from = field(h, 58, 25);
    msg.subject = field(h, 83, 25);
    msg.password = field(h, 108, 12);
    msg.active_flag = p[120];
    msg.echo_flag = h[121];
    std::string text = m.substr((record + 1) * 128, std::size_t(msg.block_count > 1 ? msg.block_count - 1 : 0) * 128);
    std::string line;
    for (char c : text) {
        if (static_cast<unsigned char>(c) == 0xE3) {
            msg.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return msg;
}

inline std::string padded(const std::string& s, std::size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// The records of one message: header and text blocks.
inline std::string message_records(const message& msg) {
    std::string text;
    for (const auto& l : msg.lines) {
        text += l;
        text += '\xE3';
    }
    if (text.empty() || text.size() % 128) text.resize((text.size() / 128 + 1) * 128, ' ');
    std::string h(128, ' ');
    auto* p = reinterpret_cast<std::uint8_t*>(h.data());
    h[0] = msg.status;
    put_mbf(std::int32_t(msg.number), p + 1);
    put_mbf(std::int32_t(msg.reference), p + 5);
    p[9] = std::uint8_t(msg.block_count >= 0 ? msg.block_count : int(text.size() / 128 + 1));
    h.replace(10, 8, padded(msg.date, 8));
    h.replace(18, 5, padded(msg.time, 5));
    h.replace(23, 25, padded(msg.to, 25));
    put_mbf(std::int32_t(msg.read_date), p + 48);
    h.replace(52, 5, padded(msg.read_time, 5));
    h[57] = msg.reply_flag;
    h.replace(58, 25, padded(msg.from, 25));
    h.replace(83, 25, padded(msg.subject, 25));
    h.replace(108, 12, padded(msg.password, 12));
    p[120] = msg.active_flag;
    h[121] = msg.echo_flag;
    return h + text;
}

// Writes a base holding `messages` in order; index entries from `low`
// (the first message's number when 0). Returns nothing: the files are the
// result.
inline void write_base(const std::string& message_file, const std::vector<message>& messages,
                       std::int64_t low = 0, const std::string& lock = "      ") {
    std::string m(128, ' ');
    auto* p = reinterpret_cast<std::uint8_t*>(m.data());
    std::int64_t high = 0;
    for (const auto& msg : messages) high = msg.number > high ? msg.number : high;
    if (low == 0 && !messages.empty()) low = messages.front().number;
    put_mbf(std::int32_t(high), p);
    put_mbf(std::int32_t(low), p + 4);
    put_mbf(std::int32_t(messages.size()), p + 8);
    m.replace(16, 6, padded(lock, 6));
    std::vector<std::int64_t> index(std::size_t(high >= low ? high - low + 1 : 0), 0);
    for (const auto& msg : messages) {
        std::int64_t record = std::int64_t(m.size() / 128);
        m += message_records(msg);
        if (msg.number >= low && msg.number - low < std::int64_t(index.size())) index[std::size_t(msg.number - low)] = record + 1;
    }
    std::string x;
    for (auto v : index) {
        std::uint8_t b[4];
        put_mbf(std::int32_t(v), b);
        x.append(reinterpret_cast<char*>(b), 4);
    }
    std::ofstream(message_file, std::ios::binary | std::ios::trunc) << m;
    std::ofstream(message_file + ".NDX", std::ios::binary | std::ios::trunc) << x;
}

}  // namespace layout
