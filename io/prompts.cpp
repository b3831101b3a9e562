// Prompts, the answer line and its words, the "More:" page break, the
// "Press (Enter) to continue:" pause and the command security check.
//
// Every question has one layout: "$YELLOW$" prompt " $GREEN$" hint, an
// answer read into pending_command (upper case), from which the asking code
// takes words, so that a caller may answer several questions at once.
#include "io/prompts.h"

#include <cstring>

#include "host/call.h"
#include "host/commands.h"
#include "host/users.h"
#include "io/between_keys.h"
#include "io/caller_terminal.h"
#include "io/caller_log.h"
#include "io/command_errors.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "platform/sstr.h"
#include "support/numbers.h"
#include "support/slots.h"

// Turns typed lines into words for the asking code and pauses long displays. read_answer fills
// pending_command with a whole line, and next_command_word moves its first word into command_word,
// so the rest can answer a later question. ask overwrites whatever is pending, so code that
// accepts queued words must look for them first. output.line_count is the shared paging state:
// small values count lines, 1000 marks a display stopped at "More:", and a large negative value
// holds pauses off. page_check borrows the answer line and puts it back, while press_enter empties
// it.
prompts_state prompts;
prompt_files prompt_file_hooks;

namespace {

constexpr std::string_view hint_none = "(Enter)=none? ";
// ask_yes_no takes the letter at index 8 of this hint or the next one as the default answer, so
// the text before that letter must keep its length.
constexpr std::string_view hint_no = "(Enter)=no? ";
constexpr std::string_view hint_yes = "(Enter)=yes? ";
constexpr std::string_view more_hint_flag = "(Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? ";
constexpr std::string_view more_hint = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";

// This is -30000. new_line counts up from here, so the count stays below any page length for some
// 30000 lines.
constexpr std::int16_t line_count_non_stop = static_cast<std::int16_t>(35536 - 65536);

// The prompt and the hint are each at most 80 characters.
std::string_view cut80(std::string_view s) { return s.substr(0, 80); }

// The cast matters where char is signed: a byte above 127 would be negative and pass for a blank.
bool is_blank(char c) { return static_cast<std::uint8_t>(c) <= 32; }

// The value of the digits of a word, held at `ceiling` when it would pass it:
// a caller who types 70000 gets the largest number the question can take
// rather than what is left after the overflow.
std::uint32_t digits_value_capped(std::string_view word, std::uint32_t ceiling) {
    std::uint32_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') continue;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        // Capping after each digit also keeps the product small: with a ceiling of 65535, v * 10 +
        // 9 is at most 655359, which fits in 32 bits.
        if (v > ceiling) v = ceiling;
    }
    return v;
}

// Takes the number typed for an ask_number question; false when the answer
// holds no number, which leaves the caller's value as it was.
bool asked_number(std::string_view prompt, std::uint32_t n, std::uint32_t ceiling, std::uint32_t& result) {
    // A word still waiting from an earlier answer is taken without showing the prompt.
    if (prompts.pending_command.empty()) {
        if (n == 0) {
            ask(prompt, hint_none);
        } else {
            sstr hint = "(0)=none, (Enter)='";
            hint += long_text(static_cast<std::int32_t>(n)).view();
            hint += "'? ";
            ask(prompt, hint.view());
        }
    }
    next_command_word();
    const char first = prompts.command_word.front();
    if (first < '0' || first > '9') return false;
    result = digits_value_capped(prompts.command_word.view(), ceiling);
    return true;
}

}  // namespace

void prompts_init() {
    prompts = prompts_state{};
    std::memset(prompts.pending_command.buf, 0, sizeof prompts.pending_command.buf);
}

// Removes the first word from the line and returns it. A blank, control character, ";" or "," ends
// a word, and one such character goes with it: "R 5;NS" gives "R" and leaves "5;NS". A line that
// starts with ";" gives an empty word.
bstr<128> get_word(sstr& line) {
    std::size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1])) --end;
    line.truncate(end);
    std::size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    line.erase(0, begin);

    std::size_t n = 0;
    while (n < line.size()) {
        const char c = line[n];
        if (static_cast<std::uint8_t>(c) < '!' || c == ';' || c == ',') break;
        ++n;
    }
    bstr<128> word = line.view().substr(0, n);
    line.erase(0, n < line.size() ? n + 1 : n);
    return word;
}

