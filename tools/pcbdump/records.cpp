// pcbdump's record files: PCBOARD.SYS, USERS, the PCBNDX name index,
// EXTUSER, the conference cache and the node status file.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/conference.h"
#include "host/exchange.h"
#include "host/registration.h"
#include "host/users.h"
#include "tools/pcbdump/dump.h"

namespace pcbdump {

namespace {

// Splits host files into fixed-size records and appends each one to out, as text or as JSON.
// PCBOARD.SYS and USERS are described by tables of name, offset, size and kind that print_fields
// walks; the other printers pick their values from a copied struct or straight from byte offsets.
// A file can be chosen by its name alone, whatever its length, so each printer works out from the
// size how much it may read. The tables must match the records on disk byte for byte, and a row
// named other_N starts at byte N.
const field_info exchange_fields[] = {
    {"display_on", 0, 2, TEXT},          {"printer_on", 2, 2, TEXT},
    {"page_bell_on", 4, 2, TEXT},        {"caller_alarm_on", 6, 2, TEXT},
    {"sysop_next", 8, 1, CHAR},          {"error_corrected", 9, 2, TEXT},
    {"graphics_mode", 11, 1, CHAR},      {"node_chat_status", 12, 1, CHAR},
    {"port_speed", 13, 5, TEXT},         {"connect_speed", 18, 5, TEXT},
    {"user_record_number", 23, 2, U16},  {"first_name", 25, 15, TEXT},
    {"password", 40, 12, SECRET},        {"logon_minute", 52, 2, U16},
    {"prior_time_adjust", 54, 2, S16},   {"logon_time_text", 56, 5, TEXT},
    {"time_allowed", 61, 2, U16},        {"download_k_allowed", 63, 2, S16},
    {"conference_number", 65, 1, BYTE},  {"conference_flags", 66, 5, BITS},
    {"other_71", 71, 5, RAW},            {"time_adjust", 76, 2, S16},
    {"time_credit", 78, 2, S16},         {"language_extension", 80, 4, TEXT},
    {"full_name", 84, 25, TEXT},         {"minutes_left", 109, 2, S16},
    {"other_111", 111, 31, RAW},         {"conference_number_word", 142, 2, U16},
};

// The rows run without a gap from byte 0 to 399, so a changed size must be balanced in its
// neighbours. The 160 bytes of last_message_read hold 40 four-byte numbers, and each 5-byte BITS
// field holds 40 flags, one for each conference below 40; dump_extuser takes up the numbering from
// there. The password is SECRET, not TEXT, to keep it out of the printout.
const field_info user_fields[] = {
    {"name", 0, 25, TEXT},                    {"city", 25, 24, TEXT},
    {"password", 49, 12, SECRET},             {"data_phone", 61, 13, TEXT},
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

// The offset is not checked: callers pass a record index below the count of whole records, times
// the record size.
const std::uint8_t* bytes_at(const std::string& data, std::size_t offset = 0) {
    return reinterpret_cast<const std::uint8_t*>(data.data()) + offset;
}

// Reads a text whose first byte is its length. The length is capped at the capacity, so with a
// capacity of 10 a length byte of 4 gives 4 characters and one of 200 gives 10, never bytes of the
// next field.
std::string counted_text(const std::uint8_t* field, std::size_t capacity) {
    std::size_t n = field[0] < capacity ? field[0] : capacity;
    return std::string(reinterpret_cast<const char*>(field + 1), n);
}

}  // namespace

void dump_exchange(std::string& out, const dump_input& in) {
    const std::string& data = in.data;
    // The image is the part the field table describes, cut to what the file has; the rest is then
    // 0 for a short file and cannot wrap. In a file of 100 bytes, full_name (bytes 84 to 108) is
    // left out because it does not fit whole.
    std::size_t image = data.size() < sizeof(exchange_record) ? data.size() : sizeof(exchange_record);
    std::size_t rest = data.size() - image;
    if (in.json) {
        out += "{" + json_heading(in, "PCBOARD.SYS") + ",\"size\":" + std::to_string(data.size()) +
               ",\"image_bytes\":" + std::to_string(image) + ",\"tail_bytes\":" + std::to_string(rest) + ",\"fields\":{";
        print_fields(out, exchange_fields, std::size(exchange_fields), bytes_at(data), image, true, "");
        out += "}}";
        return;
    }
    out += heading(in, "PCBOARD.SYS", counted(data.size(), "bytes"));
    print_fields(out, exchange_fields, std::size(exchange_fields), bytes_at(data), image, false, "  ");
    // At most one of these two notes appears, since bytes can follow the image only when the image
    // is complete.
    if (image < sizeof(exchange_record)) out += "  (the file ends after " + std::to_string(image) + " bytes of the image)\n";
    if (rest) out += "  (" + std::to_string(rest) + " bytes after the image)\n";
}

void dump_users(std::string& out, const dump_input& in) {
    const std::size_t n = in.data.size() / sizeof(user_record);
    // A cut-off last record is counted here but not printed, as its fields would run past the
    // data.
    const std::size_t partial = in.data.size() % sizeof(user_record);
    if (in.json) {
        out += "{" + json_heading(in, "USERS") + ",\"size\":" + std::to_string(in.data.size()) +
               ",\"partial_bytes\":" + std::to_string(partial) + ",\"records\":[";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? ",{" : "{";
            // The fields follow as members of the same object, so this comma relies on
            // print_fields writing at least one member and no comma before it.
            out += "\"record\":" + std::to_string(i + 1) + ",";
            print_fields(out, user_fields, std::size(user_fields), bytes_at(in.data, i * sizeof(user_record)),
                         sizeof(user_record), true, "");
            out += "}";
        }
        out += "]}";
        return;
    }
    out += heading(in, "USERS", counted(n, "records"));
    for (std::size_t i = 0; i < n; ++i) {
        out += "record " + std::to_string(i + 1) + "\n";
        print_fields(out, user_fields, std::size(user_fields), bytes_at(in.data, i * sizeof(user_record)),
                     sizeof(user_record), false, "  ");
    }
    if (partial) out += "(" + std::to_string(partial) + " bytes after the last whole record)\n";
}

void dump_pcbndx(std::string& out, const dump_input& in) {
    const std::size_t n = in.data.size() / sizeof(pcbndx_record);
    const std::size_t partial = in.data.size() % sizeof(pcbndx_record);
    std::vector<pcbndx_record> entries(n);
    // The copy gives properly typed entries whatever the alignment of the file's bytes. It is
    // skipped for no entries, because an empty vector may hand memcpy a null pointer.
    if (n) std::memcpy(entries.data(), in.data.data(), n * sizeof(pcbndx_record));
    if (in.json) {
        out += "{" + json_heading(in, "PCBNDX") + ",\"size\":" + std::to_string(in.data.size()) +
               ",\"partial_bytes\":" + std::to_string(partial) + ",\"entries\":[";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? "," : "";
            out += "{\"user_record_number\":" + std::to_string(entries[i].user_record_number.get()) +
                   ",\"name\":" + json_text(entries[i].name.view()) + "}";
        }
        out += "]}";
        return;
    }
    out += heading(in, "PCBNDX", counted(n, "entries"));
    for (const auto& e : entries) {
        // Sixteen bytes are enough even for a ten-digit number: two blanks on each side and the
        // ending NUL make 15. The width of 5 lines up the names for numbers up to 65535.
        char num[16];
        std::snprintf(num, sizeof num, "  %5u  ", e.user_record_number.get());
        out += num + text_of(e.name.view(), false) + "\n";
    }
    if (partial) out += "  (" + std::to_string(partial) + " bytes after the last whole entry)\n";
}

