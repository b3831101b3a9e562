// The display engine: every file the door shows goes through DISPLAY_FILE,
// which picks the most specific variant, converts @X codes while reading,
// expands macros line by line, pages, and browses help topics. Also the
// command translation files and display requests.
#include "display/display.h"

#include "host/call.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/between_keys.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/input.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/process.h"
#include "platform/scan.h"
#include "platform/sstr.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/readbas.h"
#include "support/trace.h"

bool display_bulk_runs = true;

void display_init() {
    prompt_file_hooks.show_help = show_help_file;
    prompt_file_hooks.translate = xlat;
}

namespace {

// The security-level form of a variant: the first three characters of the
// file name part replaced by the caller's level digits, when the name part is
// long enough and its third character is not a digit.
bool level_form(const path_text& variant, bool g_suffix, const bstr<4>& level_digits, path_text& out) {
    std::string_view v = variant.view();
    std::size_t start = v.find_last_of("\\/:");
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t dot = v.find('.', start);
    std::size_t name_len = (dot == std::string_view::npos ? v.size() : dot) - start;
    std::size_t threshold = g_suffix ? 4 : 3;
    if (name_len <= threshold || static_cast<unsigned char>(v[start + 2]) <= '9') return false;
    sstr built(v.substr(0, start));
    built += level_digits.view().substr(0, 3);
    built += v.substr(start + 3);
    out = built;
    return true;
}

bool resolve_variant(std::string_view base, path_text& resolved) {
    bstr<4> level = word_text(static_cast<std::uint16_t>(users.current_security));
    while (level.size() < 3) level.insert(0, "0");
    bstr<4> lang = trimmed_right(call.language_extension.view());

    struct suffix { sstr text; bool g; };
    suffix suffixes[4];
    int n = 0;
    if (call.graphics_on) {
        suffixes[n++] = {sstr("G") += lang, true};
        suffixes[n++] = {sstr("G"), true};
    }
    suffixes[n++] = {sstr(lang), false};
    suffixes[n++] = {sstr(), false};
    for (int i = 0; i < n; ++i) {
        // Without a language the two graphics forms (and the two plain ones)
        // are one name: looked for once.
        if (i > 0 && suffixes[i].text == suffixes[i - 1].text && suffixes[i].g == suffixes[i - 1].g) continue;
        path_text name = base;
        name += suffixes[i].text;
        path_text variant = name;
        path_text leveled;
        if (level_form(variant, suffixes[i].g, level, leveled) && dos_exists(leveled.c_str())) {
            resolved = leveled;
            return true;
        }
        if (dos_exists(variant.c_str())) {
            resolved = variant;
            return true;
        }
    }
    return false;
}

struct display_run {
    int handle = -1;
    std::uint8_t* buffer = nullptr;
    std::uint16_t buffer_size = 0;
    std::int32_t bytes = 0;
    std::int32_t pos = 0;
    display_mode mode = MODE_DISPLAY;
    bool macros_on = true;
    sstr line;
    std::uint16_t line_number = 0;
    bool showing = true;
    bstr<40> topic;
    bool done = false;
};

void rewind(display_run& r) {
    dos_lseek(r.handle, 0, 0);
    r.bytes = 0;
    r.pos = 0;
    r.line.clear();
}

// Sends the line's text the way its mode shows it, without a line end.
void send_text(display_run& r) {
    switch (r.mode) {
        case MODE_LOGOFF:
            if (r.line.front() == ';') r.line.at(0) = ' ';
            show_expanded(r.line.view());
            break;
        case MODE_NUMBERED: {
            sstr numbered = pad_left(word_text(r.line_number).view(), 3);
            numbered += ": ";
            numbered += r.line;
            show_text(numbered.view());
            break;
        }
        default:
            if (r.macros_on) expand_macros(r.line);
            emit_text(r.line.view());
            break;
    }
}

void help_line(display_run& r) {
    if (r.showing) {
        if (r.line.starts_with("~~")) {
            press_enter();
            r.topic.clear();
            r.showing = true;
            rewind(r);
        } else if (r.line.starts_with("~")) {
            if (r.topic.empty()) {
                ask_none("Topic:");
            } else {
                sstr prompt = "[";
                prompt += r.topic;
                prompt += "] Subtopic:";
                ask_none(prompt.view());
            }
            if (prompts.pending_command.empty()) {
                r.done = true;
                return;
            }
            sstr answer = prompts.pending_command;
            upper_case(answer);
            sstr topic;
            topic += r.topic.view();
            if (!topic.empty()) topic += " ";
            topic += answer;
            r.topic = topic;
            prompts.pending_command.clear();
            r.showing = false;
            rewind(r);
        } else if (r.line.front() != ':') {
            emit_text(r.line.view());
        }
    } else if (r.line.front() == ':') {
        std::string_view header = r.line.view().substr(1);
        if (header.substr(0, r.topic.size()) == r.topic.view()) {
            r.showing = true;
            r.topic = header;
        }
    }
}

// Whether the rest of the file is to be dropped. The logoff screen is shown
// while the caller is being logged off, so the pending logoff that stops
// every other listing must not stop it; the logoff processing has moved the
// line count out of the way of "More:", and a caller's Ctrl-K still ends it.
bool listing_stops(display_mode mode) {
    if (mode == MODE_LOGOFF) return output.line_count >= 1000;
    return page_check();
}

void process_line(display_run& r) {
    ++r.line_number;
    if (listing_stops(r.mode)) {
        r.done = true;
        r.line.clear();
        return;
    }
    if (r.mode == MODE_LOGOFF || r.mode == MODE_NUMBERED) {
        send_text(r);
        new_line();
        r.line.clear();
        return;
    }
    if (r.macros_on) expand_macros(r.line);
    if (r.line == "$NOMACS$") {
        r.macros_on = !r.macros_on;
    } else if (r.line == "$HELPFILE$") {
        r.mode = MODE_HELP;
    } else if (r.mode == MODE_HELP) {
        help_line(r);
    } else if (r.showing && !r.done) {
        show_line_with_end(r.line.view());
        r.line.clear();
        return;
    } else {
        emit_text(r.line.view());
    }
    if (r.showing && !r.done) new_line();
    r.line.clear();
}

// A long line goes out in pieces of 201 characters without line ends.
void send_piece(display_run& r) {
    if (listing_stops(r.mode)) {
        r.done = true;
        r.line.clear();
        return;
    }
    if (r.mode != MODE_HELP || r.showing) send_text(r);
    r.line.clear();
}

void add_byte(display_run& r, std::uint8_t c) {
    r.line += static_cast<char>(c);
    std::size_t n = r.line.size();
    if (n > 3 && r.line[n - 4] == '@' && r.line[n - 3] == 'X') {
        bstr<4> code = r.line.view().substr(n - 4);
        r.line.truncate(n - 4);
        r.line += attribute_sequence(code.view());
    }
    if (r.line.size() > 200) send_piece(r);
}

constexpr bool ends_a_line(std::uint8_t c) { return c == '\r' || c == '\n' || c == 0x1A; }


// Takes a run of ordinary bytes (no line end, end of file or "@X"), or one
// whole "@X" code, in one go, as add_byte would take them one by one; false
// when the next byte needs add_byte or the line-end handling: also while an
// "@X" begun among the line's last three bytes could still be completed by
// what comes next.
bool plain_run(display_run& r) {
    if (r.pos >= r.bytes || !display_bulk_runs) return false;
    const std::size_t n = r.line.size();
    const char* end = r.line.buf + n;
    const std::uint8_t* from = r.buffer + r.pos;
    if (n >= 1 && end[-1] == '@' && from[0] == 'X') return false;
    if (n >= 2 && end[-2] == '@' && end[-1] == 'X') return false;
    if (n >= 3 && end[-3] == '@' && end[-2] == 'X') return false;
    const std::size_t room = 201 - n;  // add_byte sends a piece once the line passes 200
    const std::size_t left = static_cast<std::size_t>(r.bytes - r.pos);
    if (from[0] == '@' && (left < 2 || from[1] == 'X')) {
        // The code's four bytes fit before a piece would be sent.
        if (left < 4 || n + 3 > 200 || from[1] != 'X' || ends_a_line(from[2]) || ends_a_line(from[3])) return false;
        r.line += attribute_sequence(std::string_view(reinterpret_cast<const char*>(from), 4));
        r.pos += 4;
        if (r.line.size() > 200) send_piece(r);
        return true;
    }
    // The bytes that end a plain run: the line ends, the end of file and an
    // '@' that may begin a code. An '@' whose next byte is in the run and is
    // no 'X' begins none: it is taken with the run (a macro's '@').
    const std::size_t most = left < room ? left : room;
    std::size_t run = 0;
    for (;;) {
        run += platform::find_first_of_bytes<'\r', '\n', 0x1A, '@'>(from + run, most - run);
        if (run + 1 >= most || from[run] != '@' || from[run + 1] == 'X') break;
        ++run;
    }
    if (run < 2) return false;
    r.line += std::string_view(reinterpret_cast<const char*>(from), run);
    r.pos = static_cast<decltype(r.pos)>(r.pos + run);
    if (r.line.size() > 200) send_piece(r);
    return true;
}

}  // namespace