void next_command_word() {
    // Taking the next word ends the stopped state that page_check left as 1000, so output can flow
    // again. Counts from 2000 up, set after Ctrl-K, are not touched.
    if (output.line_count >= 1000 && output.line_count <= 1999) output.line_count = 1;
    prompts.command_word = get_word(prompts.pending_command);
    prompts.command_number = value_of_digits16(prompts.command_word.view());
}

void push_back_word() {
    if (prompts.command_word.empty()) return;
    sstr line = prompts.command_word.view();
    line += ' ';
    line += prompts.pending_command.view();
    // With nothing pending, the joining blank would otherwise stay at the end of the line.
    trim_right(line);
    prompts.pending_command = line;
}

void show_prompt(std::string_view prompt, std::string_view hint) {
    sstr text = "$YELLOW$";
    text += cut80(prompt);
    text += " $GREEN$";
    text += cut80(hint);
    show_expanded(text.view());
}

// Only the sign of n counts: above zero the question is wiped from its line, otherwise the line is
// ended.
void read_answer(int n) {
    sstr& answer = prompts.pending_command;
    std::memset(answer.buf, 0, sizeof answer.buf);
    answer.len = 0;
    read_line(answer, 255);
    upper_case(answer);
    if (n > 0) {
        clear_line(static_cast<std::uint8_t>(answer.size()));
    } else {
        new_line();
    }

    // A closing "NS" asks for non-stop output and is cut off: "R 5 NS" leaves "R 5". It needs a
    // blank or ";" before it, so a bare "NS" stays an ordinary answer. The count is set after the
    // line end above, which would have changed it.
    std::size_t at = answer.find(" NS");
    if (at == std::string_view::npos) at = answer.find(";NS");
    if (at != std::string_view::npos && at + 3 == answer.size()) {
        answer.truncate(at);
        output.line_count = line_count_non_stop;
    }
}

void ask(std::string_view prompt, std::string_view hint) {
    show_prompt(prompt, hint);
    read_answer(0);
}

void ask_transient(std::string_view prompt, std::string_view hint) {
    show_prompt(prompt, hint);
    read_answer(static_cast<int>(cut80(prompt).size() + cut80(hint).size() + 12));
    if (prompt_file_hooks.translate) prompt_file_hooks.translate("QNLXMORE");
    output.line_count = 1;
}

void ask_none(std::string_view prompt) { ask(prompt, hint_none); }

void ask_with_none(std::string_view prompt, std::string_view hint) {
    // show_prompt cuts the joined hint at 80 characters, so a hint of more than 66 loses part of
    // the 14-character ending.
    sstr full = hint;
    full += hint_none;
    ask(prompt, full.view());
}

void ask_number(std::string_view prompt, std::uint16_t& n) {
    std::uint32_t v = 0;
    if (asked_number(prompt, n, 0xFFFF, v)) n = static_cast<std::uint16_t>(v);
}

void ask_number_byte(std::string_view prompt, std::uint8_t& n) {
    std::uint32_t v = 0;
    // The cap of 255 makes this cast lossless: 300 is stored as 255, not 44.
    if (asked_number(prompt, n, 0xFF, v)) n = static_cast<std::uint8_t>(v);
}

void ask_yes_no(std::string_view prompt, bool default_yes) {
    // The question counts its own errors from zero; the count of the surrounding code comes back
    // afterwards.
    const std::int16_t saved_errors = command_errors.input_error_count;
    command_errors.input_error_count = 0;
    const std::string_view hint = default_yes ? hint_yes : hint_no;
    sstr& answer = prompts.pending_command;
    for (;;) {
        ask(prompt, hint);
        // Enter alone takes "y" or "n" out of the hint, which the next line raises to the capital
        // that the test below expects.
        if (answer.empty()) answer = hint.substr(8, 1);
        upper_case(answer);
        // Every answer counts, the acceptable one too: the tenth ends the call.
        count_input_error(10);
        const char c = answer.front();
        if (call.logoff_pending || c == 'Y' || c == 'N' || c == 'Q') break;
    }
    command_errors.input_error_count = saved_errors;
    next_command_word();
}

void ask_flag(std::string_view prompt, std::uint8_t& flags, std::uint8_t mask) {
    // The present state is the default, so with a single-bit mask Enter changes nothing.
    ask_yes_no(prompt, (flags & mask) != 0);
    const char c = prompts.command_word.front();
    if (c == 'Q') return;
    if (c == 'Y') {
        flags = static_cast<std::uint8_t>(flags | mask);
    } else {
        flags = static_cast<std::uint8_t>(flags & ~mask);
    }
}

