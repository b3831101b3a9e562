// pcbdump's kinds: each kind of host file with the names it goes by, a test
// of its content, and its printer. A file's name decides first (the host
// names its files, and sizes alone are ambiguous: a message base of three
// messages is as long as a PCBOARD.SYS with a tail); its content decides
// only for a name no kind claims.
#include <cctype>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "host/conference.h"
#include "host/exchange.h"
#include "host/registration.h"
#include "host/users.h"
#include "support/bits.h"
#include "support/numbers.h"
#include "tools/pcbdump/dump.h"

namespace pcbdump {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return upper(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A message base is named by the host's conference file; what marks it
// beside it is its index, the same name with .NDX, in any letter case.
bool has_index_beside(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    std::string want = base_name(path) + ".NDX";
    std::error_code ec;
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == want) return true;
    return false;
}

bool caller_log_name(const std::string& path) {
    std::string b = base_name(path);
    if (b.rfind("CALLER", 0) != 0) return false;
    for (std::size_t i = 6; i < b.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool text_name(const std::string& path) {
    std::string b = base_name(path);
    return b == "DOOR.CFG" || b == "$DOOR.ERR" || b.rfind("QNL", 0) == 0 || ends_with(b, ".TXT") ||
           ends_with(b, ".BAT") || ends_with(b, ".CFG");
}

// ---------------------------------------------------------------- content

const std::uint8_t* at(const std::string& d, std::size_t offset) {
    return reinterpret_cast<const std::uint8_t*>(d.data()) + offset;
}

bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Text: no NUL, hardly a control byte but line ends, tabs, escapes, form
// feeds, bells and the end-of-file marker, and lines (a long run of bytes
// without a line end is a record file of texts).
bool is_text(const std::string& d) {
    if (d.empty()) return false;
    std::size_t odd = 0;
    for (unsigned char c : d) {
        if (c == 0) return false;
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != 0x1B && c != 0x0C && c != 0x07 && c != 0x1A)
            ++odd;
    }
    return odd * 100 <= d.size() && (d.size() < 256 || d.find('\n') != std::string::npos);
}

bool looks_host_config(const std::string& d) {
    if (!is_text(d)) return false;
    auto lines = text_lines(d);
    return lines.size() >= 100 && upper(lines[0]).find("PCBOARD") != std::string::npos;
}

bool numeric_line(const std::string& l) {
    std::size_t i = 0;
    while (i < l.size() && l[i] == ' ') ++i;
    if (i < l.size() && (l[i] == '-' || l[i] == '+')) ++i;
    if (i == l.size()) return false;
    for (; i < l.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
    return true;
}

// Blocks of 33 lines whose flags and numbers (lines 5 to 9) are numbers and
// whose message base (line 10) is named.
bool looks_conference_file(const std::string& d) {
    if (!is_text(d)) return false;
    auto lines = text_lines(d);
    if (lines.size() < 33 || lines.size() % 33) return false;
    for (std::size_t b = 0; b < lines.size(); b += 33) {
        for (std::size_t i = 4; i <= 8; ++i)
            if (!numeric_line(lines[b + i])) return false;
        if (trimmed_right(lines[b + 9]).empty()) return false;
    }
    return true;
}

bool looks_caller_log(const std::string& d) {
    if (!is_text(d)) return false;
    auto lines = text_lines(d);
    if (lines.empty()) return false;
    for (const auto& l : lines)
        if (l.size() != 62) return false;
    return true;
}

bool looks_file_security(const std::string&) { return false; }  // by its name only

bool flag_at(const std::string& d, std::size_t offset) {
    return d.compare(offset, 2, "-1") == 0 || d.compare(offset, 2, " 0") == 0;
}

// The four flags it opens with, and a known graphics mode (blank once a
// logoff has blanked the caller block).
bool looks_exchange(const std::string& d) {
    if (d.size() < 128 || d.size() > sizeof(exchange_record) + 1000) return false;
    for (std::size_t f = 0; f < 8; f += 2)
        if (!flag_at(d, f)) return false;
    return d[11] == 'Y' || d[11] == 'N' || d[11] == '7' || d[11] == ' ';
}

template <std::size_t size, typename F>
bool every_record(const std::string& d, F ok) {
    if (d.empty() || d.size() % size) return false;
    for (std::size_t r = 0; r < d.size(); r += size)
        if (!ok(std::string_view(d.data() + r, size))) return false;
    return true;
}

bool digits_or_blanks(std::string_view s) {
    for (unsigned char c : s)
        if (c != ' ' && !std::isdigit(c)) return false;
    return true;
}

bool looks_users(const std::string& d) {
    return every_record<sizeof(user_record)>(d, [](std::string_view r) {
        return printable(r.substr(0, 25)) && r[0] != ' ' && digits_or_blanks(r.substr(87, 6));
    });
}

bool looks_pcbndx(const std::string& d) {
    return every_record<sizeof(pcbndx_record)>(
        d, [](std::string_view r) { return printable(r.substr(2, 25)) && r[2] != ' '; });
}

bool looks_extuser(const std::string& d) {
    return every_record<extuser_record_size>(d, [](std::string_view r) { return printable(r.substr(5, 25)); });
}

bool looks_conference_cache(const std::string& d) {
    return every_record<sizeof(conference_record)>(d, [](std::string_view r) {
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
        if (b(0) > 10 || b(20) > 31 || b(11) > 2 || b(12) > 2 || b(13) > 2) return false;
        for (std::size_t i = 441; i < r.size(); ++i)
            if (r[i] != 0) return false;
        return true;
    });
}

bool looks_node_status(const std::string& d) {
    return every_record<53>(d, [](std::string_view r) { return r[1] == ' ' && digits_or_blanks(r.substr(2, 2)) && printable(r); });
}

bool whole_number(const std::uint8_t* mbf4, std::int32_t low, std::int32_t high) {
    double v = mbf_single_to_real(mbf4);
    return v >= low && v <= high && v == static_cast<double>(static_cast<std::int32_t>(v));
}

// The base header's numbers (high, low, active; the fourth field is kept as
// found, whatever it holds) and lock field, and the first message's header
// with its active flag.
bool looks_message_base(const std::string& d) {
    if (d.size() < 128 || d.size() % 128) return false;
    const std::uint8_t* h = at(d, 0);
    for (std::size_t f = 0; f < 12; f += 4)
        if (!whole_number(h + f, 0, 16777215)) return false;
    if (!printable(std::string_view(d.data() + 16, 6))) return false;
    if (d.size() == 128) return true;
    unsigned char active = static_cast<unsigned char>(d[128 + 120]);
    return (active == 0xE1 || active == 0xE2) && static_cast<unsigned char>(d[128 + 9]) >= 2;
}

bool looks_message_index(const std::string& d) {
    if (d.empty() || d.size() % 4) return false;
    for (std::size_t i = 0; i < d.size(); i += 4)
        if (!whole_number(at(d, i), -16777215, 16777215)) return false;
    return true;
}

// In the order content is tried: text kinds, then records, the weakest
// tests last.
const kind_info kinds[] = {
    {"PCBOARD.DAT", "pcboard.dat", "dat", "PCBOARD.DAT",
     [](const std::string& p) { return base_name(p) == "PCBOARD.DAT"; }, looks_host_config, dump_host_config},
    {"conference file", "cnames", nullptr, "CNAMES", [](const std::string& p) { return base_name(p) == "CNAMES"; },
     looks_conference_file, dump_conference_file},
    {"file-security list", "fsec", nullptr, "FSEC", [](const std::string& p) { return base_name(p) == "FSEC"; },
     looks_file_security, dump_file_security},
    {"caller log", "callers", "caller", "CALLER, CALLERn", caller_log_name, looks_caller_log, dump_caller_log},
    {"PCBOARD.SYS", "pcboard.sys", "sys", "PCBOARD.SYS",
     [](const std::string& p) { return base_name(p) == "PCBOARD.SYS"; }, looks_exchange, dump_exchange},
    {"USERS", "users", nullptr, "USERS", [](const std::string& p) { return base_name(p) == "USERS"; }, looks_users,
     dump_users},
    {"EXTUSER", "extuser", nullptr, "EXTUSER", [](const std::string& p) { return base_name(p) == "EXTUSER"; },
     looks_extuser, dump_extuser},
    {"conference cache", "confinfo", "cache", "CONFINFO",
     [](const std::string& p) { return base_name(p) == "CONFINFO"; }, looks_conference_cache, dump_conference_cache},
    {"node status", "usernet", "nodes", "USERNET", [](const std::string& p) { return base_name(p) == "USERNET"; },
     looks_node_status, dump_node_status},
    {"PCBNDX", "pcbndx", nullptr, "PCBNDX.A to PCBNDX.Z",
     [](const std::string& p) {
         std::string b = base_name(p);
         return b.size() == 8 && b.rfind("PCBNDX.", 0) == 0;
     },
     looks_pcbndx, dump_pcbndx},
    {"message base", "messages", "base", "a name with NAME.NDX beside it", has_index_beside, looks_message_base,
     dump_message_base},
    {"message index", "index", "ndx", "*.NDX",
     [](const std::string& p) {
         std::string b = base_name(p);
         return ends_with(b, ".NDX") && b.rfind("PCBNDX.", 0) != 0;
     },
     looks_message_index, dump_message_index},
    {"text", "text", nullptr, "DOOR.CFG, $DOOR.ERR, QNL*, *.TXT, *.BAT, *.CFG", text_name, is_text, dump_text},
};

}  // namespace

const kind_info* kinds_begin() { return std::begin(kinds); }
const kind_info* kinds_end() { return std::end(kinds); }

const kind_info* kind_of(const std::string& path, const std::string& data, std::string& chosen_by) {
    for (const auto& k : kinds)
        if (k.by_name(path)) {
            chosen_by = "name";
            return &k;
        }
    for (const auto& k : kinds)
        if (k.by_content(data)) {
            chosen_by = "content";
            return &k;
        }
    return nullptr;
}

const kind_info* kind_named(const std::string& option) {
    std::string o = upper(option);
    for (const auto& k : kinds)
        if (o == upper(k.option) || (k.alias && o == upper(k.alias)) || o == upper(k.name)) return &k;
    return nullptr;
}

}  // namespace pcbdump
