// DOS shell, lock-out and disconnect: the sysop's heavier interventions.
#include "supervise/shell.h"

#include "display/display.h"
#include "host/call.h"
#include "host/conference.h"
#include "host/registration.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/sstr.h"
#include "support/bfile.h"
#include "support/dates.h"
#include "support/fatal.h"
#include "support/numbers.h"
#include "support/slots.h"

// Carries out the sysop's interventions in a call: a shell on the local screen, a lock-out, a
// disconnect and the editing of a user record. Lock-out and disconnect do not end the call
// themselves; they set call.logoff_pending, a flag the conference loop of the record editor also
// looks at. That editor works directly on the record and the registration image its caller hands
// in and does not save them itself. Each conference word typed there goes through
// conference_lookup for a number before the image is touched.
void dos_shell() {
    console_full_window();
    console_clear_window();
    new_line();
    new_line();
    log_note("Sysop exited to DOS at @SYSTIME@", true);
    com_drain();
    sstr note = "\r\nType EXIT to return to ";
    note += call.program_name;
    note += "\r\n";
    console_local_text(note.view());

    // The command interpreter: COMSPEC when it names a program here, else the
    // login shell, else /bin/sh.
    std::string program = call.command_interpreter.str();
    // The tests run in this order so that an empty name never reaches find_first and
    // found.directory is read only after a match. A directory counts as no program.
    platform::find_result found{};
    if (program.empty() || !platform::find_first(program, found) || found.directory) {
        program = platform::env("SHELL");
        if (program.empty()) program = "/bin/sh";
    } else {
        // If the name cannot be resolved, program stays as configured and is run under that name.
        std::string host;
        std::uint16_t err = 0;
        if (platform::resolve_name(program, host, err)) program = host;
    }
    platform::run_program(program);

    // The door must be back in its home directory before it goes on. A failure without an error
    // code is raised as a path not found, so the runtime error always carries a number.
    std::uint16_t err = 0;
    if (!platform::change_directory(call.home_directory.str(), err))
        platform::raise_runtime_error(err ? int(err) : int(platform::RTE_PATH_NOT_FOUND));

    console_clear_window();
    output.line_count = 1;
    new_line();
    new_line();
    log_note("Sysop back from DOS at @SYSTIME@", true);
    new_line();
    request_redisplay();
}

// A local call is left alone. The zero level goes into the record in memory; saving it is not done
// here.
void lock_out() {
    if (call.local_flag) return;
    users.rec.security_level = 0;
    log_note("Automatic Lock-Out completed!", true);
    call.logoff_pending = true;
}

// Unlike lock_out, this applies to a local call too and leaves the security level as it is.
void disconnect() {
    log_note("Automatic Disconnect Completed!", false);
    show_display_file("QNLDUMP");
    call.logoff_pending = true;
}

namespace {

// A conference named by a word: a number, a conference name (a final "*"
// matches the start of a name), "+" / "-" / "." relative to the current one,
// or "M" for the main board. -1 when there is none.
int conference_lookup(std::string_view argument) {
    sstr word = argument;
    upper_case(word);
    int highest = conference.highest_conference;
    // A number may carry full stops ("1.") but needs a digit: "." alone
    // names the current conference.
    bool digits_only = !word.empty();
    bool has_digit = false;
    for (char c : word.view()) {
        if (c >= '0' && c <= '9')
            has_digit = true;
        else if (c != '.')
            digits_only = false;
    }
    if (digits_only && has_digit) {
        // A number above the highest conference is not refused yet, because a conference may have
        // digits for a name. With 50 as the highest, "75" goes on to the name search; if no name
        // matches, the switch below yields 75 and the final range check turns it down.
        std::int32_t value = value_of_digits(word.view());
        if (value <= highest) return value;
    }
    int result = -1;
    bfile cache;
    bfile_open(cache, call.conference_cache_file.c_str(), 20, sizeof(conference_record));
    if (bfile_status) open_failure(901);
    bool prefix = word.back() == '*';
    std::string_view wanted = prefix ? word.view().substr(0, word.size() - 1) : word.view();
    conference_record rec;
    for (int n = 0; n <= highest; ++n) {
        bfile_read(cache, &rec);
        if (bfile_status) break;
        // Byte 0 of the name is its length and the text starts at byte 1. The length is cut to 10,
        // so a damaged length byte of 200 still yields 10 characters.
        sstr name(std::string_view(reinterpret_cast<const char*>(rec.name + 1), rec.name[0] > 10 ? 10 : rec.name[0]));
        upper_case(name);
        if (prefix ? name.starts_with(wanted) : name.view() == wanted) {
            result = n;
            break;
        }
    }
    bfile_close(cache);
    // Names win over the shorthand, which looks at the first character alone. "-" in conference 0
    // gives -1 and "+" in the highest gives one too many; the range check below rejects both.
    if (result < 0) {
        switch (word.front()) {
            case '+': result = users.current_conference + 1; break;
            case '-': result = users.current_conference - 1; break;
            case '.': result = users.current_conference; break;
            case 'M': result = 0; break;
            default:
                if (word.front() >= '0' && word.front() <= '9') result = value_of_digits(word.view());
                break;
        }
    }
    if (result < 0 || result > highest) {
        slots.param_3 = word;
        if (!word.empty()) show_expanded_line("($3$) is an invalid conference name.");
        return -1;
    }
    return result;
}

}  // namespace

