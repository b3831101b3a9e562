// Sysop chat, the node status file and the chat requests of other nodes.
//
// The node status file holds one 53-byte record per node (record k-1 for
// node k, no header), shared with every other node of the system:
//   0  status code        1  reserved (space)
//   2  node number, 2 characters, left-justified; all blanks = empty record
//   4  caller's name, 25  29 caller's city, 24
// This node rewrites only its own record and pads a short file with blank
// records; other nodes read and write the file at the same time.
#include "supervise/chat.h"

#include <cstring>

#include "display/display.h"
#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/between_keys.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/input.h"
#include "io/keys.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/slots.h"

chat_state chat;

namespace {

constexpr std::uint16_t node_record_size = 53;
constexpr std::uint16_t node_file_capacity = 20;
constexpr std::int32_t seconds_per_day = 86400;

struct node_record {
    char bytes[node_record_size];
    char status() const { return bytes[0]; }
    std::string_view node_field() const { return std::string_view(bytes + 2, 2); }
    std::string_view name() const { return std::string_view(bytes + 4, 25); }
    std::string_view city() const { return std::string_view(bytes + 29, 24); }
    void blank() { std::memset(bytes, ' ', sizeof bytes); }
    void put(std::size_t offset, std::size_t width, std::string_view text) {
        std::memset(bytes + offset, ' ', width);
        std::memcpy(bytes + offset, text.data(), text.size() < width ? text.size() : width);
    }
    bool empty() const { return node_field() == "  "; }
};
static_assert(sizeof(node_record) == node_record_size);

std::string_view node_file_name() { return hostcfg.node_status_file.view(); }

int this_node() { return value_of_digits16(hostcfg.node_number.view()); }

// This node's number as the file shows it (at most two characters).
sstr node_number_text() { return long_text(this_node()); }

std::string_view status_text(char code) {
    switch (code) {
    case ' ': return "No Caller this Node";
    case 'A': return "Available for Chat";
    case 'D': return "Out of Code in Door";
    case 'E': return "Entering a Message";
    case 'G': return "Chatting with Group";
    case 'L': return "Auto Logoff Pending";
    case 'R': return "Chat Request Sent";
    case 'T': return "Transferring a File";
    case 'U': return "Unavailable for Chat";
    case 'X': return "Drop to DOS Pending";
    default: return "Chatting with Node ";
    }
}

// The chat screen: the caller's keys in white, the sysop's in green, words
// wrapped before the right edge.
void chat_key(std::uint8_t key, std::uint8_t previous) {
    show_expanded(input.waiting_for_caller ? "$WHITE$" : "$GREEN$");
    const int column = console_where_x();
    switch (key) {
    case 8:
    case 127:
        if (column > 1) show_text("\b \b");
        break;
    case 10:
    case 0x1A:
    case 27:
    case 0xFF:
        break;
    case ' ':
        if (column < 79) {
            show_space();
        } else {
            new_line();
        }
        break;
    case 13:
        new_line();
        break;
    default:
        if ((previous == ' ' && column > 68) || column > 78) new_line();
        emit_char(static_cast<char>(key));
        break;
    }
}

}  // namespace

void chat_init() {
    chat = chat_state{};
    add_between_key_check(LINE_START, [](std::uint8_t) { check_chat_requests(); });
}

void sysop_chat() {
    if (call.chat_active) return;
    call.chat_active = true;
    exchange.rec.display_on.set("-1");
    new_line();
    new_line();
    console_local_text("Press (ESC) to exit chat mode.  ");
    log_note("Sysop CHAT active at @SYSTIME@", true);
    show_display_file("QNLCHAT");

    std::uint8_t previous = 0;
    for (;;) {
        output.line_count = 1;
        select_command('7');
        const std::uint8_t key = get_key();
        if (key == key_carrier_lost) break;
        if (key == 27 && !input.waiting_for_caller) break;
        if (key == 0) {
            // A cursor key of the caller's terminal: its scan code follows,
            // and the chat shows neither.
            get_key();
            continue;
        }
        chat_key(key, previous);
        previous = key;
    }

    new_line();
    log_note("Sysop CHAT ended at @SYSTIME@", true);
    new_line();
    call.chat_active = false;
}

