// pcbdump: prints PCBoard host files readably, or as JSON with --json.
//
//   pcbdump [--json] FILE...
//
// The kind of each file is taken from its name (PCBOARD.SYS, USERS,
// PCBNDX.x, CONFINFO, EXTUSER, *.NDX), or else from its size (a message
// base is a whole number of 128-byte records). Each kind is one entry of the kinds
// table below: a test on name and size and a function that prints the file.
// Texts are CP437 and are printed as UTF-8. Passwords are never printed:
// only whether one is set.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/conference.h"
#include "host/exchange.h"
#include "host/registration.h"
#include "msgbase/msgbase.h"
#include "platform/cp437.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/bits.h"
#include "support/numbers.h"

namespace {

// ---------------------------------------------------------------- text

// A CP437 text as UTF-8; control bytes as \xNN (text) or \u00NN (JSON).
std::string text_of(std::string_view bytes, bool json) {
    std::string out;
    char esc[8];
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            out += platform::cp437_to_utf8(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(esc, sizeof esc, json ? "\\u%04x" : "\\x%02X", c);
            out += esc;
        } else if (json && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (!json && c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string hex_of(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// ---------------------------------------------------------------- records

enum field_kind { TEXT, U16, S16, BYTE, CHAR, BITS, MBF8, MBF4_ARRAY, RAW, SECRET };

struct field_info {
    const char* name;
    std::size_t offset;
    std::size_t size;
    field_kind kind;
};

const field_info exchange_fields[] = {
    {"display_on", 0, 2, TEXT},          {"printer_on", 2, 2, TEXT},
    {"page_bell_on", 4, 2, TEXT},        {"caller_alarm_on", 6, 2, TEXT},
    {"sysop_next", 8, 1, CHAR},          {"error_corrected", 9, 2, TEXT},
    {"graphics_mode", 11, 1, CHAR},      {"node_chat_status", 12, 1, CHAR},
    {"port_speed", 13, 5, TEXT},         {"connect_speed", 18, 5, TEXT},
    {"user_record_number", 23, 2, U16},  {"first_name", 25, 15, TEXT},
    {"password", 40, 12, SECRET},          {"logon_minute", 52, 2, U16},
    {"prior_time_adjust", 54, 2, S16},   {"logon_time_text", 56, 5, TEXT},
    {"time_allowed", 61, 2, U16},        {"download_k_allowed", 63, 2, S16},
    {"conference_number", 65, 1, BYTE},  {"conference_flags", 66, 5, BITS},
    {"other_71", 71, 5, RAW},            {"time_adjust", 76, 2, S16},
    {"time_credit", 78, 2, S16},         {"language_extension", 80, 4, TEXT},
    {"full_name", 84, 25, TEXT},         {"minutes_left", 109, 2, S16},
    {"other_111", 111, 31, RAW},         {"conference_number_word", 142, 2, U16},
};

const field_info user_fields[] = {
    {"name", 0, 25, TEXT},                    {"city", 25, 24, TEXT},
    {"password", 49, 12, SECRET},               {"data_phone", 61, 13, TEXT},
    {"home_phone", 74, 13, TEXT},             {"last_date_on", 87, 6, TEXT},
    {"last_time_on", 93, 5, TEXT},            {"expert_mode", 98, 1, CHAR},
    {"other_99", 99, 1, RAW},                 {"option_flags", 100, 1, BYTE},
    {"scan_date", 101, 6, TEXT},              {"security_level", 107, 1, BYTE},
    {"times_on", 108, 2, U16},                {"page_length", 110, 1, BYTE},
    {"uploads", 111, 2, U16},                 {"downloads", 113, 2, U16},
    {"daily_download_bytes", 115, 8, MBF8},   {"user_comment", 123, 30, TEXT},
    {"sysop_comment", 153, 30, TEXT},         {"minutes_used_today", 183, 2, U16},
    {"expiry_date", 185, 6, TEXT},            {"expired_security_level", 191, 1, BYTE},
    {"last_conference", 192, 1, BYTE},        {"conference_registered", 193, 5, BITS},
    {"other_198", 198, 5, RAW},               {"conference_selected", 203, 5, BITS},
    {"total_download_bytes", 208, 8, MBF8},   {"total_upload_bytes", 216, 8, MBF8},
    {"other_224", 224, 1, RAW},               {"last_message_read", 225, 160, MBF4_ARRAY},
    {"other_385", 385, 5, RAW},               {"extuser_record_number", 390, 2, U16},
    {"option_flags2", 392, 1, BYTE},          {"conference_byte", 393, 1, BYTE},
    {"file_number", 394, 1, BYTE},            {"other_395", 395, 1, RAW},
    {"download_k_extra", 396, 2, U16},        {"last_conference_word", 398, 2, U16},
};

std::string bits_of(const std::uint8_t* p, std::size_t n, bool json) {
    std::string s = json ? "[" : "";
    bool first = true;
    for (std::size_t i = 0; i < n * 8; ++i) {
        if (!bit_get(p, static_cast<int>(i))) continue;
        if (!first) s += json ? "," : " ";
        s += std::to_string(i);
        first = false;
    }
    if (json) s += "]";
    else if (first) s = "(none)";
    return s;
}

// One field's value, JSON-ready when json is set.
std::string value_of(const field_info& f, const std::uint8_t* p, bool json) {
    auto quoted = [&](const std::string& s) { return json ? "\"" + s + "\"" : s; };
    switch (f.kind) {
        case TEXT: return json ? quoted(text_of({reinterpret_cast<const char*>(p), f.size}, true))
                               : "\"" + text_of({reinterpret_cast<const char*>(p), f.size}, false) + "\"";
        case CHAR: return json ? quoted(text_of({reinterpret_cast<const char*>(p), 1}, true))
                               : "'" + text_of({reinterpret_cast<const char*>(p), 1}, false) + "'";
        case U16: return std::to_string(get_le16(p));
        case S16: return std::to_string(static_cast<std::int16_t>(get_le16(p)));
        case BYTE: return std::to_string(p[0]);
        case BITS: return bits_of(p, f.size, json);
        case MBF8: return std::to_string(mbf_double_to_long(p));
        case MBF4_ARRAY: {
            std::string s = json ? "[" : "";
            for (std::size_t i = 0; i < f.size / 4; ++i) {
                if (i) s += json ? "," : " ";
                s += std::to_string(mbf_single_to_long(p + 4 * i));
            }
            return json ? s + "]" : s;
        }
        case RAW: return quoted(hex_of(p, f.size));
        case SECRET: {
            bool set = false;
            for (std::size_t i = 0; i < f.size; ++i) set = set || p[i] > ' ';
            return quoted(set ? "(set)" : "(none)");
        }
    }
    return "";
}

// The fields of one record that lie wholly inside the bytes there are.
void print_fields(std::string& out, const field_info* fields, std::size_t count, const std::uint8_t* p,
                  std::size_t available, bool json, const char* indent) {
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        const field_info& f = fields[i];
        if (f.offset + f.size > available) continue;
        std::string v = value_of(f, p + f.offset, json);
        if (json) {
            out += first ? "" : ",";
            out += std::string("\"") + f.name + "\":" + v;
        } else {
            char line[64];
            std::snprintf(line, sizeof line, "%s%-24s ", indent, f.name);
            out += line + v + "\n";
        }
        first = false;
    }
}

// ---------------------------------------------------------------- kinds

using bytes = std::string;

void dump_exchange(std::string& out, const std::string& file, const bytes& data, bool json) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t image = data.size() < sizeof(exchange_record) ? data.size() : sizeof(exchange_record);
    std::size_t rest = data.size() - image;
    if (json) {
        out += "{\"file\":\"" + text_of(file, true) + "\",\"kind\":\"PCBOARD.SYS\",\"size\":" + std::to_string(data.size()) +
               ",\"image_bytes\":" + std::to_string(image) + ",\"tail_bytes\":" + std::to_string(rest) + ",\"fields\":{";
        print_fields(out, exchange_fields, std::size(exchange_fields), p, image, true, "");
        out += "}}";
        return;
    }
    out += file + ": PCBOARD.SYS, " + std::to_string(data.size()) + " bytes\n";
    print_fields(out, exchange_fields, std::size(exchange_fields), p, image, false, "  ");
    if (image < sizeof(exchange_record)) out += "  (the file ends after " + std::to_string(image) + " bytes of the image)\n";
    if (rest) out += "  (" + std::to_string(rest) + " bytes after the image)\n";
}

void dump_users(std::string& out, const std::string& file, const bytes& data, bool json) {
    const std::size_t n = data.size() / sizeof(user_record);
    const std::size_t partial = data.size() % sizeof(user_record);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    if (json) {
        out += "{\"file\":\"" + text_of(file, true) + "\",\"kind\":\"USERS\",\"size\":" + std::to_string(data.size()) +
               ",\"partial_bytes\":" + std::to_string(partial) + ",\"records\":[";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? ",{" : "{";
            out += "\"record\":" + std::to_string(i + 1) + ",";
            print_fields(out, user_fields, std::size(user_fields), p + i * sizeof(user_record), sizeof(user_record),
                         true, "");
            out += "}";
        }
        out += "]}";
        return;
    }
    out += file + ": USERS, " + std::to_string(n) + " records\n";
    for (std::size_t i = 0; i < n; ++i) {
        out += "record " + std::to_string(i + 1) + "\n";
        print_fields(out, user_fields, std::size(user_fields), p + i * sizeof(user_record), sizeof(user_record), false,
                     "  ");
    }
    if (partial) out += "(" + std::to_string(partial) + " bytes after the last whole record)\n";
}

void dump_pcbndx(std::string& out, const std::string& file, const bytes& data, bool json) {
    const std::size_t n = data.size() / sizeof(pcbndx_record);
    const std::size_t partial = data.size() % sizeof(pcbndx_record);
    std::vector<pcbndx_record> entries(n);
    if (n) std::memcpy(entries.data(), data.data(), n * sizeof(pcbndx_record));
    if (json) {
        out += "{\"file\":\"" + text_of(file, true) + "\",\"kind\":\"PCBNDX\",\"size\":" + std::to_string(data.size()) +
               ",\"partial_bytes\":" + std::to_string(partial) + ",\"entries\":[";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? "," : "";
            out += "{\"user_record_number\":" + std::to_string(entries[i].user_record_number.get()) + ",\"name\":\"" +
                   text_of(entries[i].name.view(), true) + "\"}";
        }
        out += "]}";
        return;
    }
    out += file + ": PCBNDX, " + std::to_string(n) + " entries\n";
    for (const auto& e : entries) {
        char num[16];
        std::snprintf(num, sizeof num, "  %5u  ", e.user_record_number.get());
        out += num + text_of(e.name.view(), false) + "\n";
    }
    if (partial) out += "  (" + std::to_string(partial) + " bytes after the last whole entry)\n";
}

std::string number_text(const std::uint8_t* mbf4) { return std::to_string(mbf_single_to_long(mbf4)); }

std::string json_text(std::string_view t) { return "\"" + text_of(t, true) + "\""; }

// The message file: the base header, then each message's header and its
// lines of text (split at the 0xE3 separators).
void dump_message_base(std::string& out, const std::string& file, const bytes& data, bool json) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t records = data.size() / message_record_size;
    base_header_record base{};
    if (records) std::memcpy(&base, p, sizeof base);
    if (json) {
        out += "{\"file\":" + json_text(file) + ",\"kind\":\"message base\",\"records\":" + std::to_string(records) +
               ",\"high\":" + number_text(base.high_message_number) + ",\"low\":" + number_text(base.low_message_number) +
               ",\"active\":" + number_text(base.active_messages) + ",\"lock\":" + json_text(base.lock.view()) +
               ",\"messages\":[";
    } else {
        out += file + ": message base, " + std::to_string(records) + " records\n";
        out += "  high " + number_text(base.high_message_number) + "  low " + number_text(base.low_message_number) +
               "  active " + number_text(base.active_messages) + "  lock \"" + text_of(base.lock.view(), false) + "\"\n";
    }
    bool first = true;
    for (std::size_t r = 1; r < records;) {
        message_header_record h;
        std::memcpy(&h, p + r * message_record_size, sizeof h);
        std::size_t blocks = h.block_count >= 2 && h.block_count <= 179 ? h.block_count - 1u : 1u;
        std::size_t text_start = (r + 1) * message_record_size;
        std::size_t text_end = std::min(data.size(), text_start + blocks * message_record_size);
        std::vector<std::string> lines;
        std::string line;
        for (std::size_t i = text_start; i < text_end; ++i) {
            if (p[i] == line_separator) {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(p[i]);
            }
        }
        bool has_password = false;
        for (char c : h.password.view()) has_password = has_password || static_cast<unsigned char>(c) > ' ';
        const char* active = h.active_flag == message_active ? "active" : h.active_flag == message_killed ? "killed" : "?";
        if (json) {
            out += first ? "{" : ",{";
            out += "\"record\":" + std::to_string(r + 1) + ",\"status\":" + json_text({&h.status, 1}) +
                   ",\"number\":" + number_text(h.number) + ",\"reference\":" + number_text(h.reference) +
                   ",\"block_count\":" + std::to_string(h.block_count) + ",\"date\":" + json_text(h.date.view()) +
                   ",\"time\":" + json_text(h.time.view()) + ",\"to\":" + json_text(h.to.view()) +
                   ",\"read_date\":" + number_text(h.read_date) + ",\"read_time\":" + json_text(h.read_time.view()) +
                   ",\"reply\":" + json_text({&h.reply_flag, 1}) + ",\"from\":" + json_text(h.from.view()) +
                   ",\"subject\":" + json_text(h.subject.view()) + ",\"password\":\"" +
                   (has_password ? "(set)" : "(none)") + "\",\"active\":\"" + active + "\",\"echo\":" +
                   json_text({&h.echo_flag, 1}) + ",\"lines\":[";
            for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + json_text(lines[i]);
            out += "]}";
        } else {
            out += "message " + number_text(h.number) + " (record " + std::to_string(r + 1) + ", " +
                   std::to_string(h.block_count) + " blocks, " + active + ")\n";
            out += "  status '" + text_of({&h.status, 1}, false) + "'  " + text_of(h.date.view(), false) + " " +
                   text_of(h.time.view(), false) + "  refer " + number_text(h.reference) + "  reply '" +
                   text_of({&h.reply_flag, 1}, false) + "'  echo '" + text_of({&h.echo_flag, 1}, false) + "'\n";
            out += "  to \"" + text_of(h.to.view(), false) + "\"  from \"" + text_of(h.from.view(), false) + "\"\n";
            out += "  subject \"" + text_of(h.subject.view(), false) + "\"  password " +
                   (has_password ? "(set)" : "(none)") + "  read " + number_text(h.read_date) + " " +
                   text_of(h.read_time.view(), false) + "\n";
            for (const auto& l : lines) out += "  | " + text_of(l, false) + "\n";
        }
        first = false;
        r += 1 + blocks;
    }
    if (json) out += "]}";
}