// Returns true when the display should stop. It asks "More:" only once the count has passed the
// page length: with 23 lines, 23 goes on and 24 pauses.
bool page_check() {
    run_between_key_checks(EACH_TURN);
    if (call.logoff_pending || output.line_count >= 1000) return true;

    // After cursor movement the number of line ends no longer tells how full the screen is, so the
    // count is taken from the row: row 10 gives 11.
    if (console.cursor_moved) {
        const int row = console_where_y();
        if (row > 1 && row < console.caller_rows && output.line_count >= 2 && output.line_count <= 99)
            output.line_count = static_cast<std::int16_t>(row + 1);
    }
    const int page_length = caller_page_length();
    if (call.no_pause || page_length >= output.line_count || page_length <= 5) return false;

    // The "More:" question uses the same answer line, word, colour and error count as the
    // interrupted display, so all four are kept aside.
    sstr saved_pending = prompts.pending_command;
    const bstr<128> saved_word = prompts.command_word;
    const bstr<12> saved_colour = console.current_colour.view();
    const std::int16_t saved_errors = command_errors.input_error_count;
    command_errors.input_error_count = 0;

    bool stop = false;
    for (;;) {
        count_input_error(20);
        output.line_count = 1;
        // The time shares a line with the prompt; clear_line goes by the whole current line and
        // wipes both.
        if (call.run_mode != 'K') show_time_status(false);
        ask_transient("More:", prompts.flag_option ? more_hint_flag : more_hint);
        output.line_count = 1;
        next_command_word();

        bstr<128>& word = prompts.command_word;
        const char first = word.front();
        if (word.empty() || first == 'Y') break;
        if (first != 'N' && first != 'F' && first != '?') {
            // Anything else is the caller's next command: it stays waiting.
            push_back_word();
            word = "NO";
        }
        if (word.front() == 'N' || call.logoff_pending) {
            if (word[1] == 'S') {
                output.line_count = line_count_non_stop;
            } else {
                // Words typed here replace the older pending ones; otherwise the restore after the
                // loop would lose them.
                if (!prompts.pending_command.empty()) saved_pending = prompts.pending_command;
                stop = true;
                output.line_count = 1000;
            }
            break;
        }
        if (word == "?" && prompt_file_hooks.show_help) prompt_file_hooks.show_help("QNLMORE");
        if (word.front() == 'F') prompts.pending_command.clear();
    }

    command_errors.input_error_count = saved_errors;
    prompts.pending_command = saved_pending;
    prompts.command_word = saved_word;
    console.current_colour = saved_colour.view();
    emit_text(console.current_colour.view());
    // The next check then goes by the line count, not by the row where the prompt left the cursor.
    console.cursor_moved = false;
    return stop;
}

// Drops all queued words, so none of them can answer the pause. During a capture there is no wait.
void press_enter() {
    new_line();
    prompts.command_word.clear();
    prompts.pending_command.clear();
    if (!output.capture_active) ask_transient("Press (Enter) to continue:", "");
}

void end_of_page_pause() {
    if (users.rec.expert_mode == 'Y') return;
    // The range leaves out a fresh page, non-stop output and a stopped display.
    if (output.line_count >= 2 && output.line_count <= 999 && !call.no_pause) press_enter();
}

void force_page_break() {
    // Left set, this flag would let page_check replace the forced count with one taken from the
    // cursor row.
    console.cursor_moved = false;
    output.line_count = static_cast<std::int16_t>(caller_page_length() + 1);
}

bool check_security(char command) {
    const command_entry* entry = command_entry_of(command);
    // A command without an entry needs level 0.
    const std::int16_t needed = entry ? entry->min_security : 0;
    if (needed <= users.current_security) {
        select_command(command);
        return true;
    }
    new_line();
    // The message shows the refused word through "$3$", so the slot is filled before log_note and
    // the word cleared only after it.
    slots.param_3 = prompts.command_word.view();
    log_note("Sorry, ($3$) is not available at your security level.", true);
    prompts.command_word.clear();
    prompts.pending_command.clear();
    return false;
}

void select_command(char command) {
    if (command == prompts.current_command) return;
    prompts.current_command = command;
    run_between_key_checks(STATUS_DUE);
}

void show_time_status(bool with_used) {
    if (with_used) {
        show_expanded("$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) ");
    } else {
        show_expanded("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
    }
}
