// Joining a conference for the mail commands.
#pragma once

// Makes conference n current when the caller is, or may be automatically,
// registered in it and it has a message base; reads the base header.
bool select_mail_conference(int n);