// EXTUSER: the user's name, the no-auto-register flag and the flags of
// conferences 40 to 129.
void dump_extuser(std::string& out, const dump_input& in) {
    std::size_t n = in.data.size() / extuser_record_size;
    if (in.json) out += "{" + json_heading(in, "EXTUSER") + ",\"records\":[";
    else out += heading(in, "EXTUSER", counted(n, "records"));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = bytes_at(in.data, i * extuser_record_size);
        // The name is taken at its full width of 25 bytes, padding included; the flag printed as
        // no_auto_register is the byte right after it, 30.
        std::string name(reinterpret_cast<const char*>(r + 5), 25);
        std::string registered;
        // Each conference has a 5-byte entry after the record's head, and only the flag bit in its
        // first byte is looked at. For c = 3 the entry starts 15 bytes past the head and stands
        // for conference 43. The numbers are joined with commas for JSON, where they go unquoted
        // into an array, and with blanks for text.
        for (int c = 0; c < extuser_conferences; ++c) {
            const std::uint8_t* e = r + extuser_head_size + 5 * c;
            if (!(e[0] & conference_registered)) continue;
            if (!registered.empty()) registered += in.json ? "," : " ";
            registered += std::to_string(40 + c);
        }
        if (in.json) {
            // The std::string is needed because two plain character pointers cannot be added.
            // Records count from 0 here, while dump_users counts from 1.
            out += (i ? ",{" : "{") + std::string("\"record\":") + std::to_string(i) + ",\"name\":" + json_text(name) +
                   ",\"no_auto_register\":" + std::to_string(r[30]) + ",\"registered\":[" + registered + "]}";
        } else {
            out += "  " + std::to_string(i) + ": \"" + text_of(name, false) + "\"  no-auto " + std::to_string(r[30]) +
                   "  registered " + (registered.empty() ? "(none)" : registered) + "\n";
        }
    }
    if (in.json) out += "]}";
}

