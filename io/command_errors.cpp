/*
 * Each complaint first puts the rejected word in slot 3, which the ($3$) of its text shows, and
 * ends by dropping the pending command.
 */
#include "io/command_errors.h"

#include "host/call.h"
#include "host/users.h"
#include "io/caller_log.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "support/slots.h"

command_errors_state command_errors;

void command_errors_init() { command_errors = command_errors_state{}; }

void command_not_understood() {
    new_line();
    slots.param_3 = prompts.command_word;
    show_expanded("($3$) not understood.  Type ");
    if (users.rec.expert_mode == 'Y') show_expanded("(X) for menu, ");
    show_expanded_line("(?) for help.");
    prompts.pending_command.clear();
}

void command_not_available() {
    slots.param_3 = prompts.command_word;
    log_note("Sorry, ($3$) is not available.", true);
    prompts.pending_command.clear();
}

void count_input_error(int limit) {
    if (limit <= 0) {
        command_errors.input_error_count = 0;
        return;
    }
    ++command_errors.input_error_count;
    // With a limit of 5, the fifth bad answer sets the log-off flag. The count stays up, so later
    // calls log again until one passes 0.
    if (command_errors.input_error_count >= limit) {
        new_line();
        log_note("Excessive Input Errors!", true);
        call.logoff_pending = true;
    }
}
