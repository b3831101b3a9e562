// pcbgen: writes a complete, consistent PCBoard system directory for the door
// to run on: PCBOARD.DAT, PCBOARD.SYS, USERS and its PCBNDX index, the host
// conference file, message bases with their indexes, the node status file,
// EXTUSER, and display and help files with colour codes and macros.
//
//   pcbgen DIR [--caller N] [--local] [--users N] [--conferences N]
//              [--messages N] [--node N] [--port COMn|NONE] [--subscription]
//              [--logon HH:MM] [--dos-drive X]
//
// Names in PCBOARD.DAT are host paths to DIR by default. With --dos-drive X
// the system goes into DIR/PCB and PCBOARD.DAT names it X:\PCB\..., for a
// door run with DOOR_DRIVE_X=DIR.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/exchange.h"
#include "msgentry/entry.h"
#include "platform/sstr.h"
#include "support/bits.h"
#include "support/numbers.h"

namespace fs = std::filesystem;

namespace {

struct options {
    std::string dir;
    int caller = 2;
    bool local = false;
    int users = 5;
    int conferences = 3;
    int messages = 5;
    int node = 0;  // 0: not networked
    std::string port = "COM1";
    bool subscription = false;
    int logon_minute = -1;  // -1: now
    char dos_drive = 0;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "pcbgen: %s\n", why);
    std::fprintf(stderr,
                 "usage: pcbgen DIR [--caller N] [--local] [--users N] [--conferences N] [--messages N]\n"
                 "              [--node N] [--port COMn|NONE] [--subscription] [--logon HH:MM] [--dos-drive X]\n");
    std::exit(2);
}

int number_arg(const char* opt, const char* value, int low, int high) {
    if (!value) usage((std::string(opt) + " needs a value").c_str());
    char* end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (*value == 0 || *end != 0 || v < low || v > high)
        usage((std::string(opt) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high)).c_str());
    return static_cast<int>(v);
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--caller") o.caller = number_arg("--caller", next, 1, 65535), ++i;
        else if (a == "--local") o.local = true;
        else if (a == "--users") o.users = number_arg("--users", next, 1, 65535), ++i;
        else if (a == "--conferences") o.conferences = number_arg("--conferences", next, 1, 131), ++i;
        else if (a == "--messages") o.messages = number_arg("--messages", next, 0, 200000), ++i;
        else if (a == "--node") o.node = number_arg("--node", next, 1, 99), ++i;
        else if (a == "--subscription") o.subscription = true;
        else if (a == "--port") {
            if (!next) usage("--port needs a value");
            o.port = next, ++i;
        } else if (a == "--logon") {
            if (!next || std::strlen(next) != 5 || next[2] != ':') usage("--logon needs HH:MM");
            int h = std::atoi(next), m = std::atoi(next + 3);
            if (h > 23 || m > 59) usage("--logon needs HH:MM");
            o.logon_minute = h * 60 + m, ++i;
        } else if (a == "--dos-drive") {
            if (!next || std::strlen(next) != 1 || !std::isalpha(static_cast<unsigned char>(next[0])))
                usage("--dos-drive needs a drive letter");
            o.dos_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(next[0]))), ++i;
        } else if (!a.empty() && a[0] == '-') usage(("unknown option " + a).c_str());
        else if (o.dir.empty()) o.dir = a;
        else usage("only one directory");
    }
    if (o.dir.empty()) usage("no directory given");
    if (o.caller > o.users) usage("--caller names a user beyond --users");
    return o;
}

// ---------------------------------------------------------------- naming

// Where the files go, and how PCBOARD.DAT and the conference file name them.
struct layout {
    fs::path root;          // the system directory on this machine
    std::string dos_prefix; // "C:\PCB\" with --dos-drive, else empty
    std::string host_prefix;// the absolute system directory with a "/"
    bool relative_used = false;

