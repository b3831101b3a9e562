// The telnet decoder of the caller's line: byte tables, split every way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sstr.h"
#include "platform/line/telnet.h"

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

namespace {

// Feeds `in` and returns the door's answers.
std::string answers(telnet_decoder& d, const std::string& in) {
    std::string out(in.size(), '\0'), replies(in.size() + platform::telnet_reply_slack, '\0');
    platform::telnet_replies r{reinterpret_cast<std::uint8_t*>(replies.data()), replies.size()};
    d.feed(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &r);
    replies.resize(r.count);
    return replies;
}

std::string offers(telnet_decoder& d) {
    std::string out(platform::telnet_offer_size, '\0');
    out.resize(platform::telnet_offer(d, reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
}

constexpr int IAC = 0xFF, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE, SB = 0xFA, SE = 0xF0;
constexpr int BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

}  // namespace

TEST(telnet_negotiation, the_door_offers_a_character_at_a_time_line) {
    telnet_decoder d;
    EXPECT_EQ(offers(d), bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                                IAC, DO, NAWS}));
}

// Each row: what the client sends after the door's offers, and the answer.
// The client's answers to the offers are never answered again; requests
// the door takes up are answered once; everything else is refused.
TEST(telnet_negotiation, answers_are_consistent_and_never_loop) {
    struct row {
        const char* what;
        std::string in, out;
    };
    const row rows[] = {
        {"a client that agrees to everything",
         bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, NAWS}), ""},
        {"a client that refuses everything",
         bytes({IAC, DONT, ECHO_, IAC, DONT, SGA, IAC, WONT, SGA, IAC, DONT, BINARY, IAC, WONT, BINARY, IAC, WONT, NAWS}),
         ""},
        {"options the door does not do are refused",
         bytes({IAC, WILL, TTYPE, IAC, WILL, LINEMODE, IAC, DO, LINEMODE, IAC, DO, 0x05}),
         bytes({IAC, DONT, TTYPE, IAC, DONT, LINEMODE, IAC, WONT, LINEMODE, IAC, WONT, 0x05})},
        {"the client may not echo: the door does", bytes({IAC, WILL, ECHO_}), bytes({IAC, DONT, ECHO_})},
        {"an agreed option asked for again is not answered again",
         bytes({IAC, DO, ECHO_, IAC, DO, ECHO_, IAC, WILL, SGA, IAC, WILL, SGA}), ""},
        {"an option agreed and then switched off is confirmed off once",
         bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DONT, ECHO_}), bytes({IAC, WONT, ECHO_})},
        {"an option switched off and asked for again is agreed again",
         bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DO, ECHO_}), bytes({IAC, WONT, ECHO_, IAC, WILL, ECHO_})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        telnet_decoder d;
        offers(d);
        EXPECT_EQ(answers(d, r.in), r.out);
        // Split anywhere, the same answers.
        for (std::size_t cut = 1; cut < r.in.size(); ++cut) {
            telnet_decoder s;
            offers(s);
            std::string got = answers(s, r.in.substr(0, cut));
            got += answers(s, r.in.substr(cut));
            EXPECT_EQ(got, r.out) << "cut at " << cut;
        }
    }
}

// A client that already negotiated with the host before the door (the
// host's own telnet server) ignores the offers. Its later requests are
// still answered as the door's state says.
TEST(telnet_negotiation, a_client_that_negotiated_before_takes_no_harm) {
    telnet_decoder d;
    offers(d);
    EXPECT_EQ(answers(d, bytes({'h', 'i'})), "");
    EXPECT_EQ(answers(d, bytes({IAC, DO, ECHO_})), "");  // taken as the answer to the offer
    EXPECT_EQ(answers(d, bytes({IAC, DO, ECHO_})), "");
    EXPECT_EQ(answers(d, bytes({IAC, WILL, TTYPE})), bytes({IAC, DONT, TTYPE}));
    // Without the offers (a decoder that asked nothing), requests are agreed.
    telnet_decoder fresh;
    EXPECT_EQ(answers(fresh, bytes({IAC, DO, SGA, IAC, WILL, NAWS})), bytes({IAC, WILL, SGA, IAC, DO, NAWS}));
}

TEST(telnet_negotiation, the_window_size_gives_the_rows) {
    const struct {
        std::string in;
        int columns, rows;
    } rows[] = {
        {bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}), 80, 24},
        {bytes({IAC, SB, NAWS, 0x01, 0x00, 0, 50, IAC, SE}), 256, 50},
        {bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 40, IAC, SE}), 255, 40},  // FFh doubled inside
        {bytes({IAC, SB, NAWS, 0, 80, 0, IAC, SE}), 0, 0},                // too short: ignored
        {bytes({IAC, SB, NAWS, 0, 80, 0, 24, 0, IAC, SE}), 0, 0},         // too long: ignored
        {bytes({IAC, SB, TTYPE, 0, 'x', IAC, SE}), 0, 0},                 // another option's
    };
    for (const auto& r : rows) {
        for (std::size_t cut = 0; cut <= r.in.size(); ++cut) {
            telnet_decoder d;
            std::string text = "a" + r.in + "b";
            std::size_t at = cut + 1;
            std::string got = decode(d, text.substr(0, at));
            got += decode(d, text.substr(at));
            EXPECT_EQ(got, "ab") << ::testing::PrintToString(r.in) << " cut at " << cut;
            EXPECT_EQ(d.columns, r.columns) << ::testing::PrintToString(r.in);
            EXPECT_EQ(d.rows, r.rows) << ::testing::PrintToString(r.in);
        }
    }
}
