// pcbgen's conferences: the host conference file (one 33-line block per
// conference) and each conference's message base with its index.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/bits.h"
#include "support/numbers.h"
#include "tools/pcbgen/layout.h"

namespace pcbgen {

namespace {

// Conferences count from 0: 0 to 4 have names of their own, and 7 becomes "Conf 7".
std::string conference_name(int c) {
    static const char* const names[] = {"Main Board", "Programmer", "Hardware", "Trading", "Chatter"};
    if (c < 5) return names[c];
    return "Conf " + std::to_string(c);
}

}  // namespace

std::string message_base_file(int c) { return "MSG" + std::to_string(c); }

namespace {

// One 33-line block per conference, in the host's line order.
std::vector<std::string> conference_block(layout& l, int c) {
    std::string base = message_base_file(c);
    std::vector<std::string> b(33, "");
    b[0] = conference_name(c);                       // 1 name
    b[1] = " 0";                                     // 2
    b[2] = "";                                       // 3
    b[3] = "-1";                                     // 4
    b[4] = " 0";                                     // 5 receiver only
    b[5] = c == 1 ? "-1" : " 0";                     // 6 echo
    b[6] = c == 2 ? "5" : "0";                       // 7 added security
    b[7] = "0";                                      // 8
    b[8] = "0";                                      // 9
    b[9] = l.message_file(base, message_file_limit); // 10 message base
    b[10] = "";                                      // 11
    b[11] = "";                                      // 12
    b[12] = l.name("NEWS", joined_limit);            // 13
    b[14] = l.name("BLT.LST", joined_limit);         // 15
    b[15] = l.name("BLT", joined_limit);             // 16
    b[17] = l.name("SCRIPT.LST", joined_limit);      // 18
    b[18] = l.name("SCRIPT", joined_limit);          // 19
    b[20] = "";                                      // 21
    b[21] = "";                                      // 22
    b[23] = l.name("DIR.LST", joined_limit);         // 24
    b[24] = l.name("DIR", joined_limit);             // 25
    b[29] = "";                                      // 30
    b[30] = l.name("UPLOAD", joined_limit);          // 31
    b[32] = "";                                      // 33
    return b;
}

// A message base straight from its byte layout: record 0 the base header,
// then each message as a header and its text blocks; the index holds one MBF
// single per message number, the 1-based record of the message's header.
void write_message_base(layout& l, int c, int messages, int users) {
    std::string base;
    std::string index;
    base.reserve(static_cast<std::size_t>(messages + 1) * 3 * 128);
    index.reserve(static_cast<std::size_t>(messages) * 4);

    std::string header(128, ' ');
    long_to_mbf_single(messages, reinterpret_cast<std::uint8_t*>(&header[0]));
    // An empty base gets 0 here, one with messages gets 1, the number its first message has.
    long_to_mbf_single(messages > 0 ? 1 : 0, reinterpret_cast<std::uint8_t*>(&header[4]));
    long_to_mbf_single(messages, reinterpret_cast<std::uint8_t*>(&header[8]));
    long_to_mbf_single(0, reinterpret_cast<std::uint8_t*>(&header[12]));
    header.replace(16, 6, "      ");
    base += header;

    static const char* const subjects[] = {"Welcome aboard", "Modem settings", "Door games", "For sale: 2400 baud",
                                           "Weekend meeting", "Help with ANSI"};
    for (int m = 1; m <= messages; ++m) {
        // Spreads the senders over USERS records 1 to users: message 3 of conference 1 with 5
        // users gives 1 + 22 % 5 = 3.
        int from = 1 + (m * 7 + c) % users;
        bool to_sysop = m % 3 == 0;
        std::string text;
        int lines = 2 + m % 4;
        for (int i = 1; i <= lines; ++i) {
            text += "Line " + std::to_string(i) + " of message " + std::to_string(m) + " in " + conference_name(c) + ".";
            // Ends a line within the message text, in place of CR LF. It counts towards the text's
            // length.
            text += '\xE3';
        }
        // Rounds up to whole records, then fills the last with spaces. Message 2 of conference 0
        // has four lines of 35 bytes, 140 in all, and so takes 2 blocks.
        std::size_t blocks = (text.size() + 127) / 128;
        text.resize(blocks * 128, ' ');

        // The fields lie at fixed offsets, so each replace below must put in exactly as many bytes
        // as it takes out; a longer text would shift what follows.
        std::string h(128, ' ');
        auto* hb = reinterpret_cast<std::uint8_t*>(&h[0]);
        h[0] = to_sysop ? '~' : ' ';
        long_to_mbf_single(m, hb + 1);
        long_to_mbf_single(0, hb + 5);
        // Counts the header record along with the text, so 2 blocks of text give 3.
        h[9] = static_cast<char>(blocks + 1);
        // Stays within 1 to 28, so the date exists in any month; message 29 starts again at day 1.
        int day = 1 + (m - 1) % 28;
        h.replace(10, 8, "12-" + two(day) + "-26");
        // Hours run from 08 to 19: message 70 gets 18:10.
        h.replace(18, 5, two(8 + m % 12) + ":" + two(m % 60));
        std::string to = to_sysop ? "SYSOP" : "ALL";
        // Pads a short text with spaces and cuts a long one, so the field is 25 bytes wide either
        // way. Sender and subject are treated alike.
        to.resize(25, ' ');
        h.replace(23, 25, to);
        long_to_mbf_single(0, hb + 48);
        h.replace(52, 5, "     ");
        h[57] = ' ';
        std::string sender = person_for(from).name;
        sender.resize(25, ' ');
        h.replace(58, 25, sender);
        std::string subject = subjects[m % 6];
        subject.resize(25, ' ');
        h.replace(83, 25, subject);
        h[120] = static_cast<char>(0xE1);
        h[121] = ' ';

        std::uint8_t entry[4];
        // Must be worked out before the message is appended, while base still ends where its
        // header will start. Message 1 follows the base header and gets 128 / 128 + 1 = 2; with
        // one block of text, message 2 then gets 4.
        long_to_mbf_single(static_cast<std::int32_t>(base.size() / 128 + 1), entry);
        index.append(reinterpret_cast<const char*>(entry), 4);
        base += h;
        base += text;
    }
    l.write(message_base_file(c), base);
    l.write((message_base_file(c) + ".NDX"), index);
}

}  // namespace

void write_conferences(layout& l, const options& o) {
    std::vector<std::string> lines;
    for (int c = 0; c < o.conferences; ++c) {
        auto block = conference_block(l, c);
        lines.insert(lines.end(), block.begin(), block.end());
        write_message_base(l, c, o.messages, o.users);
    }
    l.write("CNAMES", crlf_lines(lines));
}

}  // namespace pcbgen
