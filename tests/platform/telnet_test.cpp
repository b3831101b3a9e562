// The telnet decoder of the caller's line: byte tables, split every way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "platform/telnet.h"

using platform::telnet_decoder;

namespace {

std::string bytes(const std::vector<int>& v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

std::string decode(telnet_decoder& d, const std::string& in) {
    std::string out(in.size(), '\0');
    std::size_t n = d.feed(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                           reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

}  // namespace

TEST(telnet_decoder_test, commands_are_consumed_wherever_the_reads_split) {
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"plain text", "plain text"},
        {bytes({'a', 0xFF, 0xFF, 'b'}), bytes({'a', 0xFF, 'b'})},
        {bytes({0xFF, 0xFD, 0x01, 'x'}), "x"},                  // IAC DO ECHO
        {bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x22, 'y'}), "y"}, // WILL, DONT
        {bytes({0xFF, 0xFC, 0xFF, 'z'}), "z"},                  // WONT with option FFh
        {bytes({0xFF, 0xF1, 'n'}), "n"},                        // NOP
        {bytes({'[', 0xFF, 0xFA, 0x18, 0x00, 'x', 't', 0xFF, 0xFF, 0xFF, 0xF0, ']'}), "[]"},
        {"a\r\nb", "a\rb"},
        {std::string("a\r\0b", 4), "a\rb"},
        {"\r\r\nx", "\r\rx"},
        {"a\rb", "a\rb"},
        {bytes({'\r', 0xFF, 0xFD, 0x01, '\n', 'q'}), "\rq"},   // a command between CR and LF
        {bytes({'\r', 0xFF, 0xFF}), bytes({'\r', 0xFF})},
    };
    for (const row& r : rows) {
        telnet_decoder whole;
        EXPECT_EQ(decode(whole, r.in), r.out) << "whole: " << ::testing::PrintToString(r.in);
        for (std::size_t cut = 1; cut < r.in.size(); ++cut) {
            telnet_decoder d;
            std::string got = decode(d, r.in.substr(0, cut));
            got += decode(d, r.in.substr(cut));
            EXPECT_EQ(got, r.out) << "cut at " << cut << ": " << ::testing::PrintToString(r.in);
        }
        telnet_decoder bytewise;
        std::string got;
        for (char c : r.in) got += decode(bytewise, std::string(1, c));
        EXPECT_EQ(got, r.out) << "byte by byte: " << ::testing::PrintToString(r.in);
    }
}