// The message index: entry k belongs to message low + k; it holds the
// 1-based record number of the header, negated for a killed message.
void dump_message_index(std::string& out, const std::string& file, const bytes& data, bool json) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t n = data.size() / 4;
    std::size_t last = n;
    while (last > 0 && mbf_single_to_long(p + 4 * (last - 1)) == 0) --last;
    if (json) {
        out += "{\"file\":" + json_text(file) + ",\"kind\":\"message index\",\"entries\":" + std::to_string(n) + ",\"records\":[";
        for (std::size_t i = 0; i < last; ++i) out += (i ? "," : "") + number_text(p + 4 * i);
        out += "]}";
        return;
    }
    out += file + ": message index, " + std::to_string(n) + " entries (" + std::to_string(n - last) + " empty at the end)\n";
    for (std::size_t i = 0; i < last; ++i) out += "  entry " + std::to_string(i) + ": record " + number_text(p + 4 * i) + "\n";
}

std::string counted_text(const std::uint8_t* field, std::size_t capacity) {
    std::size_t n = field[0] < capacity ? field[0] : capacity;
    return std::string(reinterpret_cast<const char*>(field + 1), n);
}

void dump_conference_cache(std::string& out, const std::string& file, const bytes& data, bool json) {
    std::size_t n = data.size() / sizeof(conference_record);
    if (json) out += "{\"file\":" + json_text(file) + ",\"kind\":\"conference cache\",\"conferences\":[";
    else out += file + ": conference cache, " + std::to_string(n) + " conferences\n";
    for (std::size_t i = 0; i < n; ++i) {
        conference_record c;
        std::memcpy(&c, data.data() + i * sizeof c, sizeof c);
        std::string name = counted_text(c.name, 10), mf = counted_text(c.message_file, 31);
        if (json) {
            out += (i ? ",{" : "{") + std::string("\"number\":") + std::to_string(i) + ",\"name\":" + json_text(name) +
                   ",\"message_file\":" + json_text(mf) + ",\"receiver_only_mode\":" + std::to_string(c.receiver_only_mode) +
                   ",\"echo_mode\":" + std::to_string(c.echo_mode) + ",\"added_security\":" +
                   std::to_string(c.added_security.get_signed()) + ",\"x_flag\":" + std::to_string(c.x_flag) + "}";
        } else {
            out += "  " + std::to_string(i) + ": \"" + text_of(name, false) + "\"  " + text_of(mf, false) +
                   "  receiver-only " + std::to_string(c.receiver_only_mode) + "  echo " + std::to_string(c.echo_mode) +
                   "  +security " + std::to_string(c.added_security.get_signed()) + "  x " + std::to_string(c.x_flag) + "\n";
        }
    }
    if (json) out += "]}";
}

