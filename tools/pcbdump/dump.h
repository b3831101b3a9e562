// pcbdump's parts: the text helpers every printer uses, the printers of each
// kind of host file, and the table that chooses a file's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcbdump {

// One file being printed: its name, its bytes, the output form, and how its
// kind was chosen ("name", "content" or "option").
struct dump_input {
    std::string file;
    std::string data;
    bool json = false;
    std::string chosen_by;
};

// ---------------------------------------------------------------- text

// A CP437 text as UTF-8; control bytes as \xNN (text) or \u00NN (JSON).
std::string text_of(std::string_view bytes, bool json);
std::string json_text(std::string_view t);  // quoted JSON string
std::string hex_of(const std::uint8_t* p, std::size_t n);
std::string trimmed_right(std::string_view s);  // without trailing codes 0..32
// The lines of a text file, CR LF or LF ended, up to an end-of-file marker
// (Ctrl-Z).
std::vector<std::string> text_lines(const std::string& data);
// "1 record", "2 records": the plural as given, its last letter (or "ies"
// for "y") dropped for one.
std::string counted(std::size_t n, const std::string& plural);
// The opening of a file's printout: "FILE: KIND (by name), DETAILS" or the
// JSON members "file", "kind" and "chosen_by" (without braces).
std::string heading(const dump_input& in, const char* kind, const std::string& details);
std::string json_heading(const dump_input& in, const char* kind);
// Whether a password field holds anything, as it is shown instead of it.
std::string password_state(std::string_view field);

// ---------------------------------------------------------------- records

enum field_kind { TEXT, U16, S16, BYTE, CHAR, BITS, MBF8, MBF4_ARRAY, RAW, SECRET };

struct field_info {
    const char* name;
    std::size_t offset;
    std::size_t size;
    field_kind kind;
};

// The fields of one record that lie wholly inside the bytes there are.
void print_fields(std::string& out, const field_info* fields, std::size_t count, const std::uint8_t* p,
                  std::size_t available, bool json, const char* indent);

// ---------------------------------------------------------------- printers

using printer = void (*)(std::string& out, const dump_input& in);

void dump_exchange(std::string& out, const dump_input& in);
void dump_users(std::string& out, const dump_input& in);
void dump_pcbndx(std::string& out, const dump_input& in);
void dump_extuser(std::string& out, const dump_input& in);
void dump_conference_cache(std::string& out, const dump_input& in);
void dump_node_status(std::string& out, const dump_input& in);
void dump_message_base(std::string& out, const dump_input& in);
void dump_message_index(std::string& out, const dump_input& in);
void dump_host_config(std::string& out, const dump_input& in);
void dump_conference_file(std::string& out, const dump_input& in);
void dump_file_security(std::string& out, const dump_input& in);
void dump_caller_log(std::string& out, const dump_input& in);
void dump_text(std::string& out, const dump_input& in);

// ---------------------------------------------------------------- kinds

struct kind_info {
    const char* name;     // as printed
    const char* option;   // as --kind takes it
    const char* alias;    // a second spelling for --kind, or nullptr
    const char* names;    // the file names it is chosen by, for --help
    bool (*by_name)(const std::string& path);
    bool (*by_content)(const std::string& data);
    printer print;
};

const kind_info* kinds_begin();
const kind_info* kinds_end();

// The kind of a file: by its name, else by its content; nullptr when
// neither tells. `chosen_by` gets "name" or "content".
const kind_info* kind_of(const std::string& path, const std::string& data, std::string& chosen_by);
// The kind --kind names (case-insensitive), or nullptr.
const kind_info* kind_named(const std::string& option);

}  // namespace pcbdump