void DISPLAY_FILE(std::string_view base_name, display_mode mode) {
    if (listing_stops(mode) || base_name.empty()) return;
    path_text resolved;
    if (!resolve_variant(base_name, resolved)) return;
    display_run r;
    r.mode = mode;
    r.handle = dos_open(resolved.c_str(), 0);
    if (r.handle < 0) return;
    emit_default_colour();
    std::uint32_t quarter = dos_maxavail() / 4;
    if (quarter < 1) {
        log_note("Can't allocate DISPLAY_FILE buffer!", true);
        dos_close(r.handle);
        return;
    }
    r.buffer_size = static_cast<std::uint16_t>(quarter < display_buffer_most ? quarter : display_buffer_most);
    scoped_dos_block block(r.buffer_size);
    r.buffer = block.bytes();

    if (mode == MODE_HELP && !prompts.pending_command.empty()) {
        r.topic = prompts.pending_command;
        r.showing = false;
    }

    while (!r.done) {
        console.current_colour.clear();
        if (r.pos >= r.bytes) {
            r.buffer[0] = 0x1A;
            r.bytes = dos_read(r.handle, r.buffer, r.buffer_size);
            r.pos = 0;
            if (r.bytes <= 0) r.bytes = 0;
        }
        if (plain_run(r)) continue;
        std::uint8_t c = r.bytes > 0 ? r.buffer[r.pos++] : 0x1A;
        if (c == '\r') continue;
        if (c == '\n') {
            process_line(r);
            continue;
        }
        if (c == 0x1A) {
            if (r.mode == MODE_HELP && !r.showing) {
                show_line("Sorry, help topic not available.");
                rewind(r);
                r.topic.clear();
                r.showing = true;
                continue;
            }
            break;
        }
        add_byte(r, c);
    }
    if (!r.done && !r.line.empty()) send_piece(r);
    dos_close(r.handle);
    block.release();
    r.buffer = nullptr;
    run_between_key_checks(STATUS_DUE);
    if (output.line_count >= 2000) output.line_count = 1;
}

