#include "platform/line/telnet.h"

namespace platform {

using namespace telnet;

namespace {

constexpr std::uint8_t CR = 0x0D, LF = 0x0A, NUL = 0x00;

// What the door does itself, and what it wants the client to do.
bool door_does(std::uint8_t option) { return option == option_echo || option == option_sga || option == option_binary; }
bool client_may(std::uint8_t option) { return option == option_sga || option == option_binary || option == option_naws; }

void reply(telnet_replies* r, std::uint8_t command, std::uint8_t option) {
    if (!r || r->capacity - r->count < 3) return;
    r->bytes[r->count++] = IAC;
    r->bytes[r->count++] = command;
    r->bytes[r->count++] = option;
}

// The same rule for either side of an option: `on` is whether that side
// has it, `asked` whether the door asked for the change it now hears of.
// A side that turns the option on is refused when it may not have it, and
// agreed to once; one that turns it off is agreed to once. What the door
// asked for itself is taken without an answer, so no loop starts.
void answer(bool turns_on, bool allowed, bool& on, bool& asked, std::uint8_t agree, std::uint8_t refuse,
            std::uint8_t option, telnet_replies* r) {
    if (turns_on && !allowed) {
        reply(r, refuse, option);
    } else if (on != turns_on) {
        on = turns_on;
        if (!asked) reply(r, turns_on ? agree : refuse, option);
    }
    asked = false;
}

void negotiate(telnet_decoder& d, std::uint8_t command, std::uint8_t option, telnet_replies* r) {
    if (!r) return;
    telnet_decoder::option_state& o = d.options[option];
    switch (command) {
    case WILL:
    case WONT:
        answer(command == WILL, client_may(option), o.client, o.client_asked, DO, DONT, option, r);
        break;
    case DO:
    case DONT:
        answer(command == DO, door_does(option), o.door, o.door_asked, WILL, WONT, option, r);
        break;
    default:
        break;
    }
}

void end_subnegotiation(telnet_decoder& d) {
    if (d.sub_option == option_naws && d.sub_length == 4) {
        d.columns = static_cast<std::uint16_t>(d.sub_data[0] << 8 | d.sub_data[1]);
        d.rows = static_cast<std::uint16_t>(d.sub_data[2] << 8 | d.sub_data[3]);
    }
}

void sub_byte(telnet_decoder& d, std::uint8_t b) {
    if (d.sub_length < sizeof d.sub_data) d.sub_data[d.sub_length] = b;
    if (d.sub_length <= sizeof d.sub_data) ++d.sub_length;  // one past four: too long for a window size
}

}  // namespace

std::size_t telnet_decoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, telnet_replies* replies) {
    std::size_t k = 0;
    auto emit = [&](std::uint8_t b) {
        if (after_cr) {
            after_cr = false;
            if (b == NUL || b == LF) return;
        }
        out[k++] = b;
        if (b == CR) after_cr = true;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = in[i];
        switch (state) {
        case data:
            if (b == IAC) state = iac;
            else emit(b);
            break;
        case iac:
            if (b == IAC) {
                state = data;
                emit(0xFF);
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                command = b;
                state = option;
            } else if (b == SB) {
                state = sub;
                sub_option = 0;
                sub_length = 0;
                command = 0;  // the first byte of the subnegotiation is its option
            } else {
                state = data;  // NOP, GA, AYT, BRK ...: a two-byte command
            }
            break;
        case option:
            state = data;
            negotiate(*this, command, b, replies);
            break;
        case sub:
            if (b == IAC) {
                state = sub_iac;
            } else if (command == 0) {
                sub_option = b;
                command = SB;
            } else {
                sub_byte(*this, b);
            }
            break;
        case sub_iac:
            if (b == SE) {
                state = data;
                end_subnegotiation(*this);
            } else {
                state = sub;
                if (b == IAC) sub_byte(*this, 0xFF);  // IAC IAC inside: the data byte FFh
            }
            break;
        }
    }
    return k;
}

std::size_t telnet_offer(telnet_decoder& d, std::uint8_t* out) {
    std::size_t k = 0;
    auto ask = [&](std::uint8_t command, std::uint8_t option) {
        out[k++] = IAC;
        out[k++] = command;
        out[k++] = option;
        if (command == WILL) d.options[option].door_asked = true;
        else d.options[option].client_asked = true;
    };
    ask(WILL, option_echo);
    ask(WILL, option_sga);
    ask(DO, option_sga);
    ask(WILL, option_binary);
    ask(DO, option_binary);
    ask(DO, option_naws);
    return k;
}

}  // namespace platform