    // The name of a file of the system as the host writes it. Host paths
    // that would not fit where the door keeps them fall back to a name
    // relative to the system directory (right when the door runs there).
    std::string name(const std::string& file, std::size_t limit) {
        if (!dos_prefix.empty()) return dos_prefix + file;
        std::string full = host_prefix + file;
        if (full.size() <= limit) return full;
        relative_used = true;
        return file;
    }
    std::string directory(std::size_t limit) {
        if (!dos_prefix.empty()) return dos_prefix.substr(0, dos_prefix.size() - 1);
        std::string full = host_prefix.substr(0, host_prefix.size() - 1);
        if (full.size() <= limit) return full;
        relative_used = true;
        return ".";
    }
};

// The door joins names to directories and cuts them to 50 characters; the
// message file of a conference is kept in 31.
constexpr std::size_t joined_limit = 50;
constexpr std::size_t message_file_limit = 31;

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "pcbgen: cannot write %s\n", p.c_str());
        std::exit(1);
    }
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

template <typename T>
std::string bytes_of(const T& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof(rec));
}

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

// ---------------------------------------------------------------- users

struct person {
    std::string name, city, phone;
};

// A few named callers, then generated ones spread over the alphabet so that
// every PCBNDX file gets entries on a large system.
person person_for(int number) {
    static const person named[] = {
        {"SYSOP", "ZANDREL", "555-0100"},
        {"JOHN DOE", "SPRINGFIELD, IL", "217-555-0101"},
        {"MARY SMITH", "PORTLAND, OR", "503-555-0102"},
        {"BJ\x9DRN S\x92THER", "BERGEN, NORWAY", "47-555-0103"},
        {"ANNA BERG", "UPPSALA, SWEDEN", "46-555-0104"},
    };
    if (number <= 5) return named[number - 1];
    static const char* const first[] = {"ALICE", "BORIS", "CARLA", "DAVID", "ELENA", "FRANK", "GRETA", "HENRY",
                                        "IRIS", "JONAS", "KARIN", "LUKAS", "MARTA", "NIELS", "OLGA", "PETER",
                                        "QUINN", "ROSA", "SVEN", "TINA", "ULF", "VERA", "WALT", "XENIA",
                                        "YUSUF", "ZOE"};
    person p;
    p.name = std::string(first[(number - 6) % 26]) + " CALLER " + std::to_string(number);
    p.city = "NODE CITY " + std::to_string(number % 97);
    p.phone = "555-" + std::to_string(1000 + number % 9000);
    return p;
}

user_record make_user(int number, int conferences) {
    user_record u;
    std::memset(&u, 0, sizeof u);
    person p = person_for(number);
    bool sysop = number == 1;
    u.name.set(p.name);
    u.city.set(p.city);
    u.password.set(sysop ? "SECRET" : "PASS" + std::to_string(number));
    u.data_phone.set(p.phone);
    u.home_phone.set(p.phone);
    u.last_date_on.set("261220");
    u.last_time_on.set("18:45");
    u.expert_mode = 'N';
    u.other_99 = ' ';
    u.option_flags = 0;
    u.scan_date.set("261201");
    u.security_level = sysop ? 110 : 20;
    u.times_on.set(static_cast<std::uint16_t>(10 + number));
    u.page_length = 23;
    u.uploads.set(static_cast<std::uint16_t>(number % 7));
    u.downloads.set(static_cast<std::uint16_t>(number % 11));
    real_to_mbf_double(sysop ? 0.0 : 20480.0, u.daily_download_bytes);
    u.user_comment.set(sysop ? "The sysop" : "A caller");
    u.sysop_comment.set("");
    u.minutes_used_today.set(0);
    u.expiry_date.set("000000");
    u.expired_security_level = 10;
    u.last_conference = 0;
    for (int c = 0; c < conferences && c < 40; ++c) {
        bit_set(u.conference_registered, c, true);
        bit_set(u.conference_selected, c, true);
    }
    real_to_mbf_double(1048576.0 * (number % 5), u.total_download_bytes);
    real_to_mbf_double(65536.0 * (number % 3), u.total_upload_bytes);
    u.extuser_record_number.set(static_cast<std::uint16_t>(number - 1));
    u.option_flags2 = 0;
    u.conference_byte = 0;
    u.file_number = 1;
    u.download_k_extra.set(0);
    u.last_conference_word.set(0);
    return u;
}