void show_display_file(std::string_view name) { DISPLAY_FILE(name.substr(0, 50), MODE_DISPLAY); }

void show_help_file(std::string_view name) { DISPLAY_FILE(name.substr(0, 50), MODE_HELP); }

namespace {

// The file-security list decides whether a requested file may be shown.
bool download_allowed(std::string_view requested) {
    if (!hostcfg.file_security_list.present() || trimmed_right(hostcfg.file_security_list.view()).empty())
        return false;  // without a list nothing is known to be safe to show
    sstr list = hostcfg.file_security_list.view();
    openfile(list.c_str());
    if (!readbas.opened) open_failure(701);
    path_text dir = directory_part(requested);
    sstr dir_upper = dir;
    upper_case(dir_upper);
    path_text name = file_name_part(requested);
    bool found = false;
    sstr pattern, password;
    std::int32_t level = 0;
    while (!readbas_eof()) {
        sstr group_dir = get_path_token();
        pattern = get_token(13);
        level = get_integer_token();
        password = get_token(13);
        if (group_dir == "\x1A") break;
        if (!group_dir.empty() && group_dir.view() != dir_upper.view()) continue;
        if (pattern.empty() || pattern == "*.*" || wildcard_match(pattern.view(), name.view())) {
            found = true;
            break;
        }
    }
    readbas_close();
    if (!found) return true;

    slots.param_3 = (pattern.empty() || pattern == "*.*") ? sstr(name) : pattern;
    if (users.current_security < level) {
        log_note("Insufficient Download Security for ($3$)", true);
        end_of_page_pause();
        return false;
    }
    upper_case(password);
    if (password.empty() || password == "FREE" || password == "NOTIME") return true;
    show_expanded("$YELLOW$Enter password for ($3$) access: ");
    sstr answer;
    input_line(answer, 20, false, false);
    new_line();
    if (answer.empty() || call.logoff_pending) return false;
    upper_case(answer);
    if (answer == password) return true;
    // The notice names the file only; what was typed is never shown or logged.
    log_note("Incorrect password for ($3$)", true);
    return false;
}

}  // namespace