// EXTUSER: the user's name, the no-auto-register flag and the flags and
// last-read numbers of conferences 40 to 129.
void dump_extuser(std::string& out, const std::string& file, const bytes& data, bool json) {
    std::size_t n = data.size() / extuser_record_size;
    if (json) out += "{\"file\":" + json_text(file) + ",\"kind\":\"EXTUSER\",\"records\":[";
    else out += file + ": EXTUSER, " + std::to_string(n) + " records\n";
    for (std::size_t i = 0; i < n; ++i) {
        const auto* r = reinterpret_cast<const std::uint8_t*>(data.data()) + i * extuser_record_size;
        std::string name(reinterpret_cast<const char*>(r + 5), 25);
        std::string registered;
        for (int c = 0; c < extuser_conferences; ++c) {
            const std::uint8_t* e = r + extuser_head_size + 5 * c;
            if (!(e[0] & conference_registered)) continue;
            if (!registered.empty()) registered += json ? "," : " ";
            registered += std::to_string(40 + c);
        }
        if (json) {
            out += (i ? ",{" : "{") + std::string("\"record\":") + std::to_string(i) + ",\"name\":" + json_text(name) +
                   ",\"no_auto_register\":" + std::to_string(r[30]) + ",\"registered\":[" + registered + "]}";
        } else {
            out += "  " + std::to_string(i) + ": \"" + text_of(name, false) + "\"  no-auto " + std::to_string(r[30]) +
                   "  registered " + (registered.empty() ? "(none)" : registered) + "\n";
        }
    }
    if (json) out += "]}";
}

