// The mail command dispatcher.
#pragma once

void run_mail_commands();
void mail_loop();
