// The caller's mode toggles; each ends by announcing the new state.
#include "supervise/modes.h"

#include "io/output.h"
#include "io/prompts.h"
#include "lifecycle/call.h"
#include "lifecycle/exchange.h"
#include "lifecycle/users.h"
#include "msgbase/msgbase.h"
#include "msgbase/registration.h"
#include "supervise/chat.h"

// Flips or sets the caller's modes in state shared with the rest of the program: the user record,
// the exchange record, the registration table and the message base switches. The toggles that call
// check_security stop there when it refuses, with nothing changed or announced. Each announcement
// is worked out from the value just stored.
void expert_toggle() {
    if (!check_security('X')) return;
    users.rec.expert_mode = users.rec.expert_mode == 'Y' ? 'N' : 'Y';
    announce_mode("Expert Mode", users.rec.expert_mode == 'Y');
}

void graphics_toggle() {
    if (!check_security('M')) return;
    exchange.rec.graphics_mode = exchange.rec.graphics_mode == 'Y' ? 'N' : 'Y';
    bool on = exchange.rec.graphics_mode == 'Y';
    // The attribute reset goes out while call.graphics_on still holds its old value; the flag
    // follows on the next line.
    if (!on) show_text("\x1b[0m");
    call.graphics_on = on;
    announce_mode("Graphics Mode", on);
}

void hotkey_toggle() {
    if (!check_security('H')) return;
    users.rec.option_flags2 ^= 0x04;
    announce_mode("Hotkey Mode", (users.rec.option_flags2 & 0x04) != 0);
}

void autoscan_toggle() {
    if (!check_security('<')) return;
    int n = users.current_conference;
    // A conference outside 0 to 129 changes nothing and announces nothing.
    if (n < 0 || n >= 130) return;
    std::uint8_t& flags = conference_entry_flags(registration.table, n);
    flags ^= conference_scanned;
    announce_mode("AutoScan [@INCONF@] is", (flags & conference_scanned) != 0);
}

void snoop_toggle() {
    // The snoop switch turns both of the reader's write-back switches off.
    bool snooping = msgbase.last_read_switch;
    msgbase.last_read_switch = !snooping;
    msgbase.read_status_switch = !snooping;
    announce_mode("Snoop Mode", !msgbase.last_read_switch);
}

void chat_availability() {
    char first = prompts.pending_command.front();
    // Any other first letter leaves the status alone, so the command then only reports it.
    if (first == 'A' || first == 'U') exchange.rec.node_chat_status = first;
    announce_mode("Available for Chat", exchange.rec.node_chat_status == 'A');
}