void write_users(const layout& l, const options& o) {
    std::string users;
    users.reserve(static_cast<std::size_t>(o.users) * sizeof(user_record));
    std::map<char, std::vector<std::pair<std::string, int>>> index;
    for (int n = 1; n <= o.users; ++n) {
        user_record u = make_user(n, o.conferences);
        users += bytes_of(u);
        std::string name(u.name.view());
        index[name[0]].push_back({name, n});
    }
    write_bytes(l.root / "USERS", users);

    // One index file per letter, sorted by name as the host keeps them.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        auto& entries = index[letter];
        std::stable_sort(entries.begin(), entries.end());
        std::string bytes;
        for (const auto& [name, n] : entries) {
            pcbndx_record r;
            r.user_record_number.set(static_cast<std::uint16_t>(n));
            r.name.set(name);
            bytes += bytes_of(r);
        }
        write_bytes(l.root / (std::string("PCBNDX.") + letter), bytes);
    }

    // EXTUSER: record k-1 for user k; the name must match USERS.
    constexpr std::size_t extuser_size = 569;
    std::string ext;
    ext.reserve(static_cast<std::size_t>(o.users) * extuser_size);
    for (int n = 1; n <= o.users; ++n) {
        std::string rec(extuser_size, '\0');
        std::string name = person_for(n).name;
        name.resize(25, ' ');
        rec.replace(5, 25, name);
        for (int c = 40; c < o.conferences; ++c) rec[119 + 5 * (c - 40)] = static_cast<char>(0x81);
        ext += rec;
    }
    write_bytes(l.root / "EXTUSER", ext);
}

// ---------------------------------------------------------------- PCBOARD.SYS

void write_exchange(const layout& l, const options& o) {
    exchange_record r;
    std::memset(&r, ' ', sizeof r);
    person p = person_for(o.caller);
    int minute = o.logon_minute;
    if (minute < 0) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        minute = tm.tm_hour * 60 + tm.tm_min;
    }
    r.display_on.set("-1");
    r.printer_on.set(" 0");
    r.page_bell_on.set(" 0");
    r.caller_alarm_on.set(" 0");
    r.sysop_next = ' ';
    r.error_corrected.set(o.local ? " 0" : "-1");
    r.graphics_mode = 'Y';
    r.node_chat_status = 'U';
    r.port_speed.set("38400");
    r.connect_speed.set(o.local ? "Local" : "14400");
    r.user_record_number.set(static_cast<std::uint16_t>(o.caller));
    r.first_name.set(p.name.substr(0, p.name.find(' ')));
    r.password.set(o.caller == 1 ? "SECRET" : "PASS" + std::to_string(o.caller));
    r.logon_minute.set(static_cast<std::uint16_t>(minute));
    r.prior_time_adjust.set(0);
    r.logon_time_text.set(two(minute / 60) + ":" + two(minute % 60));
    r.time_allowed.set(60);
    r.download_k_allowed.set(o.caller == 1 ? 32767 : 1024);
    r.conference_number = 0;
    std::memset(r.conference_flags, 0, sizeof r.conference_flags);
    r.time_adjust.set(0);
    r.time_credit.set(0);
    r.language_extension.set("");
    r.full_name.set(p.name);
    r.minutes_left.set(60);
    r.conference_number_word.set(0);
    write_bytes(l.root / "PCBOARD.SYS", bytes_of(r));
}

// ---------------------------------------------------------------- conferences

std::string conference_name(int c) {
    static const char* const names[] = {"Main Board", "Programmer", "Hardware", "Trading", "Chatter"};
    if (c < 5) return names[c];
    return "Conf " + std::to_string(c);
}