std::string upper_base_name(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

struct kind_info {
    const char* name;
    bool (*by_name)(const std::string& base);
    bool (*by_size)(std::size_t size);
    void (*dump)(std::string& out, const std::string& file, const bytes& data, bool json);
};

// In order of preference when only the size speaks.
const kind_info kinds[] = {
    {"USERS", [](const std::string& b) { return b == "USERS"; },
     [](std::size_t s) { return s > 0 && s % sizeof(user_record) == 0; }, dump_users},
    {"PCBOARD.SYS", [](const std::string& b) { return b == "PCBOARD.SYS"; },
     [](std::size_t s) { return s >= 128 && s <= sizeof(exchange_record) + 1000; }, dump_exchange},
    {"PCBNDX", [](const std::string& b) { return b.rfind("PCBNDX.", 0) == 0; },
     [](std::size_t s) { return s % sizeof(pcbndx_record) == 0; }, dump_pcbndx},
    {"message index", [](const std::string& b) { return b.size() > 4 && b.substr(b.size() - 4) == ".NDX"; },
     [](std::size_t) { return false; }, dump_message_index},
    {"conference cache", [](const std::string& b) { return b == "CONFINFO"; },
     [](std::size_t s) { return s > 0 && s % sizeof(conference_record) == 0; }, dump_conference_cache},
    {"EXTUSER", [](const std::string& b) { return b == "EXTUSER"; },
     [](std::size_t s) { return s > 0 && s % extuser_record_size == 0; }, dump_extuser},
    {"message base", [](const std::string&) { return false; },
     [](std::size_t s) { return s >= message_record_size && s % message_record_size == 0; }, dump_message_base},
};

const kind_info* kind_of(const std::string& path, std::size_t size) {
    std::string base = upper_base_name(path);
    for (const auto& k : kinds)
        if (k.by_name(base)) return &k;
    for (const auto& k : kinds)
        if (k.by_size(size)) return &k;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") json = true;
        else if (a == "--help" || a == "-h") files.clear(), i = argc;
        else files.push_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pcbdump [--json] FILE...\n");
        return 2;
    }
    int status = 0;
    std::string out;
    bool first = true;
    if (json && files.size() > 1) out += "[";
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pcbdump: cannot open %s\n", f.c_str());
            status = 1;
            continue;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        bytes data = ss.str();
        const kind_info* k = kind_of(f, data.size());
        if (!k) {
            std::fprintf(stderr, "pcbdump: %s: not a file kind I know (%zu bytes)\n", f.c_str(), data.size());
            status = 1;
            continue;
        }
        if (json && files.size() > 1 && !first) out += ",";
        if (!json && !first) out += "\n";
        k->dump(out, f, data, json);
        first = false;
    }
    if (json && files.size() > 1) out += "]";
    if (json) out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}
