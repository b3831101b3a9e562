// The logoff processing run at shutdown when the caller is logged off.
#include "lifecycle/logoff.h"

#include <cstring>

#include "display/display.h"
#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/users.h"
#include "io/caller_log.h"
#include "io/console.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/le.h"
#include "platform/sstr.h"
#include "supervise/timelimits.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/slots.h"

// Closes out a call: brings the caller's user record up to date, shows the goodbye output, writes
// the closing entries to the caller log and leaves the host its event batch file and end marker.
// The time figures come first, because the "Minutes Used" note reads its number from a slot filled
// from them. The event step goes through the file copy only when a plain rename fails.
static const char separator_line[] = "**************************************************************";

void copy_file(std::string_view source, std::string_view target) {
    sstr from = source, to = target;
    int in = dos_open(from.c_str(), 0);
    if (in < 0) return;
    // Written whole: the host finds the old file or the complete copy.
    int out = dos_create_replacement(to.c_str());
    if (out < 0) {
        dos_close(in);
        return;
    }
    std::uint32_t size = 32768;
    std::uint32_t largest = dos_maxavail();
    // Leaves at least 2048 bytes of memory unallocated: with 10000 free the buffer is 7952 bytes,
    // and with 2048 or less there is no copy.
    if (largest < 2048 + size) size = largest > 2048 ? largest - 2048 : 0;
    if (size == 0) {
        log_note("Can't allocate COPY_FILE buffer!", true);
        dos_close(in);
        dos_close(out);
        return;
    }
    scoped_dos_block block(size);
    std::uint8_t* buffer = block.bytes();
    std::int32_t last_read = 0, last_written = 0;
    for (;;) {
        last_read = dos_read(in, buffer, static_cast<std::uint16_t>(size > 65535 ? 65535 : size));
        if (last_read < 0) last_read = 0;
        last_written = dos_write_count(out, buffer, static_cast<std::uint16_t>(last_read));
        // A short read marks the end of the source: 40000 bytes go as 32768 and then 7232. A
        // source that is an exact multiple of the buffer ends on a further read of 0 bytes.
        if (last_read < static_cast<std::int32_t>(size > 65535 ? 65535 : size)) break;
        if (last_written < last_read) break;
    }
    block.release();
    dos_close(in);
    // Comparing the last pair also catches a short write of the final block, where the loop ends
    // on the read test first.
    bool whole = last_written >= last_read;
    if (whole) {
        whole = dos_commit_replacement(out);
    } else {
        dos_abandon_replacement(out);
    }
    if (!whole) {
        sstr note = "Sorry, no disk space for ";
        note += to;
        log_note(note.view(), true);
    }
}

// Puts the event's batch file in place for the host to run.
static void move_event_batch() {
    path_text sys = path_join(call.system_dir.view(), "EVENT.SYS");
    path_text bat = path_join(call.system_dir.view(), "EVENT.BAT");
    if (!dos_rename(sys.c_str(), bat.c_str())) {
        copy_file(sys.view(), bat.view());
        dos_unlink(sys.c_str());
    }
    // Rewriting the first byte gives the batch file the current date and time.
    int h = dos_open(bat.c_str(), 2);
    if (h >= 0) {
        std::uint8_t first = 0;
        // The seek goes back over the byte just read, so the same value is written and the content
        // stays unchanged; an empty file is not written.
        if (dos_read(h, &first, 1) == 1 && dos_lseek(h, 0, 0)) dos_write(h, &first, 1);
        dos_close(h);
    }
}

void logoff_processing() {
    bool quick = prompts.pending_command.front() == 'Q';

    user_record& u = users.rec;
    sstr today = date_yymmdd();
    // On the first logoff of a new date the total restarts before this call is added to it.
    if (u.last_date_on.view() != today.view()) {
        u.last_date_on.set(today.view());
        u.minutes_used_today.set(0);
    }
    std::memcpy(u.last_time_on.b, exchange.rec.logon_time_text.b, 5);

    int now = minutes_since_midnight();
    int logon = exchange.rec.logon_minute.get();
    int call_minutes = now - logon + 1;
    int today_minutes = call_minutes;
    // The call ran past midnight: from 1430 to 10 gives -1419, plus 1440 is 21 minutes for the
    // call, of which 11 (0 to 10 inclusive) count for today.
    if (now < logon) {
        call_minutes += 1440;
        today_minutes = now + 1;
    }
    u.minutes_used_today.set(static_cast<std::uint16_t>(u.minutes_used_today.get() + today_minutes -
                                                        exchange.rec.time_credit.get_signed()));

    output.line_count = -10000;
    if (!quick && hostcfg.logoff_display_file.present())
        DISPLAY_FILE(hostcfg.logoff_display_file.view(), MODE_LOGOFF);

    new_line();
    // Must be set before the note that names $5W$; it is the whole call, not just today's share.
    slots.param_5w = static_cast<std::uint16_t>(call_minutes);
    log_note("Minutes Used: $5W$", true);
    new_line();
    emit_default_colour();

    sstr line = "@SYSDATE@ (@SYSTIME@) ";
    if (hostcfg.networked) line += "($NODE$)";
    line += " $NAME$ Off ";
    line += call.run_mode == 'G' ? "Automatically" : "Abnormally";
    log_caller(line.view());
    log_caller(separator_line);

    if (check_event(EVENT_DUE)) {
        log_note("Scheduled Event ran at @SYSTIME@", false);
        log_caller(separator_line);
        move_event_batch();
        call.event_ran = true;
    }
    if (exchange.rec.sysop_next == 'X') {
        path_text marker = call.system_dir;
        marker += "\\ENDPCB";
        dos_create_empty(marker.c_str());
    }
    // Runs after the marker test, so an 'X' set here creates no ENDPCB in this pass; a choice
    // other than blank is kept.
    if (hostcfg.end_host_after_caller && exchange.rec.sysop_next == ' ') exchange.rec.sysop_next = 'X';
    call.logoff_done = true;
}
