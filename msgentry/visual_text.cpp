// The full-screen editor's changes to the message line array: typing with
// word wrap, reformat, split, join and the deletes. Each change redraws what
// it touched on the caller's screen.
#include "msgentry/visual_text.h"

#include <cctype>
#include <string>

#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "msgentry/visual.h"
#include "platform/sstr.h"

namespace {

constexpr std::size_t wrap_column = 72;

bool is_word_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 128 && (std::isalnum(u) || c == '_');
}

void strip_trailing(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string strip_line(int n) {
    std::string s = visual_line(n);
    std::size_t was = s.size();
    strip_trailing(s);
    if (s.size() != was) visual_set_line(n, s);
    return s;
}

// A new line can go below line n only when the last slot is free: the
// array's shift would otherwise drop the caller's last line.
bool room_below(int n) { return n < visual.limit && visual_line(visual.limit).empty(); }

void insert_below(int n, std::string_view text) {
    entry.insert_position = n + 1;
    insert_text(text);
}

void remove_line(int n) {
    for (int i = n; i < visual.limit; ++i) visual_set_line(i, visual_line(i + 1));
    visual_set_line(visual.limit, "");
    recount_lines();
}

bool outside_window() {
    return visual.cursor_line < visual.top_line || visual.cursor_line - visual.top_line >= visual.window_lines;
}

}  // namespace

std::string visual_line(int n) {
    if (n < 1 || n > visual.limit) return {};
    return std::string(message_line_text(n));
}

void visual_set_line(int n, std::string_view text) {
    if (n < 1 || n > visual.limit) return;
    set_message_line(n, text.substr(0, message_line_width));
}

void visual_enter() {
    if (visual.insert_mode) visual_split();
    visual.cursor_column = 1;
    if (visual.cursor_line < visual.limit)
        visual_down();
    else
        visual_position();
}

bool visual_split() {
    int n = visual.cursor_line;
    if (!room_below(n)) return false;
    std::string s = visual_line(n);
    std::size_t at = static_cast<std::size_t>(visual.cursor_column - 1);
    if (at > s.size()) at = s.size();
    insert_below(n, std::string_view(s).substr(at));
    visual_set_line(n, std::string_view(s).substr(0, at));
    visual_position();
    clear_to_end_of_line();
    visual_record_row();
    if (n + 1 - visual.top_line >= visual.window_lines - 2)
        visual_scroll(visual.scroll_step);
    else
        visual_redraw_window();
    return true;
}

void visual_join() {
    int n = visual.cursor_line;
    if (n >= visual.limit) return;
    std::string a = strip_line(n);
    std::string b = strip_line(n + 1);
    if (a.size() + b.size() > 78) return;
    // An empty line takes the next one as it is: a separating space would
    // make the joined line look indented.
    if (!a.empty() && !b.empty()) a += ' ';
    a += b;
    visual_set_line(n, a);
    remove_line(n + 1);
    visual_redraw_window();
}

void visual_delete_char() {
    std::string s = visual_line(visual.cursor_line);
    std::size_t at = static_cast<std::size_t>(visual.cursor_column - 1);
    if (at >= s.size()) {
        visual_join();
        return;
    }
    s.erase(at, 1);
    visual_set_line(visual.cursor_line, s);
    emit_default_colour();
    show_text(std::string_view(s).substr(at));
    show_space();
    visual_position();
    visual_record_row();
}

void visual_delete_word() {
    auto under = [] {
        std::string s = visual_line(visual.cursor_line);
        std::size_t at = static_cast<std::size_t>(visual.cursor_column - 1);
        return at < s.size() ? s[at] : '\0';
    };
    char c = under();
    if (c == '\0' || c == ' ') {
        do visual_delete_char();
        while (under() == ' ');
    } else {
        do visual_delete_char();
        while (is_word_char(under()));
    }
}

void visual_delete_line() {
    remove_line(visual.cursor_line);
    visual_redraw_window();
}