void dump_conference_cache(std::string& out, const dump_input& in) {
    std::size_t n = in.data.size() / sizeof(conference_record);
    if (in.json) out += "{" + json_heading(in, "conference cache") + ",\"conferences\":[";
    else out += heading(in, "conference cache", counted(n, "conferences"));
    for (std::size_t i = 0; i < n; ++i) {
        conference_record c;
        // Copied out so that the fields can be read through the struct at any alignment; i stays
        // below the count of whole records, so the copy ends inside the data. The position of a
        // record is its conference number, starting at 0.
        std::memcpy(&c, in.data.data() + i * sizeof c, sizeof c);
        // The capacities leave out the length byte: the name takes 11 bytes in all and the message
        // file 32.
        std::string name = counted_text(c.name, 10), mf = counted_text(c.message_file, 31);
        if (in.json) {
            out += (i ? ",{" : "{") + std::string("\"number\":") + std::to_string(i) + ",\"name\":" + json_text(name) +
                   ",\"message_file\":" + json_text(mf) + ",\"receiver_only_mode\":" +
                   std::to_string(c.receiver_only_mode) + ",\"echo_mode\":" + std::to_string(c.echo_mode) +
                   ",\"added_security\":" + std::to_string(c.added_security.get_signed()) +
                   ",\"x_flag\":" + std::to_string(c.x_flag) + "}";
        } else {
            // The added security is read as signed, so a conference that lowers the level shows a
            // minus sign after the label.
            out += "  " + std::to_string(i) + ": \"" + text_of(name, false) + "\"  " + text_of(mf, false) +
                   "  receiver-only " + std::to_string(c.receiver_only_mode) + "  echo " + std::to_string(c.echo_mode) +
                   "  +security " + std::to_string(c.added_security.get_signed()) + "  x " +
                   std::to_string(c.x_flag) + "\n";
        }
    }
    if (in.json) out += "]}";
}

// The node status file: one 53-byte record per node, record k - 1 for node
// k: the status code, the node number, the caller's name and city.
void dump_node_status(std::string& out, const dump_input& in) {
    // The layout is status 1, a byte that is not printed, node 2, name 25 and city 24, which add
    // up to 53.
    constexpr std::size_t size = 53;
    std::size_t n = in.data.size() / size;
    if (in.json) out += "{" + json_heading(in, "node status") + ",\"records\":[";
    else out += heading(in, "node status", counted(n, "records"));
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view r(in.data.data() + i * size, size);
        // Trimming drops NULs as well as blanks, so a record that was never filled in gives an
        // empty node in either case, and that is what marks it as empty below.
        std::string status(r.substr(0, 1)), node = trimmed_right(r.substr(2, 2));
        std::string name = trimmed_right(r.substr(4, 25)), city = trimmed_right(r.substr(29, 24));
        if (in.json) {
            out += (i ? ",{" : "{") + std::string("\"record\":") + std::to_string(i) + ",\"status\":" +
                   json_text(status) + ",\"node\":" + json_text(node) + ",\"name\":" + json_text(name) +
                   ",\"city\":" + json_text(city) + "}";
        } else if (node.empty()) {
            // An empty record holds no node number, so it is taken from the position: the record
            // at i = 2 is node 3. The JSON form keeps such a record with an empty node member
            // instead.
            out += "  node " + std::to_string(i + 1) + ": (empty record)\n";
        } else {
            out += "  node " + text_of(node, false) + ": status '" + text_of(status, false) + "'  \"" +
                   text_of(name, false) + "\"  \"" + text_of(city, false) + "\"\n";
        }
    }
    if (in.json) out += "]}";
    else if (in.data.size() % size)
        out += "  (" + std::to_string(in.data.size() % size) + " bytes after the last whole record)\n";
}

}  // namespace pcbdump
