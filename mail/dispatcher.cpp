// The mail command dispatcher: opens the current conference's base and runs
// mail commands from the pending command line. This door uses it for the
// comment to the sysop; the mail reader's own commands are not offered.
#include "mail/dispatcher.h"

#include "display/message_display.h"

#include "display/display.h"
#include "host/call.h"
#include "host/commands.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "io/command_errors.h"
#include "io/prompts.h"
#include "mail/mail_conference.h"
#include "mail/mode_commands.h"
#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "msgentry/line_editor.h"
#include "msgentry/save.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "support/numbers.h"

namespace {

struct dispatcher_state {
    bstr<2> current_command = "R";
    bstr<2> last_command = "R";
};
dispatcher_state dispatcher;

bool is(const bstr<128>& word, std::string_view prefix) { return word.starts_with(prefix); }

// The sysop's snoop mode: reading leaves no last-read pointer and no read
// marks behind. The switch starts set; snooping is on while it is clear.
void snoop_toggle() {
    bool snoop_on = msgbase.last_read_switch;
    msgbase.last_read_switch = !snoop_on;
    msgbase.read_status_switch = !snoop_on;
    announce_mode("Snoop Mode", snoop_on);
}

void run_command() {
    const bstr<128>& w = prompts.command_word;
    switch (w.front()) {
        case 'C':
            if (is(w, "CO") && caller_is_sysop())
                command_not_available();
            else if (is(w, "CH"))
                node_command();
            else
                message_entry(ENTRY_COMMENT);
            break;
        case 'E':
            if (is(w, "ED") && caller_is_sysop())
                edit_stored_header();
            else
                message_entry(ENTRY_MESSAGE);
            break;
        case 'R':
            if (is(w, "RU") && users.current_security >= hostcfg.snoop_level)
                snoop_toggle();
            else
                command_not_available();
            break;
        case 'M':
            if (is(w, "MG"))
                graphics_toggle();
            else if (is(w, "MO") && !is(w, "MOV"))
                edit_stored_message();
            else
                command_not_available();
            break;
        case 'S':
            if (is(w, "SC"))
                autoscan_toggle();
            else
                command_not_available();
            break;
        case 'H':
            if (is(w, "HO"))
                hotkey_toggle();
            else
                show_help_file("QNLMAIL");
            break;
        case 'N':
            if (is(w, "NO")) node_command();
            break;  // any other N word leaves the dispatcher
        case 'X': expert_toggle(); break;
        case '?': show_help_file("QNLMAIL"); break;
        case 'Q':
        case 'K':
        case 'U':
        case 'P':
        case 'L':
        case 'F':
        case 'J':
        case 'T':
        case 'Y':
        case 'Z':
        case 'A':
        case '/': command_not_available(); break;
        case 'B':
        case 'D':
        case 'G':
        case 'O':
        case 'V': push_back_word(); break;
        default: command_not_understood(); break;
    }
}

// Commands after which the dispatcher is left.
bool leaves(const bstr<128>& w) {
    char c = w.front();
    if (c == 'N' && !is(w, "NO")) return true;
    if (is(w, "QU") || is(w, "ZI")) return true;
    return c == 'B' || c == 'D' || c == 'G' || c == 'O' || c == 'V';
}

}  // namespace

void mail_loop() {
    if (!check_security('R')) return;
    dispatcher.current_command = "R";
    dispatcher.last_command = "R";
    msgbase.search_text.clear();
    entry.captured_count = 0;

    msgbase.direction = '-';
    find_message(false);
    if (msgbase.last_read) msgbase.message_cursor = mbf_single_to_long(msgbase.last_read);
    msgbase.direction = '+';
    char first = prompts.pending_command.front();
    bool one_shot = first == 'E' || first == 'C' || first == 'Q';

    do {
        select_command('R');
        set_node_status(exchange.rec.node_chat_status);
        if (prompts.pending_command.empty()) {
            // The mail prompt belongs to the mail reader, which this door
            // does not offer: without a command the dispatcher is done.
            break;
        }
        next_command_word();
        dispatcher.last_command = dispatcher.current_command;
        dispatcher.current_command = prompts.command_word.view().substr(0, 2);
        bstr<128> word = prompts.command_word;
        run_command();
        if (leaves(word)) break;
    } while (!call.logoff_pending && !one_shot);
}

void run_mail_commands() {
    if (!select_mail_conference(users.current_conference)) {
        prompts.command_word = msgbase.message_file_name;
        command_not_available();
        return;
    }
    allocate_message_buffers();
    open_message_files();
    mail_loop();
    close_message_files();
    release_message_buffers();
}
