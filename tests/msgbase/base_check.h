// Judging a message base after a fault: what an independent reader of the
// byte layout finds wrong with it, what the door and pcbdump read from it,
// and a child process to run a save in (to be killed).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "display/message_display.h"
#include "platform/process.h"
#include "tests/common/testing.h"
#include "tests/msgbase/base_layout.h"
#include "tests/msgbase/door_base.h"

namespace base_check {

// What a reader of the byte layout finds wrong with the base; "" when it
// reads consistent. Index entries for numbers above the high number are no
// messages to any reader and are not judged.
inline std::string problems(const std::string& message_file) {
    std::string m = layout::slurp(message_file);
    std::string x = layout::slurp(message_file + ".NDX");
    if (m.size() % 128) return "the message file ends in a part of a record";
    if (x.size() % 4) return "the index ends in a part of an entry";
    if (m.empty()) return "";
    layout::base b = layout::read_base(message_file, message_file + ".NDX");
    if (b.high < 0 || b.low < 0) return "negative numbers in the base header";
    if (b.high > 0 && (b.low < 1 || b.low > b.high + 1)) return "low number " + std::to_string(b.low) + " with high " + std::to_string(b.high);
    for (std::size_t k = 0; k < b.index.size(); ++k) {
        std::int64_t number = b.low + std::int64_t(k);
        if (number > b.high || b.index[k] == 0) continue;
        std::int64_t record = (b.index[k] < 0 ? -b.index[k] : b.index[k]) - 1;
        std::string at = "index entry " + std::to_string(k) + " (message " + std::to_string(number) + ")";
        if (record < 1 || std::size_t(record) >= b.records) return at + " points past the file";
        layout::message msg = layout::read_message(message_file, record);
        if (msg.number != number) return at + " points at message " + std::to_string(msg.number);
        if (msg.block_count < 2 || std::size_t(record + msg.block_count) > b.records) return at + " runs past the file";
    }
    return "";
}

// The messages a reader reaches through the index: number and lines.
struct indexed {
    std::int64_t number;
    std::vector<std::string> lines;
    bool operator==(const indexed& o) const { return number == o.number && lines == o.lines; }
};

inline std::vector<indexed> messages(const std::string& message_file) {
    std::vector<indexed> out;
    layout::base b = layout::read_base(message_file, message_file + ".NDX");
    for (std::size_t k = 0; k < b.index.size(); ++k) {
        std::int64_t number = b.low + std::int64_t(k);
        if (number > b.high || b.index[k] <= 0) continue;
        out.push_back({number, layout::read_message(message_file, b.index[k] - 1).lines});
    }
    return out;
}

// The same through the door's own reader (the base opened as a mail run
// opens it): the numbers found from the low number up. The caller must be
// one who may see every message (door_base::reset_caller's sysop).
inline std::vector<std::int64_t> door_numbers(const std::string& message_file) {
    std::vector<std::int64_t> found;
    door_base::open_base(message_file);
    msgbase.direction = '+';
    msgbase.message_cursor = msgbase.low_message_number;
    for (int step = 0; step < 100000; ++step) {
        find_message(false);
        if (msgbase.header_record_number == -1) break;
        found.push_back(msgbase.message_cursor);
        msgbase.message_cursor += 1;
    }
    door_base::close_base();
    return found;
}

inline std::vector<std::int64_t> numbers_of(const std::vector<indexed>& v) {
    std::vector<std::int64_t> n;
    for (const auto& m : v) n.push_back(m.number);
    return n;
}

// pcbdump on the base: its exit status and what it printed.
inline int pcbdump(const std::string& message_file, std::string& out) {
    std::string command = testing_support::built_program("pcbdump") + " " + message_file + " " + message_file + ".NDX 2>&1";
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child process and returns its process id. The child ends
// with status 0 when body returns, 100 + the code when the door ended
// (process_exit), 98 on any other exception.
inline pid_t spawn(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (const platform::process_exit& e) {
            code = 100 + e.code;
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    return pid;
}

// Runs body in a child process and waits for it; its exit status as
// testing_support::wait_status() tells it.
inline int in_child(const std::function<void()>& body) { return testing_support::wait_status(spawn(body)); }

}  // namespace base_check