std::string message_base_file(int c) { return "MSG" + std::to_string(c); }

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
    b[9] = l.name(base, message_file_limit);         // 10 message base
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
void write_message_base(const layout& l, int c, int messages, int users) {
    std::string base;
    std::string index;
    base.reserve(static_cast<std::size_t>(messages + 1) * 3 * 128);
    index.reserve(static_cast<std::size_t>(messages) * 4);

    std::string header(128, ' ');
    long_to_mbf_single(messages, reinterpret_cast<std::uint8_t*>(&header[0]));
    long_to_mbf_single(messages > 0 ? 1 : 0, reinterpret_cast<std::uint8_t*>(&header[4]));
    long_to_mbf_single(messages, reinterpret_cast<std::uint8_t*>(&header[8]));
    long_to_mbf_single(0, reinterpret_cast<std::uint8_t*>(&header[12]));
    header.replace(16, 6, "      ");
    base += header;

    static const char* const subjects[] = {"Welcome aboard", "Modem settings", "Door games", "For sale: 2400 baud",
                                           "Weekend meeting", "Help with ANSI"};
    for (int m = 1; m <= messages; ++m) {
        int from = 1 + (m * 7 + c) % users;
        bool to_sysop = m % 3 == 0;
        std::string text;
        int lines = 2 + m % 4;
        for (int i = 1; i <= lines; ++i) {
            text += "Line " + std::to_string(i) + " of message " + std::to_string(m) + " in " + conference_name(c) + ".";
            text += '\xE3';
        }
        std::size_t blocks = (text.size() + 127) / 128;
        text.resize(blocks * 128, ' ');

        std::string h(128, ' ');
        auto* hb = reinterpret_cast<std::uint8_t*>(&h[0]);
        h[0] = to_sysop ? '~' : ' ';
        long_to_mbf_single(m, hb + 1);
        long_to_mbf_single(0, hb + 5);
        h[9] = static_cast<char>(blocks + 1);
        int day = 1 + (m - 1) % 28;
        h.replace(10, 8, "12-" + two(day) + "-26");
        h.replace(18, 5, two(8 + m % 12) + ":" + two(m % 60));
        std::string to = to_sysop ? "SYSOP" : "ALL";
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
        long_to_mbf_single(static_cast<std::int32_t>(base.size() / 128 + 1), entry);
        index.append(reinterpret_cast<const char*>(entry), 4);
        base += h;
        base += text;
    }
    write_bytes(l.root / message_base_file(c), base);
    write_bytes(l.root / (message_base_file(c) + ".NDX"), index);
}

void write_conferences(layout& l, const options& o) {
    std::vector<std::string> lines;
    for (int c = 0; c < o.conferences; ++c) {
        auto block = conference_block(l, c);
        lines.insert(lines.end(), block.begin(), block.end());
        write_message_base(l, c, o.messages, o.users);
    }
    write_bytes(l.root / "CNAMES", crlf_lines(lines));
}

// ---------------------------------------------------------------- node status

void write_node_status(const layout& l, const options& o) {
    int nodes = std::max(o.node, 2);
    std::string bytes;
    for (int n = 1; n <= nodes; ++n) {
        std::string r(53, ' ');
        std::string num = std::to_string(n);
        num.resize(2, ' ');
        r.replace(2, 2, num);
        bytes += r;
    }
    write_bytes(l.root / "USERNET", bytes);
}

// ---------------------------------------------------------------- PCBOARD.DAT

