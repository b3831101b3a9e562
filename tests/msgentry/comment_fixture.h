// A comment to the sysop taken in-process on a generated system: the caller
// sits on a socketpair, types ahead, and the door runs the dispatcher with
// "C" the way the main program does. The base is judged by a reader written
// from the byte layout alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/door.h"
#include "host/call.h"
#include "host/conference.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "host/users.h"
#include "io/input.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "mail/dispatcher.h"
#include "msgbase/msgbase.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "platform/line/line.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/common/testing.h"
#include "tests/msgbase/door_base.h"

namespace comment_test {

// The message base as bytes: record 0 the base header, 128-byte records,
// an index of 4-byte MBF singles.
struct stored_base {
    std::string bytes, index;
    double number_at(std::size_t offset) const { return mbf(bytes, offset); }

    static double mbf(const std::string& s, std::size_t at) {
        auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[at + i]); };
        if (b(3) == 0) return 0;
        double mantissa = double((std::uint32_t(b(2) | 0x80) << 16) | (std::uint32_t(b(1)) << 8) | b(0));
        double v = mantissa / double(1u << 24);
        int e = b(3) - 128;
        while (e > 0) { v *= 2; --e; }
        while (e < 0) { v /= 2; ++e; }
        return (b(2) & 0x80) ? -v : v;
    }
    long high() const { return long(number_at(0)); }
    long low() const { return long(number_at(4)); }
    std::string lock() const { return bytes.substr(16, 6); }
    std::size_t records() const { return bytes.size() / 128; }
    long index_entry(long number) const { return long(mbf(index, std::size_t(number - low()) * 4)); }
    std::string record(std::size_t n) const { return bytes.substr(n * 128, 128); }
};

inline stored_base read_stored(const std::string& file) {
    return {testing_support::read_file(file), testing_support::read_file(file + ".NDX")};
}

// The text lines of the message whose header is record `header` (0-based).
inline std::vector<std::string> stored_lines(const stored_base& b, std::size_t header) {
    std::size_t blocks = static_cast<std::uint8_t>(b.bytes[header * 128 + 9]);
    std::string text = b.bytes.substr((header + 1) * 128, (blocks - 1) * 128);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xE3) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Message `number` of a base: its header record and text lines; an empty
// header when the index has no entry for it.
struct stored_message {
    std::string header;
    std::vector<std::string> lines;
    std::string subject() const { return header.substr(83, 25); }
};

inline stored_message find_stored(const std::string& file, long number) {
    stored_base b = read_stored(file);
    if (number < b.low() || number > b.high() || std::size_t(number - b.low()) * 4 >= b.index.size()) return {};
    long record = b.index_entry(number);
    if (record <= 0) return {};
    return {b.record(std::size_t(record - 1)), stored_lines(b, std::size_t(record - 1))};
}

// The typed text lines of a stored comment: without tear and origin lines.
inline std::vector<std::string> typed_lines(const stored_message& m) {
    std::vector<std::string> v = m.lines;
    if (v.size() >= 2 && v[v.size() - 2] == "---") v.resize(v.size() - 2);
    return v;
}

// One generated system and a door ready to take a comment on it.
struct comment_call {
    testing_support::temp_dir dir;
    std::string base;
    std::unique_ptr<door_base::in_directory> here;
    std::unique_ptr<testing_support::remote_caller> caller;
    std::thread watcher;
    std::atomic<bool> stop{false};
    std::string seen;  // by the watching caller