void set_node_status(char code) {
    if (!hostcfg.networked || code == chat.last_status_written) return;
    chat.last_status_written = code;
    const int node = this_node();
    // A node without a number has no record of its own to write.
    if (node < 1) return;
    const auto index = static_cast<std::uint16_t>(node - 1);

    const path_text name = node_file_name();
    int handle = dos_exists(name.c_str()) ? dos_open(name.c_str(), 2) : dos_create(name.c_str());
    if (handle < 0) return;

    node_record rec;
    rec.blank();
    if (!dos_lseek(handle, 0, 2)) {
        dos_close(handle);
        return;
    }
    // Whole records only: a torn record at the end is overwritten by padding.
    // Each record goes out in one positioned write; a disk that cannot take
    // one leaves the file as far as it got (the file layer has reported it),
    // and the call goes on.
    auto records = static_cast<std::uint16_t>(dos_seek_result() / node_record_size);
    for (; records < index; ++records) {
        dos_write_at(handle, std::uint64_t(records) * node_record_size, rec.bytes, node_record_size);
        if (files.write_short) {
            dos_close(handle);
            return;
        }
    }

    dos_rseek(handle, index, node_record_size, 0);
    if (dos_read(handle, rec.bytes, node_record_size) != node_record_size) rec.blank();

    if (code == '@') {
        rec.blank();
    } else if (rec.status() != 'X' || code == ' ') {
        rec.blank();
        rec.put(2, 2, node_number_text().view());
        if (code != ' ') {
            rec.bytes[0] = code;
            rec.put(4, 25, exchange.rec.full_name.view());
            rec.put(29, 24, users.rec.city.view());
        }
    }
    dos_write_at(handle, std::uint64_t(index) * node_record_size, rec.bytes, node_record_size);
    dos_close(handle);
}

void show_node_status() {
    bfile f;
    const path_text name = node_file_name();
    // A missing file is no failure to report: the feature simply rests.
    if (!dos_exists(name.c_str())) return;
    bfile_open(f, name.c_str(), node_file_capacity, node_record_size);
    if (bfile_status) {
        bfile_close(f);
        return;
    }
    new_line();
    show_expanded_line("Node          Status                     Caller");
    show_line("----   ---------------------   -------------------------");
    bool stopped = false;
    node_record rec;
    for (;;) {
        bfile_read(f, rec.bytes);
        if (bfile_status) break;
        if (rec.empty()) continue;
        if (stopped || (stopped = page_check())) continue;
        slots.param_2 = rec.node_field();
        show_expanded("$RED$ $2$    ");
        sstr status = "$GREEN$";
        status += pad_right(status_text(rec.status()), 21).view();
        show_expanded(status.view());
        slots.param_3 = trimmed_right(rec.name()).view();
        show_expanded("   $CYAN$$3$");
        const sstr city = trimmed_right(rec.city());
        if (!city.empty()) {
            sstr text = " - ";
            text += city.view();
            show_text(text.view());
        }
        clear_to_end_of_line();
        new_line();
    }
    bfile_close(f);
}

void check_chat_requests() {
    if (!hostcfg.networked || !chat.chat_requests_enabled) return;
    std::int32_t now = seconds_since_midnight();
    if (now < chat.last_chat_check) now += seconds_per_day;
    if (chat.last_chat_check + hostcfg.chat_request_interval > now) return;
    chat.last_chat_check = now;

    bfile f;
    const path_text name = node_file_name();
    // A missing file is no failure to report: the feature simply rests.
    if (!dos_exists(name.c_str())) return;
    bfile_open(f, name.c_str(), node_file_capacity, node_record_size);
    if (bfile_status) {
        bfile_close(f);
        return;
    }
    const int node = this_node();
    node_record rec;
    for (int position = 1; chat.chat_requests_enabled; ++position) {
        bfile_read(f, rec.bytes);
        if (bfile_status) break;
        // This node's own record carries its own number; only another
        // node's record naming this node is a request.
        if (rec.empty() || position == node) continue;
        if (value_of_digits16(rec.node_field()) != node) continue;
        slots.param_3 = trimmed_right(rec.name()).view();
        clear_line(0);
        slots.param_5w = static_cast<std::uint16_t>(position);
        show_expanded("$RED$($3$) on node ($5W$) wants to CHAT with you!");
        beep();
        new_line();
        show_display_file("QNLREQ");
        chat.chat_requests_enabled = false;
        request_redisplay();
    }
    bfile_close(f);
    chat.last_status_written = 0;
}
