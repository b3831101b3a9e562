// Joining a conference for the mail commands: the registration rules that
// let a caller in, and the conference's message base made current.
#include "mail/mail_conference.h"

#include "host/conference.h"
#include "host/exchange.h"
#include "host/registration.h"
#include "io/caller_log.h"
#include "msgbase/msgbase.h"
#include "platform/le.h"
#include "support/slots.h"

namespace {

// Reads a text stored as a length byte followed by its characters. The length is cut to max, so a
// stored 200 with max 31 gives 31 characters. The view points into the slot and holds only while
// the record stays unchanged.
std::string_view record_text(const std::uint8_t* slot, std::size_t max) {
    std::size_t n = slot[0] < max ? slot[0] : max;
    return std::string_view(reinterpret_cast<const char*>(slot + 1), n);
}

}  // namespace

bool select_mail_conference(int n) {
    // Conference 130 would have its entry past the end of the table.
    if (n > last_registered_conference) {
        // Set before the note is logged, because the note's ($5W$) stands for this value.
        slots.param_5w = 130;
        log_note("Please use VORNIX11 to adjust EXTUSER for confernces over ($5W$)!", true);
        return false;
    }
    if (n < 0) return false;

    // The current security includes what the present conference adds, so that is taken off first:
    // 60 with 10 added gives 50. It must happen before record n replaces conference.rec.
    int base_security = users.current_security - conference.rec.added_security.get_signed();
    read_conference_record(static_cast<std::uint16_t>(n));
    conference_record& rec = conference.rec;
    std::uint8_t* table = registration.table;
    // Values above 1 count as 0, which allows automatic registration.
    if (no_auto_register(table) > 1) no_auto_register(table) = 0;

    std::uint8_t& flags = conference_entry_flags(table, n);
    if (!(flags & conference_registered) && no_auto_register(table) == 0) {
        // A zero limit becomes 255: 10 and 0 admit 10 to 255, while 0 and 50 admit nobody.
        int low = rec.register_min_security ? rec.register_min_security : 255;
        int high = rec.register_max_security ? rec.register_max_security : 255;
        if (rec.x_flag || (base_security >= low && base_security <= high)) {
            flags |= conference_registered | conference_scanned;
            if (!rec.x_flag) log_note("Auto Register: @INCONF@", true);
        }
    }
    // message_file[0] is the name's length, and 4 or less counts as no message base. The current
    // conference's record is read back, since n's has replaced it.
    if (!(flags & conference_registered) || rec.message_file[0] <= 4 || rec.name[0] == 0) {
        read_conference_record(static_cast<std::uint16_t>(users.current_conference));
        return false;
    }
    if (!read_base_header(record_text(rec.message_file, 31))) return false;

    users.current_conference = static_cast<std::int16_t>(n);
    if (n < 255) {
        users.rec.last_conference = static_cast<std::uint8_t>(n);
    } else {
        users.rec.last_conference = 255;
        users.rec.last_conference_word.set(static_cast<std::uint16_t>(n));
    }
    exchange.rec.conference_number = users.rec.last_conference;
    // mail_loop starts its cursor from this value too.
    msgbase.last_read = conference_entry_last_read(table, n);
    position_at_last_read();
    return true;
}

