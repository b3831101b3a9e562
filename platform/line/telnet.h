// Telnet on the caller's line: the incoming side as a resumable decoder that
// also negotiates, its answers returned as data.
//
// IAC IAC is the data byte FFh; CR followed by NUL or LF is one CR; a
// command or a CR pair split across reads is finished on the next feed.
//
// Negotiation, for a door that works a character at a time: the door offers
// to echo (ECHO) and to suppress go-ahead (SGA), and asks the client to
// suppress go-ahead too; it offers and asks for binary transmission both
// ways (BINARY, for 8-bit bytes), and asks for the window size (NAWS), whose
// report sets `rows` and `columns`. Every other option is refused (WONT to
// DO, DONT to WILL). An answer is sent only where a side's state changes or
// a request is refused, and never to the answer of the door's own request,
// so two sides that keep to the rules cannot loop; a client that already
// negotiated with the host before the door ignores the offers, and the door
// then simply goes on as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

namespace telnet {
constexpr std::uint8_t IAC = 0xFF, DONT = 0xFE, DO = 0xFD, WONT = 0xFC, WILL = 0xFB, SB = 0xFA, SE = 0xF0;
constexpr std::uint8_t option_binary = 0, option_echo = 1, option_sga = 3, option_naws = 31;
}  // namespace telnet

// Where the decoder puts its answers: at most `capacity` bytes. An answer is
// three bytes for a command of three, which may have begun in the feed
// before, so answers never exceed the bytes fed plus telnet_reply_slack.
constexpr std::size_t telnet_reply_slack = 2;
struct telnet_replies {
    std::uint8_t* bytes;
    std::size_t capacity;
    std::size_t count = 0;
};

struct telnet_decoder {
    enum state_t : std::uint8_t { data, iac, option, sub, sub_iac } state = data;
    bool after_cr = false;
    std::uint8_t command = 0;  // WILL, WONT, DO or DONT, waiting for its option
    // Each option's state on either side, and whether the door asked for it
    // and waits for the answer.
    struct option_state {
        bool door = false, door_asked = false;      // the door WILL
        bool client = false, client_asked = false;  // the client WILL
    } options[256];
    // Subnegotiation: its option and the first bytes of its data.
    std::uint8_t sub_option = 0;
    std::uint8_t sub_data[4] = {};
    std::size_t sub_length = 0;
    // The client's window, from NAWS; 0 until it reports.
    std::uint16_t columns = 0, rows = 0;

    // Decodes `n` bytes from `in` into `out` (which holds at least n bytes);
    // returns the number of data bytes produced. Answers to the client's
    // commands go to `replies`; without it nothing is answered.
    std::size_t feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, telnet_replies* replies = nullptr);
};

// The door's opening offers and requests, written to `out` (room for
// telnet_offer_size bytes); the decoder notes them as asked.
constexpr std::size_t telnet_offer_size = 18;
std::size_t telnet_offer(telnet_decoder& d, std::uint8_t* out);

}  // namespace platform
