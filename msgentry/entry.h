// Message entry's state: what kind of message is being entered, to whom,
// and how many lines it may have.
#pragma once

#include <cstdint>

#include "host/users.h"

enum entry_kind { ENTRY_MESSAGE = 0, ENTRY_REPLY = 1, ENTRY_REPLY_KEEP = 2, ENTRY_COMMENT = 3, ENTRY_COPY = 4 };

struct entry_state {
    int kind = ENTRY_MESSAGE;
    bool protect_allowed = false;
    user_record addressee;
    int max_lines = 0;
    int insert_position = 1;
    int captured_count = 0;   // messages captured into the quote file in this mail run
};
extern entry_state entry;

void entry_init();