void edit_user_record(user_record& user, std::uint8_t* extuser_image, std::int16_t editor_level) {
    new_line();
    sstr line = user.name.view();
    line += "  ";
    line += user.city.view();
    // The password is never shown; a fixed mask stands for it.
    line += "  PW=************  E/D=";
    line += user.expiry_date.view();
    show_line(line.view());
    line = "D=";
    line += user.data_phone.view();
    line += "  V=";
    line += user.home_phone.view();
    line += "  LD=";
    line += yymmdd_to_mmddyy(user.last_date_on.view());
    line += "  TO=";
    line += word_text(user.times_on.get());
    show_line(line.view());
    line = "Sec=";
    line += word_text(user.security_level);
    line += "  UP=";
    line += word_text(user.uploads.get());
    line += "/";
    line += kbytes_text(user.total_upload_bytes);
    line += "  DN=";
    line += word_text(user.downloads.get());
    line += "/";
    line += kbytes_text(user.total_download_bytes);
    show_line(line.view());
    line = "C1=";
    line += user.user_comment.view();
    line += "  C2=";
    line += user.sysop_comment.view();
    show_line(line.view());
    new_line();

    // The answer goes into a copy, so a refused level does not reach the record. With an editor
    // level of 100, an answer of 99 is stored, while 100 or more ends the whole edit with nothing
    // changed.
    std::uint8_t level = user.security_level;
    ask_number_byte("New security level:", level);
    if (level >= editor_level) return;
    user.security_level = level;
    std::uint16_t extra = user.download_k_extra.get();
    ask_number("New Earned K bytes:", extra);
    user.download_k_extra.set(extra);

    for (;;) {
        // Words still pending from the last answer are used up before the prompt appears again, so
        // one line can name several conferences. An empty word ends the loop, which also keeps
        // empty words away from conference_lookup.
        if (prompts.pending_command.empty()) ask_none("Alter membership in what conferences:");
        next_command_word();
        if (prompts.command_word.empty() || call.logoff_pending) break;
        int c = conference_lookup(prompts.command_word.view());
        if (c < 0) continue;
        // The registration table holds conferences 0 to 129 only; a higher
        // one cannot be altered, and the sysop is told so.
        if (c >= 130) {
            slots.param_3 = prompts.command_word;
            show_expanded_line("($3$) is an invalid conference name.");
            continue;
        }
        // The reference points into the caller's image, so the flip takes effect at once. Only the
        // top bit changes: 0x01 becomes 0x81 (ON), and naming the conference again brings back
        // 0x01 (OFF).
        std::uint8_t& flags = conference_entry_flags(extuser_image, c);
        flags ^= 0x80;
        slots.param_3 = prompts.command_word;
        slots.param_4 = (flags & 0x80) ? " ON" : " OFF";
        show_expanded_line("Registration in [$3$] is $4$.");
    }
}
