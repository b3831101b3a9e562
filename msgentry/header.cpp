// Header entry: who the new message is to, its subject, whether only the
// addressee may read it, and whether it is echoed.
#include "msgentry/header.h"

#include <cstring>

#include "host/call.h"
#include "host/conference.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/input.h"
#include "io/keys.h"
#include "io/macros.h"
#include "io/output.h"
#include "io/prompts.h"
#include "msgbase/msgbase.h"
#include "msgentry/entry.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/numbers.h"
#include "support/text.h"

namespace {

const std::string_view all_name = "ALL";

// Warns when the addressee is not registered in the current conference.
void registration_warning() {
    // The registration image lives in this block, which the function needs only until the warning
    // has been decided.
    scoped_dos_block block(registration_image_size);
    std::uint8_t* image = block.bytes();
    int h = dos_open_or_fail(call.extuser_file.c_str(), 0, 101);
    read_extuser_record(h, entry.addressee.extuser_record_number.get(), image);
    dos_close(h);
    merge_user_conferences(image, entry.addressee);
    int n = users.current_conference;
    // The range test comes first, so a negative conference number or one of 130 and above never
    // indexes the image and gives no warning.
    if (n >= 0 && n < 130 && !(conference_entry_flags(image, n) & conference_registered)) {
        beep();
        show_expanded_line("Warning: USER is not registered in @INCONF@!");
    }
}

}  // namespace

// Builds the new header inside msgbase.header, which still holds the message last read. Callers
// learn the outcome only from the subject: a blank first character means abandoned, so each early
// return has to leave one there.
void enter_message_header(int kind) {
    message_header_record& h = msgbase.header;
    entry.kind = kind;
    // The message just read, for a reply.
    std::uint8_t replied_number[4];
    // Number, sender and subject are copied out first because the code below overwrites the same
    // record.
    std::memcpy(replied_number, h.number, 4);
    field<25> replied_from = h.from, replied_subject = h.subject;

    long_to_mbf_single(0, h.reference);
    h.reply_flag = ' ';
    // A new message is unread: the read date and time of the message last
    // read (the quote source) are not its own.
    long_to_mbf_single(0, h.read_date);
    h.read_time.fill(' ');
    new_line();
    show_ruler(23, 25);

    switch (kind) {
        case ENTRY_REPLY:
        case ENTRY_REPLY_KEEP:
            std::memcpy(h.reference, replied_number, 4);
            // ENTRY_REPLY goes to the sender of the message read. ENTRY_REPLY_KEEP leaves h.to
            // alone, so the reply goes to whoever that message was addressed to.
            if (kind == ENTRY_REPLY) h.to = replied_from;
            show_expanded("                   To:  ");
            show_line(h.to.view());
            // The old subject is placed in pending_command because the subject prompt below edits
            // that string, so a reply starts out with it.
            prompts.pending_command = replied_subject.view();
            break;
        case ENTRY_COMMENT:
            h.to.set("SYSOP");
            show_expanded_line("                   To:  SYSOP");
            prompts.pending_command.clear();
            break;
        default: {
            ask("     To:", "(Enter)='ALL'? ");
            sstr answer = prompts.pending_command;
            if (answer.empty()) answer = all_name;
            h.to.set(answer.view());
            prompts.pending_command.clear();
            break;
        }
    }
    // An addressee starting with '@' needs security 100 or more; below that the message is
    // readdressed to ALL.
    if (h.to.b[0] == '@' && users.current_security < 100) h.to.set(all_name);

    char name[25];
    std::memcpy(name, h.to.b, 25);
    find_user_by_name(name, entry.addressee);
    bool found = entry.addressee.name.b[0] != ' ';
    bool to_all = trimmed_right(h.to.view()) == all_name;
    // This only warns: entry goes on with the unknown name. Replies are exempt, as their addressee
    // comes from a stored header.
    if (!to_all && h.to.b[0] != '@' && !found && kind != ENTRY_REPLY && kind != ENTRY_REPLY_KEEP &&
        hostcfg.name_check) {
        beep();
        show_expanded_line("Warning: Name not found in USERS file!");
    }
    h.from.set(users.full_name.view());
    if (found) registration_warning();

    trim_right(prompts.pending_command);
    show_prompt("Subject:", "(Blank)=abort? ");
    input_line(prompts.pending_command, 25, true, false);
    new_line();
    sstr answer = prompts.pending_command;
    // Leading blanks are trimmed: a subject of blanks is an empty one, and a
    // subject that began with a blank would otherwise read as abandoned.
    trim_left(answer);
    // Only the first character decides: "hello World" becomes "HELLO WORLD", while "Hello World"
    // keeps its case.
    if (static_cast<unsigned char>(answer.front()) >= 'a') upper_case(answer);
    neutralise_macros(answer);
    h.subject.set(answer.view());
    msgbase.subject_display = h.subject.view();
    if (answer.empty() || (call.logoff_pending && answer.byte(0) == key_carrier_lost)) {
        h.subject.fill(' ');
        msgbase.subject_display = h.subject.view();
        return;
    }

    h.password.fill(' ');
    h.status = ' ';
    entry.protect_allowed = false;
    char choice;
    conference_record& c = conference.rec;
    // Order matters. A comment or mode 1 forces receiver only before ALL or mode 2 can force an
    // open message. Only when neither applies is the caller asked, and only then does
    // protect_allowed let the editor's P)rot command change the status later.
    if (c.receiver_only_mode == 1 || kind == ENTRY_COMMENT) {
        choice = 'R';
    } else if (to_all || c.receiver_only_mode == 2) {
        choice = ' ';
    } else {
        entry.protect_allowed = true;
        ask_with_none("             Security:?", "(R)eceiver only, ");
        choice = prompts.pending_command.front();
    }
    if (choice == 'R') {
        if (kind == ENTRY_COMMENT) {
            h.status = '~';
        } else if (check_security('3')) {
            h.status = '*';
        } else {
            // Without the right to protect, the message is abandoned rather than left readable by
            // everyone.
            h.subject.b[0] = ' ';
            return;
        }
    }

    h.echo_flag = ' ';
    // Mode 2 echoes without asking and mode 0 never echoes. Other modes ask, and any answer not
    // starting with N echoes.
    if (c.echo_mode == 2) {
        h.echo_flag = 'E';
    } else if (c.echo_mode != 0) {
        ask_yes_no("Echo to Other Systems:?", true);
        if (prompts.command_word.front() != 'N') h.echo_flag = 'E';
    }

    // In a reply this field still held the replied message's number, which has already been copied
    // into the reference.
    long_to_mbf_single(0, h.number);
    std::memset(h.spare, ' ', sizeof h.spare);
    h.date.set(date_mmddyy().view());
    h.time.set(time_hhmm().view());
    h.active_flag = message_active;
    msgbase.to_display = h.to.view();
}
