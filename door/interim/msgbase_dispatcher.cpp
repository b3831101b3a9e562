// Interim definitions: stand-ins that report what is not built yet. The module
// that owns msgbase/dispatcher.h replaces them; delete this file when it lands.
#include "door/interim/interim.h"
#include "msgbase/dispatcher.h"

[[gnu::weak]] void run_mail_commands() { interim_missing("run_mail_commands"); }
[[gnu::weak]] void mail_loop() { interim_missing("mail_loop"); }
