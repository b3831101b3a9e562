// The caller's mode commands of the mail command loop (expert, graphics,
// hot keys, autoscan, chat availability) and the node command; each mode
// command ends by announcing the new mode.
#include "mail/mode_commands.h"

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/caller_log.h"
#include "io/command_errors.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/sstr.h"
#include "supervise/chat.h"
#include "support/bits.h"

// Carries out the mail commands that switch a caller's modes and ends each switch with one
// announcement. The toggles check security with their own command letter first and leave the mode
// alone when that fails; chat_availability has no check and relies on node_command. The modes live
// in the user record, the exchange record and the registration table. node_command clears the
// pending command, so mail_loop finds no leftover words.
void node_command() {
    if (!check_security('>')) return;
    if (!hostcfg.networked) {
        command_not_available();
    } else {
        const sstr& line = prompts.pending_command;
        if (line == "A" || line == "U" || line == "?") {
            chat_availability();
        } else {
            show_node_status();
        }
    }
    prompts.pending_command.clear();
}

void announce_mode(std::string_view text, bool on) {
    new_line();
    sstr line = text;
    line += on ? " ON" : " OFF";
    log_note(line.view(), true);
}

void chat_availability() {
    const char c = prompts.pending_command.front();
    // "?" changes nothing and only reports the present state.
    if (c == 'A' || c == 'U') exchange.rec.node_chat_status = c;
    announce_mode("Available for Chat", exchange.rec.node_chat_status == 'A');
}

void expert_toggle() {
    if (!check_security('X')) return;
    char& mode = users.rec.expert_mode;
    // Anything but 'Y' counts as off and becomes 'Y'.
    mode = mode == 'Y' ? 'N' : 'Y';
    announce_mode("Expert Mode", mode == 'Y');
}

void graphics_toggle() {
    if (!check_security('M')) return;
    char& mode = exchange.rec.graphics_mode;
    mode = mode == 'Y' ? 'N' : 'Y';
    // The flag follows the letter, so the two stay in step.
    call.graphics_on = mode == 'Y';
    // Leave the caller's screen in plain colours.
    if (!call.graphics_on) show_text("\x1b[0m");
    announce_mode("Graphics Mode", call.graphics_on);
}

void hotkey_toggle() {
    if (!check_security('H')) return;
    announce_mode("Hotkey Mode", mask_toggle(users.rec.option_flags2, 0x04));
}

void autoscan_toggle() {
    if (!check_security('<')) return;
    // Only conferences 0 to 129 are looked up in the table.
    if (users.current_conference < 0 || users.current_conference > 129) return;
    std::uint8_t& flags = conference_entry_flags(registration.table, users.current_conference);
    announce_mode("AutoScan [@INCONF@] is", mask_toggle(flags, 0x01));
}
