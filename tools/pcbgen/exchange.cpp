// pcbgen's PCBOARD.SYS: the exchange record a host writes for a caller
// before it runs a door, for a new system or, with --exchange, into a system
// that is there already (after a call, which blanks the caller block, the
// next call needs a fresh one).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "tools/pcbgen/layout.h"

namespace pcbgen {

namespace {

std::string trimmed(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    std::size_t start = 0;
    while (start < end && static_cast<unsigned char>(s[start]) <= ' ') ++start;
    return std::string(s.substr(start, end - start));
}

bool read_whole(const fs::path& p, std::string& bytes) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
    return true;
}

// The lines of a host text file, CR LF or LF ended.
std::vector<std::string> text_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string line_of(const std::vector<std::string>& lines, int n) {
    return n >= 1 && static_cast<std::size_t>(n) <= lines.size() ? lines[static_cast<std::size_t>(n - 1)] : "";
}

// The node directory the caller's PCBOARD.SYS goes into: DIR/NODEn of a
// system shared by nodes, else the system directory itself, whose
// PCBOARD.DAT must then be node n's when a node is named.
bool find_node_directory(const options& o, const fs::path& root, fs::path& node_dir, std::vector<std::string>& dat) {
    std::error_code ec;
    node_dir = root;
    if (o.node && fs::exists(root / node_directory(o.node) / "PCBOARD.DAT", ec))
        node_dir = root / node_directory(o.node);
    std::string bytes;
    if (!read_whole(node_dir / "PCBOARD.DAT", bytes)) {
        std::fprintf(stderr, "pcbgen: no PCBoard system in %s (no PCBOARD.DAT%s); pcbgen %s makes one\n",
                     node_dir.c_str(), o.node ? (" there nor in " + node_directory(o.node)).c_str() : "",
                     o.dir.c_str());
        return false;
    }
    dat = text_lines(bytes);
    if (o.node && node_dir == root) {
        std::string networked = line_of(dat, 90), number = trimmed(line_of(dat, 91));
        bool on = !networked.empty() && (networked[0] == '-' || networked[0] == 'Y');
        if (!on || number != std::to_string(o.node)) {
            std::fprintf(stderr, "pcbgen: %s/PCBOARD.DAT is %s, not node %d's (lines 90 and 91)\n", root.c_str(),
                         on ? ("node " + number + "'s").c_str() : "a system that is not networked", o.node);
            return false;
        }
    }
    return true;
}

// The caller's USERS record, from the file PCBOARD.DAT line 29 names,
// resolved as the door resolves it (host path, DOS drive, or relative to the
// directory the door runs in).
bool read_caller(const options& o, const fs::path& root, const std::vector<std::string>& dat, user_record& user) {
    std::string name = trimmed(line_of(dat, 29));
    if (name.empty()) {
        std::fprintf(stderr, "pcbgen: PCBOARD.DAT line 29 names no USERS file\n");
        return false;
    }
    std::error_code ec;
    fs::current_path(root, ec);
    std::string host;
    std::uint16_t err = 0;
    // Where a DOS drive leads, for the reports.
    std::string mapping;
    if (name.size() > 1 && name[1] == ':') {
        std::string var = std::string("DOOR_DRIVE_") + static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        const char* to = std::getenv(var.c_str());
        mapping = to ? " with " + var + "=" + to : "; map its drive with --dos-drive or " + var;
    }
    std::string users;
    if (ec || !platform::resolve_name(name, host, err) || !read_whole(host, users)) {
        std::fprintf(stderr, "pcbgen: cannot read %s (PCBOARD.DAT line 29%s%s)%s\n", name.c_str(),
                     host.empty() ? "" : ": ", host.c_str(), mapping.c_str());
        return false;
    }
    std::size_t records = users.size() / sizeof(user_record);
    if (static_cast<std::size_t>(o.caller) > records) {
        std::fprintf(stderr, "pcbgen: %s has %zu users; there is no caller %d\n", host.c_str(), records, o.caller);
        return false;
    }
    std::memcpy(&user, users.data() + static_cast<std::size_t>(o.caller - 1) * sizeof(user_record), sizeof user);
    if (static_cast<unsigned char>(user.name.b[0]) <= ' ') {
        std::fprintf(stderr, "pcbgen: USERS record %d in %s has no name; the door would refuse it\n", o.caller,
                     host.c_str());
        return false;
    }
    return true;
}

}  // namespace

exchange_record exchange_for(int record, const user_record& user, const options& o) {
    exchange_record r;
    std::memset(&r, ' ', sizeof r);
    std::string name = trimmed(user.name.view());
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
    r.graphics_mode = o.graphics;
    r.node_chat_status = 'U';
    r.port_speed.set("38400");
    r.connect_speed.set(o.local ? "Local" : "14400");
    r.user_record_number.set(static_cast<std::uint16_t>(record));
    r.first_name.set(name.substr(0, name.find(' ')));
    r.password.set(trimmed(user.password.view()));
    r.logon_minute.set(static_cast<std::uint16_t>(minute));
    r.prior_time_adjust.set(0);
    r.logon_time_text.set(two(minute / 60) + ":" + two(minute % 60));
    r.time_allowed.set(static_cast<std::uint16_t>(o.minutes));
    r.download_k_allowed.set(record == 1 ? 32767 : 1024);
    r.conference_number = 0;
    std::memset(r.conference_flags, 0, sizeof r.conference_flags);
    r.time_adjust.set(0);
    r.time_credit.set(0);
    r.language_extension.set("");
    r.full_name.set(name);
    r.minutes_left.set(static_cast<std::uint16_t>(o.minutes));
    r.conference_number_word.set(0);
    return r;
}

int refresh_exchange(const options& o) {
    fs::path root = system_root(o);
    if (o.dos_drive) {
        // The drive the system's names are on, unless the caller mapped it.
        std::string var = std::string("DOOR_DRIVE_") + o.dos_drive;
        if (!std::getenv(var.c_str())) setenv(var.c_str(), root.parent_path().c_str(), 1);
    }
    fs::path node_dir;
    std::vector<std::string> dat;
    if (!find_node_directory(o, root, node_dir, dat)) return exit_failed;
    user_record user;
    if (!read_caller(o, root, dat, user)) return exit_failed;
    if (!write_file(node_dir / "PCBOARD.SYS", bytes_of(exchange_for(o.caller, user, o)), true)) return exit_failed;
    std::string shown;  // the name is CP437, the terminal UTF-8
    for (unsigned char c : trimmed(user.name.view())) shown += platform::cp437_to_utf8(c);
    std::printf("pcbgen: PCBOARD.SYS in %s for caller %d (%s)\n", node_dir.c_str(), o.caller, shown.c_str());
    return exit_ok;
}

}  // namespace pcbgen