void write_pcboard_dat(layout& l, const options& o) {
    std::vector<std::string> d(181, " 0");
    auto set = [&](int n, const std::string& v) { d[static_cast<std::size_t>(n)] = v; };
    // Characters 21 and 22 name the release the door was tested with, the
    // 24th marks the extended format.
    set(1, "PCBOARD.DAT version 14.5");
    set(2, "SYSOP");
    set(3, "SECRET");
    set(4, "-1");
    set(5, "-1");
    set(6, "0");
    set(7, "0");
    set(8, "0");
    for (int n = 9; n <= 24; ++n) set(n, "");
    set(25, l.name("HELP", joined_limit));
    set(26, l.name("SEC", joined_limit));
    set(27, l.name("CHAT", joined_limit));
    set(28, l.directory(joined_limit - 8));
    set(29, l.name("USERS", joined_limit));
    set(30, l.name("CALLER", joined_limit - 2));
    set(31, l.name("CNAMES", joined_limit));
    set(32, l.name("PWRD", joined_limit));
    set(33, l.name("FSEC", joined_limit));
    for (int n = 34; n <= 40; ++n) set(n, l.name("PCBTEXT" + std::to_string(n), joined_limit));
    set(41, l.name("USERNET", joined_limit));
    set(42, l.name("DOWNLOAD.TXT", joined_limit));
    set(43, "");
    set(44, "");
    set(45, "");
    set(46, l.name("WELCOME", joined_limit));
    set(47, l.name("LOGOFF", joined_limit));
    set(48, "");
    set(49, l.name("NEWUSER", joined_limit));
    set(50, "");
    set(51, "");
    set(52, o.port);
    set(53, "38400");
    set(54, "-1");
    set(55, "ATZ");
    set(56, "ATH1M0");
    set(57, " 0");
    set(61, " 0");
    set(66, "");
    set(67, "");
    set(81, o.subscription ? "-1" : " 0");
    set(84, "-1");
    set(89, "5");
    set(90, o.node ? "-1" : " 0");
    set(91, std::to_string(o.node ? o.node : 1));
    set(92, "3");
    set(93, "30");
    set(94, "Zandrel Demo BBS");
    set(95, "");
    set(96, ".ZIP");
    static const char* const macros[] = {"Hello from the sysop!", "Please hold on a moment.", "Thanks for calling.",
                                         "Back in a minute.", "Type your message now.", "The system will restart.",
                                         "Welcome to the board.", "Check the bulletins.", "See you soon!",
                                         "Goodbye."};
    for (int i = 0; i < 10; ++i) set(97 + i, macros[i]);
    set(107, "");
    set(108, "0");
    set(109, "99");
    set(110, "37");
    set(111, "0");
    set(112, " 0");
    set(113, "04:00");
    set(114, "5");
    set(119, "0");
    set(120, "0");
    for (int n = 121; n <= 148; ++n) set(n, "");
    set(149, "0");
    set(150, "0");
    for (int n = 151; n <= 171; ++n) set(n, "");
    set(172, "1440");
    set(173, "110");
    set(174, "100");
    set(177, "110");
    set(180, l.name("PCBPROT.DAT", joined_limit));
    write_bytes(l.root / "PCBOARD.DAT", crlf_lines(std::vector<std::string>(d.begin() + 1, d.end())));
}

// ---------------------------------------------------------------- display files

