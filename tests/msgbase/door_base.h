// The door's side of the message base tests: a clean door with a caller,
// a base opened the way a mail run opens it, and messages stored the way
// the comment is saved.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/call.h"
#include "host/exchange.h"
#include "host/users.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgbase/store.h"
#include "platform/console/screen.h"
#include "support/numbers.h"
#include "tests/common/testing.h"

namespace door_base {

// The caller of a door already reset: record 1, the name and security given.
inline void set_caller(int security, const char* name) {
    users.rec.name.set(name);
    users.current_security = static_cast<std::int16_t>(security);
    exchange.rec.user_record_number.set(1);
}

// A clean door for dir as its system directory, run mode "-" (a caller on
// line) given as the third argument. The caller log name of the last door
// is released first: the reset makes a new one.
inline void reset(const testing_support::temp_dir& dir) {
    freestr(call.caller_log_name);
    testing_support::reset_door({"NONE", dir.path, "-"});
}

// A clean door with SYSOP (record 1, security 110) as the caller and a
// caller log in dir.
inline void reset_caller(const testing_support::temp_dir& dir, int security = 110, const char* name = "SYSOP") {
    reset(dir);
    set_caller(security, name);
    savestr(call.caller_log_name, dir.file("CALLER.LOG"));
}

// Runs the rest of a scope in dir, where a fatal exit leaves its $door.err.
struct in_directory {
    std::string saved;
    explicit in_directory(const std::string& dir) : saved(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~in_directory() { std::filesystem::current_path(saved); }
};

// Every row of the local screen, one line each, trailing blanks removed.
inline std::string screen_text() {
    std::string all;
    for (int row = 1; row <= platform::screen_rows(); ++row) {
        std::string r(platform::screen_row_text(row));
        while (!r.empty() && r.back() == ' ') r.pop_back();
        all += r + "\n";
    }
    return all;
}

// Opens the base as the mail run does: base header, buffers, both files.
inline void open_base(const std::string& message_file) {
    ASSERT_TRUE(read_base_header(message_file));
    position_at_last_read();
    allocate_message_buffers();
    open_message_files();
}

inline void close_base() {
    close_message_files();
    release_message_buffers();
}

// Fills the header image and text buffer and stores them under the lock:
// the number of the stored message, 0 when it was not stored (base_save
// tells why).
inline std::int32_t store(const std::vector<std::string>& lines, const std::string& subject = "HELLO",
                          const std::string& to = "SYSOP", const std::string& from = "A CALLER") {
    message_header_record& h = msgbase.header;
    std::memset(msgbase.message_header, ' ', sizeof msgbase.message_header);
    h.status = '~';
    mbf_single_zero(h.number);
    mbf_single_zero(h.reference);
    mbf_single_zero(h.read_date);
    h.date.set("12-22-26");
    h.time.set("10:30");
    h.to.set(to);
    h.from.set(from);
    h.subject.set(subject);
    h.active_flag = message_active;
    std::size_t n = 0;
    for (const auto& l : lines) {
        std::memcpy(msgbase.text_buffer + n, l.data(), l.size());
        n += l.size();
        msgbase.text_buffer[n++] = line_separator;
    }
    while (n == 0 || n % 128) msgbase.text_buffer[n++] = ' ';
    msgbase.text_length = static_cast<std::uint16_t>(n);
    if (lock_message_base() != BASE_OK) return 0;
    base_result stored = store_message();
    unlock_message_base();
    return stored == BASE_OK ? mbf_single_to_long(h.number) : 0;
}

// Reads message `number` through the door: true when it was found.
inline bool door_read(std::int32_t number, bool include_killed = false) {
    msgbase.direction = '+';
    msgbase.message_cursor = number;
    read_message_header(include_killed);
    if (msgbase.header_record_number == -1) return false;
    read_message_text();
    return true;
}

inline std::vector<std::string> door_lines() {
    std::vector<std::string> v;
    for (int n = 1; n <= msgbase.line_total; ++n) v.emplace_back(message_line_text(n));
    return v;
}

}  // namespace door_base
