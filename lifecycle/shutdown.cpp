// The normal end of the door: the logoff when one is pending, the caller's
// records written back, the line and the trace released.
#include "lifecycle/shutdown.h"

#include "host/call.h"
#include "host/exchange.h"
#include "host/hostcfg.h"
#include "host/registration.h"
#include "io/input.h"
#include "io/serial.h"
#include "lifecycle/logoff.h"
#include "platform/process.h"
#include "supervise/status.h"
#include "support/trace.h"

void door_shutdown() {
    if (!call.local_mode && call.logoff_pending) {
        logoff_processing();
        hang_up();
        if (call.event_ran || hostcfg.off_hook_after_call) go_off_hook();
    }
    // The registration table gives conferences 0 to 39 back to the user
    // record, so it is saved first.
    save_caller_registration();
    save_caller_user();
    if (call.local_mode) {
        status_line_remove();
    } else if (call.logoff_pending) {
        blank_exchange_caller();
    } else {
        write_exchange_record();
    }
    com_close();
    close_trace_file();
    platform::exit_process(0);
}