void write_display_files(const layout& l) {
    write_bytes(l.root / "NEWS", crlf_lines({
        "Welcome to @BOARDNAME@, @USER@!",
        "",
        "You are caller number @NUMTIMESON@ from @CITY@.",
        "Your last call was on @LASTDATEON@ at @LASTTIMEON@.",
        "Time left this call: @TIMELEFT@ minutes.  Download limit: @BYTELIMIT@.",
        "Today is @SYSDATE@, @SYSTIME@.",
    }));
    write_bytes(l.root / "NEWSG", crlf_lines({
        "@X1F  Welcome to @BOARDNAME@  @X07",
        "",
        "@X0EHello @X0F@FIRST@@X0E, you are calling from @X0B@CITY@@X07.",
        "@X0AYour last call:@X07 @LASTDATEON@ at @LASTTIMEON@",
        "@X0CTime left:@X07 @TIMELEFT@ minutes   @X0CDownload limit:@X07 @BYTELIMIT@",
        "@X0DNode $NODE$:@X07 @SYSDATE@ @SYSTIME@, your security level is @SECURITY@",
        "$RED$Red $GREEN$Green $YELLOW$Yellow $BLUE$Blue $MAGENTA$Magenta $CYAN$Cyan $WHITE$White$DEFAULT$",
    }));
    std::vector<std::string> long_lines{"@X0FA long bulletin that fills several pages@X07", ""};
    for (int i = 1; i <= 75; ++i)
        long_lines.push_back("@X0B" + two(i) + "@X07  The quick brown fox jumps over the lazy dog, line " +
                             std::to_string(i) + ".");
    write_bytes(l.root / "LONGNEWS", crlf_lines(long_lines));
    write_bytes(l.root / "LOGOFF", crlf_lines({
        "@X0EThank you for calling @BOARDNAME@, @FIRST@!@X07",
        "; Lines beginning with a semicolon show with a blank first column.",
    }));
    write_bytes(l.root / "QNLCHAT", crlf_lines({"@X0BThe sysop would like to chat with you, @FIRST@.@X07"}));
    write_bytes(l.root / "QNLREQ", crlf_lines({"@X0EAnswer the chat request from the node command.@X07"}));
    write_bytes(l.root / "QNLDUMP", crlf_lines({"@X0CThe sysop has ended your call.  Goodbye!@X07"}));

    // Help files: an opening screen, a tilde line that asks for a topic,
    // and one ":TOPIC" block per command.
    auto help = [&](const char* file, const char* title,
                    std::vector<std::pair<std::string, std::string>> topics) {
        std::vector<std::string> lines{std::string("@X0F") + title + "@X07", ""};
        for (const auto& [t, text] : topics) lines.push_back("  @X0E" + t + "@X07  " + text);
        lines.push_back("~");
        for (const auto& [t, text] : topics) {
            lines.push_back(":" + t);
            lines.push_back("@X0E" + t + "@X07: " + text);
            lines.push_back("~");
        }
        lines.push_back("~~");
        write_bytes(l.root / file, crlf_lines(lines));
    };
    help("QNLMORE", "Help for the More: prompt",
         {{"Y", "show the next page (Enter does the same)"}, {"N", "stop the listing"},
          {"NS", "show the rest without stopping"}});
    help("QNLENTR", "Help for the message editor",
         {{"S", "save the message"}, {"A", "abort the message"}, {"L", "list the message"},
          {"E", "edit a line"}, {"D", "delete a line"}, {"I", "insert a line"}, {"C", "continue writing"}});
    help("QNLMAIL", "Help for the mail commands",
         {{"C", "leave a comment to the sysop"}, {"R", "read messages"}, {"Q", "quick scan"},
          {"J", "join a conference"}});
    help("QNLVIS", "Help for the full-screen editor",
         {{"CTRL-Z", "this help"}, {"ESC", "the command menu"}, {"CTRL-Y", "delete the line"}});

    write_bytes(l.root / "FSEC", crlf_lines({"# directory, file, security, password", ",SECRET*,100,NONE", ",*.*,0,FREE"}));
}

}  // namespace

int main(int argc, char** argv) {
    options o = parse(argc, argv);
    layout l;
    fs::path dir = fs::absolute(o.dir).lexically_normal();
    l.root = o.dos_drive ? dir / "PCB" : dir;
    std::error_code ec;
    fs::create_directories(l.root, ec);
    if (ec) {
        std::fprintf(stderr, "pcbgen: cannot create %s: %s\n", l.root.c_str(), ec.message().c_str());
        return 1;
    }
    if (o.dos_drive) l.dos_prefix = std::string(1, o.dos_drive) + ":\\PCB\\";
    l.host_prefix = l.root.string();
    if (l.host_prefix.back() != '/') l.host_prefix += '/';

    write_pcboard_dat(l, o);
    write_exchange(l, o);
    write_users(l, o);
    write_conferences(l, o);
    write_node_status(l, o);
    write_display_files(l);

    std::printf("pcbgen: PCBoard system in %s (%d users, %d conferences, %d messages each)\n", l.root.c_str(),
                o.users, o.conferences, o.messages);
    if (o.dos_drive)
        std::printf("pcbgen: run the door with DOOR_DRIVE_%c=%s and system directory %c:\\PCB\n", o.dos_drive,
                    dir.c_str(), o.dos_drive);
    if (l.relative_used)
        std::printf("pcbgen: some names were too long for the door and are relative: run the door in %s\n",
                    l.root.c_str());
    return 0;
}