// Pulls words up from the following lines into each line of the paragraph
// that starts at `start`; returns the first line after the paragraph.
int visual_reformat(int start) {
    int n = start;
    std::string line = visual_line(n);
    bool takes_part = line.empty() || line.back() != ' ';
    strip_trailing(line);
    visual_set_line(n, line);
    while (takes_part && n < visual.limit) {
        std::string next = visual_line(n + 1);
        if (next.empty() || next[0] == ' ') break;
        std::size_t space = next.find(' ');
        std::string word = next.substr(0, space);
        if (line.size() + word.size() + 1 < wrap_column) {
            if (!line.empty()) {
                char last = line.back();
                line += (last == '.' || last == '?' || last == '!') ? "  " : " ";
            }
            line += word;
            visual_set_line(n, line);
            std::size_t rest = next.find_first_not_of(' ', word.size());
            next = rest == std::string::npos ? std::string() : next.substr(rest);
            if (next.empty())
                remove_line(n + 1);
            else
                visual_set_line(n + 1, next);
            continue;
        }
        ++n;
        line = strip_line(n);
        takes_part = !line.empty() && line[0] != ' ';
    }
    return n + 1;
}

void visual_word_wrap() {
    int n = visual.cursor_line;
    std::string s = strip_line(n);
    std::size_t space = s.rfind(' ');
    if (space == std::string::npos || !room_below(n)) {
        if (n < visual.limit) {
            visual.cursor_column = 1;
            visual_down();
        }
        return;
    }
    std::size_t keep = space + 1;
    insert_below(n, std::string_view(s).substr(keep));
    visual_set_line(n, std::string_view(s).substr(0, keep));
    visual_reformat(n + 1);
    if (static_cast<std::size_t>(visual.cursor_column) > keep) {
        visual.cursor_column -= static_cast<int>(keep);
        visual.cursor_line = n + 1;
    }
    if (outside_window())
        visual_scroll(visual.scroll_step);
    else
        visual_redraw_window();
}

void visual_type(std::uint8_t key) {
    std::uint8_t c = filter_input_char(key);
    if (c == 0) return;
    std::string s = visual_line(visual.cursor_line);
    if (static_cast<std::size_t>(visual.cursor_column) <= s.size()) {
        s = strip_line(visual.cursor_line);
        if (static_cast<std::size_t>(visual.cursor_column) > s.size() + 1) {
            visual.cursor_column = static_cast<int>(s.size()) + 1;
            visual_position();
        }
    }
    if (static_cast<std::size_t>(visual.cursor_column) > wrap_column && visual.cursor_line >= visual.limit) {
        // The last line has no next line to wrap to: a space there would
        // only send the cursor back to column 1 of the same line, so it is
        // dropped, and other characters fill the line to its 80 columns.
        if (c == ' ') return;
    } else if (static_cast<std::size_t>(visual.cursor_column) > wrap_column) {
        if (c == ' ') {
            visual_enter();
            return;
        }
        if (!s.empty() && s.back() == ' ')
            visual_enter();
        else
            visual_word_wrap();
    } else if (visual.insert_mode && s.size() > wrap_column - 1) {
        visual_word_wrap();
    }
    s = visual_line(visual.cursor_line);
    std::size_t at = static_cast<std::size_t>(visual.cursor_column - 1);
    // On the last line there is nowhere to wrap to; the line still ends at
    // its 80 characters.
    if (at >= message_line_width) return;
    if (visual.insert_mode && at < s.size()) {
        s.insert(at, 1, static_cast<char>(c));
        if (s.size() > message_line_width) s.resize(message_line_width);
        visual_set_line(visual.cursor_line, s);
        emit_default_colour();
        show_text(std::string_view(s).substr(at));
        ++visual.cursor_column;
        visual_position();
    } else {
        if (s.size() <= at) s.resize(at + 1, ' ');
        s[at] = static_cast<char>(c);
        visual_set_line(visual.cursor_line, s);
        visual_right();
    }
    visual_record_row();
}
