// pcbdump: prints PCBoard host files readably, or as JSON with --json.
//
//   pcbdump [--json] FILE...
//
// The kind of each file is taken from its name (PCBOARD.SYS, USERS,
// PCBNDX.x), or else from its size. Each kind is one entry of the kinds
// table below: a test on name and size and a function that prints the file.
// Texts are CP437 and are printed as UTF-8.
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

#include "lifecycle/exchange.h"
#include "lifecycle/users.h"
#include "support/utilities.h"

namespace {

// ---------------------------------------------------------------- text

const char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void put_utf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A CP437 text as UTF-8; control bytes as \xNN (text) or \u00NN (JSON).
std::string text_of(std::string_view bytes, bool json) {
    std::string out;
    char esc[8];
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            put_utf8(out, cp437_high[c - 0x80]);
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

enum field_kind { TEXT, U16, S16, BYTE, CHAR, BITS, MBF8, MBF4_ARRAY, RAW };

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
    {"password", 40, 12, TEXT},          {"logon_minute", 52, 2, U16},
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
    {"password", 49, 12, TEXT},               {"data_phone", 61, 13, TEXT},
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
