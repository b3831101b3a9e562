// A scripted visual-editor session: a remote caller on a socketpair types a
// key script, the editor runs on the door's state with the virtual clock,
// and what the caller received is played into libvterm, an independent
// terminal emulator, so tests check the screen the caller actually sees.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/caller_colour.h"
#include "io/input.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/visual.h"
#include "support/dates.h"
#include "tests/common/testing.h"

namespace visual_testing {

// The caller's terminal.
struct terminal {
    VTerm* vt;
    VTermScreen* screen;
    int rows;
    explicit terminal(int r) : vt(vterm_new(r, 80)), screen(nullptr), rows(r) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~terminal() { vterm_free(vt); }
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;
    // CP437 bytes above 127 go in as the code points of the same value, so a
    // cell holds the byte the door sent.
    void feed(const std::string& bytes) {
        std::string utf8;
        for (unsigned char b : bytes) {
            if (b < 0x80) {
                utf8 += static_cast<char>(b);
            } else {
                utf8 += static_cast<char>(0xC0 | (b >> 6));
                utf8 += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        vterm_input_write(vt, utf8.data(), utf8.size());
    }
    // Row r (1-based) as CP437 bytes, trailing blanks removed.
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{r - 1, c}, &cell);
            uint32_t ch = cell.chars[0];
            s += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The cursor as (column, row), 1-based.
    std::pair<int, int> cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return {pos.col + 1, pos.row + 1};
    }
};

inline std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string ctrl(char c) { return std::string(1, static_cast<char>(c - '@')); }
inline const std::string leave = ctrl('U');

class session : public ::testing::Test {
protected:
    testing_support::temp_dir dir;
    char old_cwd[4096];
    std::unique_ptr<testing_support::remote_caller> caller;
    std::string sent;  // everything the caller received during the last run

    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        testing_support::reset_door({"door.cfg", dir.path});
        // A script that runs out of keys ends the call instead of waiting.
        hostcfg.keyboard_timeout = 2;
        users.rec.page_length = 23;
        exchange.rec.logon_minute.set(static_cast<std::uint16_t>(minutes_since_midnight()));
        exchange.rec.time_allowed.set(60);
        exchange.rec.time_adjust.set(0);
        exchange.rec.time_credit.set(0);
        exchange.rec.prior_time_adjust.set(0);
        caller = std::make_unique<testing_support::remote_caller>();
        call.graphics_on = true;
        allocate_message_buffers();
        std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);
        msgbase.header.to.set("SYSOP");
        msgbase.header.from.set("A CALLER");
        msgbase.header.subject.set("Hello");
        entry.max_lines = 99;
        msgbase.line_total = 1;
        visual_init();
    }
    void TearDown() override {
        caller.reset();
        release_message_buffers();
        ASSERT_EQ(chdir(old_cwd), 0);
    }

    void lines(const std::vector<std::string>& text) {
        std::memset(msgbase.lines, 0, sizeof(message_line) * message_line_slots);
        for (std::size_t i = 0; i < text.size(); ++i) set_message_line(static_cast<int>(i) + 1, text[i]);
        msgbase.line_total = static_cast<std::int16_t>(text.empty() ? 1 : text.size());
    }
    std::string line(int n) const { return std::string(message_line_text(n)); }
    // A new connection: nothing left unread from the last run, the key
    // decoder holding nothing, the terminal's colours unknown.
    void fresh_line() {
        caller.reset();
        input_init();
        caller_colour_forget();
        caller = std::make_unique<testing_support::remote_caller>();
    }

    // Runs the editor over the key script. The caller's end is read while
    // the editor runs, so long output never fills the socket.
    void run(const std::string& keys, void (*editor)() = visual_edit) {
        caller->types(keys);
        std::atomic<bool> done{false};
        std::string got;
        int fd = caller->peer;
        std::thread reader([&] {
            char buf[8192];
            while (!done.load()) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 5) <= 0) continue;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
        });
        editor();
        done = true;
        reader.join();
        sent = got + caller->received();
    }

    // The caller's screen after the run. With `before_leaving` the final
    // move to the bottom row is left out, so the cursor stands where the
    // editor left it at the last key.
    // A run that ran out of keys ended with the keyboard time-out, whose
    // warning bells and message follow the editor's last output; the screen
    // is then taken as it stood at the first bell.
    std::unique_ptr<terminal> screen(bool before_leaving = false) const {
        auto t = std::make_unique<terminal>(visual.rows);
        std::string bytes = sent;
        if (call.logoff_pending) bytes = bytes.substr(0, bytes.find('\x07'));
        std::string last = "\x1b[" + std::to_string(visual.rows) + ";1f";
        if (before_leaving && bytes.size() >= last.size() && bytes.compare(bytes.size() - last.size(), last.size(), last) == 0)
            bytes.resize(bytes.size() - last.size());
        t->feed(bytes);
        return t;
    }

    // Every window row shows its line of the array, "--" beyond the limit.
    void expect_window_matches_lines(const terminal& t) const {
        for (int r = 0; r < visual.window_lines; ++r) {
            int n = visual.top_line + r;
            std::string want = n > visual.limit ? "--" : rstrip(line(n));
            EXPECT_EQ(t.row(r + 7), want) << "window row " << r + 7 << ", line " << n;
        }
    }
    void expect_cursor(const terminal& t, int column, int line_number) const {
        EXPECT_EQ(visual.cursor_line, line_number);
        EXPECT_EQ(visual.cursor_column, column);
        auto [c, r] = t.cursor();
        EXPECT_EQ(c, column);
        EXPECT_EQ(r, line_number - visual.top_line + 7);
    }
};

}  // namespace visual_testing
