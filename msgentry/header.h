// Message header entry: receiver, subject, security and echo questions.
#pragma once

// On return the subject's first character is a blank when the entry was
// abandoned.
void enter_message_header(int kind);