    // echoed: the main board asks whether to echo (else it never echoes).
    explicit comment_call(std::vector<std::pair<std::string, std::string>> env = {}, bool echoed = true,
                          const std::string& extra = "") {
        std::string command =
            testing_support::built_program("pcbgen") + " " + dir.path + " --messages 41 --logon 13:15 " + extra + " > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        if (echoed) set_conference_line(6, "-1");
        here = std::make_unique<door_base::in_directory>(dir.path);
        // Work files named from the root ("\\1.TXT") land in the system directory.
        env.emplace_back("DOOR_DRIVE_C", dir.path);
        freestr(call.caller_log_name);
        // The clock stands a minute after the generated caller's logon.
        testing_support::reset_door({"NONE", dir.path, "-"}, env, {2026, 12, 22, 13, 16, 0, 0});
        read_exchange_record();
        read_host_config();
        hostcfg.keyboard_timeout = 2;  // an unanswered prompt ends the call
        load_caller_user();
        load_caller_registration();
        call.program_name = "ZandrelMesg";
        call.file_number_text = word_text(users.rec.file_number);
        call.message_text_file = "\\";
        call.message_text_file += call.file_number_text;
        call.message_text_file += ".TXT";
        caller = std::make_unique<testing_support::remote_caller>();
        build_conference_cache();
        read_conference_record(0);
        users.current_conference = 0;
        base = dir.file("MSG0");
    }
    ~comment_call() {
        stop = true;
        if (watcher.joinable()) watcher.join();
        caller.reset();
        here.reset();
    }

    // Line n (1-based) of the main board's block in the conference file.
    void set_conference_line(std::size_t n, const std::string& text) {
        std::string bytes = testing_support::read_file(dir.file("CNAMES"));
        std::size_t at = 0;
        for (std::size_t i = 1; i < n; ++i) at = bytes.find("\r\n", at) + 2;
        bytes.replace(at, bytes.find("\r\n", at) - at, text);
        testing_support::write_file(dir.file("CNAMES"), bytes);
    }

    // A caller who reads everything the door sends while the door runs
    // (what was read is in `seen`), and, with a marker, hangs up once the
    // door has sent the `count`th copy of it, that is when the door waits at
    // that prompt. A caller who hangs up with keys still on the way loses
    // them, as on a modem, so the hang-up waits until the door asks. The
    // door waits on the virtual clock meanwhile: the keyboard time-out is
    // made long enough for that.
    void watch(const std::string& marker = "", int count = 1) {
        hostcfg.keyboard_timeout = 30;
        int fd = caller->peer;
        stop = false;
        watcher = std::thread([this, fd, marker, count] {
            char buf[8192];
            auto copies = [&] {
                int n = 0;
                for (std::size_t at = seen.find(marker); at != std::string::npos; at = seen.find(marker, at + 1)) ++n;
                return n;
            };
            for (;;) {
                if (!marker.empty() && copies() >= count) {
                    caller->hangs_up();
                    return;
                }
                pollfd p{fd, POLLIN, 0};
                int ready = poll(&p, 1, 50);
                if (ready == 0 && stop) return;
                if (ready < 0) return;
                if (ready == 0) continue;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) return;
                seen.append(buf, static_cast<std::size_t>(n));
            }
        });
    }
    void hang_up_at(const std::string& marker, int count = 1) { watch(marker, count); }

    // The caller types `keys` ahead (and reads all that the door sends);
    // the dispatcher runs the comment.
    // Returns the door's exit code, -1 when it returned normally.
    int run(const std::string& keys) {
        if (!keys.empty()) caller->types(keys);
        // A caller who reads nothing would fill the line after a few
        // hundred small writes.
        if (!watcher.joinable()) watch();
        prompts.pending_command = "C";
        int code = testing_support::exit_code_of([] { run_mail_commands(); });
        // What the door still holds for the caller goes out, then the
        // watching caller stops.
        if (watcher.joinable()) {
            com_drain();
            for (int i = 0; i < 100 && platform::line_pending_output() > 0; ++i) platform::wait_for_ms(10);
            stop = true;
            watcher.join();
        }
        return code;
    }
    stored_message comment() const { return find_stored(base, 42); }

    // The fatal report a failed call left, for the failure message.
    std::string err() const {
        std::string path = dir.file("$door.err");
        return testing_support::file_exists(path) ? testing_support::read_file(path) : std::string();
    }
    std::string caller_log() const { return testing_support::read_file(std::string(call.caller_log_name.view())); }
};

}  // namespace comment_test