void disp_request(std::string_view argument) {
    path_text name = argument;
    if (dos_exists(name.c_str()) && download_allowed(name.view())) {
        show_display_file(name.view());
        return;
    }
    sstr note = "Rejected DISP request: ";
    note += name;
    log_note(note.view(), true);
}

void xlat(std::string_view file_name) {
    next_command_word();
    if (!prompts.command_word.empty() && !file_name.empty()) {
        path_text name = file_name;
        path_text with_lang = name;
        with_lang += trimmed_right(call.language_extension.view());
        if (dos_exists(with_lang.c_str())) name = with_lang;
        if (dos_exists(name.c_str())) {
            text_stream f;
            assign_text_file(f, name.c_str());
            std::uint16_t result = text_reset(f);
            if (result != 0) platform::raise_runtime_error(result == 65535 ? files.last_dos_error : result);
            for (;;) {
                sstr line;
                read_text_line(f, line, 129);
                if (line == "\x1A") break;
                std::size_t semi = line.find(';');
                if (semi != std::string_view::npos) line.truncate(semi);
                trim_right(line);
                trim_left(line);
                if (line.empty()) continue;
                bstr<128> level_word = get_word(line);
                bstr<128> word = get_word(line);
                if (word.view() != prompts.command_word.view() ||
                    value_of_digits(level_word.view()) > users.current_security)
                    continue;
                if (trace.trace_file_open) {
                    sstr t = "[xlat: from=";
                    t += prompts.command_word;
                    t += " to=";
                    t += line;
                    t += " ";
                    t += prompts.pending_command;
                    t += "]";
                    trace_line(t.view());
                }
                bstr<128> replacement = line;
                if (replacement.starts_with("DISP-")) {
                    sstr rest = replacement.view().substr(5);
                    bstr<128> requested = get_word(rest);
                    disp_request(requested.view());
                    if (output.line_count >= 1000) press_enter();
                    replacement = rest;
                }
                prompts.command_word = replacement;
                break;
            }
            text_close(f);
        }
    }
    push_back_word();
}

void read_and_xlat(std::string_view file_name) {
    read_answer(0);
    xlat(file_name);
}
